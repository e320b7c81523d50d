// varnoth-cli locate, the built program run as a user runs it: on small
// country databases made here, and beside geoiplookup on Debian's databases
// where geoip-bin and geoip-database are installed.
#include "core/Address.h"
#include "core/geoip/LegacyCountryTables.h"
#include "tests/RunProgram.h"
#include "tests/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <arpa/inet.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// Runs the built varnoth-cli locate as a separate process and compares its standard output,
// standard error and exit status byte for byte. Tree and Database lay out small GeoIP legacy
// country files in memory from lists of prefixes. Write stores each one under a fresh numbered
// name in the test object's temporary folder. Expected works out the reference answer by comparing
// bits directly, apart from the tree. initTestCase must run first, since it writes the two fixture
// databases that With puts on every command line; where geoiplookup, geoiplookup6 and Debian's
// databases are installed, the geoiplookup format is also checked against those tools' own output.
constexpr quint32 S = 16776960; // the first country leaf
// Path of the built program, from the VARNOTH_CLI macro that the build defines; defaultDatabases
// copies it elsewhere to test where it looks for its data.
const QString Cli = QStringLiteral(VARNOTH_CLI);
// Where Debian's geoip-database package puts its files; sameAsGeoiplookup skips its second half
// when either one is absent.
const QString DebianV4 = QStringLiteral("/usr/share/GeoIP/GeoIP.dat");
const QString DebianV6 = QStringLiteral("/usr/share/GeoIP/GeoIPv6.dat");

// One prefix of a fixture database: the first Length bits of Address, counted from the top bit of
// byte 0, map to country Index. Expected only matches prefixes whose byte size equals the
// address's, so an IPv4 prefix must have 4 bytes and an IPv6 one 16.
struct TPrefix
{
    QByteArray Address; // 4 or 16 bytes
    int Length;
    // The fixtures use 1 to 255; an Index of 0 would write the not-found leaf, the same answer as
    // no prefix at all.
    int Index; // into the 256-entry country table
};

int Bit(const QByteArray &address, int depth)
{
    return (quint8(address[depth / 8]) >> (7 - depth % 8)) & 1;
}

// A GeoIP legacy tree: each address gets the country of the longest prefix
// that holds it, index 0 outside them all. Prefixes are laid in shortest
// first, a longer one splitting the leaf a shorter one left.
QByteArray Tree(QList<TPrefix> prefixes)
{
    // The sort by length matters because a prefix laid later overwrites the leaves on its path: a
    // /8 laid after a /24 inside it would wipe out the /24. stable_sort keeps input order among
    // equal lengths, so of two identical prefixes the later one wins.
    std::stable_sort(prefixes.begin(), prefixes.end(),
                     [](const TPrefix &a, const TPrefix &b) { return a.Length < b.Length; });
    // Node 0 is the root. A pointer below S is the number of the next node. A pointer at or above
    // S is a leaf whose country index is pointer minus S, so S itself means not found, and every
    // address starts out unknown.
    QList<std::array<quint32, 2>> nodes{{S, S}};
    for (const TPrefix &prefix : prefixes) {
        // The walk starts at the root and follows the prefix's bits; a Length of 0 would leave the
        // loop unrun and change nothing.
        qsizetype node = 0;
        for (int depth = 0; depth < prefix.Length; ++depth) {
            const int bit = Bit(prefix.Address, depth);
            // The last bit sets the leaf directly. Earlier prefixes are never longer, so none of
            // them made a node at this slot, and nothing below is lost.
            if (depth == prefix.Length - 1) {
                nodes[node][bit] = S + quint32(prefix.Index);
                break;
            }
            // This splits a leaf: the new node's two children both carry the old leaf's country,
            // so addresses next to the longer prefix keep the answer the shorter one gave. For
            // example, a /16 laid after a /8 around it copies the /8's leaf into each node it
            // adds.
            if (nodes[node][bit] >= S) {
                const quint32 leaf = nodes[node][bit];
                nodes.append({leaf, leaf});
                nodes[node][bit] = quint32(nodes.size() - 1);
            }
            // After a split the slot holds a node number, so the walk can descend.
            node = nodes[node][bit];
        }
    }
    // Each node becomes six bytes, its zero pointer then its one pointer, each written as three
    // bytes with the lowest first. The largest leaf, S + 255 = 16777215, is the most that three
    // bytes hold. Node numbers must stay below S for the leaf test to work.
    QByteArray bytes;
    for (const auto &node : nodes)
        for (quint32 pointer : node)
            bytes.append(char(pointer)).append(char(pointer >> 8)).append(char(pointer >> 16));
    return bytes;
}

// A whole file: the tree, the database-info text and the trailer.
QByteArray Database(const QByteArray &tree, int edition, const QByteArray &info = "FIXTURE 20260101 Build")
{
    // Three zero bytes end the tree, the info text follows, and the file ends with three 0xFF
    // bytes and the edition byte. The fixtures pass edition 1 for IPv4 and 12 for IPv6, which the
    // expected messages in unusableDatabase_data call GeoIP Country Edition and GeoIP Country V6
    // Edition.
    return tree + QByteArray(3, '\0') + info + QByteArray("\xFF\xFF\xFF", 3) + char(edition);
}

// Gives the binary form of an address literal: 4 bytes for IPv4, 16 for IPv6. A literal that
// inet_pton refuses is a mistake in the test, and qFatal stops the whole run.
QByteArray Bytes(const char *address)
{
    unsigned char bytes[16];
    if (::inet_pton(AF_INET, address, bytes) == 1)
        return QByteArray(reinterpret_cast<const char *>(bytes), 4);
    if (::inet_pton(AF_INET6, address, bytes) == 1)
        return QByteArray(reinterpret_cast<const char *>(bytes), 16);
    qFatal("not an address: %s", address);
}

// The hand-made databases: a few countries at the places worth trying.
QByteArray FixtureV4()
{
    return Database(Tree({{Bytes("8.8.8.0"), 24, 225},          // US
                          {Bytes("1.0.0.0"), 8, 16},            // AU
                          {Bytes("0.0.0.0"), 32, 56},           // DE
                          {Bytes("255.255.255.255"), 32, 239}}), // RS
                    1);
}

QByteArray FixtureV6()
{
    // The prefixes sit at the documentation block, the loopback, the all-zero and the all-ones
    // addresses, the ends where a walk that is off by one would show. 2001:4861::1 lies just past
    // the US /32 and finds nothing.
    return Database(Tree({{Bytes("2001:4860::"), 32, 225}, // US
                          {Bytes("2001:db8::"), 32, 254},  // SS
                          {Bytes("::1"), 128, 111},        // JP
                          {Bytes("::"), 128, 56},          // DE
                          {Bytes("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"), 128, 16}, // AU
                          {Bytes("::ffff:0.0.0.0"), 96, 48}}), // CN: never asked, mapped addresses go to the IPv4 data
                    12);
}

// ExitCode is RunProgram's Status. helpAtTerminal reads -1 as a run that did not end in time.
struct TRun
{
    int ExitCode = -1;
    QByteArray Output;
    QByteArray Errors;
};

// A thin wrapper over TestSupport::RunProgram. input goes to standard input, workingDir sets the
// child's folder and outputFile sends standard output to that file. Only the status and the two
// captured streams are kept.
TRun Run(const QString &program, const QStringList &args, const QByteArray &input = QByteArray(),
         const QString &workingDir = QString(), const QString &outputFile = QString())
{
    const TestSupport::TProgramRun run = TestSupport::RunProgram(
        program, args, {.Input = input, .WorkingDir = workingDir, .OutputFile = outputFile});
    return {run.Status, run.Out, run.Err};
}

// A literal with its NUL bytes.
template <size_t N>
QByteArray Raw(const char (&text)[N])
{
    // N counts the literal's terminating NUL, so N - 1 keeps every embedded NUL and drops only
    // that one; a QByteArray built from the bare pointer would stop at the first NUL.
    return QByteArray(text, N - 1);
}

// Ends every line with a newline, the last one included; an empty list gives an empty array.
QByteArray Lines(const QList<QByteArray> &lines)
{
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + '\n';
    return text;
}

// Builds the expected tsv line. Index 0 prints -- and N/A; any other index is looked up in the
// program's own legacy code and name tables, so these lines never rely on names typed by hand.
QByteArray Tsv(const QByteArray &address, int index)
{
    if (index == 0)
        return address + "\t--\tN/A\n";
    return address + '\t' + varnoth::LegacyCountryCodes[index] + '\t' + varnoth::LegacyCountryNames[index] + '\n';
}

