// varnoth-cli locate --asn and .mmdb files, and the ASNum converter, run as a
// user runs them: the built converter on small range files made here, read
// back by geoiplookup and by varnoth-cli; small .mmdb files written here with
// libmaxmind-db-writer-perl; and the real converted AS data beside the ranges
// it was made from.
#include "tests/RunProgram.h"
#include "tests/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Paths fixed when the build configures the test: the CLI, the range converter, the Perl script
// that writes .mmdb files, the folder of AS range CSVs, and the build's AS and country files.
const QString Cli = QStringLiteral(VARNOTH_CLI);
const QString MkAsnum = QStringLiteral(VARNOTH_MKASNUM);
const QString MakeMmdb = QStringLiteral(VARNOTH_MAKE_MMDB);
const QString AsnRanges = QStringLiteral(ASN_RANGE_DIR);
const QString AsnumDat = QStringLiteral(VARNOTH_ASNUM_DAT);
const QString Asnumv6Dat = QStringLiteral(VARNOTH_ASNUMV6_DAT);
const QString CountryDat = QStringLiteral(VARNOTH_GEOIP_COUNTRY_DAT);
const QString Countryv6Dat = QStringLiteral(VARNOTH_GEOIPV6_COUNTRY_DAT);

// ExitCode is -1 when the program did not start, crashed or ran past its time, as in TProgramRun.
struct TRun
{
    int ExitCode = -1;
    QByteArray Output;
    QByteArray Errors;
};

// Each environment entry is split at its first '=', so "LD_DEBUG=files" sets LD_DEBUG to "files"
// and a value holding '=' stays whole.
TRun Run(const QString &program, const QStringList &args, const QByteArray &input = QByteArray(),
         const QStringList &environment = {})
{
    // Input is always set, even when empty, so standard input is written and closed and a program
    // that reads it meets its end instead of waiting; 300 s allows for the real data.
    TestSupport::TRunSettings settings{.Input = input, .TimeoutMs = 300000};
    for (const QString &pair : environment)
        settings.Set.insert(pair.section('=', 0, 0), pair.section('=', 1));
    const TestSupport::TProgramRun run = TestSupport::RunProgram(program, args, settings);
    return {run.Status, run.Out, run.Err};
}

// Every line gets its own '\n', the last included; no lines give an empty text.
QByteArray Lines(const QList<QByteArray> &lines)
{
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + '\n';
    return text;
}

bool Has(const char *program)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

// What geoiplookup (IPv4) or geoiplookup6 (IPv6) prints for each address with
// one file each, one process an address, as a script calling them gets it.
QByteArray Geoiplookup(const QString &v4, const QString &v6, const QList<QByteArray> &addresses)
{
    // The script takes the v4 and v6 files as $1 and $2 ("sh" fills $0); an address holding ':'
    // goes to geoiplookup6, anything else to geoiplookup, one process each.
    const QByteArray script = "while read a; do case $a in *:*) geoiplookup6 -f \"$2\" \"$a\";; *) geoiplookup -f \"$1\" \"$a\";; "
                              "esac; done";
    return Run(QStringLiteral("sh"), {QStringLiteral("-c"), QString::fromLatin1(script), QStringLiteral("sh"), v4, v6},
               Lines(addresses))
        .Output;
}

// One CSV line's fields, with quoted fields as the AS data quotes them.
QList<QByteArray> CsvFields(const QByteArray &line)
{
    QList<QByteArray> fields;
    QByteArray field;
    bool quoted = false;
    // Quote characters are never kept: a quote toggles quoting, a doubled one inside quotes gives
    // one. "LLC ""X""" traced: open, "LLC ", doubled gives '"', X, doubled gives '"', close,
    // giving LLC "X".
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            field += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field is always added, so "a," gives two fields and an empty line gives one empty
    // field.
    fields << field;
    return fields;
}

// A small range file: a quoted name with a comma and quotes, Latin-1 and
// other UTF-8 letters, two overlapping ranges (the smaller wins), adjacent
// ranges of one AS, a range at the very top.
const QByteArray FixtureV4 = "1.0.0.0,1.0.0.255,13335,\"Cloudflare, Inc.\"\n"
                             "8.8.8.0,8.8.8.255,15169,Google LLC\n"
                             "9.0.0.0,9.255.255.255,3356,\"LLC \"\"SPUTNIK\"\"\"\n"
                             "9.1.0.0,9.1.0.255,64500,Smaller Net\n"
                             "10.0.0.0,10.0.0.127,64501,Adjacent A\n"
                             "10.0.0.128,10.0.0.255,64501,Adjacent A\n"
                             "193.0.0.0,193.0.7.255,3333,R\xc3\xa9seaux IP Europ\xc3\xa9\x65ns\n"
                             "200.0.0.0,200.0.0.255,4200000000,\n"
                             "255.255.255.0,255.255.255.255,64502,Top\n";
// Each line is first,last,asn,name, like the IPv4 fixture; the last range ends at the all-ones
// address, the top of the IPv6 space.
const QByteArray FixtureV6 = "2001:4860::,2001:4860:ffff:ffff:ffff:ffff:ffff:ffff,15169,Google LLC\n"
                             "2001:67c:2e8::,2001:67c:2e8:ffff:ffff:ffff:ffff:ffff,3333,R\xc3\xa9seaux IP Europ\xc3\xa9\x65ns\n"
                             "2a02:6b8::,2a02:6b8:ffff:ffff:ffff:ffff:ffff:ffff,13238,\xd0\xaf\xd0\xbd\xd0\xb4\xd0\xb5\xd0\xba\xd1\x81\n"
                             "ffff::,ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff,64503,Top6\n";

} // namespace

