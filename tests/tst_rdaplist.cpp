// The plain parts that let rdap answer a list: what an answer covers and the
// index of covered ranges, the pace kept with each server host (on a clock of
// the test's), the answers kept on disk, and the columns of tsv and csv.
#include "core/rdap/AnswerCache.h"
#include "core/rdap/Columns.h"
#include "core/rdap/Covered.h"
#include "core/rdap/Pace.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace varnoth;
using namespace varnoth::rdap;
using Json = nlohmann::ordered_json;

namespace {

// Parses the query text with ParseQuery and turns it into the range it names with SpanOf. The
// callers dereference the result at once, so every query text they pass must yield a span.
std::optional<Span> Of(const char *query)
{
    return SpanOf(ParseQuery(query));
}

// Builds a Stored record in which only the key, time and body vary. Url repeats the key, and the
// server and status 200 are fixed, so tests that read a record back check just those three fields.
Stored Answer(const std::string &key, int64_t time, const std::string &body)
{
    Stored answer;
    answer.Key = key;
    answer.Url = key;
    answer.Server = "rdap.test";
    answer.Status = 200;
    answer.Time = time;
    answer.Body = body;
    return answer;
}

// Gives an empty array when the file cannot be opened, so a missing fixture shows up as empty
// text. columnsOfAnswers rejects empty text with QVERIFY before parsing it.
QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each private slot runs as one test. A slot ending in _data supplies the rows, and the slot of
// the same name without the suffix runs once per row, reading the row's columns with QFETCH.
class TestRdapList : public QObject
{
    Q_OBJECT

private slots:
    // An answer's range, from its bounds or its cidr0 prefixes, and whether a
    // query falls inside it.
    void answerCoversQueries_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("covered");
        const QByteArray net = R"({"objectClassName":"ip network","startAddress":"192.0.2.0","endAddress":"192.0.2.255"})";
        const QByteArray cidr = R"({"objectClassName":"ip network","cidr0_cidrs":[{"v4prefix":"198.51.100.0","length":25},{"v4prefix":"198.51.100.128","length":25}]})";
        const QByteArray v6 = R"({"objectClassName":"ip network","startAddress":"2001:db8::","endAddress":"2001:db8:ffff:ffff:ffff:ffff:ffff:ffff"})";
        const QByteArray as = R"({"objectClassName":"autnum","startAutnum":64496,"endAutnum":64511})";
        QTest::newRow("first address") << net << "192.0.2.0" << true;
        QTest::newRow("last address") << net << "192.0.2.255" << true;
        QTest::newRow("just past") << net << "192.0.3.0" << false;
        QTest::newRow("prefix inside") << net << "192.0.2.128/25" << true;
        QTest::newRow("wider prefix") << net << "192.0.2.0/23" << false;
        QTest::newRow("cidr0 second half") << cidr << "198.51.100.200" << true;
        QTest::newRow("cidr0 outside") << cidr << "198.51.101.0" << false;
        QTest::newRow("v6 inside") << v6 << "2001:db8:1::5" << true;
        // An IPv4 query is never held by an IPv6 range.
        QTest::newRow("v6 other family") << v6 << "32.1.13.184" << false;
        // The autnum span is 64496 to 64511 inclusive. AS64500 lies inside it, and AS64512 is one
        // past the end.
        QTest::newRow("as inside") << as << "AS64500" << true;
        QTest::newRow("as outside") << as << "AS64512" << false;
        // An address query is never held by an autnum span.
        QTest::newRow("address is no AS") << as << "0.0.251.240" << false;
    }
    void answerCoversQueries()
    {
        QFETCH(QByteArray, object);
        QFETCH(QString, query);
        QFETCH(bool, covered);
        // Every row's object must yield a span. Otherwise the dereference below could not run, so
        // the QVERIFY stops the row first.
        const auto span = SpanOf(Json::parse(object.toStdString()));
        QVERIFY(span);
        QCOMPARE(Holds(*span, *Of(query.toUtf8().constData())), covered);
        // The form the cache keeps reads back the same.
        QCOMPARE(ParseSpanText(SpanText(*span)), span);
    }