// The country index that the longest prefix holding the address gives.
int Expected(const QList<TPrefix> &prefixes, const QByteArray &address)
{
    // best is the length of the longest match so far, -1 before any, so a prefix must be strictly
    // longer to replace it. Of two equal prefixes the first wins, which is why agreesWithRanges
    // removes duplicates. index stays 0 when nothing matches.
    int best = -1, index = 0;
    for (const TPrefix &prefix : prefixes) {
        // A prefix of the other family never holds the address. The size check also comes before
        // Bit, so Bit never reads past a 4-byte address.
        if (prefix.Address.size() != address.size() || prefix.Length <= best)
            continue;
        bool inside = true;
        for (int depth = 0; depth < prefix.Length && inside; ++depth)
            inside = Bit(prefix.Address, depth) == Bit(address, depth);
        if (inside)
            best = prefix.Length, index = prefix.Index;
    }
    return index;
}

QByteArray RandomBytes(QRandomGenerator &random, int size)
{
    QByteArray bytes(size, '\0');
    for (char &byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

// Turns a 4- or 16-byte address into text with inet_ntop, so IPv6 comes out in lower case with its
// longest run of zeros shortened.
QByteArray Text(const QByteArray &address)
{
    char text[INET6_ADDRSTRLEN];
    ::inet_ntop(address.size() == 4 ? AF_INET : AF_INET6, address.constData(), text, sizeof text);
    return text;
}

// Both tools must be present, because Peers sends IPv4 lines to one and IPv6 lines to the other.
bool HasGeoiplookup()
{
    return !QStandardPaths::findExecutable(QStringLiteral("geoiplookup")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("geoiplookup6")).isEmpty();
}

// What geoiplookup (IPv4) or geoiplookup6 (IPv6) prints for each address, one
// process each, as a script calling them gets it.
QByteArray Peers(const QString &v4, const QString &v6, const QList<QByteArray> &addresses)
{
    // The script reads one address per line. A line with a colon goes to geoiplookup6 with the
    // second database, the rest go to geoiplookup with the first. The extra "sh" argument becomes
    // $0, so v4 and v6 land in $1 and $2.
    QByteArray script = "while read a; do case $a in *:*) geoiplookup6 -f \"$2\" \"$a\";; *) geoiplookup -f \"$1\" \"$a\";; "
                        "esac; done";
    const TRun run = Run(QStringLiteral("sh"), {QStringLiteral("-c"), QString::fromLatin1(script), QStringLiteral("sh"), v4, v6},
                         Lines(addresses));
    // Standard error and the exit status of the peers are dropped; only the printed lines are
    // compared.
    return run.Output;
}

} // namespace

// QtTest runs initTestCase, then each private slot in the order declared, each _data slot
// supplying the rows of the test after it.
class TstCliLocate : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    // Paths of the two fixture databases that initTestCase writes; empty until then.
    QString FV4, FV6;
    // Counter behind Write's names db-1.dat, db-2.dat and so on, so every file written during one
    // run gets its own name.
    int FCount = 0;

    // Writes bytes to a new file in FDir and returns its path. A failed write aborts the run with
    // qFatal rather than let a test read a missing file. The files last as long as the object's
    // temporary folder.
    QString Write(const QByteArray &bytes)
    {
        const QString name = FDir.filePath(QStringLiteral("db-%1.dat").arg(++FCount));
        if (!TestSupport::WriteAll(name, bytes))
            qFatal("cannot write %s", qPrintable(name));
        return name;
    }

    // Builds a locate command line that names both fixture databases, so no test depends on files
    // installed beside the program. args follow, options and addresses alike.
    QStringList With(const QStringList &args) const
    {
        return QStringList{QStringLiteral("locate"), QStringLiteral("--database"), FV4, QStringLiteral("--database6"), FV6}
            + args;
    }

private slots:
    void initTestCase();
    void formats_data();
    void formats();
    void standardInput();
    void badLines();
    void longLines();
    void agreesWithRanges();
    void unusableDatabase_data();
    void unusableDatabase();
    void damagedTree_data();
    void damagedTree();
    void outputFails();
    void usage_data();
    void usage();
    void defaultDatabases();
    void sameAsGeoiplookup();
    void linksNoQt();
    void logForms_data();
    void logForms();
    void lineEnds_data();
    void lineEnds();
    void crLfAcrossReads();
    void messages();
    void everyLine_data();
    void everyLine();
    void field_data();
    void field();
    void fileArgument();
    void helpAtTerminal();
    void versionAfterCommand_data();
    void versionAfterCommand();
    void databaseCutShort();
    void windowDatabase();
};

// FDir must be valid before Write can put anything in it; FV4 and FV6 become db-1.dat and
// db-2.dat.
void TstCliLocate::initTestCase()
{
    QVERIFY(FDir.isValid());
    FV4 = Write(FixtureV4());
    FV6 = Write(FixtureV6());
}

// The addresses of the hand-made databases' corners, in each format.
const QStringList FormatAddresses{"8.8.8.8", "9.9.9.9", "1.2.3.4", "0.0.0.0", "255.255.255.255", "::ffff:8.8.8.8",
                                  "2001:4860:4860::8888", "2001:DB8::", "::1", "::",
                                  "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "2001:4861::1"};

// Each row gives options and the whole expected output for the twelve FormatAddresses, whose order
// must match these lines.
void TstCliLocate::formats_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("output");

    const QByteArray tsv = Lines({"8.8.8.8\tUS\tUnited States", "9.9.9.9\t--\tN/A", "1.2.3.4\tAU\tAustralia",
                                  "0.0.0.0\tDE\tGermany", "255.255.255.255\tRS\tSerbia",
                                  "::ffff:8.8.8.8\tUS\tUnited States", "2001:4860:4860::8888\tUS\tUnited States",
                                  "2001:DB8::\tSS\tSouth Sudan", "::1\tJP\tJapan", "::\tDE\tGermany",
                                  "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff\tAU\tAustralia", "2001:4861::1\t--\tN/A"});
    QTest::newRow("default") << QStringList() << tsv;
    QTest::newRow("tsv") << QStringList{"--format", "tsv"} << tsv;
    // An IPv4-mapped address is answered from the IPv4 data, so it gets the
    // line that geoiplookup gives its IPv4 address; the all-zero addresses
    // get what the GeoIP tools say of them.
    QTest::newRow("geoiplookup")
        << QStringList{"--format=geoiplookup"}
        << Lines({"GeoIP Country Edition: US, United States", "GeoIP Country Edition: IP Address not found",
                  "GeoIP Country Edition: AU, Australia", "GeoIP Country Edition: can't resolve hostname ( 0.0.0.0 )",
                  "GeoIP Country Edition: RS, Serbia", "GeoIP Country Edition: US, United States",
                  "GeoIP Country V6 Edition: US, United States", "GeoIP Country V6 Edition: SS, South Sudan",
                  "GeoIP Country V6 Edition: JP, Japan", "GeoIP Country V6 Edition: can't resolve hostname ( :: )",
                  "GeoIP Country V6 Edition: AU, Australia", "GeoIP Country V6 Edition: IP Address not found"});
    // JSON gives null for code and name where nothing is found.
    QTest::newRow("json") << QStringList{"--format", "json"}
                          << Lines({R"({"address":"8.8.8.8","code":"US","name":"United States"})",
                                    R"({"address":"9.9.9.9","code":null,"name":null})",
                                    R"({"address":"1.2.3.4","code":"AU","name":"Australia"})",
                                    R"({"address":"0.0.0.0","code":"DE","name":"Germany"})",
                                    R"({"address":"255.255.255.255","code":"RS","name":"Serbia"})",
                                    R"({"address":"::ffff:8.8.8.8","code":"US","name":"United States"})",
                                    R"({"address":"2001:4860:4860::8888","code":"US","name":"United States"})",
                                    R"({"address":"2001:DB8::","code":"SS","name":"South Sudan"})",
                                    R"({"address":"::1","code":"JP","name":"Japan"})",
                                    R"({"address":"::","code":"DE","name":"Germany"})",
                                    R"({"address":"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff","code":"AU","name":"Australia"})",
                                    R"({"address":"2001:4861::1","code":null,"name":null})"});
    // CSV starts with a header line and leaves both fields empty where nothing is found.
    QTest::newRow("csv") << QStringList{"--format", "csv"}
                         << Lines({"address,code,name", "8.8.8.8,US,United States", "9.9.9.9,,", "1.2.3.4,AU,Australia",
                                   "0.0.0.0,DE,Germany", "255.255.255.255,RS,Serbia", "::ffff:8.8.8.8,US,United States",
                                   "2001:4860:4860::8888,US,United States", "2001:DB8::,SS,South Sudan", "::1,JP,Japan",
                                   "::,DE,Germany", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff,AU,Australia",
                                   "2001:4861::1,,"});
}