// One temporary folder holds every file the tests make; initTestCase converts the fixtures and
// writes the .mmdb files once, and the later tests read them.
class TstCliAsn : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    // Both are set only by initTestCase, after a successful conversion.
    QString FAs4, FAs6; // the fixture converted
    QString FGeolite, FIpLocation, FAsnMmdb, FCity;

    QString Path(const QString &name) const { return FDir.filePath(name); }

    // A failed write aborts the whole test program, not just the current test; the returned path
    // is the file's full path.
    QString Write(const QString &name, const QByteArray &bytes) const
    {
        if (!TestSupport::WriteAll(Path(name), bytes))
            qFatal("cannot write %s", qPrintable(name));
        return Path(name);
    }

    // The Perl script gets a kind name and writes <kind>.mmdb; any failure aborts the run,
    // printing the script's errors.
    QString Mmdb(const char *kind) const
    {
        const QString output = Path(QString::fromLatin1(kind) + QStringLiteral(".mmdb"));
        const TRun run = Run(QStringLiteral("perl"), {MakeMmdb, QString::fromLatin1(kind), output});
        if (run.ExitCode != 0)
            qFatal("make_mmdb.pl %s: %s", kind, run.Errors.constData());
        return output;
    }

    // Every locate call built here names both of the build's country files, so answers do not
    // depend on any default files.
    QStringList Locate(const QStringList &args) const
    {
        return QStringList{QStringLiteral("locate"), QStringLiteral("--database"), CountryDat, QStringLiteral("--database6"),
                           Countryv6Dat}
            + args;
    }

private slots:
    void initTestCase();
    void converterReport();
    void converterRefuses_data();
    void converterRefuses();
    void sameAsGeoiplookup();
    void formats_data();
    void formats();
    void everyLine_data();
    void everyLine();
    void mmdb_data();
    void mmdb();
    void refused_data();
    void refused();
    void damagedMmdb();
    void damagedAsnum();
    void libraryOnlyForMmdb();
    void realData();
    void csvReadBack_data();
    void csvReadBack();
};

void TstCliAsn::initTestCase()
{
    QVERIFY(FDir.isValid());
    QVERIFY2(QFileInfo::exists(CountryDat) && QFileInfo::exists(Countryv6Dat), "the build's country files are missing");
    FAs4 = Path(QStringLiteral("as4.dat"));
    FAs6 = Path(QStringLiteral("as6.dat"));
    // The first conversion writes the IPv4 fixture with an info text; the second adds --v6 for the
    // IPv6 fixture.
    const TRun v4 = Run(MkAsnum, {QStringLiteral("--info"), QStringLiteral("FIXTURE AS 2026-06-17"),
                                  Write(QStringLiteral("as4.csv"), FixtureV4), FAs4});
    QVERIFY2(v4.ExitCode == 0, v4.Errors.constData());
    const TRun v6 = Run(MkAsnum, {QStringLiteral("--v6"), QStringLiteral("--info"), QStringLiteral("FIXTURE AS6 2026-06-17"),
                                  Write(QStringLiteral("as6.csv"), FixtureV6), FAs6});
    QVERIFY2(v6.ExitCode == 0, v6.Errors.constData());
    FGeolite = Mmdb("geolite");
    FIpLocation = Mmdb("iplocation");
    FAsnMmdb = Mmdb("asn");
    FCity = Mmdb("city");
}

// The overlap is counted; with --package the info text carries the data's date.
void TstCliAsn::converterReport()
{
    // With --package the converter reads this file's name and version; the expected info line
    // shows how they appear in the output.
    const QByteArray package = "{\n  \"name\": \"@ip-location-db/asn\",\n  \"version\": \"2.3.2026061719\"\n}\n";
    const QString output = Path(QStringLiteral("report.dat"));
    const TRun run = Run(MkAsnum, {QStringLiteral("--package"), Write(QStringLiteral("package.json"), package),
                                   Path(QStringLiteral("as4.csv")), output});
    QCOMPARE(run.ExitCode, 0);
    // Nine ranges are the fixture's nine lines.
    QVERIFY2(run.Output.contains("varnoth_mkasnum: 9 ranges, 8 records,"), run.Output.constData());
    QVERIFY2(run.Output.contains("varnoth_mkasnum: 1 ranges overlap a larger one (the smaller range wins there)\n"),
             run.Output.constData());
    // The skip comes after the converter's own checks, so those have already run when geoiplookup
    // is absent.
    if (!Has("geoiplookup"))
        QSKIP("geoiplookup (Debian: geoip-bin) is not installed to read the info text");
    const TRun info = Run(QStringLiteral("geoiplookup"), {QStringLiteral("-v"), QStringLiteral("-f"), output, QStringLiteral("8.8.8.8")});
    QCOMPARE(info.Output, QByteArray("GeoIP ASNum Edition: ip-location-db asn 2.3.2026061719 2026-06-17, RouteViews and DB-IP, "
                                     "CC BY 4.0\n"));
}

