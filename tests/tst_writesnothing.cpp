// The real program on a virtual display, driven by keys and a click as a user
// drives it: start, locate an address, Save IP List through the dialog,
// Help > About, File > Exit. It may write the saved list and nothing else:
// nothing in the home, configuration, cache or runtime folders, nothing
// beside the executable.

#include "MainWindowFixture.h"
#include "TestSupport.h"
#include "VirtualDisplay.h"

#include <QDirIterator>

using namespace TestSupport;

namespace {

QStringList FilesUnder(const QString &dir)
{
    QStringList found;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(dir).relativeFilePath(it.next());
    found.sort();
    return found;
}

} // namespace

class TestWritesNothing : public QObject
{
    Q_OBJECT

private:
    TVirtualDisplay FDisplay;

    QString Xdo(const QStringList &args) { return FDisplay.Xdotool(args); }

    // The first shown window whose title matches, or empty.
    QString Window(const QString &title) { return FDisplay.Windows(title).value(0); }

    // Waits for a window to be shown and puts the pointer in it: with no
    // window manager, keys go to the window under the pointer.
    QString WaitAndPoint(const QString &title)
    {
        QString window;
        if (!QTest::qWaitFor([&] { return !(window = Window(title)).isEmpty(); }, 20000))
            return {};
        Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("5"),
             QStringLiteral("5")});
        QTest::qWait(300);
        return window;
    }

    void Keys(const QStringList &keys) { Xdo(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50")} + keys); }
    void Type(const QString &text) { Xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}); }

private slots:
    void initTestCase()
    {
        QString why;
        if (!FDisplay.Start(&why))
            QSKIP(qPrintable(why));
    }

    void savesTheListAndNothingElse()
    {
        QTemporaryDir root;
        const QString app = root.filePath(QStringLiteral("app"));
        const QString home = root.filePath(QStringLiteral("home"));
        const QString runtime = root.filePath(QStringLiteral("runtime"));
        const QString saved = root.filePath(QStringLiteral("list.txt"));
        for (const QString &dir : {app, home, runtime})
            QVERIFY(QDir().mkpath(dir));
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(QFile::copy(QStringLiteral(VARNOTH_EXE), app + QStringLiteral("/varnoth")));
        Fixture::WriteDataFolder(app);
        const QStringList appFiles = FilesUnder(app);

        QProcess program;
        QProcessEnvironment env = FDisplay.Environment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(app + QStringLiteral("/varnoth"), {});
        QVERIFY(program.waitForStarted());

        // Locate an address in the first field.
        const QString main = WaitAndPoint(QStringLiteral("Varnoth"));
        QVERIFY2(!main.isEmpty(), "no main window");
        Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), main, QStringLiteral("50"),
             QStringLiteral("62"), QStringLiteral("click"), QStringLiteral("1")});
        Type(QStringLiteral("64.1.2.3"));
        Keys({QStringLiteral("Return")});

        // Save IP List through the dialog.
        Keys({QStringLiteral("ctrl+s")});
        QVERIFY2(!WaitAndPoint(QStringLiteral("Save As")).isEmpty(), "no save dialog");
        Type(saved);
        Keys({QStringLiteral("Return")});
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(saved) && Window(QStringLiteral("Save As")).isEmpty(); }, 20000));

        // Help > About, closed with Enter.
        QVERIFY(!WaitAndPoint(QStringLiteral("Varnoth")).isEmpty());
        Keys({QStringLiteral("alt")});
        Keys({QStringLiteral("Left"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
        QVERIFY2(!WaitAndPoint(QStringLiteral("About Varnoth")).isEmpty(), "no About box");
        Keys({QStringLiteral("Return")});
        QVERIFY(QTest::qWaitFor([&] { return Window(QStringLiteral("About Varnoth")).isEmpty(); }, 20000));

        // File > Exit.
        QVERIFY(!WaitAndPoint(QStringLiteral("Varnoth")).isEmpty());
        Keys({QStringLiteral("alt")});
        Keys({QStringLiteral("Down"), QStringLiteral("Up"), QStringLiteral("Return")});
        QVERIFY2(program.waitForFinished(20000), "the program did not end");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);

        QCOMPARE(ReadAll(saved), QByteArray("IP Address: 64.1.2.3\tCC: DE\tCountry: Germany\r\n\r\n"));
        QCOMPARE(FilesUnder(home), QStringList());
        QCOMPARE(FilesUnder(runtime), QStringList());
        QCOMPARE(FilesUnder(app), appFiles);
    }
};

QTEST_GUILESS_MAIN(TestWritesNothing)
#include "tst_writesnothing.moc"