// The same answers from arguments and from standard input.
void TstCliLocate::formats()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, output);

    // First run: the addresses come as arguments after the options.
    TRun run = Run(Cli, With(options + FormatAddresses));
    QCOMPARE(run.Errors, QByteArray());
    QCOMPARE(run.Output, output);
    QCOMPARE(run.ExitCode, 0);

    // Second run: the same addresses, one per line, on standard input with no address arguments;
    // it must give identical bytes.
    run = Run(Cli, With(options), FormatAddresses.join('\n').toLatin1() + '\n');
    QCOMPARE(run.Errors, QByteArray());
    QCOMPARE(run.Output, output);
    QCOMPARE(run.ExitCode, 0);
}

// The first field of each line, log lines as they come; "-" reads standard
// input in its place among the arguments.
void TstCliLocate::standardInput()
{
    // Only the first whitespace-separated field is looked up. The empty and whitespace-only lines
    // give nothing and no message, the CR of the CR LF is dropped, and the last line is still
    // answered without a line end.
    const QByteArray log = "8.8.8.8 - - [16/Dec/2026:10:00:00 +0000] \"GET / HTTP/1.1\" 200 512\n"
                           "\n"
                           "   \t \n"
                           "  ::1\tlocalhost\r\n"
                           "1.2.3.4"; // no line end
    TRun run = Run(Cli, With({}), log);
    QCOMPARE(run.Output, Lines({"8.8.8.8\tUS\tUnited States", "::1\tJP\tJapan", "1.2.3.4\tAU\tAustralia"}));
    QCOMPARE(run.Errors, QByteArray());
    QCOMPARE(run.ExitCode, 0);

    run = Run(Cli, With({"9.9.9.9", "-", "::1"}), "8.8.8.8\n");
    QCOMPARE(run.Output, Lines({"9.9.9.9\t--\tN/A", "8.8.8.8\tUS\tUnited States", "::1\tJP\tJapan"}));
    QCOMPARE(run.ExitCode, 0);

    // A - after -- is not refused as a bad address: with empty input there is no answer and status
    // 0.
    run = Run(Cli, With({"--", "-"}), "");
    QCOMPARE(run.Output, QByteArray());
    QCOMPARE(run.ExitCode, 0);
}

// Lines that are not addresses are named, escaped, and the rest answered.
void TstCliLocate::badLines()
{
    const QByteArray input = "8.8.8.8\n"
                             "example.com\n"
                             "1.2.3\n"
                             "\x1b]0;owned\x07 rest\n"
                             "::1\n"
                             "\xFF\xFE\n"
                             "::1%\n"
                             "256.0.0.1 x\n"
                             "1.2.3.4\n";
    TRun run = Run(Cli, With({}), input);
    QCOMPARE(run.Output, Lines({"8.8.8.8\tUS\tUnited States", "::1\tJP\tJapan", "1.2.3.4\tAU\tAustralia"}));
    QCOMPARE(run.Errors, Lines({R"(varnoth-cli locate: line 2: not an IPv4 or IPv6 address: "example.com")",
                                R"(varnoth-cli locate: line 3: not an IPv4 or IPv6 address: "1.2.3")",
                                R"(varnoth-cli locate: line 4: not an IPv4 or IPv6 address: "\x1b]0;owned\x07")",
                                R"(varnoth-cli locate: line 6: not an IPv4 or IPv6 address: "\xff\xfe")",
                                R"(varnoth-cli locate: line 7: not an IPv4 or IPv6 address: "::1%")",
                                "varnoth-cli locate: 1 more line was not an address, at line 8"}));
    // Any bad line makes the status 1, while the good lines are still answered.
    QCOMPARE(run.ExitCode, 1);

    // From arguments the messages say argument, counting only the addresses after the options.
    // They escape the tab too. An empty argument is an error, unlike a blank input line.
    run = Run(Cli, With({"8.8.8.8", "no\tpe", "", "::1"}));
    QCOMPARE(run.Output, Lines({"8.8.8.8\tUS\tUnited States", "::1\tJP\tJapan"}));
    QCOMPARE(run.Errors, Lines({R"(varnoth-cli locate: argument 2: not an IPv4 or IPv6 address: "no\x09pe")",
                                R"(varnoth-cli locate: argument 3: not an IPv4 or IPv6 address: "")"}));
    QCOMPARE(run.ExitCode, 1);
}

// Lines longer than the program's 1 MB input buffer: the address of the
// first is answered, the over-long field of the second is named in part,
// and the third is read as a line of its own.
void TstCliLocate::longLines()
{
    const QByteArray input = "8.8.8.8 " + QByteArray(3 << 20, 'x') + "\n" + QByteArray(2 << 20, 'y') + "\n::1\n";
    const TRun run = Run(Cli, With({}), input);
    QCOMPARE(run.Output, Lines({"8.8.8.8\tUS\tUnited States", "::1\tJP\tJapan"}));
    // The message shows only the first 200 bytes of the over-long field, then "...".
    QCOMPARE(run.Errors, "varnoth-cli locate: line 2: not an IPv4 or IPv6 address: \"" + QByteArray(200, 'y') + "...\"\n");
    QCOMPARE(run.ExitCode, 1);
}

// Random prefixes of both families in one database each, nested and of all
// lengths, and random addresses in and around them: every answer is the
// country of the longest prefix that holds the address, in input order, from
// standard input (batched walks below the top table) and from arguments
// (one walk each). Bad lines among them are named by their numbers.
void TstCliLocate::agreesWithRanges()
{
    // Fixed seeds make the prefixes, the addresses and so the expected bytes the same on every
    // run.
    QRandomGenerator random(20261216);
    QList<TPrefix> v4, v6;
    for (int i = 0; i < 300; ++i) {
        // An IPv4 prefix gets any length from 1 to 32 and an index from 1 to 255, never 0, so a
        // match always shows as a country.
        v4.append({RandomBytes(random, 4), random.bounded(1, 33), random.bounded(1, 256)});
        QByteArray address = RandomBytes(random, 16);
        address[0] = char(0x20 | (address[0] & 0x1F)); // 2000::/3 mostly, like the real data
        // One IPv6 prefix in ten is longer than 64 bits and reaches deep into the tree; the others
        // are 8 to 64 bits long.
        const int length = i % 10 == 0 ? random.bounded(65, 129) : random.bounded(8, 65);
        // One in fifty takes a fully random address, so some prefixes also lie outside 2000::/3.
        v6.append({i % 50 == 0 ? RandomBytes(random, 16) : address, length, random.bounded(1, 256)});
    }
    // Prefixes of equal bits and length would leave the answer to the order.
    const auto unique = [](QList<TPrefix> &prefixes) {
        // Keeps the first of each group of prefixes with the same length and the same leading
        // bits, whatever their indexes; bits below the length are ignored.
        QList<TPrefix> kept;
        for (const TPrefix &prefix : prefixes) {
            const bool same = std::any_of(kept.begin(), kept.end(), [&](const TPrefix &other) {
                if (other.Length != prefix.Length)
                    return false;
                for (int depth = 0; depth < prefix.Length; ++depth)
                    if (Bit(other.Address, depth) != Bit(prefix.Address, depth))
                        return false;
                return true;
            });
            if (!same)
                kept.append(prefix);
        }
        prefixes = kept;
    };
    unique(v4);
    unique(v6);
    // The random trees get the fixtures' editions: 1 for IPv4, 12 for IPv6.
    const QString v4File = Write(Database(Tree(v4), 1)), v6File = Write(Database(Tree(v6), 12));

    QList<QByteArray> lines;
    QByteArray expected, errors;
    int bad = 0;
    for (int i = 0; i < 700; ++i) {
        if (i % 97 == 5) {
            lines.append("bad-" + QByteArray::number(i));
            // The first five are named, the other three counted.
            if (++bad <= 5)
                errors += "varnoth-cli locate: line " + QByteArray::number(i + 1) + ": not an IPv4 or IPv6 address: \""
                    + lines.last() + "\"\n";
            continue;
        }
        // Every third line is IPv6; the others are IPv4.
        const QList<TPrefix> &prefixes = i % 3 == 0 ? v6 : v4;
        const int size = i % 3 == 0 ? 16 : 4;
        QByteArray address = RandomBytes(random, size);
        // Even lines copy a random prefix's leading bits over the random address, so they land
        // inside that prefix or a longer one within it, and the bits below vary. Odd lines stay
        // wholly random.
        if (i % 2 == 0) { // inside a prefix, random below it
            const TPrefix &prefix = prefixes[random.bounded(int(prefixes.size()))];
            for (int depth = 0; depth < prefix.Length; ++depth) {
                // mask picks the bit within its byte. For example, depth 10 means byte 1 and mask
                // 0x20.
                const quint8 mask = quint8(0x80 >> (depth % 8));
                address[depth / 8] = char(Bit(prefix.Address, depth) ? quint8(address[depth / 8]) | mask
                                                                     : quint8(address[depth / 8]) & ~mask);
            }
        }
        // An IPv4-mapped address would be answered from the IPv4 data, not from the prefixes it
        // was built against. Mapped addresses start with a zero byte, so setting byte 0 to 0x20
        // always takes it out of that form and keeps it in the IPv6 data.
        if (size == 16 && varnoth::IsIPv4Mapped(*varnoth::ParseIPv6(Text(address).toStdString())))
            address[0] = 0x20;
        QByteArray text = Text(address);
        // Every seventh line is written in capitals; the expected line uses the same text, since
        // answers echo the address as written.
        if (i % 7 == 0)
            text = text.toUpper();
        lines.append(text);
        expected += Tsv(text, Expected(prefixes, address));
    }

    errors += "varnoth-cli locate: 3 more lines were not addresses; first at line 491\n";
    const QStringList databases{"locate", "--database", v4File, "--database6", v6File};
    // First run: standard input, where the messages and the count line must match exactly.
    TRun run = Run(Cli, databases, Lines(lines));
    QCOMPARE(run.Errors, errors);
    QCOMPARE(run.Output, expected);
    QCOMPARE(run.ExitCode, 1);

    // Second run: the same lines as arguments. There the messages name argument numbers, so only
    // the output and the status are compared.
    QStringList args = databases;
    for (const QByteArray &line : lines)
        args.append(QString::fromLatin1(line));
    run = Run(Cli, args);
    QCOMPARE(run.Output, expected);
    QCOMPARE(run.ExitCode, 1);
}

