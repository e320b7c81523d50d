/*
 * Exercises TIniFile against a real file in a temporary folder: each case lays down exact bytes
 * with WriteAll, drives reads, writes, erases or an Update transaction, then compares the
 * resulting bytes with ReadAll. Because init removes the settings file before every case and every
 * data row, a case starts from a missing file unless it writes one itself. The data-driven cases
 * pair a starting file with an expected value or file, and a TIniFile is built per case or per
 * call, so nothing carries over between cases except what is on disk.
 */
#include "platform/Errors.h"
#include "platform/IniFile.h"
#include "tests/TestSupport.h"

#include <QTest>

#include <chrono>
#include <future>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::ReadAll;
using TestSupport::WriteAll;

namespace {
// Used on both sides of a row: as the starting file it means nothing is written, and as the
// expected file it means the file must still not exist afterwards.
const QByteArray Missing = "<missing>"; // what ReadAll gives for no file
}

// QTest runs the private slots in declaration order and calls init before each case and each data
// row; only the settings file is cleared between them, so other files in the folder stay for the
// whole run.
class TestIniFile : public QObject
{
    Q_OBJECT

private:
    // One folder for the whole run, removed with its contents when the test object is destroyed.
    QTemporaryDir FDir;
    // Every case except unwritableFolderFails reads and writes only this path.
    QString FPath;

    // A file with one key `v` in section `s` holding the given text.
    void Put(const QByteArray &value) { QVERIFY(WriteAll(FPath, "[s]\r\nv=" + value + "\r\n")); }

private slots:
    // Runs before every data row as well, so a row whose starting file is Missing really begins
    // with no file.
    void init()
    {
        FPath = FDir.filePath(QStringLiteral("Settings.ini"));
        // The result is ignored because usually there is nothing to remove.
        QFile::remove(FPath);
    }

    // Mirrors how a server list is saved: the count first, then entries, with the count raised in
    // between; the expected bytes show that count keeps its first place when its value changes,
    // and that new keys go after the last key of the section.
    void appendingServersKeepsCountFirst()
    {
        TIniFile ini(FPath);
        ini.WriteInteger("whoisip", "count", 1);
        // A file created by the first write uses CR LF line ends.
        QCOMPARE(ReadAll(FPath), QByteArray("[whoisip]\r\ncount=1\r\n"));
        ini.WriteString("whoisip", "0", "whois.one.example");
        ini.WriteInteger("whoisip", "count", 2);
        ini.WriteString("whoisip", "1", "whois.two.example");
        QCOMPARE(ReadAll(FPath),
                 QByteArray("[whoisip]\r\ncount=2\r\n0=whois.one.example\r\n1=whois.two.example\r\n"));
        QCOMPARE(ini.ReadInteger("whoisip", "count", 0), 2);
        QCOMPARE(ini.ReadString("whoisip", "1", ""), QString("whois.two.example"));
    }

