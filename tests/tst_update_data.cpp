// varnoth-cli update-data as a user runs it: location databases written here
// with Debian's python3-location (its Writer, under /usr/bin/python3), signed
// with keys made here by openssl, converted by the built program, and the
// files read back by libloc's own answers, geoiplookup, varnoth-cli locate
// and the window. The choice of the newest set of files among the folders.
#include "app/Unit1.h"
#include "core/geoip/DataSets.h"
#include "core/geoip/TreeWriter.h"
#include "platform/StatusBar.h"
#include "tests/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Cli, Scripts, RealGeoIP and FlagsDat come from preprocessor definitions supplied by the build.
// Python is fixed to the system interpreter, and both helper scripts, write_database.py and
// look_up.py, run under it.
const QString Cli = QStringLiteral(VARNOTH_CLI);
const QString Python = QStringLiteral("/usr/bin/python3");
const QString Scripts = QStringLiteral(VARNOTH_LOCATION_SCRIPTS);
const QString RealGeoIP = QStringLiteral(GEOIP_REAL_DB);
const QString FlagsDat = QStringLiteral(VARNOTH_FLAGS_DAT);
// The files one conversion leaves in its folder. convertedAgreesWithLibloc checks that the output
// folder holds exactly this many non-hidden files.
const QStringList FileNames{"GeoIPCountry.dat", "GeoIPv6Country.dat", "GeoIPASNum.dat", "GeoIPASNumv6.dat",
                            "GeoIP.dat"};

// IPv4 and IPv6 networks, nested ones, flags, an AS with a non-ASCII name,
// a network without a country inside one with; 8.8.8.8 is in Germany here,
// in the United States in the shipped data.
const QByteArray Networks = "as\t64500\tZürich Net Ä\n"
                            "as\t64501\tExample, Inc.\n"
                            "net\t8.8.8.0/24\tDE\t64500\tanycast\n"
                            "net\t8.8.0.0/16\tFR\t\t\n"
                            "net\t10.0.0.0/8\tCW\t64501\tsatellite\n"
                            "net\t10.1.0.0/16\t\t\t\n"
                            "net\t10.1.128.0/17\tJP\t64500\t\n"
                            "net\t192.0.2.0/24\tAU\t64501\tproxy\n"
                            "net\t2001:db8::/32\tNL\t64501\t\n"
                            "net\t2001:db8:1::/48\tBE\t64500\tdrop\n"
                            "net\t2a00::/12\tGB\t\t\n";
// The same, with 8.8.8.8 moved to Italy.
const QByteArray Moved = QByteArray(Networks).replace("8.8.8.0/24\tDE", "8.8.8.0/24\tIT");

// The result of one child process. ExitCode stays -1, and both byte arrays stay empty, when the
// program does not start, does not finish in time, or does not exit normally. Any check against 0
// or 2 then fails.
struct TRun
{
    int ExitCode = -1;
    QByteArray Output;
    QByteArray Errors;
};

// Each entry of environment is "NAME=value" and is added over a copy of the current environment.
// The child gets up to 30 s to start and 5 minutes to finish.
TRun Run(const QString &program, const QStringList &args, const QByteArray &input = QByteArray(),
         const QStringList &environment = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // section splits at the first '=' only, so "A=b=c" sets A to "b=c".
    for (const QString &pair : environment)
        env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    process.setProcessEnvironment(env);
    process.start(program, args);
    TRun run;
    if (!process.waitForStarted(30000))
        return run;
    // The input is written, even when empty, and the write channel is then closed. A child that
    // reads stdin to its end sees end of input and goes on instead of blocking.
    process.write(input);
    process.closeWriteChannel();
    // On a timeout or a crash the run is returned before anything is read, so whatever the child
    // printed is dropped.
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    // Both channels are read only after the child has finished. Stdout and stderr stay separate,
    // which lets callers check each one on its own.
    run.ExitCode = process.exitCode();
    run.Output = process.readAllStandardOutput();
    run.Errors = process.readAllStandardError();
    return run;
}

// The md5 of every file in a folder, by name.
QMap<QString, QByteArray> Sums(const QString &dir)
{
    QMap<QString, QByteArray> sums;
    // Hidden entries count too. Dot-named files in a converted folder, such as the lock file that
    // later slots open, therefore take part in every before/after comparison.
    for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::Hidden)) {
        QFile file(dir + '/' + name);
        // A file that cannot be opened is left out of the map instead of failing the call.
        if (file.open(QIODevice::ReadOnly))
            sums[name] = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
    }
    return sums;
}

