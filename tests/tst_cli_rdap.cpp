// varnoth-cli rdap, the built program, against HTTPS servers of the test on
// 127.0.0.x with a CA made when the test starts; --resolve gives their names
// and --cacert the CA, so no request leaves the machine.

#include "RdapPeer.h"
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
#include <QSignalSpy>
#include <QTest>

#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace {

const QString Fixtures = QStringLiteral(VARNOTH_RDAP_FIXTURES);

QByteArray Fixture(const QString &name)
{
    QFile file(Fixtures + '/' + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing fixture>");
}

struct TRun
{
    int Status = -1;
    QByteArray Out, Err;
};

// Runs varnoth-cli rdap in this thread's event loop, where the servers answer,
// with a cache folder of its own.
TRun RunCli(const QStringList &args, const QString &cache, const std::function<void(QProcess &)> &setup = {},
           const QByteArray &input = {})
{
    QProcess process;
    process.setProgram(QStringLiteral(VARNOTH_CLI));
    process.setArguments(QStringList{QStringLiteral("rdap")} + args);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CACHE_HOME", cache);
    environment.remove("NO_COLOR");
    environment.remove("https_proxy");
    environment.remove("HTTPS_PROXY");
    environment.remove("all_proxy");
    environment.remove("ALL_PROXY");
    process.setProcessEnvironment(environment);
    if (setup)
        setup(process);
    QSignalSpy finished(&process, &QProcess::finished);
    process.start();
    process.write(input);
    process.closeWriteChannel();
    if (finished.isEmpty())
        finished.wait(120000);
    TRun run;
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.Status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = process.readAllStandardOutput();
    run.Err = process.readAllStandardError();
    return run;
}

TReply Json(const QString &fixture, int status = 200)
{
    return TReply{status, Fixture(fixture), {}, TReply::Normal};
}

TReply Redirect(int status, const QByteArray &location)
{
    return TReply{status, {}, {"Location: " + location}, TReply::Normal};
}

} // namespace

class TestCliRdap : public QObject
{
    Q_OBJECT

    std::unique_ptr<TTestCa> FCa;
    // rdap.test, registrar.test and other.test on 127.0.0.1 to .3.
    std::unique_ptr<TRdapPeer> FRegistry, FRegistrar, FOther;
    QTemporaryDir FCache;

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

    QStringList WithBootstrap() const { return Network() + QStringList{"--bootstrap", Fixtures + "/bootstrap"}; }