    // One write or erase on a given file: value null means EraseSection.
    void writes_data()
    {
        // In each row, `before` is the file on disk, `section`/`key`/`value` name one write, and
        // `after` is the exact expected file.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("first write creates the file")
            << Missing << "whoisip" << "count" << "1" << QByteArray("[whoisip]\r\ncount=1\r\n");
        QTest::newRow("replace in place, other sections untouched")
            << QByteArray("[a]\r\nx=1\r\ny=2\r\n[b]\r\nx=3\r\n") << "a" << "x" << "9"
            << QByteArray("[a]\r\nx=9\r\ny=2\r\n[b]\r\nx=3\r\n");
        // Matching ignores case and the blanks around '=', yet the replaced line is written back
        // as key=value in the file's own spelling: "Count = 1" becomes "Count=2", not "COUNT=2".
        QTest::newRow("names match in any case; the file's spelling stays")
            << QByteArray("[WhoisIP]\r\nCount = 1\r\n") << "whoisip" << "COUNT" << "2"
            << QByteArray("[WhoisIP]\r\nCount=2\r\n");
        // The new key goes straight after x=1, so the blank line and the comment stay attached to
        // [b].
        QTest::newRow("new key after the last key, before what leads to the next section")
            << QByteArray("[a]\r\nx=1\r\n\r\n; b follows\r\n[b]\r\ny=2\r\n") << "a" << "z" << "3"
            << QByteArray("[a]\r\nx=1\r\nz=3\r\n\r\n; b follows\r\n[b]\r\ny=2\r\n");
        QTest::newRow("new key in a section without keys")
            << QByteArray("[a]\r\n[b]\r\n") << "a" << "k" << "v" << QByteArray("[a]\r\nk=v\r\n[b]\r\n");
        // The last line first gets the first line's LF before z is added, and the new line ends
        // with LF too.
        QTest::newRow("new key after a last line without line end")
            << QByteArray("[a]\nx=1") << "a" << "y" << "2" << QByteArray("[a]\nx=1\ny=2\n");
        // Replacing a value keeps a missing line end missing, unlike adding after such a line.
        QTest::newRow("a line without line end stays without")
            << QByteArray("[a]\r\nx=1") << "a" << "x" << "2" << QByteArray("[a]\r\nx=2");
        QTest::newRow("new section at the end of the file")
            << QByteArray("[a]\r\nx=1\r\n\r\n") << "b" << "y" << "2" << QByteArray("[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n");
        // x=1 before [a] belongs to no section, so writing a.x adds a line inside [a] instead of
        // replacing it.
        QTest::newRow("a key before any section is in none")
            << QByteArray("x=1\r\n[a]\r\n") << "a" << "x" << "2" << QByteArray("x=1\r\n[a]\r\nx=2\r\n");
        QTest::newRow("hand-edited LF file keeps its bytes and line ends")
            << QByteArray("; my servers\n[ whoisip ]\ncount = 1\n0 = whois.a\n\n[other]\nstray line\n")
            << "whoisip" << "1" << "whois.b"
            << QByteArray("; my servers\n[ whoisip ]\ncount = 1\n0 = whois.a\n1=whois.b\n\n[other]\nstray line\n");
        QTest::newRow("LF file, new section in LF")
            << QByteArray("[a]\nx=1\n") << "b" << "y" << "2" << QByteArray("[a]\nx=1\n[b]\ny=2\n");
        // New lines take the first line's end (LF here), even though x=1 itself ends in CR LF.
        QTest::newRow("the first line's end counts")
            << QByteArray("[a]\nx=1\r\n") << "a" << "y" << "2" << QByteArray("[a]\nx=1\r\ny=2\n");
        QTest::newRow("replaced line keeps its line end")
            << QByteArray("[a]\r\nx=1\ny=2\r\n") << "a" << "x" << "9" << QByteArray("[a]\r\nx=9\ny=2\r\n");
        // With no line end anywhere in the file, CR LF is used.
        QTest::newRow("a file without line ends gets CR LF")
            << QByteArray("[a]") << "a" << "x" << "1" << QByteArray("[a]\r\nx=1\r\n");
        // [a] and [A] have the same name when case is ignored; only the first receives y=3, and
        // the y=2 under [A] is left alone.
        QTest::newRow("write goes to the first of two sections")
            << QByteArray("[a]\nx=1\n[A]\ny=2\n") << "a" << "y" << "3" << QByteArray("[a]\nx=1\ny=3\n[A]\ny=2\n");
        // Blanks at either end would be stripped on reading (see reads_data), so the value is
        // written inside double quotes to survive the round trip.
        QTest::newRow("blanks at a value's ends are kept by quotes")
            << Missing << "a" << "k" << " x " << QByteArray("[a]\r\nk=\" x \"\r\n");
        // Both [a] and the later [A] go, each with its keys; "; about b" stays because it leads
        // into [b], and [A]'s last line, which has no line end, goes with it.
        QTest::newRow("erase every matching section, keep what leads to the next")
            << QByteArray("[a]\r\nx=1\r\n; about b\r\n[b]\r\ny=2\r\n[A]\r\nz=3") << "a" << "" << QString()
            << QByteArray("; about b\r\n[b]\r\ny=2\r\n");
        // Erasing from a missing file leaves it missing rather than creating an empty one.
        QTest::newRow("erase of a missing section does not create the file")
            << Missing << "whoisip" << "" << QString() << Missing;
    }