void TstCliAsn::converterRefuses_data()
{
    QTest::addColumn<QByteArray>("ranges");
    QTest::addColumn<QByteArray>("message");
    // Each message only has to appear in standard error; the line number counts from 1.
    QTest::newRow("three fields") << QByteArray("1.0.0.0,1.0.0.255,13335\n") << QByteArray("x.csv:1: expected first,last,asn");
    QTest::newRow("bad address") << QByteArray("8.8.8.0,8.8.8.255,1,A\n1.0.0.x,1.0.0.255,2,B\n")
                                 << QByteArray("x.csv:2: expected first,last,asn");
    QTest::newRow("IPv6 in an IPv4 file") << QByteArray("2001::,2001::1,1,A\n") << QByteArray("x.csv:1: expected");
    // 4294967296 is 2^32, one past the largest 32-bit AS number.
    QTest::newRow("AS past 32 bits") << QByteArray("1.0.0.0,1.0.0.255,4294967296,A\n") << QByteArray("x.csv:1: expected");
    QTest::newRow("open quote") << QByteArray("1.0.0.0,1.0.0.255,1,\"A\n") << QByteArray("x.csv:1: expected");
    QTest::newRow("backwards") << QByteArray("1.0.0.9,1.0.0.1,1,A\n") << QByteArray("x.csv:1: the range ends before it begins");
    // A file of one blank line gives no range at all.
    QTest::newRow("empty") << QByteArray("\n") << QByteArray("holds no ranges");
}

// A bad range file leaves the old output as it was.
void TstCliAsn::converterRefuses()
{
    QFETCH(QByteArray, ranges);
    QFETCH(QByteArray, message);
    // The output starts as "OLD"; after the refused run it must read back unchanged.
    const QString output = Write(QStringLiteral("kept.dat"), "OLD");
    // The output is named relative to the current folder; this changes the process's current
    // folder for all later tests too.
    QDir::setCurrent(FDir.path());
    const TRun run = Run(MkAsnum, {QStringLiteral("--info"), QStringLiteral("x"), Write(QStringLiteral("x.csv"), ranges),
                                   QStringLiteral("kept.dat")});
    QCOMPARE(run.ExitCode, 1);
    QVERIFY2(run.Errors.contains(message), run.Errors.constData());
    QCOMPARE(TestSupport::ReadAll(output), QByteArray("OLD"));
    // No kept.dat.* file may remain beside the output after the refusal.
    QCOMPARE(QDir(FDir.path()).entryList({QStringLiteral("kept.dat.*")}), QStringList());
}

// geoiplookup and geoiplookup6 read the converted fixture as the ranges say,
// at both ends of every range and in the gaps, and varnoth-cli's geoiplookup
// format prints the same bytes.
void TstCliAsn::sameAsGeoiplookup()
{
    if (!Has("geoiplookup") || !Has("geoiplookup6"))
        QSKIP("geoiplookup and geoiplookup6 (Debian: geoip-bin) are not installed to compare with");
    // Both ends of ranges, gaps before and after them, both edges of the smaller overlapped range
    // and the address just past it (back in the larger one), the very top of each family, and
    // addresses no range holds.
    const QList<QByteArray> addresses{"1.0.0.0", "1.0.0.255", "1.0.1.0", "8.8.8.8", "9.0.0.0", "9.1.0.0", "9.1.0.255",
                                      "9.1.1.0", "9.255.255.255", "10.0.0.0", "10.0.0.255", "193.0.7.255", "200.0.0.1",
                                      "255.255.255.255", "0.0.0.1", "2001:4860::", "2001:67c:2e8::1", "2a02:6b8::1",
                                      "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "2001:db8::1"};
    // The range with an empty name prints the AS number alone, with nothing after it.
    const QByteArray expected = Lines({
        "GeoIP ASNum Edition: AS13335 Cloudflare, Inc.",
        "GeoIP ASNum Edition: AS13335 Cloudflare, Inc.",
        "GeoIP ASNum Edition: IP Address not found",
        "GeoIP ASNum Edition: AS15169 Google LLC",
        "GeoIP ASNum Edition: AS3356 LLC \"SPUTNIK\"",
        "GeoIP ASNum Edition: AS64500 Smaller Net",
        "GeoIP ASNum Edition: AS64500 Smaller Net",
        "GeoIP ASNum Edition: AS3356 LLC \"SPUTNIK\"",
        "GeoIP ASNum Edition: AS3356 LLC \"SPUTNIK\"",
        "GeoIP ASNum Edition: AS64501 Adjacent A",
        "GeoIP ASNum Edition: AS64501 Adjacent A",
        "GeoIP ASNum Edition: AS3333 R\xc3\xa9seaux IP Europ\xc3\xa9\x65ns",
        "GeoIP ASNum Edition: AS4200000000",
        "GeoIP ASNum Edition: AS64502 Top",
        "GeoIP ASNum Edition: IP Address not found",
        "GeoIP ASNum V6 Edition: AS15169 Google LLC",
        "GeoIP ASNum V6 Edition: AS3333 R\xc3\xa9seaux IP Europ\xc3\xa9\x65ns",
        "GeoIP ASNum V6 Edition: AS13238 \xd0\xaf\xd0\xbd\xd0\xb4\xd0\xb5\xd0\xba\xd1\x81",
        "GeoIP ASNum V6 Edition: AS64503 Top6",
        "GeoIP ASNum V6 Edition: IP Address not found",
    });
    QCOMPARE(Geoiplookup(FAs4, FAs6, addresses), expected);

    // varnoth-cli: each country line, then the AS line; from the arguments
    // and from standard input alike.
    const QByteArray countries = Geoiplookup(CountryDat, Countryv6Dat, addresses);
    // Both splits end with an empty element after the last '\n'; the loop stops at the address
    // count, so it is never used.
    const QList<QByteArray> countryLines = countries.split('\n');
    const QList<QByteArray> asLines = expected.split('\n');
    QByteArray both;
    for (qsizetype i = 0; i < addresses.size(); ++i)
        both += countryLines[i] + '\n' + asLines[i] + '\n';
    QStringList args = Locate({QStringLiteral("--format"), QStringLiteral("geoiplookup"), QStringLiteral("--asn-database"),
                               FAs4, QStringLiteral("--asn-database6"), FAs6});
    // First the addresses come on standard input, then as arguments, and both runs must print the
    // same bytes.
    TRun run = Run(Cli, args, Lines(addresses));
    QCOMPARE(run.Output, both);
    QCOMPARE(run.ExitCode, 0);
    for (const QByteArray &address : addresses)
        args << QString::fromLatin1(address);
    run = Run(Cli, args);
    QCOMPARE(run.Output, both);
}

void TstCliAsn::formats_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("expected");
    // TSV columns are address, code, name, AS, organisation; unknowns show as "--" and "N/A", an
    // empty name as an empty last column, and the IPv4-mapped address is answered from the IPv4
    // files.
    QTest::newRow("tsv") << QStringLiteral("tsv")
                         << Lines({"8.8.8.8\tUS\tUnited States\tAS15169\tGoogle LLC",
                                   "9.9.9.9\tUS\tUnited States\tAS3356\tLLC \"SPUTNIK\"",
                                   "193.0.0.1\tNL\tNetherlands\tAS3333\tR\xc3\xa9seaux IP Europ\xc3\xa9\x65ns",
                                   "200.0.0.1\tBR\tBrazil\tAS4200000000\t",
                                   "127.0.0.1\t--\tN/A\t--\t",
                                   "::ffff:8.8.8.8\tUS\tUnited States\tAS15169\tGoogle LLC",
                                   "2a02:6b8::1\tRU\tRussian Federation\tAS13238\t\xd0\xaf\xd0\xbd\xd0\xb4\xd0\xb5\xd0\xba\xd1\x81",
                                   "::1\t--\tN/A\t--\t"});
    // In JSON, unknown values and the empty organisation are null rather than empty strings, and
    // quotes in a name are escaped.
    QTest::newRow("json") << QStringLiteral("json")
                          << Lines({"{\"address\":\"8.8.8.8\",\"code\":\"US\",\"name\":\"United States\",\"asn\":15169,"
                                    "\"as_org\":\"Google LLC\"}",
                                    "{\"address\":\"9.9.9.9\",\"code\":\"US\",\"name\":\"United States\",\"asn\":3356,"
                                    "\"as_org\":\"LLC \\\"SPUTNIK\\\"\"}",
                                    "{\"address\":\"193.0.0.1\",\"code\":\"NL\",\"name\":\"Netherlands\",\"asn\":3333,"
                                    "\"as_org\":\"R\xc3\xa9seaux IP Europ\xc3\xa9\x65ns\"}",
                                    "{\"address\":\"200.0.0.1\",\"code\":\"BR\",\"name\":\"Brazil\",\"asn\":4200000000,"
                                    "\"as_org\":null}",
                                    "{\"address\":\"127.0.0.1\",\"code\":null,\"name\":null,\"asn\":null,\"as_org\":null}",
                                    "{\"address\":\"::ffff:8.8.8.8\",\"code\":\"US\",\"name\":\"United States\",\"asn\":15169,"
                                    "\"as_org\":\"Google LLC\"}",
                                    "{\"address\":\"2a02:6b8::1\",\"code\":\"RU\",\"name\":\"Russian Federation\",\"asn\":13238,"
                                    "\"as_org\":\"\xd0\xaf\xd0\xbd\xd0\xb4\xd0\xb5\xd0\xba\xd1\x81\"}",
                                    "{\"address\":\"::1\",\"code\":null,\"name\":null,\"asn\":null,\"as_org\":null}"});
}