// A country file of one country for everything, with the given info text.
bool WriteCountry(const QString &path, char edition, const std::string &info)
{
    // The v6 edition byte gives a 128-bit tree; any other edition gives 32 bits.
    const int bits = edition == varnoth::geoip::CountryV6EditionByte ? 128 : 32;
    // top has every bit of the family set: 0xFFFFFFFF for 32 bits, all ones for 128. The single
    // entry {top, 1} therefore reaches the last address of the family.
    const varnoth::geoip::WideAddress top = bits == 128 ? ~varnoth::geoip::WideAddress(0) : 0xFFFFFFFFu;
    // info is the text newestSet puts its dates in, as "Location database <day> 00:00:00 UTC,
    // ...". NewestSet compares sets by this text.
    const std::string bytes = varnoth::geoip::CountryFile(bits, edition, {{top, 1}}, info);
    // The QByteArray is built from data and an explicit size, so zero bytes inside the file's
    // bytes are kept.
    return TestSupport::WriteAll(path, QByteArray(bytes.data(), qsizetype(bytes.size())));
}

} // namespace

// initTestCase makes the keys and three databases once, and every later slot reuses them through
// Run and Convert. Each slot converts into its own folder under FDir, so one slot's output never
// serves as another's previous files. The rows of geoiplookupReadsThem share one folder, which is
// converted once.
class TstUpdateData : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    // FKey signs every database made here. FPublic, its public half, is passed with --key to every
    // conversion. FOtherPublic belongs to a second key pair and only makes a signature check fail.
    QString FKey, FPublic, FOtherPublic;
    QString FOlder, FCurrent, FNewer; // databases of three times, signed with FKey
    // Convert sets it, so converted runs look under FDir instead of the test environment's own
    // data folder.
    QString FUserData;                // XDG_DATA_HOME of the runs

    QString Path(const QString &name) const { return FDir.filePath(name); }

    // write_database.py reads the network text on stdin and writes a database to path, signed with
    // key. refusals passes "-" as the key for its unsigned case. The script's stderr is logged
    // only when it fails.
    bool MakeDatabase(const QString &path, const QByteArray &networks, const QString &key)
    {
        const TRun run = Run(Python, {Scripts + "/write_database.py", path, key}, networks);
        if (run.ExitCode != 0)
            qWarning("%s", run.Errors.constData());
        return run.ExitCode == 0;
    }

    // The source is always checked against FPublic. more is appended after --key, and no input is
    // given on stdin.
    TRun Convert(const QString &database, const QString &to, const QStringList &more = {})
    {
        return Run(Cli, QStringList{"update-data", "--from", database, "--to", to, "--key", FPublic} + more, {},
                   {"XDG_DATA_HOME=" + FUserData});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        FUserData = Path("user-data");
        FKey = Path("key.pem");
        FPublic = Path("public.pem");
        FOtherPublic = Path("other-public.pem");
        // Two independent key pairs on prime256v1. The first signs all three databases; only the
        // public half of the second is ever used.
        QCOMPARE(Run("openssl", {"ecparam", "-genkey", "-name", "prime256v1", "-noout", "-out", FKey}).ExitCode, 0);
        QCOMPARE(Run("openssl", {"ec", "-in", FKey, "-pubout", "-out", FPublic}).ExitCode, 0);
        const QString other = Path("other-key.pem");
        QCOMPARE(Run("openssl", {"ecparam", "-genkey", "-name", "prime256v1", "-noout", "-out", other}).ExitCode, 0);
        QCOMPARE(Run("openssl", {"ec", "-in", other, "-pubout", "-out", FOtherPublic}).ExitCode, 0);
        // The database's date has whole seconds.
        FOlder = Path("older.db");
        FCurrent = Path("current.db");
        FNewer = Path("newer.db");
        QVERIFY(MakeDatabase(FOlder, Networks, FKey));
        // A pause longer than one second makes each database's whole-second date later than the
        // one before. Without it FOlder and FCurrent could share a date, and the "older" refusal
        // would have nothing to refuse.
        QThread::msleep(1100);
        QVERIFY(MakeDatabase(FCurrent, Networks, FKey));
        QThread::msleep(1100);
        QVERIFY(MakeDatabase(FNewer, Moved, FKey));
    }

    // Every network's first and last address and a few thousand others give
    // what libloc gives, through varnoth-cli locate on the converted files.
    void convertedAgreesWithLibloc()
    {
        const QString out = Path("agree");
        const TRun run = Convert(FCurrent, out);
        QVERIFY2(run.ExitCode == 0, run.Errors.constData());
        // The success line starts with "Converted " and then the source path.
        QVERIFY(run.Output.startsWith("Converted " + FCurrent.toUtf8()));
        // Exactly five files; the hidden lock file is not counted, because the listing has no
        // QDir::Hidden.
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), FileNames.size());

        // With --edges, look_up.py supplies the edge addresses of the networks in FCurrent. At
        // least 18 lines are required before the random ones are added.
        QByteArray addresses = Run(Python, {Scripts + "/look_up.py", FCurrent, "--edges"}).Output;
        QVERIFY(addresses.count('\n') >= 18);
        // A fixed seed makes the sample the same on every run, so a mismatch repeats.
        QRandomGenerator random(29);
        const auto v4 = [](quint32 value) { return QHostAddress(value).toString().toUtf8(); };
        // Each round adds one IPv4 and one IPv6 address, 6000 in all besides the edges.
        for (int i = 0; i < 3000; ++i) {
            // Anywhere, or inside one of the networks.
            const quint32 within[][2] = {{0x08080000u, 0xFFFF}, {0x0A000000u, 0xFFFFFF}, {0x0A010000u, 0xFFFF},
                                         {0xC0000200u, 0xFF}};
            const auto &[base, mask] = within[i % 4];
            // Every fifth round (i % 5 == 0) takes a fully random address; the others add random
            // bits under the mask. Round 1, for example, gives some 10.x.x.x.
            addresses += v4(i % 5 == 0 ? random.generate() : base + (random.generate() & mask)) + '\n';
            Q_IPV6ADDR six;
            for (auto &byte : six.c)
                byte = quint8(random.generate());
            // The address starts fully random. When i % 3 == 1, bytes 0–5 become 2001:0db8:0000 or
            // 2001:0db8:0001, which lands in 2001:db8::/48 or in the nested 2001:db8:1::/48. When
            // i % 3 == 2, the prefix 0x2a and a cleared upper nibble of byte 1 put it inside
            // 2a00::/12.
            if (i % 3 == 1) {
                six.c[0] = 0x20, six.c[1] = 0x01, six.c[2] = 0x0d, six.c[3] = 0xb8, six.c[4] = 0, six.c[5] = i % 2;
            } else if (i % 3 == 2) {
                six.c[0] = 0x2a, six.c[1] &= 0x0F;
            }
            addresses += QHostAddress(six).toString().toUtf8() + '\n';
        }
        // libloc answers one line per input address. Splitting on '\n' leaves an empty last
        // element after the final newline, and the loop below skips it through i + 1 < size.
        const QList<QByteArray> expected = Run(Python, {Scripts + "/look_up.py", FCurrent}, addresses).Output.split('\n');
        // The same list goes through the four converted files with --asn, so country and AS data
        // are both compared.
        const QList<QByteArray> answers = Run(Cli, {"locate", "--asn", "--database", out + "/GeoIPCountry.dat",
                                                    "--database6", out + "/GeoIPv6Country.dat", "--asn-database",
                                                    out + "/GeoIPASNum.dat", "--asn-database6", out + "/GeoIPASNumv6.dat"},
                                              addresses)
                                              .Output.split('\n');
        QCOMPARE(answers.size(), expected.size());
        // The database read directly gives the same lines.
        QCOMPARE(Run(Cli, {"locate", "--asn", "--database", FCurrent}, addresses).Output.split('\n'), answers);
        for (int i = 0; i + 1 < answers.size(); ++i) {
            const QList<QByteArray> libloc = expected[i].split('\t');
            const QList<QByteArray> ours = answers[i].split('\t');
            QCOMPARE(libloc.size(), 4);
            QCOMPARE(ours.size(), 5);
            const QByteArray want = libloc[0] + '\t' + (libloc[1].isEmpty() ? "--" : libloc[1]) + '\t'
                + (libloc[2].isEmpty() ? QByteArray("--") : "AS" + libloc[2]) + '\t' + libloc[3];
            QCOMPARE(ours[0] + '\t' + ours[1] + '\t' + ours[3] + '\t' + ours[4], want);
        }
    }

    // Debian's GeoIP tools read the converted files and show their source.
    void geoiplookupReadsThem_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("country") << "geoiplookup" << "GeoIPCountry.dat" << "8.8.8.8"
                                 << QByteArray("GeoIP Country Edition: DE, Germany\n");
        QTest::newRow("nested") << "geoiplookup" << "GeoIPCountry.dat" << "8.8.9.9"
                                << QByteArray("GeoIP Country Edition: FR, France\n");
        QTest::newRow("no country inside one") << "geoiplookup" << "GeoIPCountry.dat" << "10.1.0.1"
                                               << QByteArray("GeoIP Country Edition: IP Address not found\n");
        QTest::newRow("country v6") << "geoiplookup6" << "GeoIPv6Country.dat" << "2001:db8:1::1"
                                    << QByteArray("GeoIP Country V6 Edition: BE, Belgium\n");
        // An IPv4-mapped address in the v6 file gets the IPv4 answer for 8.8.8.8.
        QTest::newRow("mapped v4 in v6") << "geoiplookup6" << "GeoIPv6Country.dat" << "::ffff:8.8.8.8"
                                         << QByteArray("GeoIP Country V6 Edition: DE, Germany\n");
        QTest::newRow("as") << "geoiplookup" << "GeoIPASNum.dat" << "8.8.8.8"
                            << QByteArray("GeoIP ASNum Edition: AS64500 Zürich Net Ä\n");
        QTest::newRow("as v6") << "geoiplookup6" << "GeoIPASNumv6.dat" << "2001:db8::1"
                               << QByteArray("GeoIP ASNum V6 Edition: AS64501 Example, Inc.\n");
    }

    void geoiplookupReadsThem()
    {
        QFETCH(QString, tool);
        QFETCH(QString, file);
        QFETCH(QString, address);
        QFETCH(QByteArray, expected);
        const QString out = Path("geoiplookup");
        // The first row converts; later rows find GeoIP.dat and reuse the same folder.
        if (!QFile::exists(out + "/GeoIP.dat"))
            QCOMPARE(Convert(FCurrent, out).ExitCode, 0);
        QCOMPARE(Run(tool, {"-f", out + '/' + file, address}).Output, expected);
        // With -v the tool also prints the file's info text, which must describe the source
        // location database.
        const QByteArray info = Run(tool, {"-v", "-f", out + '/' + file, address}).Output;
        QVERIFY2(info.contains(" Location database ") && info.contains(", Varnoth Test, CC BY-SA 4.0"), info.constData());
    }

    // locate --database FILE.db: the network's flags in JSON, for both
    // families, with and without --asn.
    void jsonFlags_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("anycast") << QStringList{"8.8.8.8"}
                                 << QByteArray("{\"address\":\"8.8.8.8\",\"code\":\"DE\",\"name\":\"Germany\",\"flags\":[\"anycast\"]}\n");
        QTest::newRow("none, nested") << QStringList{"8.8.9.9"}
                                      << QByteArray("{\"address\":\"8.8.9.9\",\"code\":\"FR\",\"name\":\"France\",\"flags\":[]}\n");
        QTest::newRow("drop, IPv6, --asn")
            << QStringList{"--asn", "2001:db8:1::1"}
            << QByteArray("{\"address\":\"2001:db8:1::1\",\"code\":\"BE\",\"name\":\"Belgium\",\"flags\":[\"drop\"],"
                          "\"asn\":64500,\"as_org\":\"Zürich Net Ä\"}\n");
        // The network text's "proxy" flag comes out as "anonymous-proxy".
        QTest::newRow("proxy") << QStringList{"192.0.2.1"}
                               << QByteArray("{\"address\":\"192.0.2.1\",\"code\":\"AU\",\"name\":\"Australia\",\"flags\":[\"anonymous-proxy\"]}\n");
        // An address outside every network gives null code and name and an empty flag list, and
        // jsonFlags still expects exit code 0.
        QTest::newRow("no network") << QStringList{"9.9.9.9"}
                                    << QByteArray("{\"address\":\"9.9.9.9\",\"code\":null,\"name\":null,\"flags\":[]}\n");
    }

    void jsonFlags()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, expected);
        // No conversion happens here; locate reads FCurrent itself.
        const TRun run = Run(Cli, QStringList{"locate", "--format", "json", "--database", FCurrent} + args);
        QCOMPARE(run.Output, expected);
        QCOMPARE(run.ExitCode, 0);
    }

    // Nothing replaced, the previous files kept, a message naming the file
    // and the cause, exit 2.
    void refusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("cause");
        QTest::newRow("not a database") << "text" << QByteArray("not a location database");
        QTest::newRow("truncated") << "truncated" << QByteArray("damaged or truncated location database");
        QTest::newRow("bad signature") << "other key" << QByteArray("its signature does not verify with ");
        QTest::newRow("unsigned") << "unsigned" << QByteArray("its signature does not verify with ");
        QTest::newRow("one byte changed after signing") << "tampered" << QByteArray("its signature does not verify with ");
        QTest::newRow("older") << "older" << QByteArray("is older than the data of ");
        QTest::newRow("missing") << "missing" << QByteArray("No such file or directory");
    }

    void refusals()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, cause);
        const QString out = Path("refusals-" + kind);
        // Each row first converts FCurrent into its own folder, so there are previous files for
        // the refused conversion to leave untouched.
        QCOMPARE(Convert(FCurrent, out).ExitCode, 0);
        const QMap<QString, QByteArray> before = Sums(out);

        // For "missing" nothing is ever written at this path. For "older" it is replaced by FOlder
        // below.
        QString source = Path("bad-" + kind + ".db");
        QStringList more;
        if (kind == "text") {
            QVERIFY(TestSupport::WriteAll(source, "8.8.8.8\tUS\n"));
        } else if (kind == "truncated") {
            QFile whole(FCurrent);
            QVERIFY(whole.open(QIODevice::ReadOnly));
            // The first half of a valid database.
            QVERIFY(TestSupport::WriteAll(source, whole.readAll().left(whole.size() / 2)));
        } else if (kind == "other key") {
            // FNewer is validly signed with FKey but is checked against the other public key.
            QVERIFY(QFile::copy(FNewer, source));
            more = QStringList{"--key", FOtherPublic};
        } else if (kind == "tampered") {
            // A byte of the last AS name, which nothing else checks.
            QFile signed_(FNewer);
            QVERIFY(signed_.open(QIODevice::ReadOnly));
            QByteArray bytes = signed_.readAll();
            // The last "Example" is in the AS name "Example, Inc.". Lowering its first letter
            // changes one byte that only the signature covers.
            const qsizetype at = bytes.lastIndexOf("Example");
            QVERIFY(at > 0);
            bytes[at] = 'e';
            QVERIFY(TestSupport::WriteAll(source, bytes));
        } else if (kind == "unsigned") {
            QVERIFY(MakeDatabase(source, Moved, "-"));
        } else if (kind == "older") {
            // FOlder is dated earlier than FCurrent, whose data the folder already holds.
            source = FOlder;
        }
        // more replaces the default --key only in the "other key" row.
        const TRun run = Run(Cli, QStringList{"update-data", "--from", source, "--to", out} + (more.isEmpty() ? QStringList{"--key", FPublic} : more));
        // A refusal must exit 2 with stdout empty and exactly one stderr line. That line starts
        // with the program, the subcommand and the source path and names the cause. The folder's
        // sums, hidden files included, must be unchanged.
        QCOMPARE(run.ExitCode, 2);
        QCOMPARE(run.Output, QByteArray());
        QVERIFY2(run.Errors.startsWith("varnoth-cli update-data: " + source.toUtf8() + ": "), run.Errors.constData());
        QVERIFY2(run.Errors.contains(cause), run.Errors.constData());
        QCOMPARE(run.Errors.count('\n'), 1);
        QCOMPARE(Sums(out), before);
    }

    // A full disk, a folder that cannot be written: the previous files whole
    // and nothing left beside them. A small tmpfs in a mount namespace of
    // its own.
    void fullOrReadOnlyFolder_data()
    {
        QTest::addColumn<QString>("how");
        // how is a shell fragment run once the previous set is in the tmpfs at "$1". dd fills it
        // until writing fails, with its errors discarded, and "; true" keeps the script going. The
        // other row remounts the folder read-only.
        QTest::newRow("full") << "dd if=/dev/zero of=\"$1/filler\" bs=1k 2>/dev/null; true";
        QTest::newRow("read-only") << "mount -o remount,ro \"$1\"";
    }

    void fullOrReadOnlyFolder()
    {
        QFETCH(QString, how);
        // Mounting needs root, so without it the slot is skipped, not failed.
        if (::geteuid() != 0)
            QSKIP("mounting a small tmpfs needs root");
        const QString previous = Path("previous");
        QCOMPARE(Convert(FCurrent, previous).ExitCode, 0);
        const QString mount = Path("small");
        QVERIFY(QDir().mkpath(mount));
        // Mount, put the previous set in, make room short, convert the newer
        // database, and list what is there with its sums.
        const QString script = "mount -t tmpfs -o size=256k tmpfs \"$1\" || exit 99; cp \"$2\"/*.dat \"$1\"/ || exit 98; "
                               + how + "; \"$3\" update-data --from \"$4\" --to \"$1\" --key \"$5\"; echo \"exit $?\"; "
                                       "cd \"$1\" && md5sum GeoIP*.dat; ls -A";
        // unshare -m with private propagation makes the tmpfs visible only to this shell, and it
        // goes away when the shell exits. The "sh" after the script becomes $0.
        const TRun run = Run("unshare", {"-m", "--propagation", "private", "sh", "-c", script, "sh", mount, previous,
                                         Cli, FNewer, FPublic});
        // 99 and 98 are the script's own exit codes for a failed mount or copy. Either one skips
        // the slot.
        if (run.ExitCode == 99 || run.ExitCode == 98)
            QSKIP("no tmpfs could be mounted here");
        // "exit 2\n" is 7 bytes, which is why the listing is taken from offset 7 below.
        QVERIFY2(run.Output.startsWith("exit 2\n"), run.Output + run.Errors);
        QCOMPARE(run.Errors.count('\n'), 1);
        QVERIFY2(run.Errors.contains("nothing replaced") || run.Errors.contains("cannot write"), run.Errors.constData());
        // The expected lines use md5sum's "sum  name" format. QMap iterates names in sorted order,
        // and the comparison relies on this matching the glob order md5sum was given.
        QByteArray sums;
        const QMap<QString, QByteArray> kept = Sums(previous);
        for (auto it = kept.begin(); it != kept.end(); ++it)
            if (it.key().startsWith("GeoIP"))
                sums += it.value() + "  " + it.key().toUtf8() + '\n';
        QByteArray listing = run.Output.mid(7);
        QVERIFY2(listing.startsWith(sums), listing.constData());
        // No name containing ".new" may be left beside the previous files.
        QVERIFY2(!listing.contains(".new"), listing.constData());
    }

    // A second conversion into the same folder waits for the first: here the
    // test holds the lock, and the conversion finishes once it lets go.
    void secondConversionWaits()
    {
        const QString out = Path("waits");
        QCOMPARE(Convert(FCurrent, out).ExitCode, 0);
        const QMap<QString, QByteArray> before = Sums(out);
        // The lock file is opened without O_CREAT, so the conversion above must have left it in
        // the folder.
        const int lock = ::open(QFile::encodeName(out + "/.update-data.lock").constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(lock >= 0);
        // While this exclusive flock is held, a conversion into the folder must wait.
        QCOMPARE(::flock(lock, LOCK_EX), 0);
        QProcess second;
        // Reading stderr lets waitForReadyRead wake on the waiting message.
        second.setReadChannel(QProcess::StandardError);
        second.start(Cli, {"update-data", "--from", FNewer, "--to", out, "--key", FPublic});
        QVERIFY(second.waitForStarted());
        QByteArray errors;
        // Reads until one whole line has arrived, or until 10 s pass without data.
        while (!errors.contains('\n') && second.waitForReadyRead(10000))
            errors += second.readAllStandardError();
        QVERIFY2(errors.endsWith("is running; waiting for it\n"), errors.constData());
        // After 300 ms the conversion must still be running with the files unchanged, so it is
        // waiting, not failing or writing.
        QThread::msleep(300);
        QCOMPARE(second.state(), QProcess::Running);
        QCOMPARE(Sums(out), before);
        ::close(lock);
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitCode(), 0);
        // Italy shows that FNewer's data replaced the previous set once the lock was released.
        QCOMPARE(Run("geoiplookup", {"-f", out + "/GeoIPCountry.dat", "8.8.8.8"}).Output,
                 QByteArray("GeoIP Country Edition: IT, Italy\n"));
    }

    // A database replaced after it was opened (as `location update` does,
    // here while the conversion waits for the lock): nothing replaced.
    void changedWhileRead()
    {
        const QString out = Path("changed");
        QCOMPARE(Convert(FCurrent, out).ExitCode, 0);
        const QMap<QString, QByteArray> before = Sums(out);
        const QString source = Path("changing.db");
        // A copy of FNewer, so the source can be replaced without touching FNewer.
        QVERIFY(QFile::copy(FNewer, source));
        const int lock = ::open(QFile::encodeName(out + "/.update-data.lock").constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(lock >= 0);
        // Holding the lock stops the conversion after it has opened the source.
        QCOMPARE(::flock(lock, LOCK_EX), 0);
        QProcess conversion;
        conversion.setReadChannel(QProcess::StandardError);
        conversion.start(Cli, {"update-data", "--from", source, "--to", out, "--key", FPublic});
        QByteArray errors;
        while (!errors.contains('\n') && conversion.waitForReadyRead(10000))
            errors += conversion.readAllStandardError();
        QVERIFY2(errors.endsWith("is running; waiting for it\n"), errors.constData());
        // rename puts a copy of FCurrent over the source in one step while the conversion still
        // has the old file open.
        QVERIFY(QFile::copy(FCurrent, source + ".new"));
        QCOMPARE(::rename(QFile::encodeName(source + ".new").constData(), QFile::encodeName(source).constData()), 0);
        ::close(lock);
        QVERIFY(conversion.waitForFinished(60000));
        errors += conversion.readAllStandardError();
        QCOMPARE(conversion.exitCode(), 2);
        // The conversion must notice the change, exit 2 with this exact last line, and leave the
        // sums unchanged.
        QVERIFY2(errors.endsWith("varnoth-cli update-data: " + source.toUtf8()
                                 + ": the database changed while it was read; nothing replaced (run again)\n"),
                 errors.constData());
        QCOMPARE(Sums(out), before);
    }

    // locate and --version take the newest whole set; the window the newest
    // GeoIP.dat, so the moved address shows its new country.
    void programsUseTheNewestData()
    {
        const QString user = Path("user-data-newest");
        const QStringList env{"XDG_DATA_HOME=" + user};
        // Before any converted data exists under this XDG_DATA_HOME, locate answers from the
        // shipped data.
        QCOMPARE(Run(Cli, {"locate", "8.8.8.8"}, {}, env).Output, QByteArray("8.8.8.8\tUS\tUnited States\n"));
        // Converting into user/varnoth fills the folder that locate looks in under this
        // XDG_DATA_HOME.
        QCOMPARE(Convert(FNewer, user + "/varnoth").ExitCode, 0);
        QCOMPARE(Run(Cli, {"locate", "--asn", "8.8.8.8"}, {}, env).Output,
                 QByteArray("8.8.8.8\tIT\tItaly\tAS64500\tZürich Net Ä\n"));
        const QByteArray version = Run(Cli, {"--version"}, {}, env).Output;
        // --version must name both country files of the chosen set by full path and say they come
        // from the user's folder.
        QVERIFY2(version.contains("Country data: Location database ") && version.contains(user.toUtf8() + "/varnoth/GeoIPCountry.dat)\n  and "
                 + user.toUtf8() + "/varnoth/GeoIPv6Country.dat\n  from your folder, data of "), version.constData());

        // A partial set is skipped with one message; the shipped one answers.
        QVERIFY(QFile::remove(user + "/varnoth/GeoIPv6Country.dat"));
        // With the v6 file removed, the whole user set is skipped with exactly one stderr line
        // naming the folder and the missing file.
        const TRun partial = Run(Cli, {"locate", "8.8.8.8"}, {}, env);
        QCOMPARE(partial.Output, QByteArray("8.8.8.8\tUS\tUnited States\n"));
        QCOMPARE(partial.Errors, "varnoth-cli locate: skipped the data in " + user.toUtf8() + "/varnoth (" + user.toUtf8()
                                     + "/varnoth/GeoIPv6Country.dat: No such file or directory)\n");

        // The window, on the real shipped GeoIP.dat and the converted one.
        const QString shipped = Path("window");
        QVERIFY(QDir().mkpath(shipped));
        // The window is built on this folder, which holds the shipped GeoIP.dat and flags.dat.
        QVERIFY(QFile::copy(RealGeoIP, shipped + "/GeoIP.dat") && QFile::copy(FlagsDat, shipped + "/flags.dat"));
        // The window reads XDG_DATA_HOME from this process's own environment, unlike the CLI runs
        // given env, so the value is changed here and restored at the end.
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        // A fresh form on each call sees the environment as set just before it. Return starts the
        // lookup, and columns 1 and 2 of the first row give code and name. An empty string means
        // no row appeared.
        const auto locate = [&shipped]() {
            TForm1 form(shipped);
            form.Edit1->setText(QStringLiteral("8.8.8.8"));
            QTest::keyClick(form.Edit1, Qt::Key_Return);
            QTreeWidgetItem *row = form.ListView1->topLevelItem(0);
            return row ? row->text(1) + ' ' + row->text(2) : QString();
        };
        // A folder that does not exist, so only the shipped file can answer.
        qputenv("XDG_DATA_HOME", QFile::encodeName(Path("nothing-here")));
        QCOMPARE(locate(), QStringLiteral("US United States"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(user));
        QCOMPARE(locate(), QStringLiteral("IT Italy"));
        // A damaged newer one: the shipped file answers, the status bar says why.
        QVERIFY(TestSupport::WriteAll(user + "/varnoth/GeoIP.dat", "not a GeoIP file"));
        QCOMPARE(locate(), QStringLiteral("US United States"));
        {
            // A new form, built with the damaged file in place, shows in its status bar which
            // folder was skipped.
            TForm1 form(shipped);
            QVERIFY2(form.StatusBar1->SimpleText().startsWith("skipped the data in " + user + "/varnoth ("),
                     qPrintable(form.StatusBar1->SimpleText()));
        }
        qputenv("XDG_DATA_HOME", saved);
    }

    // The set chosen among the folders: the newest date inside the files,
    // the earlier folder of equal dates, partial and damaged sets skipped.
    void newestSet_data()
    {
        // Folders are given in the order user, system, shipped; index 0 is the earliest.
        QTest::addColumn<QStringList>("dates"); // user, system, shipped: "" none, "v4only", "bad", "mixed" or a date
        QTest::addColumn<int>("chosen");        // -1 none
        QTest::addColumn<int>("skipped");
        // chosen is the folder's index, compared with its label. skipped is the number of messages
        // NewestSet adds. Rows with equal dates expect the earlier folder.
        QTest::newRow("only shipped") << QStringList{"", "", "2026-06-25"} << 2 << 0;
        QTest::newRow("user newer") << QStringList{"2026-12-01", "", "2026-06-25"} << 0 << 0;
        QTest::newRow("user older") << QStringList{"2026-01-01", "", "2026-06-25"} << 2 << 0;
        QTest::newRow("system newest") << QStringList{"2026-12-01", "2026-12-02", "2026-06-25"} << 1 << 0;
        QTest::newRow("equal: earlier folder") << QStringList{"2026-12-01", "2026-12-01", "2026-06-25"} << 0 << 0;
        QTest::newRow("partial user set") << QStringList{"v4only", "", "2026-06-25"} << 2 << 1;
        QTest::newRow("damaged user set") << QStringList{"bad", "2026-12-01", "2026-06-25"} << 1 << 1;
        QTest::newRow("dates differ") << QStringList{"mixed", "", "2026-06-25"} << 2 << 1;
        QTest::newRow("none") << QStringList{"", "", ""} << -1 << 0;
    }

    void newestSet()
    {
        QFETCH(QStringList, dates);
        QFETCH(int, chosen);
        QFETCH(int, skipped);
        // A fresh root for each row, so no row sees another row's files.
        QTemporaryDir root;
        std::vector<varnoth::geoip::DataFolder> folders;
        for (int i = 0; i < 3; ++i) {
            const QString dir = root.filePath(QString::number(i));
            QVERIFY(QDir().mkpath(dir));
            // Labels are "0", "1" and "2", so the chosen set's label can be compared with chosen.
            folders.push_back({QFile::encodeName(dir).toStdString(), std::to_string(i)});
            const QString date = dates[i];
            // An empty folder counts as no set at all and adds no skip message.
            if (date.isEmpty())
                continue;
            const auto info = [](const QString &day) {
                return "Location database " + day.toStdString() + " 00:00:00 UTC, Varnoth Test, CC BY-SA 4.0";
            };
            // The markers "v4only", "bad" and "mixed" get a fixed day later than any shipped date
            // in these rows. Had such a set been accepted, it would have won, so a row expecting
            // another folder shows it was skipped.
            const QString day = date.startsWith("20") ? date : QStringLiteral("2026-12-09");
            // The v4 file is always written; what differs between rows is the v6 file.
            QVERIFY(WriteCountry(dir + "/GeoIPCountry.dat", varnoth::geoip::CountryEditionByte, info(day)));
            if (date == "v4only")
                continue;
            // A v6 file that is not GeoIP data makes the set damaged.
            if (date == "bad")
                QVERIFY(TestSupport::WriteAll(dir + "/GeoIPv6Country.dat", "not a GeoIP file"));
            else
                QVERIFY(WriteCountry(dir + "/GeoIPv6Country.dat", varnoth::geoip::CountryV6EditionByte,
                                     info(date == "mixed" ? QStringLiteral("2026-12-10") : day)));
        }
        std::vector<std::string> lines;
        // NewestSet adds one line to lines for each folder it skips.
        const varnoth::geoip::DataSet set = varnoth::geoip::NewestSet(folders, varnoth::geoip::CountrySet, lines);
        // With no set chosen, the label must be empty.
        QCOMPARE(set.Folder.Label, chosen < 0 ? std::string() : std::to_string(chosen));
        QCOMPARE(int(lines.size()), skipped);
    }
};

QTEST_MAIN(TstUpdateData)
#include "tst_update_data.moc"