    // Each row does one operation, then checks both what reads back through the same object and
    // the exact bytes on disk.
    void writes()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        if (before != Missing)
            QVERIFY(WriteAll(FPath, before));

        TIniFile ini(FPath);
        // Only a null QString marks an erase row; an empty but non-null value would be a write of
        // the empty string.
        if (value.isNull()) {
            ini.EraseSection(section);
            // After an erase, any key of the section reads as the default.
            QCOMPARE(ini.ReadString(section, key, "gone"), QString("gone"));
        } else {
            ini.WriteString(section, key, value);
            QCOMPARE(ini.ReadString(section, key, "gone"), value);
        }
        QCOMPARE(ReadAll(FPath), after);
    }

    void reads_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        // One file shared by several rows: a UTF-8 byte order mark before a comment, a padded
        // section header, a tab and blanks around '=', a value holding '=', a commented-out key, a
        // single-quoted value on a CR LF line, and a later section with its own count.
        const QByteArray handEdited = "\xEF\xBB\xBF; servers\n\n[ WhoisIP ]\n  count\t=  2 \n0=whois.a=b\n"
                                      "; 1=commented\n1 = 'whois.q' \r\n[x]\ncount=9\n";
        // With no file, every read gives the default.
        QTest::newRow("missing file") << Missing << "whoisip" << "count" << "default";
        QTest::newRow("blanks, tabs, comments, case, LF") << handEdited << "whoisip" << "COUNT" << "2";
        QTest::newRow("value holding '='") << handEdited << "whoisip" << "0" << "whois.a=b";
        // Single quotes are dropped like double ones, and the CR before LF is not part of the
        // value.
        QTest::newRow("quotes dropped, CR LF line") << handEdited << "WHOISIP" << "1" << "whois.q";
        QTest::newRow("missing key") << handEdited << "whoisip" << "2" << "default";
        // Keys are looked up only in the section asked for: [x] has count but no 0.
        QTest::newRow("key of another section") << handEdited << "x" << "0" << "default";
        QTest::newRow("key before any section") << QByteArray("k=v\n[s]\n") << "s" << "k" << "default";
        // Of two keys that match when case is ignored, the first one wins.
        QTest::newRow("first of two keys") << QByteArray("[s]\nk=1\nK=2\n") << "s" << "k" << "1";
        QTest::newRow("first of two sections") << QByteArray("[s]\nk=1\n[S]\nk=2\n") << "s" << "k" << "1";
        // Only the first section of a name is searched, so j under the later [S] is not found,
        // even though it exists nowhere else.
        QTest::newRow("key only in a later section of the name")
            << QByteArray("[s]\nk=1\n[t]\n[S]\nj=2\n") << "s" << "j" << "default";
        QTest::newRow("empty value") << QByteArray("[s]\nk=\n") << "s" << "k" << "";
        QTest::newRow("UTF-8") << QByteArray("[s]\nk=wh\xC3\xB6is\n") << "s" << "k" << QString::fromUtf8("wh\xC3\xB6is");
        // Bytes that are not valid UTF-8 are read as Latin-1; the expected string is written in
        // UTF-8 in the source, so both routes must give the same characters.
        QTest::newRow("Latin-1 from another editor") << QByteArray("[s]\nk=wh\xFCis\n") << "s" << "k"
                                                     << QString::fromUtf8("wh\xC3\xBCis");
        // Case folding reaches beyond ASCII, so the upper-case key in the file matches the
        // lower-case name asked for.
        QTest::newRow("UTF-8 key in another case") << QByteArray("[s]\nSCHL\xC3\x9CSSEL=v\n") << "s"
                                                   << QString::fromUtf8("schl\xC3\xBCssel") << "v";
        QTest::newRow("Latin-1 section name") << QByteArray("[gr\xFC\xDF]\nk=v\n") << QString::fromUtf8("GR\xC3\x9C\xC3\x9F")
                                              << "k" << "v";
        // Only a byte order mark at the start of the file is skipped; inside a value it stays a
        // character.
        QTest::newRow("U+FEFF opening a value is text") << QByteArray("[s]\nk=\xEF\xBB\xBFx\n") << "s" << "k"
                                                        << QChar(0xFEFF) + QString("x");
        // A header that holds only the byte order mark is not taken as the empty section name, so
        // the empty key under it is not found.
        QTest::newRow("U+FEFF naming a section is not the empty name")
            << QByteArray("[\xEF\xBB\xBF]\n=v\n") << "" << "" << "default";
        QTest::newRow("header without ']' is no section") << QByteArray("[s\nk=v\n") << "s" << "k" << "default";
    }

    // A fresh TIniFile reads each row, so every row goes through the constructor as well as the
    // read.
    void reads()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        if (file != Missing)
            QVERIFY(WriteAll(FPath, file));
        QCOMPARE(TIniFile(FPath).ReadString(section, key, "default"), expected);
    }

    void integers_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("expected");
        // Any row expecting dflt means the text is not a number in int range, so ReadInteger gives
        // back the -99 passed to it in integers().
        const int dflt = -99;
        QTest::newRow("decimal") << QByteArray("12") << 12;
        QTest::newRow("leading zeros") << QByteArray("007") << 7;
        QTest::newRow("hex 0x") << QByteArray("0x1A") << 26;
        QTest::newRow("hex 0X") << QByteArray("0X1a") << 26;
        QTest::newRow("negative") << QByteArray("-1") << -1;
        QTest::newRow("plus") << QByteArray("+5") << 5;
        QTest::newRow("blanks") << QByteArray(" 3\t") << 3;
        QTest::newRow("int max") << QByteArray("2147483647") << std::numeric_limits<int>::max();
        QTest::newRow("int min") << QByteArray("-2147483648") << std::numeric_limits<int>::min();
        QTest::newRow("hex max") << QByteArray("0x7fffffff") << std::numeric_limits<int>::max();
        // 2147483648 is one past int max; it yields the default instead of wrapping round to int
        // min.
        QTest::newRow("over int max") << QByteArray("2147483648") << dflt;
        QTest::newRow("under int min") << QByteArray("-2147483649") << dflt;
        // 0x80000000 equals 2147483648, which is also one past int max, so hex is range-checked
        // the same way.
        QTest::newRow("hex over int max") << QByteArray("0x80000000") << dflt;
        QTest::newRow("many digits") << QByteArray("99999999999999999999999") << dflt;
        QTest::newRow("word") << QByteArray("many") << dflt;
        // The leading number counts; what follows it does not.
        QTest::newRow("trailing text") << QByteArray("12abc") << 12;
        // The number ends at the blank, so the comment after it does no harm.
        QTest::newRow("comment after the number") << QByteArray("2 ; two servers") << 2;
        QTest::newRow("inner blank") << QByteArray("1 2") << 1;
        // "0x" with no hex digit reads as zero, whereas "" or "-" alone reads as no number.
        QTest::newRow("bare 0x is a zero") << QByteArray("0x") << 0;
        // Parsing stops at g and keeps 0x1, which is 1.
        QTest::newRow("hex up to a bad digit") << QByteArray("0x1g") << 1;
        QTest::newRow("signed hex") << QByteArray("-0x5") << -5;
        // The leading number is range-checked even when text follows it.
        QTest::newRow("over int max before text") << QByteArray("2147483648 servers") << dflt;
        QTest::newRow("text first") << QByteArray("n2") << dflt;
        // The sign has to touch the digits.
        QTest::newRow("blank after the sign") << QByteArray("- 3") << dflt;
        QTest::newRow("two signs") << QByteArray("+-3") << dflt;
        QTest::newRow("empty") << QByteArray("") << dflt;
        QTest::newRow("bare sign") << QByteArray("-") << dflt;
        // Only ASCII digits count as digits.
        QTest::newRow("non-ASCII digit") << QByteArray("\xD9\xA3") << dflt; // ARABIC-INDIC DIGIT THREE
    }

    // Each row becomes the value of s.v through Put, and is read back with the same -99 that the
    // rows call dflt.
    void integers()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, expected);
        Put(value);
        QCOMPARE(TIniFile(FPath).ReadInteger("s", "v", -99), expected);
    }

    // int min has one character more than int max and must round-trip without overflow.
    void writeIntegerReadsBack()
    {
        TIniFile ini(FPath);
        ini.WriteInteger("s", "v", std::numeric_limits<int>::min());
        QCOMPARE(ReadAll(FPath), QByteArray("[s]\r\nv=-2147483648\r\n"));
        QCOMPARE(ini.ReadInteger("s", "v", 0), std::numeric_limits<int>::min());
    }

    // Nothing is kept between calls: a change made by hand shows at once.
    void readsTheFileEveryTime()
    {
        // The object is made before the file exists; it keeps only the name.
        TIniFile ini(FPath);
        ini.WriteInteger("s", "v", 1);
        // Replaces the file behind ini's back, so the next read must see 2, not the 1 written
        // above.
        Put("2");
        QCOMPARE(ini.ReadInteger("s", "v", 0), 2);
        ini.WriteString("s", "w", "x");
        // The write starts from the file as it is now, which keeps v=2 and appends w.
        QCOMPARE(ReadAll(FPath), QByteArray("[s]\r\nv=2\r\nw=x\r\n"));
    }

    // Root ignores permission bits, so the folder is made impossible instead:
    // its parent is a plain file. The name given is relative; the message
    // names the full path.
    void unwritableFolderFails()
    {
        // A plain file whose name is then used as a folder, so the settings file can never be
        // created.
        const QString blocker = FDir.filePath("blocker");
        QVERIFY(WriteAll(blocker, "not a folder"));
        const QString oldCurrent = QDir::currentPath();
        // The relative name is resolved against the current folder when the TIniFile is built;
        // because the old folder is restored before any write, the checks below show that.
        QVERIFY(QDir::setCurrent(FDir.path()));
        TIniFile ini("blocker/Settings.ini");
        QVERIFY(QDir::setCurrent(oldCurrent));

        // The message names the absolute path, not the relative one that was given.
        const QString expected = "Unable to write to " + FDir.filePath("blocker/Settings.ini");
        QCOMPARE(ini.FileName(), FDir.filePath("blocker/Settings.ini"));
        try {
            ini.WriteInteger("whoisip", "count", 1);
            // Reached only if the write does not throw.
            QFAIL("no error");
        } catch (const EWriteError &e) {
            QCOMPARE(e.Message(), expected);
        }
        // The failed write leaves nothing to read, so the default comes back.
        QCOMPARE(ini.ReadInteger("whoisip", "count", 5), 5);
    }

    void notARegularFile_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("FIFO") << true;
        QTest::newRow("folder") << false;
    }

    // Read as empty and never written, and never waited on: a FIFO that no
    // one writes to would block an open for ever.
    void notARegularFile()
    {
        QFETCH(bool, fifo);
        const QByteArray name = QFile::encodeName(FPath);
        // Creates the FIFO with owner-only permissions, or a folder in the folder row, at the
        // settings path.
        QVERIFY(fifo ? ::mkfifo(name.constData(), 0600) == 0 : QDir().mkdir(FPath));
        // Removes the FIFO or folder on every way out of the case, including QFAIL; init's
        // QFile::remove would not remove a folder.
        const auto removed = qScopeGuard([&] { fifo ? QFile::remove(FPath) : QDir().rmdir(FPath); });

        // On another thread, so that a blocked open fails the test instead of
        // hanging it: after 5 s the FIFO's other end is opened to set it free,
        // as often as it takes.
        QString readBack, message;
        // std::async with launch::async runs the body on a new thread, and the future's destructor
        // waits for it, so a body still blocked would hang the case at return unless it is set
        // free first.
        auto commands = std::async(std::launch::async, [&] {
            TIniFile ini(FPath);
            readBack = ini.ReadString("whoisip", "count", "empty");
            try {
                ini.WriteInteger("whoisip", "count", 1);
            } catch (const EWriteError &e) {
                message = e.Message();
            }
        });
        // Five seconds without finishing counts as blocked.
        if (commands.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // The descriptor is closed at once, because only the open is needed; the loop repeats
            // until the body finishes.
            while (commands.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
                if (const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK); fd >= 0)
                    ::close(fd);
            QFAIL("blocked on the settings file");
        }
        // The future is ready here, so readBack and message are read after the thread has finished
        // writing them.
        QCOMPARE(readBack, QString("empty"));
        // FPath is already absolute, so the message names it as it stands.
        QCOMPARE(message, "Unable to write to " + FPath);
        struct stat info;
        // lstat looks at the entry itself, so the check shows that the FIFO or folder was neither
        // replaced nor followed.
        QVERIFY(::lstat(name.constData(), &info) == 0);
        QVERIFY(fifo ? S_ISFIFO(info.st_mode) : S_ISDIR(info.st_mode));
    }

    // Each row puts a line break where it would split the file, or a key that would read back as
    // something else ('=' splits it, '[' starts a header, ';' starts a comment).
    void lineBreaksRefused_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // Written as is, this value would add a second [s] header to the file.
        QTest::newRow("LF in value") << "s" << "v" << "whois.a\n[s]";
        QTest::newRow("CR LF in value") << "s" << "v" << "a\r\nb=c";
        QTest::newRow("CR in value") << "s" << "v" << "a\r";
        QTest::newRow("LF in section") << "s]\n[t" << "v" << "x";
        QTest::newRow("'=' in key") << "s" << "v=w" << "x";
        QTest::newRow("key like a section") << "s" << "[t]" << "x";
        QTest::newRow("key like a comment") << "s" << ";v" << "x";
    }

    void lineBreaksRefused()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QByteArray before = "[s]\r\nv=1\r\n";
        QVERIFY(WriteAll(FPath, before));
        TIniFile ini(FPath);
        // The refusal comes before the file is touched, so its bytes stay exactly as they were.
        QVERIFY_THROWS_EXCEPTION(EWriteError, ini.WriteString(section, key, value));
        QCOMPARE(ReadAll(FPath), before);
    }

    // Several changes reach the file in one write, or none of them does.
    void updateWritesAllOrNothing()
    {
        const QByteArray before = "[whoisip]\r\ncount=1\r\n0=whois.a\r\n";
        QVERIFY(WriteAll(FPath, before));
        TIniFile ini(FPath);
        // The first change is valid and the second holds an LF; the throw from the second also
        // discards the raised count.
        QVERIFY_THROWS_EXCEPTION(EWriteError, ini.Update([](TIniDocument &file) {
            file.WriteInteger("whoisip", "count", 2);
            file.WriteString("whoisip", "1", "whois.line1\nline2");
        }));
        QCOMPARE(ReadAll(FPath), before);

        // Both changes reach the file in one write when neither is refused.
        ini.Update([](TIniDocument &file) {
            file.WriteInteger("whoisip", "count", 2);
            file.WriteString("whoisip", "1", "whois.b");
        });
        QCOMPARE(ReadAll(FPath), QByteArray("[whoisip]\r\ncount=2\r\n0=whois.a\r\n1=whois.b\r\n"));
    }

    // A section written anew at the end (where a later one of the name
    // follows: where it stands): every byte outside it stays, and so do the
    // bytes of the values it held already, whatever their encoding.
    void rewriteSection_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        // [ WhoisIP ] matches whoisip and is removed where it stood together with its keys, then
        // written at the end under the name asked for, in LF like the first line. 0's stored
        // Latin-1 bytes equal the new value and stay as they were; the old 1 and 2 go, and the new
        // 1 is quoted for its trailing blank.
        QTest::newRow("values keep their bytes, LF stays")
            << QByteArray("; mine\n[ WhoisIP ]\ncount=3\n0=whois.m\xFCller\n1=whois.gone\n2=\"whois.q \"\n"
                          "; other follows\n[other]\nname=J\xFCrgen\n")
            << QByteArray("; mine\n; other follows\n[other]\nname=J\xFCrgen\n"
                          "[whoisip]\ncount=2\n0=whois.m\xFCller\n1=\"whois.q \"\n");
        // A later [whoisip] follows, so the first one is rewritten in place and the later one
        // keeps count=1. New text goes in as UTF-8, with CR LF taken from the first line.
        QTest::newRow("a later section of the name stays")
            << QByteArray("[whoisip]\r\ncount=2\r\n0=whois.a\r\n1=whois.b\r\n[x]\r\n[whoisip]\r\ncount=1\r\n0=whois.c\r\n")
            << QByteArray("[whoisip]\r\ncount=2\r\n0=whois.m\xC3\xBCller\r\n1=\"whois.q \"\r\n[x]\r\n"
                          "[whoisip]\r\ncount=1\r\n0=whois.c\r\n");
        // No section of the name exists: it is appended, after y=1 first gets the first line's LF.
        QTest::newRow("no section: at the end")
            << QByteArray("[x]\ny=1") << QByteArray("[x]\ny=1\n[whoisip]\ncount=2\n0=whois.m\xC3\xBCller\n1=\"whois.q \"\n");
        // A header on the last line without a line end is kept, and the keys follow it with CR LF.
        QTest::newRow("header as the last line")
            << QByteArray("[x]\r\n[whoisip]") << QByteArray("[x]\r\n[whoisip]\r\ncount=2\r\n0=whois.m\xC3\xBCller\r\n1=\"whois.q \"\r\n");
    }

    void rewriteSection()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QVERIFY(WriteAll(FPath, before));
        TIniFile ini(FPath);
        const QString mueller = QString::fromUtf8("whois.m\xC3\xBCller");
        // RewriteSection replaces every key of the section with the given list, in the list's
        // order.
        ini.Update([&](TIniDocument &file) {
            file.RewriteSection("whoisip", {{"count", "2"}, {"0", mueller}, {"1", "whois.q "}});
        });
        QCOMPARE(ReadAll(FPath), after);
        // The new UTF-8 bytes decode back to the same string.
        QCOMPARE(ini.ReadString("whoisip", "0", ""), mueller);
        // Key 2 was not in the list, so it is gone.
        QCOMPARE(ini.ReadString("whoisip", "2", "none"), QString("none"));
    }

    void rewriteSectionChecksFirst()
    {
        const QByteArray before = "[whoisip]\r\ncount=1\r\n0=whois.a\r\n[x]\r\n";
        QVERIFY(WriteAll(FPath, before));
        TIniFile ini(FPath);
        QVERIFY_THROWS_EXCEPTION(EWriteError, ini.Update([](TIniDocument &file) {
            // The bad value comes third, so the refusal must happen before any of the section is
            // rewritten: even count stays at 1.
            file.RewriteSection("whoisip", {{"count", "2"}, {"0", "whois.a"}, {"1", "whois.b\r\n[x]"}});
        }));
        QCOMPARE(ReadAll(FPath), before);
    }
};

// Runs with a QCoreApplication, without widgets.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