void TstCliAsn::everyLine_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("unread");
    // TSV keeps five columns for a line it cannot read, the line itself in the first one, which is
    // empty for the blank line.
    QTest::newRow("tsv") << QStringLiteral("tsv") << QByteArray("example.com\t\t\t\t\n\t\t\t\t\n");
    // The geoiplookup format gives two lines, country then AS, for each unread line.
    QTest::newRow("geoiplookup") << QStringLiteral("geoiplookup")
                                 << QByteArray("GeoIP Country Edition: can't resolve hostname ( example.com )\n"
                                               "GeoIP ASNum Edition: can't resolve hostname ( example.com )\n"
                                               "GeoIP Country Edition: can't resolve hostname (  )\n"
                                               "GeoIP ASNum Edition: can't resolve hostname (  )\n");
}

// With --every-line, a line that is not an address keeps the shape of an
// answer with its AS: five columns, or a line for each file.
void TstCliAsn::everyLine()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, unread);
    // A host name and a blank line come before one real address.
    const TRun run = Run(Cli,
                         Locate({QStringLiteral("--every-line"), QStringLiteral("--format"), format,
                                 QStringLiteral("--asn-database"), FAs4, QStringLiteral("--asn-database6"), FAs6}),
                         "example.com\n\n8.8.8.8\n");
    // Exit code 1 marks unread lines, while the address after them is still answered.
    QCOMPARE(run.ExitCode, 1);
    QVERIFY2(run.Output.startsWith(unread), run.Output.constData());
    const QByteArray answer = run.Output.mid(unread.size());
    if (format == QLatin1String("tsv"))
        QVERIFY2(answer.startsWith("8.8.8.8\t") && answer.endsWith("\tAS15169\tGoogle LLC\n"), answer.constData());
    else
        QVERIFY2(answer.endsWith("\nGeoIP ASNum Edition: AS15169 Google LLC\n") && answer.count('\n') == 2,
                 answer.constData());
}