void TstCliLocate::unusableDatabase_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QByteArray>("contents"); // "<missing>" and "<folder>" for no file
    QTest::addColumn<QString>("message");     // %1: the file name

    const QByteArray v4 = FixtureV4(), v6 = FixtureV6();
    // A one-prefix tree, to wrap in trailers of the wrong edition or info text.
    const QByteArray tree = Tree({{Bytes("8.8.8.0"), 24, 225}});
    QTest::newRow("missing") << "--database" << QByteArray("<missing>")
                             << "cannot read the IPv4 country database %1: No such file or directory";
    QTest::newRow("missing v6") << "--database6" << QByteArray("<missing>")
                                << "cannot read the IPv6 country database %1: No such file or directory";
    QTest::newRow("folder") << "--database" << QByteArray("<folder>")
                            << "cannot read the IPv4 country database %1: not a regular file";
    QTest::newRow("empty") << "--database" << QByteArray()
                           << "%1 is truncated or not a GeoIP database (no GeoIP edition at its end)";
    // Keeping two thirds of the file cuts away the trailer and part of the tree. Cutting two bytes
    // drops the edition byte and one 0xFF. Both must be refused rather than read as some other
    // edition.
    QTest::newRow("truncated") << "--database" << v4.left(v4.size() * 2 / 3)
                               << "%1 is truncated or not a GeoIP database (no GeoIP edition at its end)";
    QTest::newRow("truncated v6") << "--database6" << v6.left(v6.size() - 2)
                                  << "%1 is truncated or not a GeoIP database (no GeoIP edition at its end)";
    // This trailer is written by hand instead of through Database, and the message must name the
    // edition the program finds in it.
    QTest::newRow("city") << "--database" << tree + QByteArray("\xFF\xFF\xFF\x02\x10\x00\x00", 7)
                          << "%1 is a GeoIP City Edition, Rev 1 database, not the IPv4 country database (GeoIP "
                             "Country Edition) that --database takes";
    QTest::newRow("proxy") << "--database" << Database(tree, 8)
                           << "%1 is a GeoIP Proxy Edition database, not the IPv4 country database (GeoIP Country "
                              "Edition) that --database takes";
    QTest::newRow("v6 for v4") << "--database" << v6
                               << "%1 is a GeoIP Country V6 Edition database, not the IPv4 country database (GeoIP "
                                  "Country Edition) that --database takes";
    QTest::newRow("v4 for v6") << "--database6" << v4
                               << "%1 is a GeoIP Country Edition database, not the IPv6 country database (GeoIP "
                                  "Country V6 Edition) that --database6 takes";
    // The edition byte is the right one here; only the info text marks the window's file, and that
    // alone must be refused.
    QTest::newRow("window's table") << "--database" << Database(tree, 1, "Varnoth window table, Vendor: X")
                                    << "%1 is the Varnoth window's GeoIP.dat, whose country table is the historical "
                                       "one (Serbia shows as YU there); for current country codes use "
                                       "GeoIPCountry.dat, made from the same data (the default without --database)";
    QTest::newRow("unknown edition") << "--database6" << Database(tree, 50)
                                     << "%1 is of an unknown GeoIP edition (50), not the IPv6 country database "
                                        "(GeoIP Country V6 Edition) that --database6 takes";
}

// One message, exit status 2 and nothing on standard output, whatever the
// input, also when only the other family is asked about.
void TstCliLocate::unusableDatabase()
{
    QFETCH(QString, option);
    QFETCH(QByteArray, contents);
    QFETCH(QString, message);

    // The file takes the place of the database given with option. A missing name or the folder
    // itself tests the open errors; any other contents are written as a fresh file.
    QString file;
    if (contents == "<missing>")
        file = FDir.filePath(QStringLiteral("missing.dat"));
    else if (contents == "<folder>")
        file = FDir.path();
    else
        file = Write(contents);
    QStringList args{"locate", "--database", FV4, "--database6", FV6};
    // Replaces the path after the option, leaving the other family's fixture in place.
    args[args.indexOf(option) + 1] = file;
    // %1 in the row's message becomes the file's path.
    const QByteArray expected = "varnoth-cli locate: " + message.arg(file).toUtf8() + "\n";

    TRun run = Run(Cli, args + QStringList{"8.8.8.8", "::1"});
    QCOMPARE(run.Errors, expected);
    QCOMPARE(run.Output, QByteArray());
    QCOMPARE(run.ExitCode, 2);

    run = Run(Cli, args, "8.8.8.8\n::1\n");
    QCOMPARE(run.Errors, expected);
    QCOMPARE(run.Output, QByteArray());
    QCOMPARE(run.ExitCode, 2);
}

void TstCliLocate::damagedTree_data()
{
    QTest::addColumn<int>("depth");

    // Within the top levels that bulk lookups read ahead, and below them.
    QTest::newRow("depth 3") << 3;
    QTest::newRow("depth 20") << 20;
}

// A tree whose way to 8.8.8.8 leads to a node past the end of the file: the
// answers before it are given, then one message and exit status 2.
void TstCliLocate::damagedTree()
{
    QFETCH(int, depth);
    QByteArray tree;
    const quint32 target = 0x08080808;
    for (int level = 0; level < depth; ++level) {
        const quint32 next = level == depth - 1 ? S - 1 : quint32(level + 1);
        const quint32 zero = (target >> (31 - level)) & 1 ? S : next, one = (target >> (31 - level)) & 1 ? next : S;
        for (quint32 pointer : {zero, one})
            tree.append(char(pointer)).append(char(pointer >> 8)).append(char(pointer >> 16));
    }
    // With the default info text and edition 1 the file passes the open checks, so only the walk
    // meets the fault.
    const QString file = Write(Database(tree, 1));
    const QStringList args{"locate", "--database", file, "--database6", FV6};
    const QByteArray message = "varnoth-cli locate: " + file.toUtf8() + " is damaged: the way to 8.8.8.8 leads "
                                                                       "outside the file\n";

    TRun run = Run(Cli, args + QStringList{"200.1.1.1", "8.8.8.8", "::1"});
    QCOMPARE(run.Output, "200.1.1.1\t--\tN/A\n");
    QCOMPARE(run.Errors, message);
    QCOMPARE(run.ExitCode, 2);

    run = Run(Cli, args, "200.1.1.1\n8.8.8.8\n::1\n");
    QCOMPARE(run.Output, "200.1.1.1\t--\tN/A\n");
    QCOMPARE(run.Errors, message);
    QCOMPARE(run.ExitCode, 2);
}

// Answers that cannot be written (a full disk) end the run with a message.
void TstCliLocate::outputFails()
{
    // Standard output goes to /dev/full, where every write fails with ENOSPC, and the message
    // carries that error's text.
    const TRun run = Run(Cli, With({}), "8.8.8.8\n::1\n", QString(), QStringLiteral("/dev/full"));
    QCOMPARE(run.Errors, "varnoth-cli locate: cannot write to standard output: No space left on device\n");
    QCOMPARE(run.ExitCode, 2);
}

