// varnoth-cli rdap, the built program, against HTTPS servers of the test on
// 127.0.0.x with a CA made when the test starts; --resolve gives their names
// and --cacert the CA, so no request leaves the machine.

#include "RdapPeer.h"
#include "RunProgram.h"
#include "TerminalOutput.h"
#include "WhoisPeer.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QTimeZone>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace {

// The folder of RDAP answers and bootstrap files is given by the build, as VARNOTH_RDAP_FIXTURES.
const QString Fixtures = QStringLiteral(VARNOTH_RDAP_FIXTURES);

QByteArray Fixture(const QString &name)
{
    QFile file(Fixtures + '/' + name);
    // A file that cannot be opened yields the text "<missing fixture>" rather than an empty array.
    // A reply built from it is then no JSON, and a comparison against the file fails.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing fixture>");
}

using TRun = TestSupport::TProgramRun;

// Runs varnoth-cli rdap in this thread's event loop, where the servers answer,
// with a cache folder of its own.
TRun RunCli(const QStringList &args, const QString &cache, const std::function<void(QProcess &)> &setup = {},
           const QByteArray &input = {})
{
    // Standard input is always written and closed: with no query argument
    // rdap reads its list from a pipe.
    return TestSupport::RunProgram(QStringLiteral(VARNOTH_CLI), QStringList{QStringLiteral("rdap")} + args,
                                   {.Input = input,
                                    .Set = {{QStringLiteral("XDG_CACHE_HOME"), cache}},
                                    .Unset = {"NO_COLOR", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"},
                                    .Setup = setup});
}

// A 200 reply whose body is the named fixture, with no extra headers. The status can be set so
// that an error object comes with a 404.
TReply Json(const QString &fixture, int status = 200)
{
    return TReply{status, Fixture(fixture), {}, TReply::Normal};
}

// A reply with no body and only a Location header; the status chooses the kind of redirect, 301 or
// 302 here.
TReply Redirect(int status, const QByteArray &location)
{
    return TReply{status, {}, {"Location: " + location}, TReply::Normal};
}

} // namespace

// A test CA and three HTTPS peers are shared by every test. Each test starts the built program
// against them and compares what it printed and its exit status. Routes are set once in
// initTestCase, and init clears the request logs before every test and data row.
class TestCliRdap : public QObject
{
    Q_OBJECT

    std::unique_ptr<TTestCa> FCa;
    // rdap.test, registrar.test and other.test on 127.0.0.1 to .3.
    std::unique_ptr<TRdapPeer> FRegistry, FRegistrar, FOther;
    // One cache folder for all runs made through Rdap, so cached bootstrap files and checks carry
    // over between tests. A test that needs a fresh cache makes its own folder and calls RunCli.
    QTemporaryDir FCache;

    // --cacert makes the test CA the only one trusted. Each --resolve maps a name to a peer's
    // loopback address and the port it listens on.
    QStringList Network() const
    {
        return {"--cacert", FCa->CaFile(),
                "--resolve", "rdap.test:127.0.0.1:" + QString::number(FRegistry->Port()),
                "--resolve", "registrar.test:127.0.0.2:" + QString::number(FRegistrar->Port()),
                "--resolve", "other.test:127.0.0.3:" + QString::number(FOther->Port()),
                // Each run asks afresh, without the pause the careful default
                // keeps between requests to one host.
                "--max-age", "0", "--rate", "rdap.test=100/1", "--rate", "registrar.test=100/1",
                "--rate", "other.test=100/1", "--rate", "127.0.0.3=100/1"};
    }

    // --bootstrap points server lookup at the fixtures' bootstrap files. Runs built on Network
    // alone use the cached or shipped files instead, which the refresh and cache tests rely on.
    QStringList WithBootstrap() const { return Network() + QStringList{"--bootstrap", Fixtures + "/bootstrap"}; }

    // Runs with the shared cache folder; the setup hook may change the process before it starts,
    // for example its standard output.
    TRun Rdap(const QStringList &args, const std::function<void(QProcess &)> &setup = {})
    {
        return RunCli(args, FCache.path(), setup);
    }

private slots:
    // The CA comes first, because every peer is built with its server configuration. If openssl
    // failed, the whole class stops here.
    void initTestCase()
    {
        FCa = std::make_unique<TTestCa>();
        QVERIFY2(FCa->Made(), "openssl could not make the test CA");
        const QSslConfiguration config = FCa->ServerConfiguration();
        // Each peer has its own loopback address, and the tests read its port back through Port()
        // for --resolve.
        FRegistry = std::make_unique<TRdapPeer>(QHostAddress("127.0.0.1"), config);
        FRegistrar = std::make_unique<TRdapPeer>(QHostAddress("127.0.0.2"), config);
        FOther = std::make_unique<TRdapPeer>(QHostAddress("127.0.0.3"), config);

        // Each route maps a request path to a reply. deep.test nests 100,000 brackets against a
        // limit of 64. bighead.test sends one 200 KiB header against a 64 KiB limit.
        // manyheads.test sends 800 headers of 111 bytes each, 88,800 bytes in all, so only the sum
        // passes 65,536. selflink.test links to itself with a different case, an explicit port 443
        // and a trailing slash.
        FRegistry->Routes = {
            {"/domain/example.test", Json("registry-domain.json")},
            {"/ip/192.0.2.1", Json("network-cidr0.json")},
            {"/ip/2001:db8::1", Json("network-top-abuse.json")},
            {"/autnum/64496", Json("autnum.json")},
            {"/domain/missing.test", Json("error-404.json", 404)},
            {"/domain/gone.test", TReply{404, {}, {}, TReply::Normal}},
            {"/domain/busy.test", TReply{429, {}, {"Retry-After: 3600"}, TReply::Normal}},
            {"/domain/moved.test", Redirect(301, "https://other.test/rdap/domain/moved.test")},
            {"/domain/plain.test", Redirect(302, "http://other.test/rdap/domain/moved.test")},
            {"/domain/html.test", TReply{200, "<html>not here</html>", {}, TReply::Normal}},
            {"/domain/noclass.test", Json("no-class.json")},
            {"/domain/evil.test", Json("hostile-domain.json")},
            {"/domain/deep.test", TReply{200, QByteArray(100000, '[') + QByteArray(100000, ']'), {}, TReply::Normal}},
            {"/domain/huge.test", TReply{200, {}, {}, TReply::Huge}},
            {"/domain/silent.test", TReply{200, {}, {}, TReply::Silent}},
            {"/domain/lost.test", Json("registry-lost.json")},
            {"/domain/refused.test", Json("error-200.json")},
            {"/domain/down.test", TReply{503, {}, {"Retry-After: 120"}, TReply::Normal}},
            {"/domain/bighead.test", TReply{200, "{}", {"X-Padding: " + QByteArray(200 * 1024, 'a')}, TReply::Normal}},
            {"/domain/manyheads.test", TReply{200, "{}", QList<QByteArray>(800, "X-Padding: " + QByteArray(100, 'b')),
                                              TReply::Normal}},
            {"/domain/selflink.test",
             TReply{200,
                    "{\"objectClassName\": \"domain\", \"ldhName\": \"selflink.test\", \"links\": [{\"rel\": "
                    "\"related\", \"type\": \"application/rdap+json\", \"href\": "
                    "\"HTTPS://RDAP.Test:443/domain/selflink.test/\"}]}",
                    {}, TReply::Normal}},
            {"/nameserver/ns1.example.test",
             TReply{200, "{\"objectClassName\": \"nameserver\", \"handle\": \"NS1-TEST\", \"ldhName\": "
                         "\"ns1.example.test\"}", {}, TReply::Normal}},
            {"/help", Json("help.json")},
        };
        // jsonLinesHoldEachResponse expects the registrar to be asked at exactly this upper-case
        // URL under /rdap/.
        FRegistrar->Routes = {{"/rdap/domain/EXAMPLE.TEST", Json("registrar-domain.json")}};
        // other.test answers the redirect target of moved.test and the entity found through its
        // object tag.
        FOther->Routes = {{"/rdap/domain/moved.test", Json("moved-domain.json")},
                          {"/ripe/entity/OPS4-RIPE", Json("ripe-entity.json")}};
    }