// The two AS columns after the country's, on the build's country files (whose
// countries for these addresses are stable) and the fixture's AS files.
void TstCliAsn::formats()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, expected);
    const QByteArray input = "8.8.8.8\n9.9.9.9\n193.0.0.1\n200.0.0.1\n127.0.0.1\n::ffff:8.8.8.8\n2a02:6b8::1\n::1\n";
    const TRun run = Run(Cli, Locate({QStringLiteral("--format"), format, QStringLiteral("--asn-database"), FAs4,
                                      QStringLiteral("--asn-database6"), FAs6}),
                         input);
    QCOMPARE(run.Errors, QByteArray());
    QCOMPARE(run.ExitCode, 0);
    // Both splits end with an empty element, so equal sizes mean equal line counts.
    const QList<QByteArray> got = run.Output.split('\n'), want = expected.split('\n');
    QCOMPARE(got.size(), want.size());
    // The country of an address may move with the country data; the AS part
    // and the line's shape may not.
    for (qsizetype i = 0; i < got.size(); ++i) {
        if (format == QLatin1String("tsv")) {
            // TSV: the address column and columns 3 on, the AS and organisation, must match;
            // columns 1 and 2, the country, are skipped.
            QCOMPARE(got[i].split('\t').value(0), want[i].split('\t').value(0));
            QCOMPARE(got[i].split('\t').mid(3), want[i].split('\t').mid(3));
        } else {
            // JSON: the text before ",\"code\"" (the address) and from ",\"asn\"" to the end must
            // match, skipping the country fields between them.
            QCOMPARE(got[i].left(got[i].indexOf(",\"code\"")), want[i].left(want[i].indexOf(",\"code\"")));
            QCOMPARE(got[i].mid(got[i].indexOf(",\"asn\"")), want[i].mid(want[i].indexOf(",\"asn\"")));
        }
    }
}

// Rows name the .mmdb files by @ placeholders, which mmdb swaps for the files made in
// initTestCase.
void TstCliAsn::mmdb_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    // GeoLite2's layout: country.iso_code with its English name, and AS fields;
    // an IPv6 tree answers both families without --database6.
    QTest::newRow("GeoLite2 country and AS, one file")
        << QStringList{QStringLiteral("--database"), QStringLiteral("@geolite"), QStringLiteral("--asn-database"), QStringLiteral("@geolite")}
        << QByteArray("8.8.8.8\n193.0.1.1\n2001:67c:2e8::1\n9.9.9.9\n::ffff:8.8.8.8\n")
        << Lines({"8.8.8.8\tUS\tUnited States of America\tAS15169\tGoogle LLC", "193.0.1.1\tNL\tNetherlands\t--\t",
                  "2001:67c:2e8::1\tNL\tNetherlands\tAS3333\tR\xc3\xa9seaux IP Europ\xc3\xa9\x65ns", "9.9.9.9\t--\tN/A\t--\t",
                  "::ffff:8.8.8.8\tUS\tUnited States of America\tAS15169\tGoogle LLC"});
    // ip-location-db's layout: country_code only, named from our table; an
    // IPv4 tree knows no IPv6 address.
    QTest::newRow("ip-location-db country, IPv4 tree")
        << QStringList{QStringLiteral("--database"), QStringLiteral("@iplocation")}
        << QByteArray("8.8.8.8\n1.0.0.1\n2001:4860::1\n")
        << Lines({"8.8.8.8\tUS\tUnited States", "1.0.0.1\tAU\tAustralia", "2001:4860::1\t--\tN/A"});
    // Here the IPv6 address takes its country from the second file, while IPv4 addresses still use
    // the first.
    QTest::newRow("--database6 names another file")
        << QStringList{QStringLiteral("--database"), QStringLiteral("@iplocation"), QStringLiteral("--database6"), QStringLiteral("@geolite")}
        << QByteArray("8.8.8.8\n2001:67c:2e8::1\n") << Lines({"8.8.8.8\tUS\tUnited States", "2001:67c:2e8::1\tNL\tNetherlands"});
    // IPv6 addresses get the V6 labels, and an AS with no name prints its number alone.
    QTest::newRow("geoiplookup lines")
        << QStringList{QStringLiteral("--format"), QStringLiteral("geoiplookup"), QStringLiteral("--database"), QStringLiteral("@iplocation"),
                       QStringLiteral("--asn-database"), QStringLiteral("@asn")}
        << QByteArray("8.8.8.8\n1.1.1.1\n2a00::1\n2001:4860::1\n")
        << Lines({"GeoIP Country Edition: US, United States", "GeoIP ASNum Edition: AS15169 Google LLC",
                  "GeoIP Country Edition: IP Address not found", "GeoIP ASNum Edition: AS13335 Cloudflare, Inc.",
                  "GeoIP Country V6 Edition: IP Address not found", "GeoIP ASNum V6 Edition: AS64512",
                  "GeoIP Country V6 Edition: IP Address not found", "GeoIP ASNum V6 Edition: AS15169 Google LLC"});
    // An address with an AS but no name gives a number for asn and null for as_org.
    QTest::newRow("json") << QStringList{QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("--database"),
                                         QStringLiteral("@iplocation"), QStringLiteral("--asn-database"), QStringLiteral("@asn")}
                          << QByteArray("1.0.0.1\n2a00::1\n")
                          << Lines({"{\"address\":\"1.0.0.1\",\"code\":\"AU\",\"name\":\"Australia\",\"asn\":null,\"as_org\":null}",
                                    "{\"address\":\"2a00::1\",\"code\":null,\"name\":null,\"asn\":64512,\"as_org\":null}"});
}