    TRun Rdap(const QStringList &args, const std::function<void(QProcess &)> &setup = {})
    {
        return RunCli(args, FCache.path(), setup);
    }

private slots:
    void initTestCase()
    {
        FCa = std::make_unique<TTestCa>();
        QVERIFY2(FCa->Made(), "openssl could not make the test CA");
        const QSslConfiguration config = FCa->ServerConfiguration();
        FRegistry = std::make_unique<TRdapPeer>(QHostAddress("127.0.0.1"), config);
        FRegistrar = std::make_unique<TRdapPeer>(QHostAddress("127.0.0.2"), config);
        FOther = std::make_unique<TRdapPeer>(QHostAddress("127.0.0.3"), config);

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
        };
        FRegistrar->Routes = {{"/rdap/domain/EXAMPLE.TEST", Json("registrar-domain.json")}};
        FOther->Routes = {{"/rdap/domain/moved.test", Json("moved-domain.json")}};
    }

    void init()
    {
        for (TRdapPeer *peer : {FRegistry.get(), FRegistrar.get(), FOther.get()})
            peer->Requested.clear();
    }

    void answers_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<int>("status");

        const QByteArray registry = "% rdap.test: example.test\n"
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
        const QByteArray registrar = "\n% registrar.test: example.test\n"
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
        const QByteArray me = "varnoth-cli rdap: ";

        QTest::newRow("domain, registry then registrar") << QStringList{"Example.TEST."} << registry + registrar
                                                         << QByteArray() << 0;
        QTest::newRow("--no-follow") << QStringList{"--no-follow", "example.test"} << registry << QByteArray() << 0;
        QTest::newRow("network with cidr0 and nested abuse")
            << QStringList{"192.0.2.1"}
            << QByteArray("% rdap.test: 192.0.2.1\n"
                          "Handle: NET-192-0-2-0-1\n"
                          "Start Address: 192.0.2.0\n"
                          "End Address: 192.0.2.255\n"
                          "CIDR: 192.0.2.0/24\n"
                          "Name: TEST-NET-1\n"
                          "Type: ASSIGNMENT\n"
                          "Parent Handle: NET-192-0-0-0-0\n"
                          "Organization: Example Networks\n"
                          "Abuse Email: abuse@example.net\n"
                          "Abuse Phone: +1-555-555-0100\n"
                          "Origin AS: AS64496\n")
            << QByteArray() << 0;
        QTest::newRow("network with top-level abuse")
            << QStringList{"2001:db8::1"}
            << QByteArray("% rdap.test: 2001:db8::1\n"
                          "Handle: 2001:db8::/32\n"
                          "Start Address: 2001:db8::\n"
                          "End Address: 2001:db8:ffff:ffff:ffff:ffff:ffff:ffff\n"
                          "Name: EXAMPLE-NET6\n"
                          "Type: ALLOCATED-BY-RIR\n"
                          "Country: NL\n"
                          "Parent Handle: ::/0\n"
                          "Organization: Example B.V.\n"
                          "Organization Country: NL\n"
                          "Abuse Email: abuse@example.nl\n")
            << QByteArray() << 0;
        QTest::newRow("AS number") << QStringList{"as64496"}
                                   << QByteArray("% rdap.test: AS64496\n"
                                                 "Handle: AS64496\n"
                                                 "Range: AS64496\n"
                                                 "Name: EXAMPLE-AS\n"
                                                 "Type: DIRECT ALLOCATION\n"
                                                 "Country: US\n"
                                                 "Organization: Example Networks\n"
                                                 "Abuse Email: noc@example.net\n"
                                                 "Abuse Phone: +1-555-555-0111\n")
                                   << QByteArray() << 0;
        QTest::newRow("redirect to another server")
            << QStringList{"moved.test"}
            << QByteArray("% other.test: moved.test\nDomain Name: moved.test\nHandle: M1-OTHER\n") << QByteArray()
            << 0;
        QTest::newRow("404 with an error object")
            << QStringList{"missing.test"} << QByteArray()
            << me + "missing.test: rdap.test: no such object (HTTP 404: Not Found: The object does not exist.)\n" << 3;
        QTest::newRow("404 with an empty body") << QStringList{"gone.test"} << QByteArray()
                                                << me + "gone.test: rdap.test: no such object (HTTP 404)\n" << 3;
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
        QTest::newRow("nested 100,000 deep")
            << QStringList{"deep.test"} << QByteArray()
            << me + "deep.test: rdap.test: the answer nests deeper than 64 levels\n" << 1;
        QTest::newRow("404 and an answer: 3") << QStringList{"gone.test", "moved.test"}
                                              << QByteArray("% other.test: moved.test\nDomain Name: moved.test\n"
                                                            "Handle: M1-OTHER\n")
                                              << me + "gone.test: rdap.test: no such object (HTTP 404)\n" << 3;
        QTest::newRow("a failure outweighs a 404")
            << QStringList{"gone.test", "busy.test"} << QByteArray()
            << me + "gone.test: rdap.test: no such object (HTTP 404)\n" + me
                   + "busy.test: rdap.test answered HTTP 429 (Retry-After: 3600); not asked again in this run; "
                    "try again after @LATER@\n"
            << 1;
        QTest::newRow("--server skips the bootstrap")
            << QStringList{"--server", "https://other.test/rdap", "moved.test"}
            << QByteArray("% other.test: moved.test\nDomain Name: moved.test\nHandle: M1-OTHER\n") << QByteArray()
            << 0;
        QTest::newRow("--server on a numeric address")
            << QStringList{"--server", "https://127.0.0.3:@OTHERPORT@/rdap/", "moved.test"}
            << QByteArray("% 127.0.0.3:@OTHERPORT@: moved.test\nDomain Name: moved.test\nHandle: M1-OTHER\n")
            << QByteArray() << 0;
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
        for (QString &arg : args)
            arg.replace("@OTHERPORT@", QString::number(FOther->Port()));
        out.replace("@OTHERPORT@", QByteArray::number(FOther->Port()));

        TRun run = Rdap(WithBootstrap() + args);
        // When to try again: an hour from now.
        const QRegularExpression later("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC");
        const auto match = later.match(QString::fromLatin1(run.Err));
        if (match.hasMatch()) {
            QDateTime when = QDateTime::fromString(match.captured().chopped(4), "yyyy-MM-dd HH:mm:ss");
            when.setTimeZone(QTimeZone::utc());
            const qint64 ahead = QDateTime::currentDateTimeUtc().secsTo(when);
            QVERIFY2(ahead > 3500 && ahead <= 3600, qPrintable(QString::number(ahead)));
            run.Err.replace(match.captured().toLatin1(), "@LATER@");
        }

        QCOMPARE(run.Err, err);
        QCOMPARE(run.Out, out);
        QCOMPARE(run.Status, status);
    }

    void noFollowAsksOnlyTheRegistry()
    {
        Rdap(WithBootstrap() + QStringList{"--no-follow", "example.test"});
        QCOMPARE(FRegistry->Requested, QList<QByteArray>{"GET /domain/example.test"});
        QCOMPARE(FRegistrar->Requested, QList<QByteArray>());
    }

    void jsonLinesHoldEachResponse()
    {
        const TRun run = Rdap(WithBootstrap() + QStringList{"--json", "example.test"});

        QCOMPARE(run.Status, 0);
        QCOMPARE(run.Err, QByteArray());
        const QList<QByteArray> lines = run.Out.split('\n');
        QCOMPARE(lines.size(), 3); // two lines and the end
        QCOMPARE(lines[2], QByteArray());
        const QJsonDocument registry = QJsonDocument::fromJson(lines[0]);
        const QJsonDocument registrar = QJsonDocument::fromJson(lines[1]);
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
        const TRun run = Rdap(WithBootstrap() + QStringList{"--json", "noclass.test", "missing.test"});

        QCOMPARE(run.Status, 1);
        QVERIFY(run.Out.endsWith('\n'));
        QCOMPARE(run.Out.count('\n'), 1);
        const QJsonDocument error = QJsonDocument::fromJson(run.Out);
        QCOMPARE(error["url"].toString(), "https://rdap.test/domain/missing.test");
        QCOMPARE(error["status"].toInt(), 404);
        QCOMPARE(error["response"].toObject(), QJsonDocument::fromJson(Fixture("error-404.json")).object());
    }

    // ESC and U+202E reach a pipe as the server sent them (invalid UTF-8
    // replaced); a terminal gets neither raw.
    void hostileTextOnAPipe()
    {
        const TRun run = Rdap(WithBootstrap() + QStringList{"evil.test"});
        QCOMPARE(run.Status, 0);
        QCOMPARE(run.Out, QByteArray("% rdap.test: evil.test\nDomain Name: evil.test\n"
                                     "Handle: H\x1b]0;pwned\x07 \xe2\x80\xaegnp.exe \xef\xbf\xbdZ\n"));
    }

    void hostileTextOnATerminal()
    {
        TTerminalOutput terminal;
        QVERIFY(terminal.IsOpen());
        const TRun run =
            Rdap(WithBootstrap() + QStringList{"evil.test"}, [&](QProcess &process) { terminal.Attach(process); });
        const QByteArray out = terminal.ReadAll();

        QCOMPARE(run.Status, 0);
        // The header is marked as the program's own (bold cyan), which the
        // server's text, its escapes escaped, cannot imitate.
        const QByteArray header = "\x1b[1;36m% rdap.test: evil.test\x1b[0m\n";
        QVERIFY2(out.startsWith(header + "Domain Name: evil.test\nHandle: H\\x1b]0;pwned\\x07 "), out.constData());
        const QByteArray answer = out.mid(header.size());
        QVERIFY(!answer.contains('\x1b'));
        QVERIFY(!answer.contains('\x07'));
        QVERIFY(!answer.contains("\xe2\x80\xae"));
    }

    // Output that cannot be written stops the run with status 2, as whois
    // and locate do: a full disk is no answer.
    void unwritableOutput()
    {
        const TRun run = Rdap(WithBootstrap() + QStringList{"example.test", "evil.test"},
                              [](QProcess &process) { process.setStandardOutputFile("/dev/full"); });

        QCOMPARE(run.Status, 2);
        QVERIFY2(run.Err.startsWith("varnoth-cli rdap: cannot write to standard output: "), run.Err.constData());
        QCOMPARE(run.Err.count('\n'), 1);
    }

    void hugeBodyIsCapped()
    {
        const TRun run = Rdap(WithBootstrap() + QStringList{"huge.test"});

        QCOMPARE(run.Status, 1);
        QCOMPARE(run.Out, QByteArray());
        QCOMPARE(run.Err, QByteArray("varnoth-cli rdap: huge.test: rdap.test: the answer is larger than 4 MiB\n"));
        // The largest child so far, in KiB: a few MiB of body, never 100 MB.
        rusage usage{};
        ::getrusage(RUSAGE_CHILDREN, &usage);
        QVERIFY2(usage.ru_maxrss < 48 * 1024, qPrintable(QString::number(usage.ru_maxrss)));
    }

    void silentServerTimesOut()
    {
        QElapsedTimer clock;
        clock.start();
        const TRun run = Rdap(WithBootstrap() + QStringList{"--timeout", "0.5", "silent.test"});

        QCOMPARE(run.Status, 1);
        QCOMPARE(run.Err, QByteArray("varnoth-cli rdap: silent.test: rdap.test: no complete answer within 0.5 s "
                                     "(connect 0.5 s)\n"));
        QVERIFY(clock.elapsed() < 20000);
    }

    void certificatesAreChecked()
    {
        // Without the test CA the system's store is used, which does not know it.
        QStringList args = WithBootstrap();
        args.removeAt(args.indexOf("--cacert") + 1);
        args.removeAll("--cacert");
        const TRun run = Rdap(args + QStringList{"example.test"});
        QCOMPARE(run.Status, 1);
        QCOMPARE(run.Out, QByteArray());
        QVERIFY2(run.Err.startsWith("varnoth-cli rdap: example.test: rdap.test: SSL certificate problem"),
                 run.Err.constData());
    }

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

        QCOMPARE(run.Err, "varnoth-cli rdap: " + query.toUtf8() + ": " + why
                              + " (bootstrap of 2026-01-01T00:00:00Z); asking WHOIS\n");
        QCOMPARE(run.Out, "% whois.iana.org: " + query.toUtf8() + "\n" + iana.Answer);
        QCOMPARE(run.Status, 0);
        QCOMPARE(iana.Received, QList<QByteArray>{query.toUtf8() + "\r\n"});

        for (const char *option : {"--no-whois", "--json"}) {
            run = Rdap(WithBootstrap() + whois + QStringList{option, query});
            QCOMPARE(run.Err, "varnoth-cli rdap: " + query.toUtf8() + ": " + why
                                  + " (bootstrap of 2026-01-01T00:00:00Z)\n");
            QCOMPARE(run.Out, QByteArray());
            QCOMPARE(run.Status, 1);
            QCOMPARE(iana.Received.size(), 1);
        }
    }

    void internationalDomainIsSentInAscii()
    {
        FRegistry->Routes["/domain/xn--bcher-kva.test"] = Json("moved-domain.json");
        const TRun run = Rdap(WithBootstrap() + QStringList{"moved.test", QString::fromUtf8("B\u00fccher.test")});
        QCOMPARE(run.Status, 0);
        QCOMPARE(run.Out, QByteArray("% other.test: moved.test\nDomain Name: moved.test\nHandle: M1-OTHER\n"
                                     "\n"
                                     "% B\xc3\xbc" "cher.test is sent in its IDNA form xn--bcher-kva.test\n"
                                     "% rdap.test: xn--bcher-kva.test\nDomain Name: moved.test\nHandle: M1-OTHER\n"));
    }

    void badUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("err");

        QTest::newRow("bare number") << QStringList{"64496"}
                                     << QByteArray("\"64496\" is a bare number; an AS number is written AS64496");
        QTest::newRow("not a query") << QStringList{"example.test", "not a domain"}
                                     << QByteArray("the query \"not a domain\" is neither a domain name, an address, "
                                                   "an address prefix nor an AS number");
        QTest::newRow("no query") << QStringList{} << QByteArray("no query");
        QTest::newRow("http server") << QStringList{"--server", "http://rdap.test/", "example.test"}
                                     << QByteArray("--server \"http://rdap.test/\" is not an https:// URL");
        QTest::newRow("unknown option") << QStringList{"--insecure", "example.test"}
                                        << QByteArray("unknown option \"--insecure\"");
        QTest::newRow("bad timeout") << QStringList{"--timeout", "0", "example.test"}
                                     << QByteArray("--timeout \"0\" is not a number of seconds from 0.001 to 2147483");
    }

    void badUsage()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, err);
        const TRun run = Rdap(WithBootstrap() + args);
        QCOMPARE(run.Err, "varnoth-cli rdap: " + err + "; varnoth-cli rdap --help tells more\n");
        QCOMPARE(run.Out, QByteArray());
        QCOMPARE(run.Status, 2);
        QCOMPARE(FRegistry->Requested, QList<QByteArray>());
    }

    // --update-bootstrap writes each good file whole and keeps the old one
    // where a download fails or gives no bootstrap file.
    void updateBootstrap_data()
    {
        QTest::addColumn<QByteArray>("broken"); // the file served badly
        QTest::addColumn<TReply>("reply");

        QTest::newRow("all good") << QByteArray() << TReply{};
        QTest::newRow("not JSON") << QByteArray("dns.json") << TReply{200, "<html>", {}, TReply::Normal};
        QTest::newRow("JSON, no bootstrap file")
            << QByteArray("asn.json") << TReply{200, "{\"services\": 1}", {}, TReply::Normal};
        QTest::newRow("IPv4 keys in the IPv6 file") << QByteArray("ipv6.json") << Json("bootstrap/ipv4.json");
        QTest::newRow("failed download") << QByteArray("ipv4.json") << TReply{500, "{}", {}, TReply::Normal};
        QTest::newRow("silent server") << QByteArray("dns.json") << TReply{200, {}, {}, TReply::Silent};
    }

    void updateBootstrap()
    {
        QFETCH(QByteArray, broken);
        QFETCH(TReply, reply);
        QTemporaryDir cache;
        const QString dir = cache.path() + "/varnoth/rdap";
        QVERIFY(QDir().mkpath(dir));
        const QStringList names{"asn.json", "dns.json", "ipv4.json", "ipv6.json"};
        for (const QString &name : names) {
            QFile old(dir + '/' + name);
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old " + name.toUtf8()) > 0);
        }
        TRdapPeer iana(QHostAddress("127.0.0.3"), FCa->ServerConfiguration());
        for (const QString &name : names)
            iana.Routes["/rdap/" + name.toUtf8()] = Json("bootstrap/" + name);
        if (!broken.isEmpty())
            iana.Routes["/rdap/" + broken] = reply;

        const TRun run = RunCli({"--cacert", FCa->CaFile(), "--timeout", "1", "--resolve",
                                 "iana.test:127.0.0.3:" + QString::number(iana.Port()), "--update-bootstrap",
                                 "--bootstrap-url", "https://iana.test/rdap/"},
                                cache.path());

        QCOMPARE(run.Status, broken.isEmpty() ? 0 : 1);
        for (const QString &name : names) {
            QFile file(dir + '/' + name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), name.toUtf8() == broken ? "old " + name.toUtf8() : Fixture("bootstrap/" + name));
            if (name.toUtf8() == broken) {
                QVERIFY2(run.Err.startsWith("varnoth-cli rdap: --update-bootstrap: https://iana.test/rdap/" + broken),
                         run.Err.constData());
                QVERIFY(run.Err.endsWith("; " + QFile::encodeName(dir) + '/' + broken + " is kept as it was\n"));
            } else {
                QVERIFY(run.Out.contains(name.toUtf8() + " 2026-01-01T00:00:00Z: "));
            }
        }
        // Nothing but the four files: no temporary file is left behind.
        QCOMPARE(QDir(dir).entryList(QDir::Files), names);
    }

    // A cached file is read when it is newer than the shipped one.
    void newerCachedBootstrapIsUsed()
    {
        QTemporaryDir cache;
        const QString dir = cache.path() + "/varnoth/rdap";
        QVERIFY(QDir().mkpath(dir));
        QFile file(dir + "/dns.json");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Fixture("bootstrap/dns.json").replace("2026-01-01T00:00:00Z", "2099-01-01T00:00:00Z"));
        file.close();

        TRun run = RunCli(Network() + QStringList{"--no-follow", "example.test"}, cache.path());
        QCOMPARE(run.Err, QByteArray());
        QVERIFY(run.Out.startsWith("% rdap.test: example.test\n"));
        QCOMPARE(run.Status, 0);

        // An older one is not: the shipped file has no .test.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Fixture("bootstrap/dns.json").replace("2026-01-01T00:00:00Z", "2000-01-01T00:00:00Z"));
        file.close();
        run = RunCli(Network() + QStringList{"--no-whois", "example.test"}, cache.path());
        QVERIFY2(run.Err.startsWith("varnoth-cli rdap: example.test: no RDAP server for .test (bootstrap of 20"),
                 run.Err.constData());
        QCOMPARE(run.Status, 1);
    }

    void versionNamesTheBootstrapDates()
    {
        QProcess process;
        process.start(QStringLiteral(VARNOTH_CLI), {"--version"});
        QVERIFY(process.waitForFinished(30000));
        const QByteArray out = process.readAllStandardOutput();
        QVERIFY2(out.contains("\nRDAP bootstrap (IANA): dns.json 20"), out.constData());
        QVERIFY(!out.contains("missing"));
    }
};

QTEST_GUILESS_MAIN(TestCliRdap)
#include "tst_cli_rdap.moc"