    void answersThatCoverNothing_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::newRow("domain") << QByteArray(R"({"objectClassName":"domain","ldhName":"example.com"})");
        // Each of these rows fails for a different reason. Start above end is refused. So are
        // bounds of two families, a missing start and end, and a v4 length over 32. Autnum bounds
        // given as strings rather than numbers fail too, as does a top-level array.
        QTest::newRow("reversed bounds") << QByteArray(R"({"objectClassName":"ip network","startAddress":"192.0.2.9","endAddress":"192.0.2.1"})");
        QTest::newRow("mixed families") << QByteArray(R"({"objectClassName":"ip network","startAddress":"192.0.2.0","endAddress":"2001:db8::"})");
        QTest::newRow("no bounds") << QByteArray(R"({"objectClassName":"ip network"})");
        QTest::newRow("bad cidr length") << QByteArray(R"({"objectClassName":"ip network","cidr0_cidrs":[{"v4prefix":"192.0.2.0","length":33}]})");
        QTest::newRow("AS as text") << QByteArray(R"({"objectClassName":"autnum","startAutnum":"1","endAutnum":"9"})");
        QTest::newRow("not an object") << QByteArray(R"([1,2])");
    }
    void answersThatCoverNothing()
    {
        QFETCH(QByteArray, object);
        // SpanOf must give an empty optional rather than a partial or widened range.
        QVERIFY(!SpanOf(Json::parse(object.toStdString())));
    }

    // The narrowest known network answers; a forgotten one no longer does.
    void coverageFindsTheNarrowest()
    {
        Coverage coverage;
        // The three ranges nest, from /8 down to /16 and /24. They are added widest first, so Find
        // must pick by width, not by order of adding.
        coverage.Add(*SpanOf(Json::parse(R"({"objectClassName":"ip network","startAddress":"10.0.0.0","endAddress":"10.255.255.255"})")), "wide");
        coverage.Add(*SpanOf(Json::parse(R"({"objectClassName":"ip network","startAddress":"10.1.0.0","endAddress":"10.1.255.255"})")), "narrow");
        coverage.Add(*SpanOf(Json::parse(R"({"objectClassName":"ip network","startAddress":"10.1.0.0","endAddress":"10.1.0.255"})")), "narrowest");
        QCOMPARE(coverage.Find(*Of("10.1.0.7")).value_or("none"), std::string("narrowest"));
        QCOMPARE(coverage.Find(*Of("10.1.9.7")).value_or("none"), std::string("narrow"));
        QCOMPARE(coverage.Find(*Of("10.2.0.1")).value_or("none"), std::string("wide"));
        QCOMPARE(coverage.Find(*Of("11.0.0.0")).value_or("none"), std::string("none"));
        // A /16 query cannot be held by the /24, but a range equal to the query does hold it, so
        // "narrow" answers.
        QCOMPARE(coverage.Find(*Of("10.1.0.0/16")).value_or("none"), std::string("narrow"));
        // Forget removes by key, so afterwards the next narrowest range answers the same query.
        coverage.Forget("narrowest");
        QCOMPARE(coverage.Find(*Of("10.1.0.7")).value_or("none"), std::string("narrow"));
    }

    // Past its bound the oldest ranges go first.
    void coverageIsBounded()
    {
        Coverage coverage(2);
        for (const char *net : {"1.0.0.0/8", "2.0.0.0/8", "3.0.0.0/8"})
            coverage.Add(*Of(net), net);
        QCOMPARE(coverage.Size(), size_t(2));
        QVERIFY(!coverage.Find(*Of("1.2.3.4")));
        QCOMPARE(coverage.Find(*Of("3.2.3.4")).value_or("none"), std::string("3.0.0.0/8"));
    }

    // The pace of one host on a clock of the test's: when each of a run of
    // requests may start, each answered `busy` ms after it started; the
    // period counts from the answers.
    void paceSpacesRequests_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("inFlight");
        QTest::addColumn<int>("busy");
        QTest::addColumn<QList<int>>("starts");
        // Worked case: a start at 0 is answered at 20, and the period counts from that answer, so
        // the next start is at 1020. That one ends at 1040, so the one after starts at 2040.
        QTest::newRow("one a second") << 1 << 1000 << 1 << 20 << QList<int>{0, 1020, 2040, 3060};
        // One request in flight keeps the first five 20 ms apart. The sixth waits a full period
        // after the first answer, which came at 20, so it starts at 1020. The seventh follows the
        // second answer, at 40 + 1000 = 1040.
        QTest::newRow("five a second") << 5 << 1000 << 1 << 20 << QList<int>{0, 20, 40, 60, 80, 1020, 1040};
        // With a 700 ms answer, the one-in-flight limit holds the pace below five a second, so
        // starts follow the answers.
        QTest::newRow("slow server, one in flight") << 5 << 1000 << 1 << 700 << QList<int>{0, 700, 1400, 2100};
        // Two start at 0 and both answer at 700, then two more start. The fifth must wait a period
        // after the first answer: 700 + 1000 = 1700.
        QTest::newRow("two in flight") << 4 << 1000 << 2 << 700 << QList<int>{0, 0, 700, 700, 1700, 1700};
    }
    void paceSpacesRequests()
    {
        QFETCH(int, count);
        QFETCH(int, period);
        QFETCH(int, inFlight);
        QFETCH(int, busy);
        QFETCH(QList<int>, starts);
        HostPace pace({count, Moment{period}}, inFlight);
        std::vector<Moment> ends; // of the requests in flight
        QList<int> got;
        Moment now{0};
        // An event-driven clock: each turn either ends a request, starts one, or moves `now` to
        // the next event, so no time is stepped through idly.
        while (got.size() < starts.size()) {
            // The next event: a request ends, or one may start.
            std::sort(ends.begin(), ends.end());
            // Answers due at `now` are handled before starts. In the two-in-flight row, the slots
            // freed at 700 are what let two new requests start at 700.
            if (!ends.empty() && ends.front() <= now) {
                ends.erase(ends.begin());
                pace.Finished(now);
                continue;
            }
            const auto next = pace.NextStart(now);
            if (next && *next <= now) {
                pace.Started();
                got.append(int(now.count()));
                ends.push_back(now + Moment{busy});
                continue;
            }
            // Jumps to the earlier of the next allowed start and the next answer. When NextStart
            // gives no moment, the clock goes to the next answer.
            now = next && (ends.empty() || *next < ends.front()) ? *next : ends.front();
        }
        QCOMPARE(got, starts);
    }

    void paceHoldsForRetryAfter()
    {
        // Ten a second with one request answered at 0 would let the next one start almost at once.
        // The hold moves it to 5000.
        HostPace pace({10, Moment{1000}});
        pace.Started();
        pace.Finished(Moment{0});
        pace.HoldUntil(Moment{5000});
        QCOMPARE(pace.NextStart(Moment{100}).value(), Moment{5000});
        // The hold's end is itself allowed: MayStart is true at exactly 5000.
        QVERIFY(pace.MayStart(Moment{5000}));
    }

    void rates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("period");
        // The text is host=count/seconds. Seconds become milliseconds, as 60.5 becomes 60500 in
        // the next row, and the host is lowered.
        QTest::newRow("plain") << "rdap.test=5/1" << "rdap.test" << 5 << 1000;
        QTest::newRow("upper case, fraction") << "RDAP.Test=10/60.5" << "rdap.test" << 10 << 60500;
        // Each rejected row gives an empty host, which the test reads as "no rate expected".
        QTest::newRow("no count") << "rdap.test=/1" << "" << 0 << 0;
        QTest::newRow("zero") << "rdap.test=0/1" << "" << 0 << 0;
        QTest::newRow("no period") << "rdap.test=5" << "" << 0 << 0;
        QTest::newRow("period too short") << "rdap.test=5/0.01" << "" << 0 << 0;
        QTest::newRow("no host") << "=5/1" << "" << 0 << 0;
        QTest::newRow("junk after") << "rdap.test=5/1s" << "" << 0 << 0;
    }
    void rates()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, count);
        QFETCH(int, period);
        std::string why;
        const auto rate = ParseRate(text.toStdString(), why);
        // A rate is expected exactly when the row names a host.
        QCOMPARE(rate.has_value(), !host.isEmpty());
        if (rate) {
            QCOMPARE(QString::fromStdString(rate->Host), host);
            QCOMPARE(rate->Limit, (Rate{count, Moment{period}}));
        } else {
            // Every refusal must explain itself through `why`.
            QVERIFY(!why.empty());
        }
    }

    void defaultRates()
    {
        // A listed host has its own rate. A host not listed falls back to one request per 2000 ms.
        QCOMPARE(DefaultRate("rdap.lacnic.net"), (Rate{10, Moment{60'000}}));
        QCOMPARE(DefaultRate("rdap.test"), (Rate{1, Moment{2000}}));
    }

    void retryAfter_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("wait"); // -1: not understood
        QTest::newRow("seconds") << "120" << qint64(120000);
        QTest::newRow("zero") << "0" << qint64(0);
        // Dates count from the `now` of 60 seconds passed below. 00:01:40 is 100 seconds, so the
        // wait is 100 - 60 = 40 s, or 40000 ms. A date before now gives 0.
        QTest::newRow("date ahead") << "Thu, 01 Jan 1970 00:01:40 GMT" << qint64(40000);
        QTest::newRow("date past") << "Thu, 01 Jan 1970 00:00:10 GMT" << qint64(0);
        // A number too large for any count is capped at one year in milliseconds, not refused.
        QTest::newRow("huge") << "99999999999999999999999" << qint64(365ll * 86400 * 1000);
        QTest::newRow("negative") << "-5" << qint64(-1);
        QTest::newRow("words") << "soon" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
    }
    void retryAfter()
    {
        QFETCH(QString, value);
        QFETCH(qint64, wait);
        const auto got = ParseRetryAfter(value.toStdString(), 60);
        // -1 stands for an empty result, which keeps a single qint64 column for every row.
        QCOMPARE(got ? qint64(got->count()) : qint64(-1), wait);
    }

    // What was written reads back whole; a file that is not whole, not of this
    // version or of another key is not trusted.
    void storedFiles_data()
    {
        QTest::addColumn<int>("cut"); // bytes left off the end
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("whole") << 0 << QByteArray() << QByteArray() << true;
        QTest::newRow("cut short") << 3 << QByteArray() << QByteArray() << false;
        // Each row edits the written file. It either cuts bytes off the end, or replaces a header,
        // body or status piece so the record no longer matches what was written.
        QTest::newRow("newer version") << 0 << QByteArray("varnoth-rdap-answer 1\n") << QByteArray("varnoth-rdap-answer 2\n") << false;
        QTest::newRow("bytes added") << 0 << QByteArray("}") << QByteArray("}}") << false;
        QTest::newRow("status damaged") << 0 << QByteArray("\n200\n") << QByteArray("\n2x0\n") << false;
    }
    void storedFiles()
    {
        QFETCH(int, cut);
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(bool, trusted);
        QTemporaryDir home;
        const std::string dir = home.filePath("varnoth/rdap/answers").toStdString();
        const std::string key = "https://rdap.test/ip/192.0.2.1";
        Stored answer = Answer(key, 1000, R"({"objectClassName":"ip network"})");
        answer.Covers = Of("192.0.2.0/24");
        {
            AnswerCache cache(dir);
            QVERIFY2(cache.Unusable().empty(), cache.Unusable().c_str());
            std::string error;
            QVERIFY2(cache.Write(answer, error), error.c_str());
        }
        // StoredName(key) gives the file's name inside the folder, so the test edits the very file
        // written for this key.
        const QString path = QString::fromStdString(dir + '/' + StoredName(key));
        QByteArray bytes = FileBytes(path);
        bytes.chop(cut);
        if (!from.isEmpty())
            bytes.replace(from, to);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();

        AnswerCache cache(dir);
        const auto read = cache.Read(key);
        QCOMPARE(read.has_value(), trusted);
        std::vector<std::string> scanned;
        cache.Scan([&](const Stored &each) { scanned.push_back(each.Key); });
        // Scan visits only records it trusts, so a damaged file is neither read nor listed.
        QCOMPARE(scanned.size(), size_t(trusted ? 1 : 0));
        if (trusted) {
            QCOMPARE(read->Body, answer.Body);
            QCOMPARE(read->Covers, answer.Covers);
            QCOMPARE(read->Time, answer.Time);
        } else {
            QVERIFY2(!QFile::exists(path), "a damaged file is removed");
        }
        // A key that was never written reads as absent in every row.
        QVERIFY(!cache.Read("https://rdap.test/ip/192.0.2.2"));
    }

    // The cache folder must be the user's own real folder.
    void foreignFoldersAreNotUsed()
    {
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath("elsewhere/rdap/answers"));
        QVERIFY(QDir(home.path()).mkpath("linked"));
        // linked/rdap is a symbolic link to elsewhere/rdap, so the cache path passes through a
        // link that is not the real folder.
        QVERIFY(QFile::link(home.filePath("elsewhere/rdap"), home.filePath("linked/rdap")));
        AnswerCache linked(home.filePath("linked/rdap/answers").toStdString());
        QVERIFY(linked.Unusable().find("symbolic link") != std::string::npos);
        std::string error;
        // Writing is refused, and nothing reaches the folder the link points to.
        QVERIFY(!linked.Write(Answer("k", 1, "{}"), error));
        QVERIFY(QDir(home.filePath("elsewhere/rdap/answers")).entryList(QDir::Files).isEmpty());

        QFile plain(home.filePath("file"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        // A path through a plain file cannot become a folder, and this must be reported as
        // unusable.
        AnswerCache notFolder(home.filePath("file/rdap/answers").toStdString());
        QVERIFY(!notFolder.Unusable().empty());
        // Another user's folder: only root can make one to try.
        if (::geteuid() == 0) {
            QVERIFY(QDir(home.path()).mkpath("other/varnoth/rdap"));
            QVERIFY(::chown(home.filePath("other/varnoth/rdap").toLocal8Bit().constData(), 65534, 65534) == 0);
            AnswerCache other(home.filePath("other/varnoth/rdap/answers").toStdString());
            QVERIFY(other.Unusable().find("another user") != std::string::npos);
        }
    }

    // Past the bound the oldest answers go, to nine tenths of it.
    void cacheIsBounded()
    {
        QTemporaryDir home;
        const std::string dir = home.filePath("varnoth/rdap/answers").toStdString();
        const std::string body(1000, 'x');
        // All twelve keys have the same length (a00 against a10 to a21) and the same body, so each
        // stored file takes this many bytes. The bound below therefore holds exactly ten files.
        const int64_t fileSize = int64_t(EncodeStored(Answer("https://rdap.test/domain/a00.test", 100, body)).size());
        AnswerCache cache(dir, 10 * fileSize);
        cache.Scan([](const Stored &) {});
        std::string error;
        for (int i = 0; i < 12; ++i) {
            const std::string key = "https://rdap.test/domain/a" + std::to_string(10 + i) + ".test";
            // Times rise with i, so a10 is the oldest and a21 the newest.
            QVERIFY(cache.Write(Answer(key, 100 + i, body), error));
        }
        QStringList kept;
        for (int i = 0; i < 12; ++i) {
            if (cache.Read("https://rdap.test/domain/a" + std::to_string(10 + i) + ".test"))
                kept << QString::number(10 + i);
        }
        // The eleventh write passes the bound: down to nine; the twelfth adds one.
        QCOMPARE(kept, (QStringList{"12", "13", "14", "15", "16", "17", "18", "19", "20", "21"}));
    }

    void columnsOfAnswers_data()
    {
        QTest::addColumn<QString>("fixture");
        // Fifteen fields in Columns order: Kind, Handle, Name, Start, End, Country, Holder, abuse
        // email and phone, Registrar, its IANA id, Registered, Changed, Expires, Status. A field
        // with no value leaves an empty slot between bars.
        QTest::addColumn<QString>("expected"); // every column, joined by |
        QTest::newRow("network") << "network-cidr0.json"
                                 // The country of the holder's address label, as the summary gives it.
                                 << "ip network|NET-192-0-2-0-1|TEST-NET-1|192.0.2.0|192.0.2.255|UNITED STATES|"
                                    "Example Networks|"
                                    "abuse@example.net|+1-555-555-0100||||||";
        QTest::newRow("autnum") << "autnum.json"
                                << "autnum|AS64496|EXAMPLE-AS|AS64496|AS64496|US|Example Networks|noc@example.net|"
                                   "+1-555-555-0111||||||";
        // A domain has no Start, End, Country or Holder, so those four slots stay empty.
        QTest::newRow("domain") << "registry-domain.json"
                                << "domain|2336799_DOMAIN_TEST-VRSN|EXAMPLE.TEST|||||abuse@registrar.test|+1.5555550100|"
                                   "Example Registrar, Inc.|376|1995-08-14T04:00:00Z|2026-01-16T18:26:50Z|"
                                   "2027-08-13T04:00:00Z|client delete prohibited, client transfer prohibited, "
                                   "client update prohibited";
    }
    void columnsOfAnswers()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, expected);
        const QByteArray text = FileBytes(QStringLiteral(VARNOTH_RDAP_FIXTURES "/") + fixture);
        QVERIFY(!text.isEmpty());
        const Columns c = ColumnsOf(Json::parse(text.toStdString()));
        QString got;
        // The order of this list must match the column order of the expected strings.
        for (const std::string *field : {&c.Kind, &c.Handle, &c.Name, &c.Start, &c.End, &c.Country, &c.Holder,
                                         &c.AbuseEmail, &c.AbusePhone, &c.Registrar, &c.RegistrarIana, &c.Registered,
                                         &c.Changed, &c.Expires, &c.Status})
            got += (got.isEmpty() && field == &c.Kind ? "" : "|") + QString::fromStdString(*field);
        QCOMPARE(got, expected);
    }

    void columnsOfWhois()
    {
        // Lines carry leading spaces and end in CRLF. The final Registrar line repeats a key that
        // has already been seen.
        const char answer[] = "   Domain Name: EXAMPLE.COM\r\n"
                              "   Registry Domain ID: 2336799_DOMAIN_COM-VRSN\r\n"
                              "   Registrar: Example Registrar, Inc.\r\n"
                              "   Registrar IANA ID: 376\r\n"
                              "   Registrar Abuse Contact Email: abuse@registrar.example\r\n"
                              "   Registrar Abuse Contact Phone: +1.5555551234\r\n"
                              "   Creation Date: 1995-08-14T04:00:00Z\r\n"
                              "   Updated Date: 2024-08-14T07:01:34Z\r\n"
                              "   Registry Expiry Date: 2025-08-13T04:00:00Z\r\n"
                              "   Domain Status: clientDeleteProhibited https://icann.org/epp#clientDeleteProhibited\r\n"
                              "   Domain Status: clientTransferProhibited https://icann.org/epp#clientTransferProhibited\r\n"
                              "   Registrant Organization: REDACTED FOR PRIVACY\r\n"
                              "Registrar: a second one is ignored\r\n";
        const Columns columns = ColumnsOfWhois(answer);
        // The domain name is lowered, while the other values keep their case.
        QCOMPARE(columns.Name, std::string("example.com"));
        QCOMPARE(columns.Handle, std::string("2336799_DOMAIN_COM-VRSN"));
        QCOMPARE(columns.Registrar, std::string("Example Registrar, Inc."));
        QCOMPARE(columns.RegistrarIana, std::string("376"));
        QCOMPARE(columns.AbuseEmail, std::string("abuse@registrar.example"));
        QCOMPARE(columns.AbusePhone, std::string("+1.5555551234"));
        QCOMPARE(columns.Registered, std::string("1995-08-14T04:00:00Z"));
        QCOMPARE(columns.Changed, std::string("2024-08-14T07:01:34Z"));
        QCOMPARE(columns.Expires, std::string("2025-08-13T04:00:00Z"));
        // Each Domain Status keeps only its code word, without the link after it. The codes are
        // joined in the order they came.
        QCOMPARE(columns.Status, std::string("clientDeleteProhibited, clientTransferProhibited"));
        // A redacted registrant organization leaves Holder empty.
        QCOMPARE(columns.Holder, std::string());
    }
};

// Builds main on a QCoreApplication, so the tests run with no display.
QTEST_GUILESS_MAIN(TestRdapList)
#include "tst_rdaplist.moc"