void TstCliAsn::mmdb()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    // The fetched list is a copy, so changing it leaves the row data unchanged.
    for (QString &arg : args) {
        if (arg == QLatin1String("@geolite"))
            arg = FGeolite;
        else if (arg == QLatin1String("@iplocation"))
            arg = FIpLocation;
        else if (arg == QLatin1String("@asn"))
            arg = FAsnMmdb;
    }
    // The IPv6 country file is named only where the row names it.
    QStringList command{QStringLiteral("locate")};
    // Only "locate" and the row's arguments are passed, without the country files that Locate
    // adds.
    command += args;
    TRun run = Run(Cli, command, input);
    QCOMPARE(run.Errors, QByteArray());
    QCOMPARE(run.Output, expected);
    QCOMPARE(run.ExitCode, 0);
    // From the command line, which reads the files in another way, the same.
    for (const QByteArray &address : input.split('\n'))
        if (!address.isEmpty())
            command << QString::fromLatin1(address);
    // Only the output is compared again; the first run has already checked errors and exit code.
    run = Run(Cli, command);
    QCOMPARE(run.Output, expected);
}

// Messages use the same @ placeholders as the arguments; refused puts the real paths into both.
void TstCliAsn::refused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("country file for AS")
        << QStringList{QStringLiteral("--asn-database"), QStringLiteral("@country")}
        << QByteArray("@country is a GeoIP Country Edition database, not an AS database for IPv4 (GeoIP ASNum Edition) that "
                      "--asn-database takes\n");
    QTest::newRow("IPv4 AS file for IPv6")
        << QStringList{QStringLiteral("--asn-database6"), QStringLiteral("@as4")}
        << QByteArray("@as4 is a GeoIP ASNum Edition database, not an AS database for IPv6 (GeoIP ASNum V6 Edition) that "
                      "--asn-database6 takes\n");
    QTest::newRow("AS file for country")
        << QStringList{QStringLiteral("--database"), QStringLiteral("@as4")}
        << QByteArray("@as4 is a GeoIP ASNum Edition database, not the IPv4 country database (GeoIP Country Edition) that "
                      "--database takes\n");
    QTest::newRow(".mmdb without AS numbers")
        << QStringList{QStringLiteral("--asn-database"), QStringLiteral("@iplocation")}
        << QByteArray("@iplocation is a MaxMind DB file without AS numbers (autonomous_system_number), not an AS database "
                      "that --asn-database takes\n");
    QTest::newRow(".mmdb without countries")
        << QStringList{QStringLiteral("--database"), QStringLiteral("@city")}
        << QByteArray("@city is a MaxMind DB file without country codes (country.iso_code or country_code), not a country "
                      "database that --database takes\n");
    QTest::newRow(".mmdb AS file for country")
        << QStringList{QStringLiteral("--database6"), QStringLiteral("@asn")}
        << QByteArray("@asn is a MaxMind DB file without country codes (country.iso_code or country_code), not a country "
                      "database that --database6 takes\n");
}

// A file of the wrong kind stops the run before any answer, naming the file
// and what was expected.
void TstCliAsn::refused()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, message);
    const QList<std::pair<QString, QString>> files{{QStringLiteral("@country"), CountryDat}, {QStringLiteral("@as4"), FAs4},
                                                   {QStringLiteral("@iplocation"), FIpLocation}, {QStringLiteral("@city"), FCity},
                                                   {QStringLiteral("@asn"), FAsnMmdb}};
    for (const auto &[name, path] : files) {
        // Every placeholder is replaced as a substring, in the arguments and in the expected
        // message alike.
        args.replaceInStrings(name, path);
        message.replace(name.toUtf8(), path.toUtf8());
    }
    // One address is given, yet the refusal must come before any answer, so the output stays
    // empty.
    const TRun run = Run(Cli, QStringList{QStringLiteral("locate"), QStringLiteral("--asn")} + args, "8.8.8.8\n");
    QCOMPARE(run.Output, QByteArray());
    QCOMPARE(run.Errors, "varnoth-cli locate: " + message);
    // A refused file gives exit code 2, where unread input lines give 1.
    QCOMPARE(run.ExitCode, 2);
}

// A damaged .mmdb file is refused by libmaxminddb's own checks, or stops the
// run at the lookup that finds the damage; it is never read past its end.
void TstCliAsn::damagedMmdb()
{
    const QByteArray good = TestSupport::ReadAll(FAsnMmdb);
    // The last match is taken, so the metadata marker is found even if the same bytes occur
    // earlier in the data.
    const qsizetype marker = good.lastIndexOf("\xab\xcd\xefMaxMind.com");
    QVERIFY(marker > 0);
    // The metadata's node count made huge: the tree would reach past the file.
    QByteArray nodes = good;
    // The key is searched only after the marker, so it is the metadata's own node_count; key + 10
    // is the byte just after the 10 letters, where the value begins.
    const qsizetype key = nodes.indexOf("node_count", marker);
    QVERIFY(key > 0);
    nodes[key + 10] = char(0xC4); // uint32 of 4 bytes
    // The three inserted bytes become the high bytes of the four-byte count, so whatever the old
    // value was, the tree would need far more nodes than the file holds.
    nodes.insert(key + 11, QByteArray("\x7f\xff\xff", 3));
    // The search tree's first bytes pointing past the data.
    QByteArray tree = good;
    // The first 96 bytes, the start of the search tree, are overwritten with 0xFE.
    for (int i = 0; i < 96; ++i)
        tree[i] = char(0xFE);
    // Cut in the middle of the tree, the metadata kept.
    const QByteArray cut = good.left(good.size() / 4) + good.mid(marker);
    // Each damaged copy must give exit code 2, show no real answer for the first address, and name
    // the file as damaged.
    for (const auto &[name, bytes] : {std::pair{"nodes", nodes}, std::pair{"tree", tree}, std::pair{"cut", cut}}) {
        const QString file = Write(QString::fromLatin1(name) + QStringLiteral(".mmdb"), bytes);
        const TRun run = Run(Cli, {QStringLiteral("locate"), QStringLiteral("--asn-database"), file, QStringLiteral("8.8.8.8"),
                                   QStringLiteral("2001:4860::1")});
        QVERIFY2(run.ExitCode == 2, name);
        QVERIFY2(run.Output.isEmpty() || !run.Output.contains("AS15169"), name);
        QVERIFY2(run.Errors.contains(file.toUtf8() + " is damaged"), run.Errors.constData());
    }
}

