#pragma once

// Runs a built program (varnoth-cli, a tool) as a user would: arguments,
// environment, standard input, a time limit; gives its exit status and what
// it wrote. The tests that run a program all do it through here.

#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QSignalSpy>
#include <QStringList>

#include <functional>
#include <optional>

namespace TestSupport {

struct TProgramRun
{
    // The exit status, or -1 when the program did not start, crashed or ran
    // past its time.
    int Status = -1;
    QByteArray Out, Err;
    qint64 Ms = 0;
};

// Each member has an initializer, so that a designated initializer may name
// only some of them.
struct TRunSettings
{
    // Written to standard input, which is then closed; without it standard
    // input stays an open pipe that nobody writes to.
    std::optional<QByteArray> Input{};
    QString WorkingDir{};
    // Standard output goes to this file instead of Out.
    QString OutputFile{};
    // Changes to the test's own environment.
    QHash<QString, QString> Set{};
    QStringList Unset{};
    // Anything else, done to the process before it starts.
    std::function<void(QProcess &)> Setup{};
    int TimeoutMs = 120000;
};

// Waits in this thread's event loop, so that loopback servers the test runs
// in this thread answer the program. A program still running at the time
// limit is killed.
inline TProgramRun RunProgram(const QString &program, const QStringList &args, const TRunSettings &settings = {})
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    if (!settings.WorkingDir.isEmpty())
        process.setWorkingDirectory(settings.WorkingDir);
    if (!settings.OutputFile.isEmpty())
        process.setStandardOutputFile(settings.OutputFile);
    if (!settings.Set.isEmpty() || !settings.Unset.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (auto it = settings.Set.begin(); it != settings.Set.end(); ++it)
            environment.insert(it.key(), it.value());
        for (const QString &name : settings.Unset)
            environment.remove(name);
        process.setProcessEnvironment(environment);
    }
    if (settings.Setup)
        settings.Setup(process);
    QSignalSpy finished(&process, &QProcess::finished);
    QElapsedTimer clock;
    clock.start();
    process.start();
    TProgramRun run;
    if (!process.waitForStarted(30000))
        return run;
    if (settings.Input) {
        process.write(*settings.Input);
        process.closeWriteChannel();
    }
    if (finished.isEmpty())
        finished.wait(settings.TimeoutMs);
    run.Ms = clock.elapsed();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.Status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = process.readAllStandardOutput();
    run.Err = process.readAllStandardError();
    return run;
}

} // namespace TestSupport