    // Runs before each test function and before each data row, so every Requested list counts only
    // the current row's requests.
    void init()
    {
        for (TRdapPeer *peer : {FRegistry.get(), FRegistrar.get(), FOther.get()})
            peer->Requested.clear();
    }

    // Each row runs the program once with the test's bootstrap. The exit status is 0 when all were
    // answered, 3 when the only trouble was a missing object, and 1 for any other failure.
    void answers_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<int>("status");

        // The registry block starts with a "%" header giving the role, the host that answered and
        // the query. Here the query is lower-cased and its trailing dot is gone.
        const QByteArray registry = "% registry rdap.test: example.test\n"
                                    "Domain Name: EXAMPLE.TEST\n"
                                    "Handle: 2336799_DOMAIN_TEST-VRSN\n"
                                    "Registrar: Example Registrar, Inc.\n"
                                    "Registrar IANA ID: 376\n"
                                    "Abuse Email: abuse@registrar.test\n"
                                    "Abuse Phone: +1.5555550100\n"
                                    "Registered: 1995-08-14T04:00:00Z\n"
                                    "Expires: 2027-08-13T04:00:00Z\n"
                                    "Last Changed: 2026-01-16T18:26:50Z\n"
                                    "Status: client delete prohibited\n"
                                    "Status: client transfer prohibited\n"
                                    "Status: client update prohibited\n"
                                    "Name Server: A.NS.TEST\n"
                                    "Name Server: B.NS.TEST\n"
                                    "DNSSEC: signed\n";
        // The registrar block follows after one blank line. Its dates appear with offsets such as
        // "+00:00" and "+0000" rather than all as "Z".
        const QByteArray registrar = "\n% registrar registrar.test: example.test\n"
                                     "Domain Name: example.test\n"
                                     "Handle: D1-REGISTRAR\n"
                                     "Registrar: Example Registrar, Inc.\n"
                                     "Registrar IANA ID: 376\n"
                                     "Registrant Organization: Example Holdings\n"
                                     "Registrant Country: US\n"
                                     "Abuse Email: abuse@registrar.test\n"
                                     "Abuse Phone: +1.5555550199\n"
                                     "Registered: 1995-08-14T04:00:00+00:00\n"
                                     "Expires: 2027-08-13T04:00:00+0000\n"
                                     "Status: active\n";
        // Every line written to standard error starts with this prefix.
        const QByteArray me = "varnoth-cli rdap: ";