// An ASNum file whose leaf for the upper half points past its end: the
// addresses before the first that reaches it are answered, then the run stops.
void TstCliAsn::damagedAsnum()
{
    // Each pointer is written as three bytes, low byte first: 1 gives 01 00 00 and 1001 gives E9
    // 03 00.
    const quint32 segment = 1, outside = segment + 1000;
    QByteArray file;
    for (quint32 pointer : {segment, outside}) // 0.0.0.0/1: no AS; 128.0.0.0/1: a record past the end
        file.append(char(pointer)).append(char(pointer >> 8)).append(char(pointer >> 16));
    file += QByteArray(1, '\0') + QByteArray(3, '\0') + "DAMAGED" + QByteArray("\xFF\xFF\xFF\x09", 4)
        + QByteArray("\x01\x00\x00", 3);
    const QString path = Write(QStringLiteral("damaged.dat"), file);
    // The damage must stop the run the same way whether the addresses come as arguments or on
    // standard input.
    for (const bool fromInput : {false, true}) {
        QStringList args = Locate({QStringLiteral("--asn-database"), path});
        QByteArray input;
        if (fromInput)
            input = "1.1.1.1\n200.1.1.1\n8.8.8.8\n";
        else
            args << QStringLiteral("1.1.1.1") << QStringLiteral("200.1.1.1") << QStringLiteral("8.8.8.8");
        const TRun run = Run(Cli, args, input);
        QVERIFY2(run.Output.startsWith("1.1.1.1\t") && run.Output.endsWith("\t--\t\n") && run.Output.count('\n') == 1,
                 run.Output.constData());
        QCOMPARE(run.Errors, "varnoth-cli locate: " + path.toUtf8() + " is damaged: the way to 200.1.1.1 leads outside the file\n");
        QCOMPARE(run.ExitCode, 2);
    }
}

// libmaxminddb is loaded only when an .mmdb file is named.
void TstCliAsn::libraryOnlyForMmdb()
{
    // LD_DEBUG=files makes the glibc loader log each library it loads to standard error; finding
    // libc.so there proves the log was written.
    const QStringList debug{QStringLiteral("LD_DEBUG=files")};
    TRun run = Run(Cli, Locate({QStringLiteral("8.8.8.8")}), {}, debug);
    QCOMPARE(run.ExitCode, 0);
    QVERIFY(run.Errors.contains("libc.so"));
    QVERIFY(!run.Errors.contains("libmaxminddb"));
    // The older AS files alone must not load libmaxminddb either.
    run = Run(Cli, Locate({QStringLiteral("--asn-database"), FAs4, QStringLiteral("--asn-database6"), FAs6, QStringLiteral("8.8.8.8")}),
              {}, debug);
    QCOMPARE(run.ExitCode, 0);
    QVERIFY(!run.Errors.contains("libmaxminddb"));
    // Naming an .mmdb country file must load it.
    run = Run(Cli, {QStringLiteral("locate"), QStringLiteral("--database"), FIpLocation, QStringLiteral("8.8.8.8")}, {}, debug);
    QCOMPARE(run.ExitCode, 0);
    QVERIFY(run.Errors.contains("libmaxminddb.so.0"));
}

// The build's AS files answer the first and last address of every range of
// the data they were made from with its AS and organisation, but where the one
// overlap in the IPv4 data gives the smaller range; geoiplookup agrees on a
// random sample.
void TstCliAsn::realData()
{
    const QString ranges4 = AsnRanges + QStringLiteral("/asn-ipv4.csv"), ranges6 = AsnRanges + QStringLiteral("/asn-ipv6.csv");
    if (!QFileInfo::exists(ranges4) || !QFileInfo::exists(AsnumDat))
        QSKIP("the AS ranges or the converted files are missing (make deps)");
    // A fixed seed makes the geoiplookup sample the same on every run.
    QRandomGenerator random(22);
    QList<QByteArray> sample;
    QByteArray sampleExpected;
    int overlaps = 0;
    for (const QString &file : {ranges4, ranges6}) {
        QByteArray input;
        QList<QByteArray> expected;
        const QByteArray text = TestSupport::ReadAll(file);
        for (const QByteArray &line : text.split('\n')) {
            if (line.isEmpty())
                continue;
            const QList<QByteArray> fields = CsvFields(line);
            QCOMPARE(fields.size(), 4);
            // The expected answer is "AS" plus the number, a TAB and the name, as in TSV columns 3
            // and 4.
            const QByteArray answer = "AS" + fields[2] + '\t' + fields[3];
            // end 0 and 1 take the range's first and last address, each one input line and one
            // expected line.
            for (int end = 0; end < 2; ++end) {
                input += fields[end] + '\n';
                expected << fields[end] + '\t' + answer;
            }
            // geoiplookup6 reads a Teredo address (2001::/32) as the IPv4
            // client it carries, so it is no sample of the file.
            if (random.bounded(2000) == 0 && !fields[0].startsWith("2001::")) {
                sample << fields[0];
                // An empty name adds no space after the number, as geoiplookup prints it.
                sampleExpected += QByteArray(file == ranges4 ? "GeoIP ASNum Edition: " : "GeoIP ASNum V6 Edition: ") + "AS"
                    + fields[2] + (fields[3].isEmpty() ? "" : " " + fields[3]) + '\n';
            }
        }
        const TRun run = Run(Cli, Locate({QStringLiteral("--asn")}), input);
        QCOMPARE(run.ExitCode, 0);
        const QList<QByteArray> got = run.Output.split('\n');
        // One more element than expected: the empty one after the last '\n'.
        QCOMPARE(got.size(), expected.size() + 1);
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const QList<QByteArray> columns = got[i].split('\t');
            // Address and AS columns only; the country columns in between are dropped, as in
            // formats.
            const QByteArray answer = columns[0] + '\t' + columns.mid(3).join('\t');
            if (answer == expected[i])
                continue;
            // 214.95.0.0-215.0.255.255 (AS749) ends inside 215.0.0.0-215.1.3.255 (AS721).
            QCOMPARE(answer, QByteArray("215.0.255.255\tAS721\tDoD Network Information Center"));
            ++overlaps;
        }
    }
    // Exactly one mismatch across both files; more or fewer fails.
    QCOMPARE(overlaps, 1);
    if (!Has("geoiplookup") || !Has("geoiplookup6"))
        QSKIP("geoiplookup and geoiplookup6 (Debian: geoip-bin) are not installed to compare with");
    QCOMPARE(Geoiplookup(AsnumDat, Asnumv6Dat, sample), sampleExpected);
}

