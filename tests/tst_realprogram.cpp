// The built program itself on a real X display (Xvfb), driven with keyboard
// and mouse through xdotool as a user would: whatever dialogs it showed and
// however it is closed, it must end with exit code 0. Each case starts the
// program anew, since a fault at exit may show only in some runs.

#include "TestSupport.h"
#include "VirtualDisplay.h"

#include <sys/stat.h>

using namespace TestSupport;

class TestRealProgram : public QObject
{
    Q_OBJECT

private:
    TVirtualDisplay FDisplay;

private slots:
    void initTestCase()
    {
        QString why;
        if (!FDisplay.Start(&why))
            QSKIP(qPrintable(why));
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
        QProcessEnvironment env = FDisplay.Environment();
        env.insert(QStringLiteral("HOME"), work.filePath("home"));
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(work.filePath("cwd"));
        program.start(QStringLiteral(VARNOTH_EXE), {});
        QVERIFY(program.waitForStarted());
        const auto stop = qScopeGuard([&] {
            if (program.state() != QProcess::NotRunning) {
                program.kill();
                program.waitForFinished();
            }
        });
        const qint64 pid = program.processId();

        const QString main = FDisplay.WaitForWindow("Varnoth", pid);
        QVERIFY2(FDisplay.Running(), "the X server has gone");
        QVERIFY2(!main.isEmpty(), qPrintable("no main window: " + QString::fromLocal8Bit(program.readAllStandardError())));
        // The first field has the focus from the start.
        FDisplay.Xdotool({"windowfocus", "--sync", main});
        FDisplay.Xdotool({"type", "--delay", "10", "8.8.8.8"});
        FDisplay.Xdotool({"key", "Return", "ctrl+s"});
        const QString dialog = FDisplay.WaitForWindow("Save As", pid);
        QVERIFY2(!dialog.isEmpty(), "no save dialog");
        FDisplay.Xdotool({"windowfocus", "--sync", dialog});
        FDisplay.Xdotool({"type", "--delay", "30", "al"});
        // The completer's list joins the main window and the dialog; Escape
        // closes only the list.
        QCOMPARE(FDisplay.WaitForWindowCount(pid, 3), 3);
        FDisplay.Xdotool({"key", "Escape"});
        QCOMPARE(FDisplay.WaitForWindowCount(pid, 2), 2);
        FDisplay.Xdotool({"key", "ctrl+a"});
        FDisplay.Xdotool({"type", "--delay", "5", saved});
        FDisplay.Xdotool({"key", "Return"});
        QTRY_COMPARE_WITH_TIMEOUT(ReadAll(saved).left(20), QByteArray("IP Address: 8.8.8.8\t"), 20000);

        if (closeBox) {
            QVERIFY(FDisplay.CloseWindow(main));
        } else {
            // File > Exit, the last entry of the File menu.
            FDisplay.Xdotool({"windowfocus", "--sync", main});
            FDisplay.Xdotool({"mousemove", "--window", main, "15", "8", "click", "1"});
            QTest::qWait(300);
            FDisplay.Xdotool({"key", "Up", "Return"});
        }
        QVERIFY2(program.waitForFinished(20000), "the program did not end");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    // A FIFO as Settings.ini beside the program, which no one writes to: the
    // window shows all the same, an Add ends in the error box, the FIFO stays
    // and the program ends with 0.
    void settingsFileIsAFifo()
    {
        QTemporaryDir work;
        const QString exe = work.filePath("varnoth");
        const QString settings = work.filePath("Settings.ini");
        QVERIFY(QFile::copy(QStringLiteral(VARNOTH_EXE), exe));
        QVERIFY(QFile::copy(QStringLiteral(VARNOTH_FLAGS_DAT), work.filePath("flags.dat")));
        QVERIFY(::mkfifo(QFile::encodeName(settings).constData(), 0600) == 0);
        QVERIFY(QDir(work.path()).mkpath("home"));

        QProcess program;
        QProcessEnvironment env = FDisplay.Environment();
        env.insert(QStringLiteral("HOME"), work.filePath("home"));
        program.setProcessEnvironment(env);
        program.start(exe, {});
        QVERIFY(program.waitForStarted());
        const auto stop = qScopeGuard([&] {
            if (program.state() != QProcess::NotRunning) {
                program.kill();
                program.waitForFinished();
            }
        });
        const qint64 pid = program.processId();

        const QString main = FDisplay.WaitForWindow("Varnoth", pid);
        QVERIFY2(!main.isEmpty(), "no main window");
        // Button5, the IP list's Add, on the fixed 387 x 340 page below the menu bar.
        const QString geometry = FDisplay.Xdotool({"getwindowgeometry", "--shell", main});
        const int height = QRegularExpression("HEIGHT=(\\d+)").match(geometry).captured(1).toInt();
        QVERIFY2(height > 340, qPrintable(geometry));
        FDisplay.Xdotool({"windowfocus", "--sync", main});
        FDisplay.Xdotool({"mousemove", "--window", main, "241", QString::number(height - 340 + 180), "click", "1"});
        const QString prompt = FDisplay.WaitForWindow("Add \"Whois\" Server", pid);
        QVERIFY2(!prompt.isEmpty(), "no add prompt");
        FDisplay.Xdotool({"windowfocus", "--sync", prompt});
        FDisplay.Xdotool({"type", "--delay", "10", "whois.example.test"});
        FDisplay.Xdotool({"key", "Return"});

        // The error box, titled as the main window.
        QStringList boxes;
        QVERIFY2(QTest::qWaitFor([&] { return (boxes = FDisplay.Windows("Varnoth", pid)).size() == 2; }, 20000),
                 "no error box");
        boxes.removeAll(main);
        QCOMPARE(boxes.size(), 1);
        FDisplay.Xdotool({"windowfocus", "--sync", boxes.first()});
        FDisplay.Xdotool({"key", "Return"});
        QCOMPARE(FDisplay.WaitForWindowCount(pid, 1), 1);

        QVERIFY(FDisplay.CloseWindow(main));
        QVERIFY2(program.waitForFinished(20000), "the program did not end");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        struct stat info;
        QVERIFY(::lstat(QFile::encodeName(settings).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
        QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                 (QStringList{"flags.dat", "home", "Settings.ini", "varnoth"}));
    }

    // Two copies of the program on one Settings.ini: one adds a server, the
    // other then deletes one of those it showed from the start. The file
    // keeps the added one.
    void twoCopiesOnOneSettingsFile()
    {
        QTemporaryDir work;
        const QString exe = work.filePath("varnoth");
        const QString settings = work.filePath("Settings.ini");
        QVERIFY(QFile::copy(QStringLiteral(VARNOTH_EXE), exe));
        QVERIFY(QFile::copy(QStringLiteral(VARNOTH_FLAGS_DAT), work.filePath("flags.dat")));
        QVERIFY(WriteAll(settings, "[whoisip]\r\ncount=2\r\n0=whois.a.test\r\n1=whois.b.test\r\n"));
        QVERIFY(QDir(work.path()).mkpath("home"));
        QProcessEnvironment env = FDisplay.Environment();
        env.insert(QStringLiteral("HOME"), work.filePath("home"));

        QProcess first, second;
        QStringList windows;
        for (QProcess *program : {&first, &second}) {
            program->setProcessEnvironment(env);
            program->start(exe, {});
            QVERIFY(program->waitForStarted());
            windows << FDisplay.WaitForWindow("Varnoth", program->processId());
            QVERIFY2(!windows.last().isEmpty(), "no main window");
        }
        const auto stop = qScopeGuard([&] {
            for (QProcess *program : {&first, &second})
                if (program->state() != QProcess::NotRunning) {
                    program->kill();
                    program->waitForFinished();
                }
        });
        // Side by side, so that a click lands on the window meant.
        FDisplay.Xdotool({"windowmove", "--sync", windows[0], "0", "0"});
        FDisplay.Xdotool({"windowmove", "--sync", windows[1], "640", "0"});
        const QString geometry = FDisplay.Xdotool({"getwindowgeometry", "--shell", windows[0]});
        const int height = QRegularExpression("HEIGHT=(\\d+)").match(geometry).captured(1).toInt();
        QVERIFY2(height > 340, qPrintable(geometry));
        // Places on the fixed 387 x 340 page below the menu bar.
        const auto click = [&](const QString &window, int x, int y) {
            FDisplay.Xdotool({"windowfocus", "--sync", window});
            FDisplay.Xdotool({"mousemove", "--window", window, QString::number(x),
                              QString::number(height - 340 + y), "click", "1"});
        };

        // The second copy adds a server (Button5, the IP list's Add).
        click(windows[1], 241, 180);
        const QString prompt = FDisplay.WaitForWindow("Add \"Whois\" Server", second.processId());
        QVERIFY2(!prompt.isEmpty(), "no add prompt");
        FDisplay.Xdotool({"windowfocus", "--sync", prompt});
        FDisplay.Xdotool({"type", "--delay", "10", "whois.c.test"});
        FDisplay.Xdotool({"key", "Return"});
        QTRY_COMPARE_WITH_TIMEOUT(ReadAll(settings),
                                  QByteArray("[whoisip]\r\ncount=3\r\n0=whois.a.test\r\n1=whois.b.test\r\n2=whois.c.test\r\n"),
                                  20000);

        // The first chooses whois.a.test in ComboBox2 (its list opens; Down,
        // Enter) and deletes it (Button7), answering Yes.
        click(windows[0], 276, 154);
        QCOMPARE(FDisplay.WaitForWindowCount(first.processId(), 2), 2);
        FDisplay.Xdotool({"key", "Down", "Return"});
        QCOMPARE(FDisplay.WaitForWindowCount(first.processId(), 1), 1);
        click(windows[0], 310, 180);
        QStringList boxes;
        QVERIFY2(QTest::qWaitFor([&] { return (boxes = FDisplay.Windows("Varnoth", first.processId())).size() == 2; },
                                 20000),
                 "no confirmation");
        boxes.removeAll(windows[0]);
        FDisplay.Xdotool({"windowfocus", "--sync", boxes.first()});
        FDisplay.Xdotool({"key", "Return"});
        QTRY_COMPARE_WITH_TIMEOUT(ReadAll(settings),
                                  QByteArray("[whoisip]\r\ncount=2\r\n0=whois.b.test\r\n1=whois.c.test\r\n"), 20000);

        for (int i = 0; i < 2; ++i) {
            QProcess &program = i == 0 ? first : second;
            QVERIFY(FDisplay.CloseWindow(windows[i]));
            QVERIFY2(program.waitForFinished(20000), "the program did not end");
            QCOMPARE(program.exitCode(), 0);
        }
        QCOMPARE(ReadAll(settings), QByteArray("[whoisip]\r\ncount=2\r\n0=whois.b.test\r\n1=whois.c.test\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestRealProgram)
#include "tst_realprogram.moc"
