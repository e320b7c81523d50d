// The built program itself on a real X display (Xvfb), driven with keyboard
// and mouse through xdotool as a user would: whatever dialogs it showed and
// however it is closed, it must end with exit code 0. Each case starts the
// program anew, since a fault at exit may show only in some runs.

#include "TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <X11/Xlib.h>

using namespace TestSupport;

class TestRealProgram : public QObject
{
    Q_OBJECT

private:
    QProcess FXvfb;
    QString FDisplay;

    QProcessEnvironment Environment(const QString &home) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), FDisplay);
        env.insert(QStringLiteral("HOME"), home);
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return env;
    }

    QString Xdotool(const QStringList &args) const
    {
        QProcess xdotool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), FDisplay);
        xdotool.setProcessEnvironment(env);
        xdotool.start(QStringLiteral("xdotool"), args);
        xdotool.waitForFinished(20000);
        return QString::fromLocal8Bit(xdotool.readAllStandardOutput()).trimmed();
    }

    // The first visible window of the process with exactly this title, or
    // an empty text after 20 seconds.
    QString WaitForWindow(qint64 pid, const QString &title) const
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            const QString found = Xdotool({"search", "--all", "--onlyvisible", "--pid", QString::number(pid),
                                           "--name", "^" + QRegularExpression::escape(title) + "$"});
            if (!found.isEmpty())
                return found.section(QLatin1Char('\n'), 0, 0);
            QTest::qWait(100);
        }
        return {};
    }

    // How many windows of the process are on screen, once that number is
    // `count` (or after 20 seconds).
    int WaitForWindowCount(qint64 pid, int count) const
    {
        QElapsedTimer clock;
        clock.start();
        int shown = -1;
        while (clock.elapsed() < 20000) {
            const QString found = Xdotool({"search", "--all", "--onlyvisible", "--pid", QString::number(pid),
                                           "--name", ""});
            shown = found.isEmpty() ? 0 : int(found.count(QLatin1Char('\n'))) + 1;
            if (shown == count)
                break;
            QTest::qWait(50);
        }
        return shown;
    }

    // What the close box does: asks the window to close (WM_DELETE_WINDOW).
    bool CloseWindow(const QString &window) const
    {
        Display *display = XOpenDisplay(FDisplay.toLocal8Bit().constData());
        if (!display)
            return false;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window.toULong();
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        const bool sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event) != 0;
        XCloseDisplay(display);
        return sent;
    }

private slots:
    void initTestCase()
    {
        for (const char *tool : {"Xvfb", "xdotool"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is needed to run the program on a real display").arg(tool)));
        FXvfb.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
        QVERIFY(FXvfb.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(FXvfb.canReadLine() || FXvfb.state() != QProcess::Running, 20000);
        const QByteArray number = FXvfb.readLine().trimmed();
        QVERIFY2(!number.isEmpty(), "Xvfb gave no display number");
        FDisplay = QStringLiteral(":") + QString::fromLatin1(number);
    }

    void cleanupTestCase()
    {
        FXvfb.kill();
        FXvfb.waitForFinished();
    }

    void exitAfterTheSaveDialog_data()
    {
        QTest::addColumn<bool>("closeBox");
        for (int run = 1; run <= 3; ++run) {
            QTest::addRow("close box, run %d", run) << true;
            QTest::addRow("File > Exit, run %d", run) << false;
        }
    }

    // Locate, then save the list through the dialog after typing in its
    // file-name field (which opens the name completer's list), then close.
    void exitAfterTheSaveDialog()
    {
        QFETCH(bool, closeBox);
        QTemporaryDir work;
        QVERIFY(QDir(work.path()).mkpath("home") && QDir(work.path()).mkpath("cwd"));
        // Names for the completer to offer.
        QVERIFY(WriteAll(work.filePath("cwd/alpha.txt"), "") && WriteAll(work.filePath("cwd/alpine.txt"), ""));
        const QString saved = work.filePath("cwd/list.txt");

        QProcess program;
        program.setProcessEnvironment(Environment(work.filePath("home")));
        program.setWorkingDirectory(work.filePath("cwd"));
        program.start(QStringLiteral(VARNOTH_EXE), {});
        QVERIFY(program.waitForStarted());
        const auto stop = qScopeGuard([&] {
            if (program.state() != QProcess::NotRunning) {
                program.kill();
                program.waitForFinished();
            }
        });

        const QString main = WaitForWindow(program.processId(), "Varnoth");
        QVERIFY2(FXvfb.state() == QProcess::Running, "the X server has gone");
        QVERIFY2(!main.isEmpty(), qPrintable("no main window: " + QString::fromLocal8Bit(program.readAllStandardError())));
        Xdotool({"windowfocus", "--sync", main});
        Xdotool({"type", "--delay", "10", "8.8.8.8"});
        Xdotool({"key", "Return", "ctrl+s"});
        const QString dialog = WaitForWindow(program.processId(), "Save As");
        QVERIFY2(!dialog.isEmpty(), "no save dialog");
        Xdotool({"windowfocus", "--sync", dialog});
        Xdotool({"type", "--delay", "30", "al"});
        // The completer's list joins the main window and the dialog; Escape
        // closes only the list.
        QCOMPARE(WaitForWindowCount(program.processId(), 3), 3);
        Xdotool({"key", "Escape"});
        QCOMPARE(WaitForWindowCount(program.processId(), 2), 2);
        Xdotool({"key", "ctrl+a"});
        Xdotool({"type", "--delay", "5", saved});
        Xdotool({"key", "Return"});
        QTRY_COMPARE_WITH_TIMEOUT(ReadAll(saved).left(20), QByteArray("IP Address: 8.8.8.8\t"), 20000);

        if (closeBox) {
            QVERIFY(CloseWindow(main));
        } else {
            // File > Exit, the last entry of the File menu.
            Xdotool({"windowfocus", "--sync", main});
            Xdotool({"mousemove", "--window", main, "15", "8", "click", "1"});
            QTest::qWait(300);
            Xdotool({"key", "Up", "Return"});
        }
        QVERIFY2(program.waitForFinished(20000), "the program did not end");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestRealProgram)
#include "tst_realprogram.moc"
