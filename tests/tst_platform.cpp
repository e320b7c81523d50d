// The small stand-ins the windows rely on: the address test, outside text in
// the program's sentences, and whole-file writes.

#include "TestSupport.h"

#include "platform/AddressTest.h"
#include "platform/Bidi.h"
#include "platform/Errors.h"
#include "platform/SaveFile.h"

#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

using namespace TestSupport;

// Each slot checks one helper: IsIP, Isolated, WithCrLf or WriteFileWhole. The write tests use
// TestSupport's ReadAll, WriteAll and TFullDisk to set up files and read them back.
class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    // The shorter forms put the remaining bits in the last number. Three parts allow up to 65535
    // (2^16 − 1), two parts up to 16777215 (2^24 − 1) and one number up to 4294967295 (2^32 − 1);
    // each limit plus one is refused.
    void addressTest_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("dotted quad") << "192.168.0.1" << true;
        QTest::newRow("zeroes") << "0.0.0.0" << true;
        QTest::newRow("all ones") << "255.255.255.255" << true;
        QTest::newRow("three parts, last 16 bits") << "10.1.65535" << true;
        QTest::newRow("three parts, last too big") << "10.1.65536" << false;
        QTest::newRow("two parts, last 24 bits") << "10.16777215" << true;
        QTest::newRow("two parts, last too big") << "10.16777216" << false;
        QTest::newRow("one number, 32 bits") << "4294967295" << true;
        QTest::newRow("one number too big") << "4294967296" << false;
        QTest::newRow("first part too big") << "256.1.1.1" << false;
        QTest::newRow("fourth part too big") << "1.2.3.256" << false;
        QTest::newRow("five parts") << "1.2.3.4.5" << false;
        QTest::newRow("letters") << "1.2.3.a" << false;
        QTest::newRow("sign") << "+1.2.3.4" << false;
        QTest::newRow("blank") << "1.2.3.4 " << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("trailing dot reads as three parts") << "1.2.3." << true;
        // This is refused although its value is 1, so the number of digits in a part is limited,
        // not only its value.
        QTest::newRow("long digits") << "00000000001.2.3.4" << false;
    }

    void addressTest()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(IsIP(text), accepted);
    }

    // Left-to-right and neutral text is expected back unchanged. Any right-to-left letter or bidi
    // control makes the whole text come back wrapped in U+2068 (first strong isolate) and U+2069
    // (pop directional isolate).
    void isolatedOnlyWhereNeeded_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("inSentence");
        // Adds a row whose expected sentence form is the text itself.
        const auto as = [](const char *name, const QString &text) { QTest::newRow(name) << text << text; };
        // Left-to-right and neutral text goes in as it is.
        as("empty", "");
        as("address", "192.0.2.1");
        as("host name", "whois.arin.net");
        as("address with a blank", "1.2.3.4 ");
        as("markup and punctuation", "whois.<b>x</b> \"quoted\" (1)");
        as("Latin", "b\u00FCcher.example");
        as("Cyrillic", "\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444");
        as("Japanese", "\u4F8B\u3048.\u30C6\u30B9\u30C8");
        as("Arabic-Indic digits, no letter", "\u0669\u0668.\u06F1");
        as("symbols beyond U+FFFF", "\u00A0\u2013\u2014\u20AC\U0001F600");
        const auto wrapped = [](const char *name, const QString &text, const QString &inSentence) {
            QTest::newRow(name) << text << inSentence;
        };
        // Right-to-left letters.
        wrapped("Hebrew", "whois.\u05D0.test", "\u2068whois.\u05D0.test\u2069");
        wrapped("Arabic", "\u0645\u062B\u0627\u0644", "\u2068\u0645\u062B\u0627\u0644\u2069");
        wrapped("Syriac", "\u0710", "\u2068\u0710\u2069");
        wrapped("Thaana", "\u0780x", "\u2068\u0780x\u2069");
        wrapped("N'Ko", "\u07CA", "\u2068\u07CA\u2069");
        wrapped("Hebrew presentation form", "\uFB1D", "\u2068\uFB1D\u2069");
        wrapped("Arabic presentation form", "\uFEFB", "\u2068\uFEFB\u2069");
        wrapped("Phoenician, beyond U+FFFF", "a\U00010900", "\u2068a\U00010900\u2069");
        wrapped("Adlam, beyond U+FFFF", "\U0001E900", "\u2068\U0001E900\u2069");
        // Every bidi control, even in otherwise plain text.
        for (const char16_t control : {u'\u061C', u'\u200E', u'\u200F', u'\u202A', u'\u202B', u'\u202C', u'\u202D',
                                       u'\u202E', u'\u2066', u'\u2067'}) {
            // U+2066 and U+2067 open an isolate of their own, so the expected form closes it with
            // an extra U+2069 before the outer one. The other controls need only the outer pair.
            const QString text = "ab" + QString(QChar(control)) + "c";
            QTest::addRow("control U+%04X", unsigned(control)) << text << "\u2068" + text
                    + (control >= 0x2066 ? "\u2069\u2069" : "\u2069");
        }
        // An isolate opener left open in the text gets the same extra closer.
        wrapped("control U+2068 left open", "a\u2068b", "\u2068a\u2068b\u2069\u2069");
        // A stray closer is balanced by an extra U+2068 at the front, so it pops that opener
        // instead of the outer isolate.
        wrapped("stray U+2069", "a\u2069b", "\u2068\u2068a\u2069b\u2069");
    }

    // The reordering cases themselves (a U+202E turning "cannot be found"
    // around) are laid out in the lookups' test.
    void isolatedOnlyWhereNeeded()
    {
        QFETCH(QString, text);
        QFETCH(QString, inSentence);
        QCOMPARE(Isolated(text), inSentence);
    }

    void crLf()
    {
        // Every \n becomes \r\n, consecutive ones included, and empty input gives an empty array.
        QCOMPARE(WithCrLf("a\nb\n\n"), QByteArray("a\r\nb\r\n\r\n"));
        QCOMPARE(WithCrLf(""), QByteArray());
    }

    void wholeFileReplacesOrKeeps()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("out.txt"));
        WriteFileWhole(file, "first");
        // The second write must replace the first one completely.
        WriteFileWhole(file, "second");
        QCOMPARE(ReadAll(file), QByteArray("second"));

        // A folder in the way: nothing is written, and the message names the file.
        const QString blocked = dir.filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkdir(blocked));
        try {
            WriteFileWhole(blocked, "x");
            QFAIL("no error");
        } catch (const EWriteError &e) {
            QCOMPARE(e.Message(), QStringLiteral("Unable to write to ") + blocked);
        }
        QVERIFY(QFileInfo(blocked).isDir());
        // Only the folder and the earlier file remain, so the failed write left nothing beside
        // them.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList({"folder", "out.txt"}));
    }

    void wholeFileOnFullDiskKeepsTheOldFile_data()
    {
        // The sizes run from a few bytes to more than the disk holds, so the failure is checked
        // for small and large writes alike.
        QTest::addColumn<int>("size");
        QTest::newRow("a few bytes") << 10;
        QTest::newRow("less than a page") << 3000;
        QTest::newRow("16 KB") << 16 * 1024;
        QTest::newRow("300 KB, more than the disk") << 300 * 1024;
    }

    void wholeFileOnFullDiskKeepsTheOldFile()
    {
        QFETCH(int, size);
        TFullDisk disk;
        // TFullDisk may be unavailable, and Why gives the reason the case is skipped.
        if (!disk.Mounted())
            QSKIP(qPrintable(disk.Why()));
        const QString file = disk.FilePath(QStringLiteral("list.txt"));
        QVERIFY(WriteAll(file, "old contents\r\n"));
        // The old contents are written before Fill, so they are already on the disk that the
        // failed write must leave alone.
        QVERIFY(disk.Fill());

        try {
            WriteFileWhole(file, QByteArray(size, 'n'));
            QFAIL("a write to a full disk reported success");
        } catch (const EWriteError &e) {
            QCOMPARE(e.Message(), QStringLiteral("Unable to write to ") + file);
        }
        // The old contents survive the failed write. The listing below includes hidden files, so a
        // dot-named temporary file would show; only the filler and the target may remain.
        QCOMPARE(ReadAll(file), QByteArray("old contents\r\n"));
        // No temporary file is left behind.
        QCOMPARE(QDir(QFileInfo(file).path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({".filler", "list.txt"}));
    }

    // A file the user may write, in a folder where no temporary file can go
    // beside it, is written in place.
    void writableFileInReadOnlyFolder()
    {
        // Running as root, the read-only folder would not stop writes. The case therefore reruns
        // itself in a child as uid and gid 65534 with no supplementary groups, naming only this
        // test function. The child's exit code 0 means it passed, and its merged output becomes
        // the failure message.
        if (::geteuid() == 0) {
            // Root may write anywhere: run this case again as an ordinary user.
            const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
            if (setpriv.isEmpty())
                QSKIP("setpriv is needed to run this case as an ordinary user");
            QProcess child;
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                  QCoreApplication::applicationFilePath(),
                                  "writableFileInReadOnlyFolder"});
            // The child gets at most 60 seconds.
            QVERIFY(child.waitForFinished(60000));
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                     child.readAll().constData());
            return;
        }
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("saved.txt"));
        // The old text is longer than the new one, so a write that overwrote the start without
        // truncating would leave a tail, and the final comparison would catch it.
        QVERIFY(WriteAll(file, "old contents, longer than the new ones"));
        // Owner read and execute only: the file stays reachable, but no new entry can be made in
        // the folder.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        // Gives write permission back on every exit path so that QTemporaryDir can delete the
        // folder.
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        // Checks the premise: if the folder still took new files, the case would not reach the
        // in-place path.
        QVERIFY2(!QFileInfo(dir.path()).isWritable(), "the folder should refuse new files");

        WriteFileWhole(file, "new contents");
        QCOMPARE(ReadAll(file), QByteArray("new contents"));
    }
};

// Runs without a GUI application, since nothing here draws.
QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