void TstCliAsn::csvReadBack_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");

    // The fixture's names with a comma, quotes and non-ASCII letters; no AS,
    // no country.
    QTest::newRow("fixture") << QStringList{QStringLiteral("--asn-database"), FAs4, QStringLiteral("--asn-database6"), FAs6}
                             << QByteArray("1.0.0.1\n8.8.8.8\n9.9.9.9\n193.0.0.1\n200.0.0.1\n127.0.0.1\n"
                                           "2a02:6b8::1\n2001:67c:2e8::1\n::1\n");
    QTest::newRow("without --asn") << QStringList() << QByteArray("8.8.8.8\n127.0.0.1\n2a02:6b8::1\n");
    // The real AS data (names such as "Comcast Cable Communications, LLC"):
    // the first address of every 20th range.
    QByteArray real;
    // The first field, the range's first address, of every 20th line of the combined IPv4 and IPv6
    // files; blank lines are skipped.
    const QByteArray ranges = TestSupport::ReadAll(AsnRanges + QStringLiteral("/asn-ipv4.csv"))
        + TestSupport::ReadAll(AsnRanges + QStringLiteral("/asn-ipv6.csv"));
    const QList<QByteArray> lines = ranges.split('\n');
    for (qsizetype i = 0; i < lines.size(); i += 20)
        if (!lines[i].isEmpty())
            real += lines[i].left(lines[i].indexOf(',')) + '\n';
    QTest::newRow("real data") << QStringList{QStringLiteral("--asn")} << real;
}

// --format csv read back by Python's csv module gives the fields of the TSV
// answers, what TSV shows as unknown (--, N/A) as empty fields.
void TstCliAsn::csvReadBack()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    // An empty row input means there was nothing to read back, so the test is skipped instead of
    // passing on nothing.
    if (input.isEmpty())
        QSKIP("the AS ranges are missing (make deps)");
    // The TSV answers serve as the reference that the CSV fields must match.
    const TRun tsv = Run(Cli, Locate(args), input);
    QCOMPARE(tsv.ExitCode, 0);
    const TRun csv = Run(Cli, Locate(args + QStringList{QStringLiteral("--format"), QStringLiteral("csv")}), input);
    QCOMPARE(csv.Errors, QByteArray());
    QCOMPARE(csv.ExitCode, 0);

    // Only the "without --asn" row has no arguments, and only it leaves out the two AS columns.
    const bool asn = !args.isEmpty();
    // The CSV output's first row is a header, so the expected text starts with the same names.
    QByteArray expected = asn ? "address\tcode\tname\tasn\tas_org\n" : "address\tcode\tname\n";
    for (const QByteArray &line : tsv.Output.split('\n')) {
        if (line.isEmpty())
            continue;
        QList<QByteArray> fields = line.split('\t');
        QCOMPARE(fields.size(), asn ? 5 : 3);
        // TSV's unknown markers become empty fields, as CSV writes them.
        if (fields[1] == "--")
            fields[1].clear();
        if (fields[2] == "N/A")
            fields[2].clear();
        if (asn && fields[3] == "--")
            fields[3].clear();
        expected += fields.join('\t') + '\n';
    }
    // Python writes each row's fields TAB-joined, after checking that none
    // holds a TAB or a line end.
    const QString file = Write(QStringLiteral("answers.csv"), csv.Output);
    // strict=True rejects bad quoting and utf-8 decoding rejects invalid bytes; the assert fails
    // the script on any field holding a TAB, CR or LF, so the TAB-joined rows cannot be ambiguous.
    const QByteArray script = "import csv, sys\n"
                              "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                              "    for row in csv.reader(f, strict=True):\n"
                              "        assert not any(c in v for v in row for c in '\\t\\r\\n'), row\n"
                              "        sys.stdout.buffer.write(('\\t'.join(row) + '\\n').encode())\n";
    const TRun read = Run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), file});
    QVERIFY2(read.ExitCode == 0, read.Errors.constData());
    QCOMPARE(read.Output, expected);
    // The real data row must also have met a quoted name with a comma.
    if (QTest::currentDataTag() == QByteArray("real data"))
        QVERIFY2(csv.Output.contains("\"Comcast Cable Communications, LLC\""), "no name with a comma was tried");
}

// No GUI is needed; RunProgram waits for the programs in this event loop.
QTEST_GUILESS_MAIN(TstCliAsn)
#include "tst_cli_asn.moc"