void TstCliLocate::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("message");

    // Each row's message gets the common prefix and the --help hint in usage; no row's input
    // address is ever answered.
    QTest::newRow("unknown format") << QStringList{"--format", "xml"}
                                    << QByteArray(R"(unknown format "xml" (tsv, csv, geoiplookup or json))");
    QTest::newRow("no format") << QStringList{"8.8.8.8", "--format"} << QByteArray("--format needs a value");
    QTest::newRow("no database") << QStringList{"--database"} << QByteArray("--database needs a value");
    QTest::newRow("unknown option") << QStringList{"--fromat=json"} << QByteArray(R"(unknown option "--fromat=json")");
    QTest::newRow("escaped") << QStringList{"-\x1b[2J"} << QByteArray(R"(unknown option "-\x1b[2J")");
    QTest::newRow("invisible") << QStringList{QString::fromUtf8("--format=\xE2\x80\xAEjson")}
                               << QByteArray(R"(unknown format "\u{202e}json" (tsv, csv, geoiplookup or json))");
    // A flag given a value with = is refused rather than ignored.
    QTest::newRow("flag with a value") << QStringList{"--asn=yes"} << QByteArray("--asn takes no value");
    // --field takes a nonzero integer: 0, letters, a lone minus and fractions are all refused.
    QTest::newRow("field 0") << QStringList{"--field", "0"}
                             << QByteArray(R"(--field "0" is not a field number (1 the first, -1 the last; not 0))");
    QTest::newRow("field x") << QStringList{"--field=x"}
                             << QByteArray(R"(--field "x" is not a field number (1 the first, -1 the last; not 0))");
    QTest::newRow("field -") << QStringList{"--field", "-"}
                             << QByteArray(R"(--field "-" is not a field number (1 the first, -1 the last; not 0))");
    QTest::newRow("field 1.5") << QStringList{"--field", "1.5"}
                               << QByteArray(R"(--field "1.5" is not a field number (1 the first, -1 the last; not 0))");
    QTest::newRow("no field") << QStringList{"--field"} << QByteArray("--field needs a value");
    QTest::newRow("csv quote") << QStringList{"--format", "csv", "8.8.8.8", "8.8.8.8\",x"}
                               << QByteArray(R"(the argument "8.8.8.8",x" holds a line end or a double quote, which no address has)");
    QTest::newRow("csv line end") << QStringList{"--format=csv", "8.8.8.8\n9.9.9.9"}
                                  << QByteArray(R"(the argument "8.8.8.8\x0a9.9.9.9" holds a line end or a double quote, which no address has)");
}

void TstCliLocate::usage()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, message);
    // Standard input holds an address, so empty output with status 2 shows the run stops before
    // reading it.
    const TRun run = Run(Cli, With(args), "8.8.8.8\n");
    QCOMPARE(run.Errors, "varnoth-cli locate: " + message + "; varnoth-cli locate --help tells more\n");
    QCOMPARE(run.Output, QByteArray());
    QCOMPARE(run.ExitCode, 2);
}

// Without --database and --database6: the two files beside the executable,
// else in ../share/varnoth beside it; never in the working directory.
// --version shows their data's date.
void TstCliLocate::defaultDatabases()
{
    // A private install tree: bin holds a copy of the program, share/varnoth is the second data
    // folder and work is the working directory.
    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("bin")), share = dir.filePath(QStringLiteral("share/varnoth"));
    const QString work = dir.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(bin) && QDir().mkpath(share) && QDir().mkpath(work));
    const QString program = bin + QStringLiteral("/varnoth-cli");
    QVERIFY(QFile::copy(Cli, program));
    const auto place = [](const QString &folder) {
        return TestSupport::WriteAll(folder + QStringLiteral("/GeoIPCountry.dat"), Database(Tree({{Bytes("8.8.8.0"), 24, 225}}), 1, "DATA 20261216"))
            && TestSupport::WriteAll(folder + QStringLiteral("/GeoIPv6Country.dat"), FixtureV6());
    };
    const QStringList lookup{"locate", "8.8.8.8", "::1"};
    // The lines of the country data; rdap's bootstrap dates follow them.
    // The country and AS lines; the RDAP bootstrap dates follow.
    const auto countryLines = [](const QByteArray &out) { return out.left(out.indexOf("RDAP bootstrap")); };
    const QByteArray answers = Lines({"8.8.8.8\tUS\tUnited States", "::1\tJP\tJapan"});
    // No AS files here: --version says where it looked for them.
    const auto noAs = [](const QString &folder) { return "AS data: missing (no " + folder.toUtf8() + "/GeoIPASNum.dat)\n"; };

    // Step one: both files sit beside the executable, and the program runs from work.
    QVERIFY(place(bin));
    TRun run = Run(program, lookup, {}, work);
    QCOMPARE(run.Output, answers);
    QCOMPARE(run.ExitCode, 0);
    run = Run(program, {"--version"}, {}, work);
    QCOMPARE(countryLines(run.Output), QByteArray("varnoth-cli " VARNOTH_VERSION "\nCountry data: DATA 20261216 (") + bin.toUtf8()
                             + "/GeoIPCountry.dat)\n" + noAs(bin));
    QCOMPARE(run.ExitCode, 0);

    // Step two: the same files, moved to share/varnoth, are still found.
    QVERIFY(QFile::rename(bin + "/GeoIPCountry.dat", share + "/GeoIPCountry.dat"));
    QVERIFY(QFile::rename(bin + "/GeoIPv6Country.dat", share + "/GeoIPv6Country.dat"));
    run = Run(program, lookup, {}, work);
    QCOMPARE(run.Output, answers);
    QCOMPARE(run.ExitCode, 0);
    run = Run(program, {"--version"}, {}, work);
    QCOMPARE(countryLines(run.Output), QByteArray("varnoth-cli " VARNOTH_VERSION "\nCountry data: DATA 20261216 (") + share.toUtf8()
                             + "/GeoIPCountry.dat)\n" + noAs(share));

    // Step three: files only in the working directory are ignored. The error and --version name
    // the path beside the executable, and --version still exits 0.
    QVERIFY(QFile::remove(share + "/GeoIPCountry.dat") && QFile::remove(share + "/GeoIPv6Country.dat"));
    QVERIFY(place(work));
    run = Run(program, lookup, {}, work);
    QCOMPARE(run.Output, QByteArray());
    QCOMPARE(run.Errors, "varnoth-cli locate: cannot read the IPv4 country database " + bin.toUtf8()
                             + "/GeoIPCountry.dat: No such file or directory\n");
    QCOMPARE(run.ExitCode, 2);
    run = Run(program, {"--version"}, {}, work);
    QCOMPARE(countryLines(run.Output), QByteArray("varnoth-cli " VARNOTH_VERSION "\nCountry data: missing (no ") + bin.toUtf8()
                             + "/GeoIPCountry.dat)\n" + noAs(bin));
    QCOMPARE(run.ExitCode, 0);
}