        // "Example.TEST." is asked and headed as "example.test", and the registry's answer leads
        // to the registrar's.
        QTest::newRow("domain, registry then registrar") << QStringList{"Example.TEST."} << registry + registrar
                                                         << QByteArray() << 0;
        // With --no-follow only the registry block is printed.
        QTest::newRow("--no-follow") << QStringList{"--no-follow", "example.test"} << registry << QByteArray() << 0;
        // The CIDR line and the nested abuse contact show that both parts of the network answer
        // reach the output.
        QTest::newRow("network with cidr0 and nested abuse")
            << QStringList{"192.0.2.1"}
            << QByteArray("% regional registry rdap.test: 192.0.2.1\n"
                          "Handle: NET-192-0-2-0-1\n"
                          "Start Address: 192.0.2.0\n"
                          "End Address: 192.0.2.255\n"
                          "CIDR: 192.0.2.0/24\n"
                          "Name: TEST-NET-1\n"
                          "Type: ASSIGNMENT\n"
                          "Parent Handle: NET-192-0-0-0-0\n"
                          "Organization: Example Networks\n"
                          "Organization Country: UNITED STATES\n"
                          "Registrant: Example Networks (EXAMPLE-ORG)\n"
                          "Abuse Email: abuse@example.net\n"
                          "Abuse Phone: +1-555-555-0100\n"
                          "Origin AS: AS64496\n")
            << QByteArray() << 0;
        QTest::newRow("network with top-level abuse")
            << QStringList{"2001:db8::1"}
            << QByteArray("% regional registry rdap.test: 2001:db8::1\n"
                          "Handle: 2001:db8::/32\n"
                          "Start Address: 2001:db8::\n"
                          "End Address: 2001:db8:ffff:ffff:ffff:ffff:ffff:ffff\n"
                          "Name: EXAMPLE-NET6\n"
                          "Type: ALLOCATED-BY-RIR\n"
                          "Country: NL\n"
                          "Parent Handle: ::/0\n"
                          "Organization: Example B.V.\n"
                          "Organization Country: NL\n"
                          "Registrant: Example B.V. (ORG-EX1-TEST)\n"
                          "Abuse: Abuse (AR1-TEST)\n"
                          "Abuse Email: abuse@example.nl\n")
            << QByteArray() << 0;
        QTest::newRow("AS number") << QStringList{"as64496"}
                                   << QByteArray("% regional registry rdap.test: AS64496\n"
                                                 "Handle: AS64496\n"
                                                 "Range: AS64496\n"
                                                 "Name: EXAMPLE-AS\n"
                                                 "Type: DIRECT ALLOCATION\n"
                                                 "Country: US\n"
                                                 "Organization: Example Networks\n"
                                                 "Abuse Email: noc@example.net\n"
                                                 "Abuse Phone: +1-555-555-0111\n")
                                   << QByteArray() << 0;
        // The 301 is followed, and the header names other.test, the server that finally answered,
        // while keeping the registry role.
        QTest::newRow("redirect to another server")
            << QStringList{"moved.test"}
            << QByteArray("% registry other.test: moved.test\nDomain Name: moved.test\nHandle: M1-OTHER\n") << QByteArray()
            << 0;
        // A 404 with an error object adds its title and description to the message, and gives
        // status 3.
        QTest::newRow("404 with an error object")
            << QStringList{"missing.test"} << QByteArray()
            << me + "missing.test: rdap.test: no such object (HTTP 404: Not Found: The object does not exist.)\n" << 3;
        // With no body, the message has only the HTTP status.
        QTest::newRow("404 with an empty body") << QStringList{"gone.test"} << QByteArray()
                                                << me + "gone.test: rdap.test: no such object (HTTP 404)\n" << 3;
        // @LATER@ stands for the time printed; answers() checks that time and puts the placeholder
        // in its place.
        QTest::newRow("429 with Retry-After")
            << QStringList{"busy.test"} << QByteArray()
            << me + "busy.test: rdap.test answered HTTP 429 (Retry-After: 3600); not asked again in this run; "
                    "try again after @LATER@\n" << 1;
        QTest::newRow("redirect to http refused")
            << QStringList{"plain.test"} << QByteArray()
            << me + "plain.test: rdap.test: redirect to http://other.test/rdap/domain/moved.test refused: "
                    "not an https:// URL\n"
            << 1;
        QTest::newRow("not JSON") << QStringList{"html.test"} << QByteArray()
                                  << me + "html.test: rdap.test: the answer is not an RDAP response (not JSON)\n" << 1;
        QTest::newRow("JSON that is no RDAP object")
            << QStringList{"noclass.test"} << QByteArray()
            << me + "noclass.test: rdap.test: the answer is not an RDAP response (no objectClassName)\n" << 1;
        // 100,000 open brackets are refused once they pass 64 levels, with status 1.
        QTest::newRow("nested 100,000 deep")
            << QStringList{"deep.test"} << QByteArray()
            << me + "deep.test: rdap.test: the answer nests deeper than 64 levels\n" << 1;
        // One 404 and one answer still give status 3, and the answer is printed.
        QTest::newRow("404 and an answer: 3") << QStringList{"gone.test", "moved.test"}
                                              << QByteArray("% registry other.test: moved.test\nDomain Name: moved.test\n"
                                                            "Handle: M1-OTHER\n")
                                              << me + "gone.test: rdap.test: no such object (HTTP 404)\n" << 3;
        // A 404 and a 429 give 1: a failure ranks above a missing object. The messages keep the
        // order of the queries.
        QTest::newRow("a failure outweighs a 404")
            << QStringList{"gone.test", "busy.test"} << QByteArray()
            << me + "gone.test: rdap.test: no such object (HTTP 404)\n" + me
                   + "busy.test: rdap.test answered HTTP 429 (Retry-After: 3600); not asked again in this run; "
                    "try again after @LATER@\n"
            << 1;
        // With --server the bootstrap is not asked and the header says "server" instead of a role.
        QTest::newRow("--server skips the bootstrap")
            << QStringList{"--server", "https://other.test/rdap", "moved.test"}
            << QByteArray("% server other.test: moved.test\nDomain Name: moved.test\nHandle: M1-OTHER\n") << QByteArray()
            << 0;
        // The peer's port is known only at run time, so answers() puts it in place of @OTHERPORT@
        // in the arguments and the expected output. The header keeps the port after the address.
        QTest::newRow("--server on a numeric address")
            << QStringList{"--server", "https://127.0.0.3:@OTHERPORT@/rdap/", "moved.test"}
            << QByteArray("% server 127.0.0.3:@OTHERPORT@: moved.test\nDomain Name: moved.test\nHandle: M1-OTHER\n")
            << QByteArray() << 0;
        // The registrar's 404 is only a note: the registry's block is printed and the status is 0.
        QTest::newRow("the registrar's 404 after the registry's answer")
            << QStringList{"lost.test"}
            << QByteArray("% registry rdap.test: lost.test\n"
                          "Domain Name: LOST.TEST\n"
                          "Handle: 9812345_DOMAIN_TEST-VRSN\n"
                          "Registrar: Quiet Registrar, Inc.\n"
                          "Registrar IANA ID: 1234\n"
                          "Registered: 2019-05-01T12:00:00Z\n"
                          "Expires: 2099-05-01T12:00:00Z\n"
                          "Status: active\n"
                          "DNSSEC: unsigned\n")
            << me + "lost.test: registrar registrar.test: no such object (HTTP 404); the registry's answer above "
                    "stands\n"
            << 0;
        // An error object inside a 200 answer is a failure with status 1, and the message carries
        // the error's code, title and description.
        QTest::newRow("an error object in a 200")
            << QStringList{"refused.test"} << QByteArray()
            << me + "refused.test: rdap.test: an error object in an HTTP 200 answer (error 400: Bad Request: Queries "
                    "for this object are not answered by policy.)\n"
            << 1;
        // A 503 is handled like the 429: its Retry-After is reported and the host is not asked
        // again in the run.
        QTest::newRow("503 with Retry-After")
            << QStringList{"down.test"} << QByteArray()
            << me + "down.test: rdap.test answered HTTP 503 (Retry-After: 120); not asked again in this run; "
                    "try again after @LATER@\n" << 1;
        QTest::newRow("one header too large")
            << QStringList{"bighead.test"} << QByteArray()
            << me + "bighead.test: rdap.test: the answer's headers are larger than 64 KiB\n" << 1;
        // Every header is under the limit, but together they pass 64 KiB, so the limit applies to
        // the headers as a whole.
        QTest::newRow("headers too large together")
            << QStringList{"manyheads.test"} << QByteArray()
            << me + "manyheads.test: rdap.test: the answer's headers are larger than 64 KiB\n" << 1;
        // The self link is not followed, so only the registry block appears.
        QTest::newRow("a related link back to the same object")
            << QStringList{"selflink.test"} << QByteArray("% registry rdap.test: selflink.test\n"
                                                          "Domain Name: selflink.test\n")
            << QByteArray() << 0;
        // A handle ending in a registry's tag is sent to the server that the object-tags file
        // lists for it. The output names the role "regional registry".
        QTest::newRow("a handle with a regional registry's tag")
            << QStringList{"OPS4-RIPE"}
            << QByteArray("% regional registry other.test: OPS4-RIPE\n"
                          "Object Class: entity\n"
                          "Handle: OPS4-RIPE\n"
                          "Name: RIPE NCC Operations\n"
                          "Registrant: RIPE-NCC-MNT\n"
                          "Last Changed: 2024-01-17T12:41:05Z\n")
            << QByteArray() << 0;
        QTest::newRow("a handle whose tag has only http://")
            << QStringList{"X1-PLAIN"} << QByteArray()
            << me + "X1-PLAIN: no secure RDAP server for plain: only http:// is listed (bootstrap of "
                    "2026-01-01T00:00:00Z)\n"
            << 1;
        // An untagged handle with --type entity has no server unless --server names one.
        QTest::newRow("a handle without a tag, no server")
            << QStringList{"--type", "entity", "EXAMPLE"} << QByteArray()
            << me + "EXAMPLE: no RDAP server is known for the handle EXAMPLE, which has no object tag; name one "
                    "with --server\n"
            << 1;
        QTest::newRow("--type nameserver")
            << QStringList{"--type", "nameserver", "NS1.example.test"}
            << QByteArray("% registry rdap.test: ns1.example.test\nObject Class: nameserver\nHandle: NS1-TEST\n"
                          "Name: ns1.example.test\n")
            << QByteArray() << 0;
        // --type help asks the help path of the server for the query's top-level domain and prints
        // its notices.
        QTest::newRow("--type help")
            << QStringList{"--type", "help", "example.test"}
            << QByteArray("% registry rdap.test: example.test\n"
                          "Notice: RDAP Help: This server answers domain, nameserver and entity queries.\n"
                          "Notice: See https://rdap.test/docs for more.\n")
            << QByteArray() << 0;
        // With --server and no query, --type help asks that server, and the header shows the URL
        // where a query would be.
        QTest::newRow("--type help of the server named")
            << QStringList{"--type", "help", "--server", "https://rdap.test/"}
            << QByteArray("% server rdap.test: https://rdap.test/\n"
                          "Notice: RDAP Help: This server answers domain, nameserver and entity queries.\n"
                          "Notice: See https://rdap.test/docs for more.\n")
            << QByteArray() << 0;
        // --type autnum accepts "64496", which badUsage rejects without it, and gives the same
        // block as "as64496".
        QTest::newRow("--type autnum takes a bare number")
            << QStringList{"--type", "autnum", "64496"}
            << QByteArray("% regional registry rdap.test: AS64496\n"
                          "Handle: AS64496\n"
                          "Range: AS64496\n"
                          "Name: EXAMPLE-AS\n"
                          "Type: DIRECT ALLOCATION\n"
                          "Country: US\n"
                          "Organization: Example Networks\n"
                          "Abuse Email: noc@example.net\n"
                          "Abuse Phone: +1-555-555-0111\n")
            << QByteArray() << 0;
        QTest::newRow("a whole RDAP URL")
            << QStringList{"https://other.test/rdap/domain/moved.test"}
            << QByteArray("% server other.test: https://other.test/rdap/domain/moved.test\nDomain Name: moved.test\n"
                          "Handle: M1-OTHER\n")
            << QByteArray() << 0;
        // An address with no range in the bootstrap fails with status 1 and names the bootstrap
        // used.
        QTest::newRow("address without a server")
            << QStringList{"203.0.113.1"} << QByteArray()
            << me + "203.0.113.1: no RDAP server for 203.0.113.1 (bootstrap of 2026-01-01T00:00:00Z)\n" << 1;
    }

    void answers()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(int, status);
        // The port placeholder is filled in before the run; the same is done to out just below.
        for (QString &arg : args)
            arg.replace("@OTHERPORT@", QString::number(FOther->Port()));
        out.replace("@OTHERPORT@", QByteArray::number(FOther->Port()));

        TRun run = Rdap(WithBootstrap() + args);
        // When to try again: as long from now as the server's Retry-After.
        const QRegularExpression later("Retry-After: (\\d+)\\); not asked again in this run; try again after "
                                       "(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) UTC");
        // Only the first Retry-After message is matched; the rows have at most one.
        const auto match = later.match(QString::fromLatin1(run.Err));
        if (match.hasMatch()) {
            // The printed time is read back as UTC.
            QDateTime when = QDateTime::fromString(match.captured(2), "yyyy-MM-dd HH:mm:ss");
            when.setTimeZone(QTimeZone::utc());
            const qint64 ahead = QDateTime::currentDateTimeUtc().secsTo(when);
            const qint64 asked = match.captured(1).toLongLong();
            // The printed time must lie up to Retry-After seconds ahead and less than 100 seconds
            // short of it. With 3600 that is from 3501 to 3600 seconds from now, which leaves room
            // for the run's own time and for whole seconds.
            QVERIFY2(ahead > asked - 100 && ahead <= asked, qPrintable(QString::number(ahead)));
            // The checked time and its " UTC" become @LATER@, so the expected text can be fixed.
            run.Err.replace(match.captured(2).toLatin1() + " UTC", "@LATER@");
            run.Err.replace(match.captured().toLatin1(), "@LATER@");
        }

        // Standard error is compared first, because its message says most when a row fails.
        QCOMPARE(run.Err, err);
        QCOMPARE(run.Out, out);
        QCOMPARE(run.Status, status);
    }

    void noFollowAsksOnlyTheRegistry()
    {
        Rdap(WithBootstrap() + QStringList{"--no-follow", "example.test"});
        // Exactly one request, to the registry, and none at all to the registrar.
        QCOMPARE(FRegistry->Requested, QList<QByteArray>{"GET /domain/example.test"});
        QCOMPARE(FRegistrar->Requested, QList<QByteArray>());
    }

    void jsonLinesHoldEachResponse()
    {
        // The query keeps its case in the JSON lines, even though the request uses the lower-case
        // name.
        const TRun run = Rdap(WithBootstrap() + QStringList{"--json", "Example.TEST"});

        QCOMPARE(run.Status, 0);
        QCOMPARE(run.Err, QByteArray());
        const QList<QByteArray> lines = run.Out.split('\n');
        // The output ends with a newline, so splitting gives one empty part after the two records.
        QCOMPARE(lines.size(), 3); // two lines and the end
        QCOMPARE(lines[2], QByteArray());
        const QJsonDocument registry = QJsonDocument::fromJson(lines[0]);
        const QJsonDocument registrar = QJsonDocument::fromJson(lines[1]);
        // Each line carries the query as typed, the role, the URL asked, the HTTP status, and the
        // server's whole object under "response".
        QCOMPARE(registry["query"].toString(), "Example.TEST");
        QCOMPARE(registry["role"].toString(), "registry");
        QCOMPARE(registrar["query"].toString(), "Example.TEST");
        QCOMPARE(registrar["role"].toString(), "registrar");
        QCOMPARE(registry["url"].toString(), "https://rdap.test/domain/example.test");
        QCOMPARE(registry["status"].toInt(), 200);
        QCOMPARE(registry["response"].toObject(), QJsonDocument::fromJson(Fixture("registry-domain.json")).object());
        QCOMPARE(registrar["url"].toString(), "https://registrar.test/rdap/domain/EXAMPLE.TEST");
        QCOMPARE(registrar["response"].toObject(),
                 QJsonDocument::fromJson(Fixture("registrar-domain.json")).object());
        // Members in the server's order.
        QVERIFY(lines[0].indexOf("\"handle\"") < lines[0].indexOf("\"ldhName\""));
        QVERIFY(lines[0].indexOf("\"ldhName\"") < lines[0].indexOf("\"links\""));
    }

    // A server's error object is a response too; a 200 that is no RDAP object is not.
    void jsonLinesHoldErrorObjects()
    {
        // noclass.test gets no line, because its 200 answer has no objectClassName. The status is
        // 1 because a failure outweighs the 404.
        const TRun run = Rdap(WithBootstrap() + QStringList{"--json", "noclass.test", "missing.test", "refused.test"});

        QCOMPARE(run.Status, 1);
        const QList<QByteArray> lines = run.Out.split('\n');
        // Only missing.test and refused.test have lines, in the order of the queries.
        QCOMPARE(lines.size(), 3); // two lines and the end
        const QJsonDocument error = QJsonDocument::fromJson(lines[0]);
        QCOMPARE(error["query"].toString(), "missing.test");
        QCOMPARE(error["url"].toString(), "https://rdap.test/domain/missing.test");
        QCOMPARE(error["status"].toInt(), 404);
        // The 404's error object is kept whole, the same as the fixture's.
        QCOMPARE(error["response"].toObject(), QJsonDocument::fromJson(Fixture("error-404.json")).object());
        // An error object that came with a 200 is the server's word too.
        const QJsonDocument in200 = QJsonDocument::fromJson(lines[1]);
        QCOMPARE(in200["query"].toString(), "refused.test");
        QCOMPARE(in200["status"].toInt(), 200);
        QCOMPARE(in200["response"].toObject(), QJsonDocument::fromJson(Fixture("error-200.json")).object());
    }

    // ESC and U+202E reach a pipe as the server sent them (invalid UTF-8
    // replaced); a terminal gets neither raw.
    void hostileTextOnAPipe()
    {
        // Standard output is a pipe here, because no setup hook changes it.
        const TRun run = Rdap(WithBootstrap() + QStringList{"evil.test"});
        QCOMPARE(run.Status, 0);
        // ESC, BEL and U+202E come through as sent, and one invalid byte sequence becomes U+FFFD.
        QCOMPARE(run.Out, QByteArray("% registry rdap.test: evil.test\nDomain Name: evil.test\n"
                                     "Handle: H\x1b]0;pwned\x07 \xe2\x80\xaegnp.exe \xef\xbf\xbdZ\n"));
    }

    void hostileTextOnATerminal()
    {
        // The terminal is given to the child in the setup hook, before the process starts, and
        // everything it wrote is read back afterwards.
        TTerminalOutput terminal;
        QVERIFY(terminal.IsOpen());
        const TRun run =
            Rdap(WithBootstrap() + QStringList{"evil.test"}, [&](QProcess &process) { terminal.Attach(process); });
        const QByteArray out = terminal.ReadAll();

        QCOMPARE(run.Status, 0);
        // The header is marked as the program's own (bold cyan), which the
        // server's text, its escapes escaped, cannot imitate.
        const QByteArray header = "\x1b[1;36m% registry rdap.test: evil.test\x1b[0m\n";
        // On a terminal the server's ESC and BEL are shown as backslash text.
        QVERIFY2(out.startsWith(header + "Domain Name: evil.test\nHandle: H\\x1b]0;pwned\\x07 "), out.constData());
        // The header may carry its colour codes. Everything after it must hold no ESC, no BEL and
        // no U+202E bytes.
        const QByteArray answer = out.mid(header.size());
        QVERIFY(!answer.contains('\x1b'));
        QVERIFY(!answer.contains('\x07'));
        QVERIFY(!answer.contains("\xe2\x80\xae"));
    }

    // Output that cannot be written stops the run with status 2, as whois
    // and locate do: a full disk is no answer.
    void unwritableOutput()
    {
        // /dev/full makes every write to standard output fail, so the first answer cannot be
        // printed.
        const TRun run = Rdap(WithBootstrap() + QStringList{"example.test", "evil.test"},
                              [](QProcess &process) { process.setStandardOutputFile("/dev/full"); });

        QCOMPARE(run.Status, 2);
        QVERIFY2(run.Err.startsWith("varnoth-cli rdap: cannot write to standard output: "), run.Err.constData());
        // A single line on standard error: the run stops at the first failed write and does not go
        // on to evil.test.
        QCOMPARE(run.Err.count('\n'), 1);
    }

    void hugeBodyIsCapped()
    {
        const TRun run = Rdap(WithBootstrap() + QStringList{"huge.test"});

        // The oversized answer prints nothing and counts as a failure, status 1.
        QCOMPARE(run.Status, 1);
        QCOMPARE(run.Out, QByteArray());
        QCOMPARE(run.Err, QByteArray("varnoth-cli rdap: huge.test: rdap.test: the answer is larger than 4 MiB\n"));
        // The largest child so far, in KiB: a few MiB of body, never 100 MB.
        rusage usage{};
        ::getrusage(RUSAGE_CHILDREN, &usage);
        // 48 * 1024 KiB is 48 MiB. RUSAGE_CHILDREN covers every child this test process has waited
        // for, so each earlier run counts too and must stay below the same bound.
        QVERIFY2(usage.ru_maxrss < 48 * 1024, qPrintable(QString::number(usage.ru_maxrss)));
    }

    void silentServerTimesOut()
    {
        QElapsedTimer clock;
        clock.start();
        // --timeout 0.5 bounds the whole answer, and the message shows that the connect limit got
        // the same value.
        const TRun run = Rdap(WithBootstrap() + QStringList{"--timeout", "0.5", "silent.test"});

        QCOMPARE(run.Status, 1);
        QCOMPARE(run.Err, QByteArray("varnoth-cli rdap: silent.test: rdap.test: no complete answer within 0.5 s "
                                     "(connect 0.5 s)\n"));
        // The run must end far inside 20 seconds, however long the silent server waits.
        QVERIFY(clock.elapsed() < 20000);
    }

    void certificatesAreChecked()
    {
        // Without the test CA the system's store is used, which does not know it.
        QStringList args = WithBootstrap();
        // The value is removed first, while indexOf still finds "--cacert" next to it; then the
        // option itself is removed.
        args.removeAt(args.indexOf("--cacert") + 1);
        args.removeAll("--cacert");
        const TRun run = Rdap(args + QStringList{"example.test"});
        QCOMPARE(run.Status, 1);
        QCOMPARE(run.Out, QByteArray());
        // Only the start of the message is fixed; the rest comes from the TLS library.
        QVERIFY2(run.Err.startsWith("varnoth-cli rdap: example.test: rdap.test: SSL certificate problem"),
                 run.Err.constData());
    }

    // Each row is a top-level domain that the test bootstrap gives no usable RDAP server, which
    // makes the program ask WHOIS.
    void domainWithoutServerAsksWhois_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("why");

        QTest::newRow("no entry") << "example.de" << QByteArray("no RDAP server for .de");
        QTest::newRow("http only") << "example.kg"
                                   << QByteArray("no secure RDAP server for .kg: only http:// is listed");
    }

    void domainWithoutServerAsksWhois()
    {
        QFETCH(QString, query);
        QFETCH(QByteArray, why);
        TWhoisPeer iana(QHostAddress("127.0.0.4"));
        iana.Answer = "domain: " + query.toUtf8() + "\nstatus: registered\n";
        const QStringList whois{"--resolve", "whois.iana.org:127.0.0.4:" + QString::number(iana.Port())};

        TRun run = Rdap(WithBootstrap() + whois + QStringList{query});

        // The note names why RDAP could not be used, and the bootstrap it checked, and ends with
        // "asking WHOIS".
        QCOMPARE(run.Err, "varnoth-cli rdap: " + query.toUtf8() + ": " + why
                              + " (bootstrap of 2026-01-01T00:00:00Z); asking WHOIS\n");
        // The WHOIS answer is printed under a "%" header naming the server and the query, and
        // counts as an answer (status 0).
        QCOMPARE(run.Out, "% whois.iana.org: " + query.toUtf8() + "\n" + iana.Answer);
        QCOMPARE(run.Status, 0);
        // The query is sent once, ended by CR LF.
        QCOMPARE(iana.Received, QList<QByteArray>{query.toUtf8() + "\r\n"});

        // With --no-whois or --json there is no fallback: no output, status 1, and the peer's
        // count of requests stays at the one from the first run.
        for (const char *option : {"--no-whois", "--json"}) {
            run = Rdap(WithBootstrap() + whois + QStringList{option, query});
            QCOMPARE(run.Err, "varnoth-cli rdap: " + query.toUtf8() + ": " + why
                                  + " (bootstrap of 2026-01-01T00:00:00Z)\n");
            QCOMPARE(run.Out, QByteArray());
            QCOMPARE(run.Status, 1);
            QCOMPARE(iana.Received.size(), 1);
        }
    }

    // The fallback takes the options as given and names the query when it fails.
    void whoisFallbackTakesTheOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("askedNext"); // of the server IANA's answer refers to

        QTest::newRow("follows the referral") << QStringList{} << 1;
        QTest::newRow("--no-follow") << QStringList{"--no-follow"} << 0;
    }

    void whoisFallbackTakesTheOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(int, askedNext);
        // IANA's answer refers to whois.nic.test, which --resolve maps to the second peer on
        // 127.0.0.5.
        TWhoisPeer iana(QHostAddress("127.0.0.4")), registry(QHostAddress("127.0.0.5"));
        iana.Answer = "domain: DE\nwhois: whois.nic.test\n";
        registry.Answer = "Domain: example.de\nStatus: connect\n";
        const QStringList whois{"--resolve", "whois.iana.org:127.0.0.4:" + QString::number(iana.Port()),
                                "--resolve", "whois.nic.test:127.0.0.5:" + QString::number(registry.Port())};

        const TRun run = Rdap(WithBootstrap() + whois + args + QStringList{"example.de"});

        QCOMPARE(run.Status, 0);
        QCOMPARE(iana.Received.size(), 1);
        // Without --no-follow the referred server is asked once, and with it never.
        QCOMPARE(registry.Received.size(), askedNext);
        // The referred server's answer is printed only when it was asked.
        QCOMPARE(run.Out.contains(registry.Answer), askedNext == 1);
    }

    // In records, a domain answered over WHOIS fills the columns its answer
    // gives under the gTLD keys, and its source says so; nothing of the
    // answer's text reaches standard output.
    void whoisFallbackFillsRecords_data()
    {
        QTest::addColumn<bool>("silent"); // IANA's server says nothing
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<int>("status");

        // One TSV record built from the registrar's WHOIS fields. The source column says "whois"
        // and the server column names whois.nic.test. Only "ok" is kept of the status line, not
        // the URL after it.
        QTest::newRow("answered")
            << false
            << QByteArray("example.de\tdomain\tD1-TEST\texample.de\t\t\t\tExample Holder\tabuse@registrar.test\t\t"
                          "Example Registrar\t9999\t2001-02-03T04:05:06Z\t\t2031-02-03T04:05:06Z\tok\t"
                          "whois.nic.test\twhois\t\n")
            << 0;
        // When WHOIS is silent, every column but the source and the error is empty, and the status
        // is 1.
        QTest::newRow("no answer")
            << true << QByteArray("example.de\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\twhois\tWHOIS gave no complete answer\n")
            << 1;
    }

    void whoisFallbackFillsRecords()
    {
        QFETCH(bool, silent);
        QFETCH(QByteArray, record);
        QFETCH(int, status);
        TWhoisPeer iana(QHostAddress("127.0.0.4")), registry(QHostAddress("127.0.0.5"));
        iana.Silent = silent;
        iana.Answer = "domain: DE\nwhois: whois.nic.test\n";
        // The referred server's lines end in CR LF.
        registry.Answer = "Domain Name: EXAMPLE.DE\r\nRegistry Domain ID: D1-TEST\r\nRegistrar: Example Registrar\r\n"
                          "Registrar IANA ID: 9999\r\nRegistrar Abuse Contact Email: abuse@registrar.test\r\n"
                          "Creation Date: 2001-02-03T04:05:06Z\r\nRegistry Expiry Date: 2031-02-03T04:05:06Z\r\n"
                          "Domain Status: ok https://icann.org/epp#ok\r\nRegistrant Organization: Example Holder\r\n";
        // The 0.5 second limit keeps the silent row short.
        const QStringList whois{"--timeout", "0.5",
                                "--resolve", "whois.iana.org:127.0.0.4:" + QString::number(iana.Port()),
                                "--resolve", "whois.nic.test:127.0.0.5:" + QString::number(registry.Port())};

        const TRun run = Rdap(WithBootstrap() + whois + QStringList{"--format", "tsv", "example.de"});

        QCOMPARE(run.Out, record);
        QCOMPARE(run.Status, status);
        QVERIFY2(run.Err.startsWith("varnoth-cli rdap: example.de: no RDAP server for .de"), run.Err.constData());
        // If IANA's server is silent, there is no referral to follow and the referred server is
        // never asked.
        QCOMPARE(registry.Received.size(), silent ? 0 : 1);
        // WHOIS's notes within the run are rdap's, about the query.
        for (const QByteArray &line : run.Err.trimmed().split('\n'))
            QVERIFY2(line.startsWith("varnoth-cli rdap: example.de: "), run.Err.constData());
        // A message naming whois.iana.org appears only in the silent row.
        QCOMPARE(run.Err.contains("example.de: whois.iana.org"), silent);
    }

    // A server that IANA's files name is not asked on an internal address
    // unless --resolve names its host: the user's choice, not the files'.
    void ianaServerOnAnInternalAddress_data()
    {
        // The server the cached file lists is a literal loopback address in one row, and in the
        // other a name that --resolve maps to that address.
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("pinned");

        QTest::newRow("an address in the files") << "127.0.0.1" << false;
        QTest::newRow("a name --resolve gives") << "rdap.test" << true;
    }

    void ianaServerOnAnInternalAddress()
    {
        QFETCH(QString, host);
        QFETCH(bool, pinned);
        QTemporaryDir cache;
        const QString port = QString::number(FRegistry->Port());
        const QString base = "https://" + host + ":" + port + "/";
        // The file is written straight into the cache with a publication far in the future, so it
        // is newer than the shipped copy and is the one read.
        QVERIFY(QDir().mkpath(cache.filePath("varnoth/rdap")));
        QFile file(cache.filePath("varnoth/rdap/dns.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(("{\"version\":\"1.0\",\"publication\":\"2099-01-01T00:00:00Z\",\"services\":[[[\"test\"],[\""
                    + base + "\"]]]}")
                       .toUtf8());
        file.close();
        // --no-bootstrap-refresh keeps the file from being replaced. With no --bootstrap and no
        // Network(), only the cache and --resolve decide where the request goes.
        QStringList args{"--cacert", FCa->CaFile(), "--no-bootstrap-refresh", "--no-follow"};
        if (pinned)
            args << "--resolve" << "rdap.test:127.0.0.1:" + port;

        // Its own cache, so the written file cannot reach other tests.
        const TRun run = RunCli(args + QStringList{"example.test"}, cache.path());

        if (pinned) {
            QCOMPARE(run.Status, 0);
            QCOMPARE(FRegistry->Requested, QList<QByteArray>{"GET /domain/example.test"});
            return;
        }
        // The refusal names the URL and the address, and tells the user to name the host with
        // --resolve; the peer gets no request.
        QCOMPARE(run.Err, ("varnoth-cli rdap: example.test: 127.0.0.1:" + port + ": " + base
                           + "domain/example.test refused: 127.0.0.1 has the internal address 127.0.0.1 (name it "
                             "with --resolve to ask it)\n")
                              .toUtf8());
        QCOMPARE(run.Status, 1);
        QCOMPARE(FRegistry->Requested, QList<QByteArray>());
    }

    // --json --every-line: a query without a server has its line too.
    void jsonLineForAQueryWithoutServer()
    {
        QTemporaryDir cache;
        // "-" reads the queries from standard input, one per line, and here that is just
        // example.de.
        const TRun run = RunCli(WithBootstrap() + QStringList{"--json", "--every-line", "-"}, cache.path(), {},
                                "example.de\n");
        // --json turns off the WHOIS fallback, so the record holds only the query and the error.
        QCOMPARE(run.Out, QByteArray("{\"query\":\"example.de\",\"error\":\"no RDAP server for .de (bootstrap of "
                                     "2026-01-01T00:00:00Z)\"}\n"));
        QCOMPARE(run.Status, 1);
    }

    void whoisFallbackFailureNamesTheQuery()
    {
        TWhoisPeer iana(QHostAddress("127.0.0.4"));
        iana.Silent = true;
        // 0.5 seconds bounds the wait for the silent WHOIS server.
        const TRun run = Rdap(WithBootstrap()
                              + QStringList{"--timeout", "0.5", "--resolve",
                                            "whois.iana.org:127.0.0.4:" + QString::number(iana.Port()), "example.de"});
        QCOMPARE(run.Status, 1);
        // The "\n" in front means a line came before this one; the last line names the query.
        QVERIFY2(run.Err.endsWith("\nvarnoth-cli rdap: example.de: WHOIS gave no complete answer either\n"),
                 run.Err.constData());
    }

    // IANA's files are checked once a week, before the first query that
    // needs them; a failure is a note and the run goes on.
    void refreshRule_data()
    {
        QTest::addColumn<int>("checkedDaysAgo"); // -1: never
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("serves");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<int>("status");

        // Each row gives the age of the check stamp, extra options, whether IANA's peer serves the
        // files, whether it is asked, and the status.
        QTest::newRow("never checked") << -1 << QStringList{} << true << true << 0;
        QTest::newRow("checked 8 days ago") << 8 << QStringList{} << true << true << 0;
        // A check one day old is still fresh. No refresh happens, the files in use do not list
        // .test, and the run fails.
        QTest::newRow("checked yesterday") << 1 << QStringList{} << true << false << 1;
        QTest::newRow("--no-bootstrap-refresh") << -1 << QStringList{"--no-bootstrap-refresh"} << true << false << 1;
        // --server asks the server directly, so the bootstrap is neither needed nor refreshed.
        QTest::newRow("--server needs no bootstrap") << -1 << QStringList{"--server", "https://rdap.test/"} << true
                                                     << false << 0;
        // A failed refresh asks all five files, leaves a note, and the run goes on with files that
        // do not list .test.
        QTest::newRow("IANA's server fails") << -1 << QStringList{} << false << true << 1;
    }

    void refreshRule()
    {
        QFETCH(int, checkedDaysAgo);
        QFETCH(QStringList, args);
        QFETCH(bool, serves);
        QFETCH(bool, asked);
        QFETCH(int, status);
        QTemporaryDir cache;
        // The stamp "checked" lives in the run's own cache folder, and its modification time says
        // when the last check was.
        const QString dir = cache.path() + "/varnoth/rdap";
        QVERIFY(QDir().mkpath(dir));
        if (checkedDaysAgo >= 0) {
            QFile stamp(dir + "/checked");
            QVERIFY(stamp.open(QIODevice::WriteOnly));
            QVERIFY(stamp.setFileTime(QDateTime::currentDateTime().addDays(-checkedDaysAgo),
                                      QFileDevice::FileModificationTime));
        }
        // IANA's current files name rdap.test for .test; the shipped ones do not.
        TRdapPeer iana(QHostAddress("127.0.0.3"), FCa->ServerConfiguration());
        // Each file is the fixture with its publication moved far ahead, or an HTTP 500 when the
        // peer is not to serve.
        for (const char *name : {"asn.json", "dns.json", "ipv4.json", "ipv6.json", "object-tags.json"}) {
            iana.Routes["/rdap/" + QByteArray(name)] =
                serves ? TReply{200, Fixture("bootstrap/" + QString(name)).replace("2026-01-01", "2099-01-01"), {},
                                TReply::Normal}
                       : TReply{500, {}, {}, TReply::Normal};
        }
        const QStringList common = Network() + QStringList{"--bootstrap-url", "https://iana.test/rdap/", "--resolve",
                                                           "iana.test:127.0.0.3:" + QString::number(iana.Port()),
                                                           "--no-whois", "--no-follow"};

        TRun run = RunCli(common + args + QStringList{"example.test"}, cache.path());

        QCOMPARE(run.Status, status);
        // A refresh asks for all five files, or for none of them.
        QCOMPARE(iana.Requested.size(), asked ? 5 : 0);
        if (status == 0)
            QVERIFY2(run.Out.contains(" rdap.test: example.test\nDomain Name: EXAMPLE.TEST\n"), run.Out.constData());
        // A failed refresh is a note at the start of standard error, and the files in use are
        // kept.
        if (asked && !serves)
            QVERIFY2(run.Err.startsWith("varnoth-cli rdap: note: the RDAP bootstrap files were not refreshed "
                                        "(HTTP 500); the copies in use are kept\n"),
                     run.Err.constData());
        // The failure names the publication of the files in use, which are neither this test's nor
        // the refreshed ones.
        if (status == 1)
            QVERIFY2(run.Err.endsWith("varnoth-cli rdap: example.test: no RDAP server for .test (bootstrap of "
                                      "2026-07-23T02:00:03Z)\n"),
                     run.Err.constData());
        // A check that reached IANA holds for a week; a failed one is tried again.
        iana.Requested.clear();
        // The second run uses the same cache. Only when the first check failed are the five files
        // asked for again.
        run = RunCli(common + args + QStringList{"example.test"}, cache.path());
        QCOMPARE(iana.Requested.size(), asked && !serves ? 5 : 0);
    }

    // The user's own bootstrap file names servers IANA's files lack.
    void usersBootstrapFileComesFirst()
    {
        // Separate folders for the user's configuration and for the cache.
        QTemporaryDir config, cache;
        QVERIFY(QDir().mkpath(config.path() + "/varnoth/rdap"));
        QFile own(config.path() + "/varnoth/rdap/dns.json");
        QVERIFY(own.open(QIODevice::WriteOnly));
        // The user's file maps .test to other.test. Its publication is old, yet it is still used.
        own.write("{\"version\": \"1.0\", \"publication\": \"2020-01-01T00:00:00Z\", \"services\": "
                  "[[[\"test\"], [\"https://other.test/rdap/\"]]]}");
        own.close();
        // The setup hook adds XDG_CONFIG_HOME to the environment the child starts with.
        const auto withConfig = [&](QProcess &process) {
            QProcessEnvironment environment = process.processEnvironment();
            environment.insert("XDG_CONFIG_HOME", config.path());
            process.setProcessEnvironment(environment);
        };

        // --no-bootstrap-refresh keeps IANA's server out of the run. The answer comes from
        // other.test under the "registry" role, which only the user's file can give.
        TRun run = RunCli(Network() + QStringList{"--no-bootstrap-refresh", "moved.test"}, cache.path(), withConfig);
        QCOMPARE(run.Err, QByteArray());
        QCOMPARE(run.Out, QByteArray("% registry other.test: moved.test\nDomain Name: moved.test\nHandle: M1-OTHER\n"));
        QCOMPARE(run.Status, 0);

        // --version belongs to varnoth-cli itself, not to rdap, so the process is started directly
        // with the same hook.
        QProcess process;
        process.setProgram(QStringLiteral(VARNOTH_CLI));
        process.setArguments({"--version"});
        withConfig(process);
        process.start();
        QVERIFY(process.waitForFinished(30000));
        const QByteArray out = process.readAllStandardOutput();
        // The path is matched in the local 8-bit encoding, the same as the program prints it.
        QVERIFY2(out.contains("\nRDAP bootstrap (yours): " + QFile::encodeName(own.fileName())
                              + " 2020-01-01T00:00:00Z\n"),
                 out.constData());
    }

    void internationalDomainIsSentInAscii()
    {
        // The route is added to the shared registry peer and stays there for the later tests of
        // this class.
        FRegistry->Routes["/domain/xn--bcher-kva.test"] = Json("moved-domain.json");
        const TRun run = Rdap(WithBootstrap() + QStringList{"moved.test", QString::fromUtf8("B\u00fccher.test")});
        QCOMPARE(run.Status, 0);
        // The two queries' blocks are set apart by a blank line. The IDNA form is announced before
        // the second header, and the header shows it.
        QCOMPARE(run.Out, QByteArray("% registry other.test: moved.test\nDomain Name: moved.test\nHandle: M1-OTHER\n"
                                     "\n"
                                     "% B\xc3\xbc" "cher.test is sent in its IDNA form xn--bcher-kva.test\n"
                                     "% registry rdap.test: xn--bcher-kva.test\nDomain Name: moved.test\nHandle: M1-OTHER\n"));
    }

    // Each row should end in status 2 with the given message and the hint about --help.
    void badUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("err");

        // A bare number is refused unless --type autnum is given, as answers shows.
        QTest::newRow("bare number") << QStringList{"64496"}
                                     << QByteArray("\"64496\" is a bare number; an AS number is written AS64496");
        QTest::newRow("not a query") << QStringList{"example.test", "not a domain"}
                                     << QByteArray("the query \"not a domain\" is neither a domain name, an address, "
                                                   "an address prefix, an AS number nor a handle");
        // With no query at all the run stops before any request.
        QTest::newRow("no query") << QStringList{} << QByteArray("no query");
        QTest::newRow("http server") << QStringList{"--server", "http://rdap.test/", "example.test"}
                                     << QByteArray("--server \"http://rdap.test/\" is not an https:// URL");
        QTest::newRow("unknown option") << QStringList{"--insecure", "example.test"}
                                        << QByteArray("unknown option \"--insecure\"");
        // A single label is refused, and the message names the ways to ask for a top-level domain
        // or a handle.
        QTest::newRow("single label") << QStringList{"example"}
                                      << QByteArray("the query \"example\" is a single label: a domain is asked with "
                                                    "its top-level domain (example.com), a top-level domain alone "
                                                    "with --type domain, a handle with --type entity");
        // "-" reads the queries from standard input, empty here.
        QTest::newRow("standard input without a line") << QStringList{"-"} << QByteArray("no query");
        // "--" is what makes "-x.test" an operand rather than an unknown option; it is then
        // refused as a query.
        QTest::newRow("leading hyphen") << QStringList{"--", "-x.test"}
                                        << QByteArray("the query \"-x.test\" starts with a hyphen, as no domain, "
                                                      "address or handle does");
        // A single label whose suffix is no tag in the object-tags file is refused as usage, not
        // looked up.
        QTest::newRow("handle with an unknown tag")
            << QStringList{"OPS4-NOWHERE"}
            << QByteArray("the query \"OPS4-NOWHERE\" is a single label whose suffix \"NOWHERE\" is no registry's "
                          "object tag: a domain is asked with its top-level domain (example.com), a handle with "
                          "--type entity and --server URL");
        QTest::newRow("http URL") << QStringList{"http://rdap.test/domain/example.test"}
                                  << QByteArray("the query \"http://rdap.test/domain/example.test\" is an http:// URL: "
                                                "RDAP is asked over https:// only");
        QTest::newRow("unknown type") << QStringList{"--type", "net", "192.0.2.1"}
                                      << QByteArray("--type \"net\" is not domain, ip, autnum, entity, nameserver or "
                                                    "help");
        // With --type ip, a domain name is refused instead of being sent.
        QTest::newRow("not of the type") << QStringList{"--type", "ip", "example.test"}
                                         << QByteArray("the query \"example.test\" is no IPv4 or IPv6 address or "
                                                       "prefix");
        QTest::newRow("bad timeout") << QStringList{"--timeout", "0", "example.test"}
                                     << QByteArray("--timeout \"0\" is not a number of seconds from 0.001 to 2147483");
    }

    void badUsage()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, err);
        // The bootstrap is given, so any refusal comes from checking the arguments.
        const TRun run = Rdap(WithBootstrap() + args);
        QCOMPARE(run.Err, "varnoth-cli rdap: " + err + "; varnoth-cli rdap --help tells more\n");
        QCOMPARE(run.Out, QByteArray());
        QCOMPARE(run.Status, 2);
        // No usage error reaches the registry.
        QCOMPARE(FRegistry->Requested, QList<QByteArray>());
    }

    // --update-bootstrap writes each good file whole and keeps the old one
    // where a download fails, gives no bootstrap file, or would set it back.
    void updateBootstrap_data()
    {
        QTest::addColumn<QByteArray>("broken"); // the file served badly
        QTest::addColumn<TReply>("reply");
        QTest::addColumn<QByteArray>("why");

        // A fixture with its publication replaced, to make a file newer or older than the copy in
        // use.
        const auto dated = [](const QString &name, const QByteArray &date) {
            return TReply{200, Fixture("bootstrap/" + name).replace("2026-01-01T00:00:00Z", date), {}, TReply::Normal};
        };
        // No file is broken here; the empty reply is never served.
        QTest::newRow("all good") << QByteArray() << TReply{} << QByteArray();
        QTest::newRow("not JSON") << QByteArray("dns.json") << TReply{200, "<html>", {}, TReply::Normal}
                                  << QByteArray("not a bootstrap file: not JSON");
        QTest::newRow("JSON, no bootstrap file")
            << QByteArray("asn.json") << TReply{200, "{\"services\": 1}", {}, TReply::Normal}
            << QByteArray("not a bootstrap file: not a bootstrap file (no version, publication or services)");
        // The IPv4 file sent in place of the IPv6 one is refused for its keys, though its
        // publication is new.
        QTest::newRow("IPv4 keys in the IPv6 file")
            << QByteArray("ipv6.json") << dated("ipv4.json", "2099-01-01T00:00:00Z")
            << QByteArray("not a bootstrap file: a service's key is not a ipv6.json key: \"192.0.0.0/8\"");
        QTest::newRow("failed download") << QByteArray("ipv4.json") << TReply{500, "{}", {}, TReply::Normal}
                                         << QByteArray("HTTP 500");
        // Together with --timeout 1, the silent server leaves dns.json as it was after a second.
        QTest::newRow("silent server") << QByteArray("dns.json") << TReply{200, {}, {}, TReply::Silent}
                                       << QByteArray("no complete answer within 1 s (connect 1 s)");
        // Only the start of the message is fixed; startsWith compares up to the copy's date and
        // the comma after it.
        QTest::newRow("older than the shipped copy")
            << QByteArray("asn.json") << dated("asn.json", "2015-01-01T00:00:00Z")
            << QByteArray("published 2015-01-01T00:00:00Z, before the copy in use (2026-06-01T20:00:01Z, ");
        QTest::newRow("only http:// servers")
            << QByteArray("object-tags.json")
            << TReply{200,
                      "{\"version\":\"1.0\",\"publication\":\"2099-01-01T00:00:00Z\",\"services\":"
                      "[[[\"a@b.test\"],[\"RIPE\"],[\"http://rdap.test/\"]]]}",
                      {}, TReply::Normal}
            << QByteArray("no https:// server in it");
        // A listed server on an internal address makes the whole file be refused.
        QTest::newRow("a server on an internal address")
            << QByteArray("dns.json")
            << TReply{200,
                      "{\"version\":\"1.0\",\"publication\":\"2099-01-01T00:00:00Z\",\"services\":"
                      "[[[\"com\"],[\"https://rdap.test/\"]],[[\"net\"],[\"https://10.0.0.1/\"]]]}",
                      {}, TReply::Normal}
            << QByteArray("it lists a server on the internal address 10.0.0.1");
    }

    void updateBootstrap()
    {
        QFETCH(QByteArray, broken);
        QFETCH(TReply, reply);
        QFETCH(QByteArray, why);
        QTemporaryDir cache;
        const QString dir = cache.path() + "/varnoth/rdap";
        QVERIFY(QDir().mkpath(dir));
        // The names are in alphabetical order, the same as QDir's default name sort, so the list
        // left at the end can be compared with them directly.
        const QStringList names{"asn.json", "dns.json", "ipv4.json", "ipv6.json", "object-tags.json"};
        for (const QString &name : names) {
            QFile old(dir + '/' + name);
            // Each old file holds "old " and its name, so a file that was kept can be told from
            // one that was written.
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old " + name.toUtf8()) > 0);
        }
        // Newer than the shipped copies, as IANA's current files are.
        TRdapPeer iana(QHostAddress("127.0.0.3"), FCa->ServerConfiguration());
        QMap<QString, QByteArray> served;
        for (const QString &name : names) {
            // Each served file is newer than the shipped copy, so a good download is accepted.
            served[name] = Fixture("bootstrap/" + name).replace("2026-01-01T00:00:00Z", "2099-01-01T00:00:00Z");
            iana.Routes["/rdap/" + name.toUtf8()] = TReply{200, served[name], {}, TReply::Normal};
        }
        // Only the broken file's route is replaced with the row's reply.
        if (!broken.isEmpty())
            iana.Routes["/rdap/" + broken] = reply;

        // No query: --update-bootstrap only downloads, with a cache of its own and a 1 second
        // limit.
        const TRun run = RunCli({"--cacert", FCa->CaFile(), "--timeout", "1", "--resolve",
                                 "iana.test:127.0.0.3:" + QString::number(iana.Port()), "--update-bootstrap",
                                 "--bootstrap-url", "https://iana.test/rdap/"},
                                cache.path());

        // One file kept makes the status 1; no query is involved.
        QCOMPARE(run.Status, broken.isEmpty() ? 0 : 1);
        for (const QString &name : names) {
            QFile file(dir + '/' + name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // A kept file still holds its old contents, and every written file holds exactly the
            // bytes served.
            QCOMPARE(file.readAll(), name.toUtf8() == broken ? "old " + name.toUtf8() : served[name]);
            if (name.toUtf8() == broken) {
                // The message names the file's URL and the reason, and ends with the path of the
                // file that was kept.
                QVERIFY2(run.Err.startsWith("varnoth-cli rdap: --update-bootstrap: https://iana.test/rdap/" + broken
                                            + ": " + why),
                         run.Err.constData());
                QVERIFY(run.Err.endsWith("; " + QFile::encodeName(dir) + '/' + broken + " is kept as it was\n"));
            } else {
                // Each written file is reported on standard output with its new publication.
                QVERIFY(run.Out.contains(name.toUtf8() + " 2099-01-01T00:00:00Z: "));
            }
        }
        // A broken file gives one line on standard error, and a clean update gives none.
        QCOMPARE(run.Err.count('\n'), broken.isEmpty() ? 0 : 1);
        // Nothing but the files and the time of the check: no temporary file
        // is left behind.
        QStringList left = QDir(dir).entryList(QDir::Files);
        // Apart from the "checked" stamp, only the five files may remain, so any temporary file
        // makes the comparison fail.
        left.removeAll("checked");
        QCOMPARE(left, names);
    }

    // A cached file is read when it is newer than the shipped one.
    void newerCachedBootstrapIsUsed()
    {
        QTemporaryDir cache;
        const QString dir = cache.path() + "/varnoth/rdap";
        QVERIFY(QDir().mkpath(dir));
        QFile file(dir + "/dns.json");
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The cached dns.json gets a publication far in the future, so it wins over the shipped
        // one and lists .test.
        file.write(Fixture("bootstrap/dns.json").replace("2026-01-01T00:00:00Z", "2099-01-01T00:00:00Z"));
        file.close();

        // --no-bootstrap-refresh keeps the cached file as written; --no-follow limits the run to
        // the registry.
        TRun run = RunCli(Network() + QStringList{"--no-bootstrap-refresh", "--no-follow", "example.test"}, cache.path());
        QCOMPARE(run.Err, QByteArray());
        QVERIFY(run.Out.startsWith("% registry rdap.test: example.test\n"));
        QCOMPARE(run.Status, 0);

        // An older one is not: the shipped file has no .test.
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The same file with an early publication; the shipped copy is newer and is used instead.
        file.write(Fixture("bootstrap/dns.json").replace("2026-01-01T00:00:00Z", "2000-01-01T00:00:00Z"));
        file.close();
        // --no-whois turns the missing .test server into a failure instead of a WHOIS question.
        run = RunCli(Network() + QStringList{"--no-bootstrap-refresh", "--no-whois", "example.test"}, cache.path());
        // Only the start of the shipped copy's publication is fixed.
        QVERIFY2(run.Err.startsWith("varnoth-cli rdap: example.test: no RDAP server for .test (bootstrap of 20"),
                 run.Err.constData());
        QCOMPARE(run.Status, 1);
    }

    void versionNamesTheBootstrapDates()
    {
        // --version is run outside the RDAP peers, with a 30 second limit.
        const TRun run = TestSupport::RunProgram(QStringLiteral(VARNOTH_CLI), {"--version"}, {.TimeoutMs = 30000});
        QVERIFY(run.Status != -1);
        const QByteArray out = run.Out;
        // The output lists IANA's dns.json with a publication that begins with "20", and no file
        // is reported as missing.
        QVERIFY2(out.contains("\nRDAP bootstrap (IANA): dns.json 20"), out.constData());
        QVERIFY(!out.contains("missing"));
    }
};

// Runs the test class with a core application and no GUI, whose event loop lets the peers answer.
QTEST_GUILESS_MAIN(TestCliRdap)
#include "tst_cli_rdap.moc"