// The geoiplookup format is what geoiplookup and geoiplookup6 print, on the
// hand-made databases and on Debian's, for edge addresses and a few hundred
// random ones; geoiplookup -v shows the database-info text the same way.
void TstCliLocate::sameAsGeoiplookup()
{
    if (!HasGeoiplookup())
        QSKIP("geoiplookup and geoiplookup6 (Debian: geoip-bin) are not installed to compare with");

    // IPv4-mapped addresses are left out: geoiplookup6 answers them from the
    // IPv6 data, varnoth-cli from the IPv4 data.
    QList<QByteArray> edges;
    for (const QString &address : FormatAddresses)
        if (!address.startsWith(QLatin1String("::ffff:")))
            edges.append(address.toLatin1());
    // The edge addresses on the hand-made databases: one run of varnoth-cli against one
    // geoiplookup process per address.
    TRun run = Run(Cli, With({"--format", "geoiplookup"}), Lines(edges));
    QCOMPARE(run.Output, Peers(FV4, FV6, edges));

    if (!QFile::exists(DebianV4) || !QFile::exists(DebianV6))
        QSKIP("Debian's GeoIP databases (geoip-database) are not installed to compare with");
    // Random addresses, the IPv6 ones half in blocks that the data knows.
    QRandomGenerator random(4291);
    // The edges again, a few fixed addresses, then 240 random ones.
    QList<QByteArray> addresses = edges;
    addresses += {"2001:db8::", "2001:4860:4860::8888", "2a00:1450:4001::1", "8.8.4.4", "193.0.0.1"};
    static const quint32 Known[] = {0x20014860, 0x2a001450, 0x2a032880, 0x2400cb00, 0x26064700, 0x2a0104f8,
                                    0x20010da8, 0x240e0000, 0x28000000, 0x2c0ffb50};
    for (int i = 0; i < 240; ++i) {
        // Odd i gives a random IPv4 address, even i an IPv6 one.
        QByteArray address = RandomBytes(random, i % 2 ? 4 : 16);
        if (address.size() == 16) {
            // Every fourth i, always an IPv6 one, takes its top 32 bits from the ten fixed blocks.
            // The other IPv6 addresses get a top word from 0x20000000 up to below 0x2D000000. The
            // low 96 bits stay random.
            const quint32 block = i % 4 == 0 ? Known[random.bounded(10)] : 0x20000000 | random.bounded(0x0D000000);
            for (int b = 0; b < 4; ++b)
                address[b] = char(block >> (24 - 8 * b));
        }
        addresses.append(Text(address));
    }
    const QStringList debian{"locate", "--format", "geoiplookup", "--database", DebianV4, "--database6", DebianV6};
    run = Run(Cli, debian, Lines(addresses));
    const QByteArray peers = Peers(DebianV4, DebianV6, addresses);
    QCOMPARE(run.Output, peers);
    // Both families are found often enough for the comparison to say something.
    QVERIFY2(peers.count("GeoIP Country Edition: IP Address not found") < 60, peers.constData());
    QVERIFY2(peers.count("GeoIP Country V6 Edition: IP Address not found") < 90, peers.constData());

    // A mapped address gets the line its IPv4 address gets from geoiplookup.
    run = Run(Cli, debian + QStringList{"::ffff:8.8.8.8"});
    QCOMPARE(run.Output, Peers(DebianV4, DebianV6, {"8.8.8.8"}));
}

void TstCliLocate::linksNoQt()
{
    // ldd lists the shared libraries the built program needs. libc must appear, which shows the
    // listing worked, and no Qt library may.
    const TRun run = Run(QStringLiteral("ldd"), {Cli});
    QCOMPARE(run.ExitCode, 0);
    QVERIFY2(run.Output.contains("libc.so"), run.Output.constData());
    QVERIFY2(!run.Output.contains("libQt"), run.Output.constData());
}

void TstCliLocate::logForms_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("exitCode");

    const QByteArray us = "8.8.8.8\tUS\tUnited States\n", jp = "::1\tJP\tJapan\n";
    // What servers and proxies write around a client's address: the answer
    // names the address itself.
    QTest::newRow("IPv4:port") << QStringList() << QByteArray("8.8.8.8:51234 - - [16/Dec/2026:10:00:00 +0000] x\n")
                               << us << 0;
    QTest::newRow("[IPv6]:port") << QStringList() << QByteArray("[2001:DB8::a]:443 - -\n")
                                 << QByteArray("2001:DB8::a\tSS\tSouth Sudan\n") << 0;
    QTest::newRow("[IPv6]") << QStringList() << QByteArray("[::1] x\n") << jp << 0;
    // A bracketed mapped address keeps its ::ffff: form in the answer while being looked up as
    // IPv4.
    QTest::newRow("[mapped]:port") << QStringList() << QByteArray("[::ffff:8.8.8.8]:80\n")
                                   << QByteArray("::ffff:8.8.8.8\tUS\tUnited States\n") << 0;
    // Only the first entry of a comma list is looked up.
    QTest::newRow("forwarded, space") << QStringList() << QByteArray("8.8.8.8, 1.2.3.4 - -\n") << us << 0;
    QTest::newRow("forwarded, no space") << QStringList() << QByteArray("8.8.8.8,1.2.3.4,::1\n") << us << 0;
    QTest::newRow("forwarded, trailing comma") << QStringList() << QByteArray("::1,\n") << jp << 0;
    QTest::newRow("forwarded, with port") << QStringList() << QByteArray("8.8.8.8:80,1.2.3.4\n") << us << 0;
    // The zone after % is dropped from the echoed address; fe80::1 lies in no fixture prefix, so
    // it is not found.
    QTest::newRow("zone") << QStringList() << QByteArray("fe80::1%eth0 x\n") << QByteArray("fe80::1\t--\tN/A\n") << 0;
    QTest::newRow("[zone]:port") << QStringList() << QByteArray("[::1%lo]:22\n") << jp << 0;
    // A UTF-8 byte order mark is skipped only at the very start of input; the last row shows that
    // one later is an error.
    QTest::newRow("byte order mark") << QStringList() << QByteArray("\xEF\xBB\xBF" "8.8.8.8 x\n::1\n") << us + jp << 0;
    // NUL bytes end the field; Raw keeps them in the input.
    QTest::newRow("NUL after") << QStringList() << Raw("8.8.8.8\0\0\0\n::1\0x\n") << us + jp << 0;
    QTest::newRow("json address") << QStringList{"--format", "json"} << QByteArray("[::1%lo]:22\n8.8.8.8:80\n")
                                  << Lines({R"({"address":"::1","code":"JP","name":"Japan"})",
                                            R"({"address":"8.8.8.8","code":"US","name":"United States"})"})
                                  << 0;
    // Forms that could be read more than one way stay refused.
    QTest::newRow("octal") << QStringList() << QByteArray("010.8.8.8\n") << QByteArray() << 1;
    QTest::newRow("short:port") << QStringList() << QByteArray("8.8.8:80\n") << QByteArray() << 1;
    QTest::newRow("port too big") << QStringList() << QByteArray("8.8.8.8:65536\n") << QByteArray() << 1;
    QTest::newRow("empty port") << QStringList() << QByteArray("8.8.8.8:\n") << QByteArray() << 1;
    QTest::newRow("two ports") << QStringList() << QByteArray("8.8.8.8:80:80\n") << QByteArray() << 1;
    QTest::newRow("[IPv4]") << QStringList() << QByteArray("[8.8.8.8]:80\n") << QByteArray() << 1;
    QTest::newRow("[IPv6] then junk") << QStringList() << QByteArray("[::1]80\n") << QByteArray() << 1;
    QTest::newRow("unclosed bracket") << QStringList() << QByteArray("[::1\n") << QByteArray() << 1;
    QTest::newRow("empty zone") << QStringList() << QByteArray("fe80::1%\n") << QByteArray() << 1;
    QTest::newRow("IPv4 zone") << QStringList() << QByteArray("8.8.8.8%eth0\n") << QByteArray() << 1;
    QTest::newRow("empty first entry") << QStringList() << QByteArray(",8.8.8.8\n") << QByteArray() << 1;
    QTest::newRow("mark after the start") << QStringList() << QByteArray("::1\n\xEF\xBB\xBF" "8.8.8.8\n") << jp << 1;
}

// Addresses in the forms that logs write them, from standard input.
void TstCliLocate::logForms()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    QFETCH(int, exitCode);
    const TRun run = Run(Cli, With(options), input);
    QCOMPARE(run.Output, output);
    QCOMPARE(run.ExitCode, exitCode);
    // Errors are checked only for accepted rows; the refused rows need only their output and
    // status 1.
    if (exitCode == 0)
        QCOMPARE(run.Errors, QByteArray());
}

void TstCliLocate::lineEnds_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output"); // --every-line --format json
    QTest::addColumn<QByteArray>("errors");

    const QByteArray us = R"({"address":"8.8.8.8","code":"US","name":"United States"})" "\n";
    const QByteArray au = R"({"address":"1.1.1.1","code":"AU","name":"Australia"})" "\n";
    const QByteArray blank = "{\"input\":\"\",\"error\":\"blank line\"}\n";
    // A lone CR ends each line, the last one included.
    QTest::newRow("lone CR") << QByteArray("8.8.8.8\r1.1.1.1\r") << us + au << QByteArray();
    QTest::newRow("CR LF") << QByteArray("8.8.8.8\r\n1.1.1.1\r\n") << us + au << QByteArray();
    QTest::newRow("CR CR LF") << QByteArray("8.8.8.8\r\r\n1.1.1.1") << us + blank + au << QByteArray();
    // The LF ends the first line and the CR alone ends an empty second one.
    QTest::newRow("LF CR") << QByteArray("8.8.8.8\n\r1.1.1.1\n") << us + blank + au << QByteArray();
    QTest::newRow("numbered") << QByteArray("8.8.8.8\rbad\r\n\r1.1.1.1\rx")
                              << us + "{\"input\":\"bad\",\"error\":\"not an IPv4 or IPv6 address\"}\n" + blank + au
                                     + "{\"input\":\"x\",\"error\":\"not an IPv4 or IPv6 address\"}\n"
                              << QByteArray("varnoth-cli locate: line 2: not an IPv4 or IPv6 address: \"bad\"\n"
                                            "varnoth-cli locate: line 5: not an IPv4 or IPv6 address: \"x\"\n");
}

// A line ends at LF, CR LF or a lone CR.
void TstCliLocate::lineEnds()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, errors);
    // --every-line with json writes one record per line, so the count of blank records shows each
    // line end.
    const TRun run = Run(Cli, With({"--every-line", "--format", "json"}), input);
    QCOMPARE(run.Output, output);
    QCOMPARE(run.Errors, errors);
    QCOMPARE(run.ExitCode, errors.isEmpty() ? 0 : 1);
}

// A CR LF whose CR is the last byte of one 1 MB read and whose LF starts the
// next ends one line, not two.
void TstCliLocate::crLfAcrossReads()
{
    // 1 << 20 is 1048576. The 8 bytes of address and space plus 1048567 x bytes put the CR at
    // index 1048575, the last byte of the first read.
    const qsizetype first = 1 << 20;
    QByteArray input = "8.8.8.8 " + QByteArray(first - 9, 'x') + "\r\nbad\n1.1.1.1\n";
    // Checks the layout, so the CR really sits on the read boundary.
    QCOMPARE(input.indexOf('\r'), first - 1);
    const QString file = FDir.filePath(QStringLiteral("crlf.log"));
    QVERIFY(TestSupport::WriteAll(file, input));
    // Standard input comes from the file rather than a pipe, so the program's reads can fill whole
    // 1 MB chunks.
    const TestSupport::TProgramRun run = TestSupport::RunProgram(
        Cli, With({"--every-line"}), {.Setup = [&](QProcess &process) { process.setStandardInputFile(file); }});
    QCOMPARE(run.Out, "8.8.8.8\tUS\tUnited States\nbad\t\t\n1.1.1.1\tAU\tAustralia\n");
    QCOMPARE(run.Err, "varnoth-cli locate: line 2: not an IPv4 or IPv6 address: \"bad\"\n");
    QCOMPARE(run.Status, 1);
}

// A log with many lines that are not addresses: the first five are named,
// the rest counted in one line after the answers; --quiet keeps only that
// line. Characters that show nothing are shown escaped.
void TstCliLocate::messages()
{
    QList<QByteArray> lines;
    QByteArray answers;
    const QList<QByteArray> bad{"\xEF\xBB\xBF" "8.8.8.8", "\xE2\x80\xAE" "8.8.8.8", "8.8.8.8\xE2\x80\x8B",
                                "8.8.8.8\xC2\xA0", "host.example"};
    for (int i = 0; i < 30; ++i) {
        if (i % 2 == 1) {
            lines.append(i / 2 < bad.size() ? bad[i / 2] : "junk-" + QByteArray::number(i));
        } else {
            lines.append("8.8.8.8");
            answers += "8.8.8.8\tUS\tUnited States\n";
        }
    }
    TRun run = Run(Cli, With({}), Lines(lines));
    QCOMPARE(run.Output, answers);
    QCOMPARE(run.Errors, Lines({R"(varnoth-cli locate: line 2: not an IPv4 or IPv6 address: "\u{feff}8.8.8.8")",
                                R"(varnoth-cli locate: line 4: not an IPv4 or IPv6 address: "\u{202e}8.8.8.8")",
                                R"(varnoth-cli locate: line 6: not an IPv4 or IPv6 address: "8.8.8.8\u{200b}")",
                                R"(varnoth-cli locate: line 8: not an IPv4 or IPv6 address: "8.8.8.8\u{00a0}")",
                                R"(varnoth-cli locate: line 10: not an IPv4 or IPv6 address: "host.example")",
                                "varnoth-cli locate: 10 more lines were not addresses; first at line 12"}));
    QCOMPARE(run.ExitCode, 1);

    for (const QString &quiet : {QStringLiteral("-q"), QStringLiteral("--quiet")}) {
        run = Run(Cli, With({quiet}), Lines(lines));
        QCOMPARE(run.Output, answers);
        QCOMPARE(run.Errors, "varnoth-cli locate: 15 lines were not addresses; first at line 2\n");
        QCOMPARE(run.ExitCode, 1);
    }
    // From arguments, the quiet total speaks of arguments: x is argument 2.
    run = Run(Cli, With({"-q", "8.8.8.8", "x"}));
    QCOMPARE(run.Output, "8.8.8.8\tUS\tUnited States\n");
    QCOMPARE(run.Errors, "varnoth-cli locate: 1 argument was not an address, at argument 2\n");
    QCOMPARE(run.ExitCode, 1);
}

void TstCliLocate::everyLine_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("output");

    // tsv: an unanswered line keeps its first field with two empty fields after it, and the escape
    // byte is shown as \x1b.
    QTest::newRow("tsv") << "tsv"
                         << Lines({"8.8.8.8\tUS\tUnited States", "\t\t", "example.com\t\t", "\t\t", "::1\tJP\tJapan",
                                   "[::1\t\t", "\\x1b[2J\t\t", "1.2.3.4\tAU\tAustralia"});
    // geoiplookup: every unanswered line, blank ones too, gets the can't resolve line with its
    // first field; lines with a colon get the V6 edition name.
    QTest::newRow("geoiplookup") << "geoiplookup"
                                 << Lines({"GeoIP Country Edition: US, United States",
                                           "GeoIP Country Edition: can't resolve hostname (  )",
                                           "GeoIP Country Edition: can't resolve hostname ( example.com )",
                                           "GeoIP Country Edition: can't resolve hostname (  )",
                                           "GeoIP Country V6 Edition: JP, Japan",
                                           "GeoIP Country V6 Edition: can't resolve hostname ( [::1 )",
                                           "GeoIP Country Edition: can't resolve hostname ( \\x1b[2J )",
                                           "GeoIP Country Edition: AU, Australia"});
    QTest::newRow("csv") << "csv"
                         << Lines({"address,code,name", "8.8.8.8,US,United States", ",,", "example.com,,", ",,",
                                   "::1,JP,Japan", "[::1,,", "\\x1b[2J,,", "1.2.3.4,AU,Australia"});
    QTest::newRow("json") << "json"
                          << Lines({R"({"address":"8.8.8.8","code":"US","name":"United States"})",
                                    R"({"input":"","error":"blank line"})",
                                    R"({"input":"example.com","error":"not an IPv4 or IPv6 address"})",
                                    R"({"input":"","error":"blank line"})", R"({"address":"::1","code":"JP","name":"Japan"})",
                                    R"({"input":"[::1","error":"not an IPv4 or IPv6 address"})",
                                    R"({"input":"\u001b[2J","error":"not an IPv4 or IPv6 address"})",
                                    R"({"address":"1.2.3.4","code":"AU","name":"Australia"})"});
}

// --every-line: one output line for each input line, blank and bad ones too,
// so that answers pair with the input; for arguments the same.
void TstCliLocate::everyLine()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, output);
    // The lines are an address with a second field, an empty line, example.com, two NUL bytes, ::1
    // with a field, [::1, an escape sequence and 1.2.3.4. The NUL line counts as blank in every
    // format.
    const QByteArray input = Raw("8.8.8.8 x\n\nexample.com\n\0\0\n::1 y\n[::1\n\x1b[2J\n1.2.3.4");
    TRun run = Run(Cli, With({"--every-line", "--format", format}), input);
    QCOMPARE(run.Output, output);
    // Only example.com, [::1 and the escape line get messages; blank lines get none.
    QCOMPARE(run.Errors.count('\n'), 3);
    QCOMPARE(run.ExitCode, 1);

    // An empty argument is not an address (no blank line), so only the count.
    run = Run(Cli, With({"--every-line", "--format", format, "8.8.8.8", "", "example.com", "", "::1", "[::1",
                         "\x1b[2J", "1.2.3.4"}));
    // Eight arguments give eight lines, with csv adding its header line.
    QCOMPARE(run.Output.count('\n'), format == QLatin1String("csv") ? 9 : 8);
    QCOMPARE(run.ExitCode, 1);
}

void TstCliLocate::field_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("errors");

    // A combined log with the client behind a load balancer: the balancer's
    // address first, the forwarded-for list last and quoted.
    const QByteArray combined = "10.0.0.1 - - [16/Dec/2026:10:00:00 +0000] \"GET /a b HTTP/1.1\" 200 512 \"-\" "
                                "\"Mozilla/5.0 (X11; \\\"quoted\\\")\" \"8.8.8.8, 10.0.0.2\"\n"
                                "10.0.0.1 - - [16/Dec/2026:10:00:01 +0000] \"GET / HTTP/1.1\" 200 512 \"-\" \"curl/8\" "
                                "\"1.2.3.4\"\n";
    QTest::newRow("first by default") << QStringList() << QByteArray("8.8.8.8 1.2.3.4\n")
                                      << QByteArray("8.8.8.8\tUS\tUnited States\n") << QByteArray();
    // Leading spaces and tabs do not make an empty first field.
    QTest::newRow("first") << QStringList{"--field", "1"} << QByteArray(" \t8.8.8.8 1.2.3.4\n")
                           << QByteArray("8.8.8.8\tUS\tUnited States\n") << QByteArray();
    QTest::newRow("second") << QStringList{"--field=2"} << QByteArray("8.8.8.8 1.2.3.4 ::1\n")
                            << QByteArray("1.2.3.4\tAU\tAustralia\n") << QByteArray();
    // -1 is the last field; a trailing space and a CR LF do not add an empty one.
    QTest::newRow("last") << QStringList{"--field", "-1"} << QByteArray("8.8.8.8 1.2.3.4 ::1 \r\n")
                          << QByteArray("::1\tJP\tJapan\n") << QByteArray();
    // The last field is the quoted list, read whole though it holds a space; its first entry is
    // the answer.
    QTest::newRow("quoted forwarded-for") << QStringList{"--field", "-1"} << combined
                                          << QByteArray("8.8.8.8\tUS\tUnited States\n1.2.3.4\tAU\tAustralia\n")
                                          << QByteArray();
    // Counting from the start, the bracketed date splits at its space into two fields. The quoted
    // request and user agent count as one field each, escaped quotes included, so the list is
    // field 11.
    QTest::newRow("quoted, counted from the start")
        << QStringList{"--field", "11"} << combined
        << QByteArray("8.8.8.8\tUS\tUnited States\n1.2.3.4\tAU\tAustralia\n") << QByteArray();
    QTest::newRow("out of range")
        << QStringList{"--field", "4"} << QByteArray("8.8.8.8 1.2.3.4\n1.0.0.1 2.0.0.2 3.0.0.3 1.2.3.4\n")
        << QByteArray("1.2.3.4\tAU\tAustralia\n") << QByteArray("varnoth-cli locate: line 1: no field 4 (--field)\n");
    // With --every-line, the missing field gets a json error record of its own kind.
    QTest::newRow("out of range from the end")
        << QStringList{"--field", "-3", "--format", "json", "--every-line"} << QByteArray("8.8.8.8 1.2.3.4\n")
        << QByteArray(R"({"input":"","error":"no such field"})" "\n")
        << QByteArray("varnoth-cli locate: line 1: no field -3 (--field)\n");
    // A quoted dash is a field whose text is -, and it is refused as an address.
    QTest::newRow("quoted dash") << QStringList{"--field", "-1"} << QByteArray("8.8.8.8 \"-\"\n")
                                 << QByteArray()
                                 << QByteArray(R"(varnoth-cli locate: line 1: not an IPv4 or IPv6 address: "-")" "\n");
}

// --field N: the address from field N of each line, quoted fields whole.
void TstCliLocate::field()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, errors);
    const TRun run = Run(Cli, With(options), input);
    QCOMPARE(run.Output, output);
    QCOMPARE(run.Errors, errors);
    QCOMPARE(run.ExitCode, errors.isEmpty() ? 0 : 1);
}

// An argument that names a file: the message says how to read its lines.
void TstCliLocate::fileArgument()
{
    // A path to an existing file is not an address. The message adds how to read it, and -q still
    // prints the whole message rather than a count.
    const QString log = FDir.filePath(QStringLiteral("access.log"));
    QVERIFY(TestSupport::WriteAll(log, "8.8.8.8 - -\n"));
    const QByteArray message = "varnoth-cli locate: argument 1: not an IPv4 or IPv6 address: \"" + log.toUtf8()
        + "\"; to read that file's lines, give it as standard input: < " + log.toUtf8() + "\n";
    for (const QStringList &options : {QStringList(), QStringList{"-q"}}) {
        const TRun run = Run(Cli, With(options + QStringList{log}));
        QCOMPARE(run.Output, QByteArray());
        QCOMPARE(run.Errors, message);
        QCOMPARE(run.ExitCode, 1);
    }
}

// No address and a terminal on standard input: the help, not a silent wait.
void TstCliLocate::helpAtTerminal()
{
    // Opens a pseudo-terminal and gives the program its other end as standard input, so input is a
    // terminal that never sends a line.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    const QString terminal = QString::fromLocal8Bit(::ptsname(master));
    // With a 20-second limit, a program waiting on the terminal would run past it.
    const TestSupport::TProgramRun help =
        TestSupport::RunProgram(Cli, With({"--format", "json"}),
                                {.Setup = [&](QProcess &process) { process.setStandardInputFile(terminal); },
                                 .TimeoutMs = 20000});
    ::close(master);
    // A Status of -1 stands for a run that had not ended when the time ran out.
    QVERIFY2(help.Status != -1, "still waiting for the terminal");
    QVERIFY(help.Out.startsWith("Usage: varnoth-cli locate "));
    // The help goes to standard output, yet the run ends with status 2, as for a usage error.
    QCOMPARE(help.Status, 2);

    // With "-" standard input is read, terminal or not.
    const TRun run = Run(Cli, With({"-"}), "8.8.8.8\n");
    QCOMPARE(run.Output, "8.8.8.8\tUS\tUnited States\n");
}

void TstCliLocate::versionAfterCommand_data()
{
    QTest::addColumn<QStringList>("args");
    // -V alone, after locate, after options and before an address, and after another command: each
    // prints the version and looks nothing up.
    QTest::newRow("-V") << QStringList{"-V"};
    QTest::newRow("locate --version") << QStringList{"locate", "--version"};
    QTest::newRow("locate -V") << QStringList{"locate", "--format", "json", "-V", "8.8.8.8"};
    QTest::newRow("whois -V") << QStringList{"whois", "-V"};
}

void TstCliLocate::versionAfterCommand()
{
    QFETCH(QStringList, args);
    const TRun run = Run(Cli, args);
    // Only the start is compared, since the data lines depend on what is installed beside the
    // program.
    QVERIFY2(run.Output.startsWith("varnoth-cli " VARNOTH_VERSION "\nCountry data: "), run.Output.constData());
    QCOMPARE(run.Errors, QByteArray());
    QCOMPARE(run.ExitCode, 0);
}

// A database cut short in place while a long run reads it (truncate, or cp
// over it): the answers given stay, then a message and exit status 2, never
// a crash.
void TstCliLocate::databaseCutShort()
{
    // This file is its own copy, because it is cut to nothing and the shared FV4 must stay whole.
    const QString file = Write(FixtureV4());
    QProcess process;
    process.start(Cli, {"locate", "--database", file, "--database6", FV6});
    QVERIFY(process.waitForStarted());
    // The first answer shows the database was read before it is changed.
    process.write("8.8.8.8\n");
    QByteArray output;
    // Reads until a whole line has arrived, or until 30 seconds pass with no new output.
    while (!output.endsWith('\n') && process.waitForReadyRead(30000))
        output += process.readAllStandardOutput();
    QCOMPARE(output, "8.8.8.8\tUS\tUnited States\n");
    // Cuts the file to zero bytes in place while the program still has it open.
    QVERIFY(QFile::resize(file, 0));
    // More addresses follow, then the end of input, so the program can finish.
    process.write("8.8.8.9\n1.2.3.4\n");
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(30000));
    // NormalExit shows the program ended by itself and not through a signal.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.readAllStandardError(), "varnoth-cli locate: a database file changed while it was read (cut "
                                             "short or copied over in place); stopped\n");
    // The loop above already took the first answer, so nothing more may have been written.
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    QCOMPARE(process.exitCode(), 2);
}

// The window's GeoIP.dat, built beside it, numbers its countries by the
// window's historical table: refused, naming the file to give instead.
void TstCliLocate::windowDatabase()
{
    // GEOIP_REAL_DB, defined by the build, is the path to the window's own database.
    const QString window = QStringLiteral(GEOIP_REAL_DB);
    const TRun run = Run(Cli, {"locate", "--database", window, "--database6", FV6, "8.8.8.8"});
    QCOMPARE(run.Output, QByteArray());
    QCOMPARE(run.Errors, "varnoth-cli locate: " + window.toUtf8()
                             + " is the Varnoth window's GeoIP.dat, whose country table is the historical one "
                               "(Serbia shows as YU there); for current country codes use GeoIPCountry.dat, made "
                               "from the same data (the default without --database)\n");
    QCOMPARE(run.ExitCode, 2);
}

// No GUI is needed: the tests only start processes and compare bytes.
QTEST_GUILESS_MAIN(TstCliLocate)
#include "tst_cli_locate.moc"
