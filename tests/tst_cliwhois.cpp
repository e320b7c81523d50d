// varnoth-cli whois, the built program, against WHOIS servers of the test on
// 127.0.0.x; --resolve gives their names, so no query leaves the machine.

#include "RunProgram.h"
#include "TerminalOutput.h"
#include "WhoisPeer.h"

#include <QProcess>
#include <QTest>

#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

using TRun = TestSupport::TProgramRun;

// Runs varnoth-cli whois in this thread's event loop, where the peers answer.
TRun RunCli(const QStringList &args, const std::function<void(QProcess &)> &setup = {})
{
    // Adds "whois" as the first argument so callers pass only the subcommand's own options. The
    // optional callback reaches RunProgram through its Setup field and gets the QProcess to
    // adjust.
    return TestSupport::RunProgram(QStringLiteral(VARNOTH_CLI), QStringList{QStringLiteral("whois")} + args,
                                   {.Setup = setup});
}

// What Debian's idn2 command (libidn2's lookup: UTS #46 non-transitional
// with the IDNA2008 checks) prints for a name: the ASCII form, or the reason
// it refuses the name after "toAscii: ".
struct TIdn2
{
    // True only when idn2 exited with status 0.
    bool Converted = false;
    // On success, idn2's standard output. On failure, its standard error, trimmed and cut down to
    // the reason after "toAscii: " when that prefix appears.
    QByteArray Text;
};

// Gives the tests a reference to check the program's IDNA conversion against. "--" ends idn2's
// options, so a typed name that starts with '-' is still read as the name. LC_ALL is set to
// C.UTF-8 so idn2's locale does not come from the environment the tests run in.
TIdn2 Idn2(const QString &typed)
{
    const TRun run = TestSupport::RunProgram(QStringLiteral("idn2"), QStringList{QStringLiteral("--"), typed},
                                             {.Set = {{QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8")}}});
    TIdn2 result;
    result.Converted = run.Status == 0;
    // trimmed() drops the trailing newline, so a converted name compares directly with a bare
    // ASCII form such as the rows' expected "sent" values.
    result.Text = (result.Converted ? run.Out : run.Err).trimmed();
    const QByteArray prefix = "toAscii: ";
    const qsizetype reason = result.Text.indexOf(prefix);
    // A stderr of "X toAscii: R" leaves Text as just "R". Without the prefix, the whole trimmed
    // message stays, so a contains() check on the reason still sees everything idn2 said.
    if (!result.Converted && reason >= 0)
        result.Text = result.Text.mid(reason + prefix.size());
    return result;
}

// Listening on port 0 lets the system choose a free port. The probe closes when it goes out of
// scope, so the returned port has no listener and a connection to it is refused. If listen fails,
// serverPort() returns 0.
quint16 UnusedPort(const QHostAddress &address)
{
    QTcpServer probe;
    probe.listen(address, 0);
    return probe.serverPort();
}

// Servers by name, the i-th on 127.0.0.(i+1). An answer "!dead" is a closed
// port, "!silent" a peer that never answers, "!reset:BYTES" one that sends
// BYTES and resets; "@PORTi@" in an answer stands for server i's port.
struct TServers
{
    // Index i here matches index i in Answers, Ports, Peers and the order of ResolveArgs.
    QStringList Names;
    // Holds the answers after @PORTk@ substitution, with the "!dead", "!silent" and "!reset:"
    // markers still in place. The peer's Answer holds the bytes it actually serves.
    QList<QByteArray> Answers;
    // Has one port per server, dead ones included, so their --resolve entry still names a port
    // that refuses connections.
    QList<quint16> Ports;
    std::vector<std::unique_ptr<TWhoisPeer>> Peers; // null for a dead one
    // Has one "--resolve" pair per server, in name order, ready to put in front of the other CLI
    // arguments.
    QStringList ResolveArgs;

    // portInPointer lists the indexes whose --resolve entry leaves out the port, so the program
    // can learn that port only from a referral. Two passes are needed because every port must
    // exist before any answer can name another server's port.
    TServers(const QStringList &names, const QList<QByteArray> &answers, const QList<int> &portInPointer = {})
        : Names(names), Answers(answers)
    {
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QHostAddress address(QStringLiteral("127.0.0.%1").arg(i + 1));
            // A dead server gets a null entry in Peers. Received() and chain() rely on that null
            // entry.
            if (answers[i] == "!dead") {
                Peers.push_back(nullptr);
                Ports.append(UnusedPort(address));
                continue;
            }
            auto peer = std::make_unique<TWhoisPeer>(address);
            Ports.append(peer->Port());
            Peers.push_back(std::move(peer));
        }
        // This second pass runs once every port is known.
        for (qsizetype i = 0; i < names.size(); ++i) {
            for (qsizetype k = 0; k < names.size(); ++k)
                Answers[i].replace("@PORT" + QByteArray::number(k) + "@", QByteArray::number(Ports[k]));
            if (TWhoisPeer *peer = Peers[i].get()) {
                // Only an answer that is exactly "!silent" sets the flag, so a real answer that
                // merely contains the word is served as text.
                peer->Silent = Answers[i] == "!silent";
                peer->Reset = Answers[i].startsWith("!reset:");
                // mid(7) drops the seven bytes of "!reset:". So "!reset:" alone serves nothing
                // before the reset, which is the "before a byte" case in chain_data.
                peer->Answer = peer->Reset ? Answers[i].mid(7) : Answers[i];
            }
            const QString address = QStringLiteral("127.0.0.%1").arg(i + 1);
            ResolveArgs << QStringLiteral("--resolve")
                        << (portInPointer.contains(i) ? names[i] + ':' + address
                                                      : names[i] + ':' + address + ':' + QString::number(Ports[i]));
        }
    }

    // A dead server reports an empty list, the same as a server never asked, so one isEmpty()
    // check covers both.
    QList<QByteArray> Received(qsizetype i) const { return Peers[i] ? Peers[i]->Received : QList<QByteArray>(); }
};

// An answer in IANA's layout whose refer: and whois: lines both name the registry test server,
// sending a domain query on to server 1.
const QByteArray IanaDomain = "% IANA WHOIS server\n"
                              "% for more information on IANA, visit http://www.iana.org\n"
                              "% This query returned 1 object\n"
                              "\n"
                              "refer:        whois.registry.test\n"
                              "\n"
                              "domain:       COM\n"
                              "whois:        whois.registry.test\n";

// Uses CRLF line ends and a "Registrar WHOIS Server:" field naming the third server of the domain
// chain.
const QByteArray Registry = "   Domain Name: EXAMPLE.COM\r\n"
                            "   Registry Domain ID: 2336799_DOMAIN_COM-VRSN\r\n"
                            "   Registrar WHOIS Server: whois.registrar.test\r\n"
                            "   Registrar URL: http://www.registrar.test\r\n"
                            ">>> Last update of whois database: 2026-12-16T13:00:00Z <<<\r\n";

// Contains no refer or referral field, so no further server is asked after this answer.
const QByteArray Registrar = "Domain Name: example.com\r\n"
                             "Registrar WHOIS Server: whois.registrar.test\r\n"
                             "Registrant Organization: Example Holdings\r\n";

// An answer that tries to act on the terminal: window title, clear screen,
// colours, NUL, a C1 control in UTF-8 and as a bare byte.
const QByteArray Hostile = QByteArray("Registrant: \x1b]0;pwned\x07 \x1b[2J\x1b[31mred") + '\0'
                           + QByteArray("nul\tTab\r\nC1: \xc2\x9b" "31m, bare \x9b, fine \xc3\xbc\r\n");

} // namespace

// Each test slot builds its own TServers on loopback addresses and runs the built program. Each
// _data slot supplies the rows for the slot of the same name without the suffix.
class TestCliWhois : public QObject
{
    Q_OBJECT

private slots:
    // Each row is one chain: printed and contacted hold indexes into names, and answers has one
    // entry per name.
    void chain_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<QByteArray>>("answers");
        QTest::addColumn<QList<int>>("portInPointer");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<int>>("printed");   // servers whose answers are on stdout, in order
        QTest::addColumn<QList<int>>("contacted"); // servers that got the query, each once
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error"); // on stderr; empty: nothing there

        // Reused by several rows. Index 0, whois.iana.org, is where the rows without --server or
        // -h expect the first query to go.
        const QStringList domainChain{"whois.iana.org", "whois.registry.test", "whois.registrar.test"};
        QTest::newRow("domain: IANA, registry, registrar")
            << domainChain << QList<QByteArray>{IanaDomain, Registry, Registrar} << QList<int>{} << QStringList()
            << "example.com" << QList<int>{0, 1, 2} << QList<int>{0, 1, 2} << 0 << QString();
        // Expects the pointer to be found despite a different field name, doubled inner spaces and
        // spaces around the colon.
        QTest::newRow("registry names it \"Whois Server\"")
            << domainChain
            << QList<QByteArray>{IanaDomain, "   Domain Name: EXAMPLE.NET\n   WHOIS  Server :  whois.registrar.test\n",
                                 Registrar}
            << QList<int>{} << QStringList() << "example.net" << QList<int>{0, 1, 2} << QList<int>{0, 1, 2} << 0
            << QString();
        // A pointer field with an empty value stops the chain, so the registrar is neither printed
        // nor sent the query.
        QTest::newRow("empty registrar field ends the chain")
            << domainChain
            << QList<QByteArray>{IanaDomain, "   Domain Name: EXAMPLE.ORG\r\n   Registrar WHOIS Server: \r\n",
                                 Registrar}
            << QList<int>{} << QStringList() << "example.org" << QList<int>{0, 1} << QList<int>{0, 1} << 0
            << QString();
        // portInPointer {2}: the third server's --resolve entry has no port, so it is reached only
        // through the port in the ReferralServer URL. Its header line therefore shows "name:port",
        // and the https ResourceLink line is not taken as a pointer.
        QTest::newRow("address: IANA, ARIN, the registry it refers to")
            << QStringList{"whois.iana.org", "whois.arin.test", "whois.ripe.test"}
            << QList<QByteArray>{"refer:        whois.arin.test\n\ninetnum:      193.0.0.0 - 193.255.255.255\n",
                                 "NetRange:       193.0.0.0 - 193.255.255.255\n"
                                 "OrgName:        RIPE Network Coordination Centre\n"
                                 "ReferralServer:  whois://whois.ripe.test:@PORT2@\n"
                                 "ResourceLink:  https://apps.db.ripe.net/db-web-ui/query\n",
                                 "inetnum:        193.0.0.0 - 193.0.7.255\nnetname:        RIPE-NCC\n"}
            << QList<int>{2} << QStringList() << "193.0.6.139" << QList<int>{0, 1, 2} << QList<int>{0, 1, 2} << 0
            << QString();
        QTest::newRow("AS number")
            << QStringList{"whois.iana.org", "whois.ripe.test"}
            << QList<QByteArray>{"refer:        whois.ripe.test\n\nas-block:     AS3154-AS3353\n",
                                 "aut-num:        AS3333\nas-name:        RIPE-NCC-AS\n"}
            << QList<int>{} << QStringList() << "AS3333" << QList<int>{0, 1} << QList<int>{0, 1} << 0 << QString();
        // The unfollowed pointer is reported on stderr, but status stays 0. The third server gets
        // no query.
        QTest::newRow("rwhois is not followed")
            << QStringList{"whois.iana.org", "whois.arin.test", "rwhois.example.test"}
            << QList<QByteArray>{"refer: whois.arin.test\n",
                                 "NetRange: 198.51.100.0 - 198.51.100.255\n"
                                 "ReferralServer:  rwhois://rwhois.example.test:4321\n",
                                 "never asked\n"}
            << QList<int>{} << QStringList() << "198.51.100.7" << QList<int>{0, 1} << QList<int>{0, 1} << 0
            << "not following whois.arin.test's pointer \"ReferralServer: rwhois://rwhois.example.test:4321\"";
        // Each of the three servers is asked exactly once; the second reference to whois.a.test
        // ends the chain with a message and status 0.
        QTest::newRow("loop A, B, A")
            << QStringList{"whois.iana.org", "whois.a.test", "whois.b.test"}
            << QList<QByteArray>{"refer: whois.a.test\n", "refer: whois.b.test\n", "refer: whois.a.test\n"}
            << QList<int>{} << QStringList() << "example.test" << QList<int>{0, 1, 2} << QList<int>{0, 1, 2} << 0
            << "stopping: whois.b.test names whois.a.test, asked already";
        // Five servers are asked and printed. The pointer from the fifth to the sixth is reported
        // rather than followed.
        QTest::newRow("six servers: the sixth is not asked")
            << QStringList{"whois.iana.org", "whois.s1.test", "whois.s2.test", "whois.s3.test", "whois.s4.test",
                           "whois.s5.test"}
            << QList<QByteArray>{"refer: whois.s1.test\n", "refer: whois.s2.test\n", "refer: whois.s3.test\n",
                                 "refer: whois.s4.test\n", "refer: whois.s5.test\n", "the end\n"}
            << QList<int>{} << QStringList() << "example.test" << QList<int>{0, 1, 2, 3, 4}
            << QList<int>{0, 1, 2, 3, 4} << 0 << "stopping after 5 servers: whois.s4.test names whois.s5.test";
        // A refused connection gives status 1, while the answers already printed stay on stdout.
        QTest::newRow("dead registrar: the registry's answer stays")
            << domainChain << QList<QByteArray>{IanaDomain, Registry, "!dead"} << QList<int>{} << QStringList()
            << "example.com" << QList<int>{0, 1} << QList<int>{0, 1} << 1
            << "whois.registrar.test: Connection refused";
        // The bytes sent before the reset appear on stdout under their own header line. chain()
        // expects a newline after the cut-off "Regis".
        QTest::newRow("registrar resets after a few bytes: they are printed")
            << domainChain << QList<QByteArray>{IanaDomain, Registry, "!reset:Domain Name: example.com\r\nRegis"}
            << QList<int>{} << QStringList() << "example.com" << QList<int>{0, 1, 2} << QList<int>{0, 1, 2} << 1
            << "whois.registrar.test: answer cut off: Connection reset by peer";
        // The registrar got the query, so it is in contacted, but it is absent from printed: no
        // header is printed for a server that sent nothing.
        QTest::newRow("registrar resets before a byte: no line for it")
            << domainChain << QList<QByteArray>{IanaDomain, Registry, "!reset:"} << QList<int>{} << QStringList()
            << "example.com" << QList<int>{0, 1} << QList<int>{0, 1, 2} << 1
            << "whois.registrar.test: answer cut off: Connection reset by peer";
        // A pointer to port 25 is refused before any connection is made, so server 1 is never
        // contacted and status stays 0.
        QTest::newRow("pointer to another service's port")
            << QStringList{"whois.iana.org", "whois.mail.test"}
            << QList<QByteArray>{"ReferralServer: whois://whois.mail.test:25\n", "never asked\n"} << QList<int>{1}
            << QStringList() << "192.0.2.1" << QList<int>{0} << QList<int>{0} << 0
            << "not following whois.iana.org's pointer \"ReferralServer: whois://whois.mail.test:25\": port 25 is "
               "below 1024 and not WHOIS's 43";
        // Starting at the registry skips whois.iana.org entirely; it is neither printed nor
        // contacted.
        QTest::newRow("-h HOST as whois(1) takes it")
            << domainChain << QList<QByteArray>{IanaDomain, Registry, Registrar} << QList<int>{}
            << QStringList{"-h", "whois.registry.test"} << "example.com" << QList<int>{1, 2} << QList<int>{1, 2} << 0
            << QString();
        QTest::newRow("--server starts there")
            << domainChain << QList<QByteArray>{IanaDomain, Registry, Registrar} << QList<int>{}
            << QStringList{"--server", "whois.registry.test"} << "example.com" << QList<int>{1, 2}
            << QList<int>{1, 2} << 0 << QString();
        // The registry's pointer to the registrar is ignored, and nothing about it reaches stderr.
        QTest::newRow("--no-follow asks one server")
            << domainChain << QList<QByteArray>{IanaDomain, Registry, Registrar} << QList<int>{}
            << QStringList{"--server=whois.registry.test", "--no-follow"} << "example.com" << QList<int>{1}
            << QList<int>{1} << 0 << QString();
    }

    void chain()
    {
        QFETCH(QStringList, names);
        QFETCH(QList<QByteArray>, answers);
        QFETCH(QList<int>, portInPointer);
        QFETCH(QStringList, options);
        QFETCH(QString, query);
        QFETCH(QList<int>, printed);
        QFETCH(QList<int>, contacted);
        QFETCH(int, status);
        QFETCH(QString, error);
        TServers servers(names, answers, portInPointer);

        // The --resolve pairs come first, then the row's options, then the query as the last
        // argument.
        const TRun run = RunCli(servers.ResolveArgs + options + QStringList{query});

        // A blank line between one answer and the next server's line; what a
        // failing server sent before it failed is there too.
        QByteArray expected;
        for (const int i : printed) {
            // A server reached only through a pointer's port is shown with that port, as in
            // "whois.ripe.test:40123".
            const QString shown = portInPointer.contains(i) ? names[i] + ':' + QString::number(servers.Ports[i])
                                                            : names[i];
            // Taking the peer's Answer gives the bytes actually served, with "!reset:" already
            // removed. Printed rows never list a dead server, whose peer is null.
            const QByteArray &sent = servers.Peers[i]->Answer;
            // The blank line goes only between answers, not before the first header.
            if (!expected.isEmpty())
                expected += '\n';
            expected += "% " + shown.toUtf8() + ": " + query.toUtf8() + '\n' + sent;
            // Matches the program ending an answer with a newline when it lacks one, as with a
            // reset answer that stops mid-line.
            if (!sent.endsWith('\n'))
                expected += '\n';
        }
        QCOMPARE(run.Out, expected);
        QCOMPARE(run.Status, status);
        // An empty error column requires stderr to be exactly empty. Otherwise only a substring is
        // checked, so the program's prefix around the message may vary.
        if (error.isEmpty())
            QCOMPARE(run.Err, QByteArray());
        else
            QVERIFY2(run.Err.contains(error.toUtf8()), run.Err.constData());
        // Every server is checked: one in contacted must have received the query exactly once,
        // ending in CRLF, and every other one must have received nothing.
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QList<QByteArray> got = servers.Received(i);
            if (contacted.contains(int(i)))
                QCOMPARE(got, QList<QByteArray>{query.toUtf8() + "\r\n"});
            else
                QVERIFY2(got.isEmpty(), qPrintable(names[i]));
        }
    }

    // --timeout 1 bounds the wait for a byte (30 s by default) and the hop
    // (120 s) to 1 s; the hop's bound, running since the connection attempt,
    // is the one to end it.
    void silentServerWithTimeout()
    {
        // The first server refers to the second, whose peer accepts the connection but never
        // answers.
        TServers servers({"whois.iana.org", "whois.silent.test"}, {"refer: whois.silent.test\n", "!silent"});

        const TRun run = RunCli(servers.ResolveArgs + QStringList{"--timeout", "1", "example.com"});

        QCOMPARE(run.Status, 1);
        QCOMPARE(run.Out, "% whois.iana.org: example.com\nrefer: whois.silent.test\n");
        QCOMPARE(run.Err, "varnoth-cli whois: whois.silent.test: not done within 1 s\n");
        // At least 1 s and far under the 30 s default shows that --timeout took effect. The 20 s
        // ceiling leaves room for slow machines.
        QVERIFY2(run.Ms >= 1000, qPrintable(QString::number(run.Ms)));
        QVERIFY2(run.Ms < 20000, qPrintable(QString::number(run.Ms)));
        // The query did arrive, so the time ran out while waiting for an answer, not while
        // connecting.
        QCOMPARE(servers.Received(1), QList<QByteArray>{"example.com\r\n"});
    }

    void answerToAPipeIsByteForByte()
    {
        // A single server serving Hostile, asked directly with --server.
        TServers servers({"whois.test"}, {Hostile});

        const TRun run = RunCli(servers.ResolveArgs + QStringList{"--server", "whois.test", "example.com"});

        QCOMPARE(run.Status, 0);
        // Captured through a pipe, every control byte, the NUL and the escape sequences come out
        // exactly as sent.
        QCOMPARE(run.Out, "% whois.test: example.com\n" + Hostile);
    }

    // On a terminal: the answers' controls escaped, bidi controls and a CR
    // that ends no line included; our own lines marked by SGR sequences that
    // no answer can print, coloured unless NO_COLOR says otherwise.
    void answerToATerminalIsEscaped_data()
    {
        // Holds one or two answers. answerToATerminalIsEscaped pads a one-answer row with a second
        // that must not be printed.
        QTest::addColumn<QList<QByteArray>>("answers"); // whois.iana.org's, then whois.next.test's
        QTest::addColumn<QByteArray>("noColor");        // "-": NO_COLOR unset
        QTest::addColumn<QByteArray>("shown");

        // Bold cyan marks the program's header lines, and bold reverse replaces it when NO_COLOR
        // is set. Both end with the reset sequence.
        const QByteArray cyan = "\x1b[1;36m", reverse = "\x1b[1;7m", reset = "\x1b[0m";
        // Each control byte appears as \xHH, and a C1 control in UTF-8 is escaped as both of its
        // bytes. Tab and line-ending CRLF stay raw, and the printable two-byte character after
        // "fine" passes unchanged.
        QTest::newRow("escape sequences, NUL, C1 controls")
            << QList<QByteArray>{Hostile} << QByteArray("-")
            << cyan + "% whois.iana.org: example.com" + reset + "\n"
                   "Registrant: \\x1b]0;pwned\\x07 \\x1b[2J\\x1b[31mred\\x00nul\tTab\r\n"
                   "C1: \\xc2\\x9b31m, bare \\x9b, fine \xc3\xbc\r\n";
        // A CR not followed by LF, including the final one, becomes \x0d. The program then adds
        // the missing newline.
        QTest::newRow("lone CR")
            << QList<QByteArray>{"Registrant: EVIL CORP\rRegistrant: Good Bank\r\nend\r"} << QByteArray("-")
            << cyan + "% whois.iana.org: example.com" + reset + "\n"
                   "Registrant: EVIL CORP\\x0dRegistrant: Good Bank\r\nend\\x0d\n";
        // Each directional control is escaped as its UTF-8 bytes, while the ordinary non-Latin
        // letters at the end pass unchanged.
        QTest::newRow("bidi controls")
            << QList<QByteArray>{"Registrant: \xe2\x80\xae" "knaB dooG\xe2\x80\xac, \xe2\x81\xa6x\xe2\x81\xa9 \xd8\x9c "
                                 "\xe2\x80\x8f \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d\n"}
            << QByteArray("-")
            << cyan + "% whois.iana.org: example.com" + reset + "\n"
                   "Registrant: \\xe2\\x80\\xaeknaB dooG\\xe2\\x80\\xac, \\xe2\\x81\\xa6x\\xe2\\x81\\xa9 \\xd8\\x9c "
                   "\\xe2\\x80\\x8f \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d\n";
        // Only the program's own headers get the marking. The fake header inside the first answer
        // is printed as plain text, so a reader can tell them apart.
        QTest::newRow("an answer imitating our line, two servers")
            << QList<QByteArray>{"refer: whois.next.test\n\n% whois.next.test: example.com\nRegistrant: Fake\n",
                                 "Registrant: Real\n"}
            << QByteArray("-")
            << cyan + "% whois.iana.org: example.com" + reset + "\n"
                   "refer: whois.next.test\n\n% whois.next.test: example.com\nRegistrant: Fake\n\n"
                   + cyan + "% whois.next.test: example.com" + reset + "\nRegistrant: Real\n";
        // Any non-empty NO_COLOR, here "1", switches to reverse video, which still sets the header
        // apart.
        QTest::newRow("NO_COLOR: no colour, still marked")
            << QList<QByteArray>{"ok\n"} << QByteArray("1")
            << reverse + "% whois.iana.org: example.com" + reset + "\nok\n";
        // An empty NO_COLOR gives the same cyan as when it is absent.
        QTest::newRow("NO_COLOR empty counts as unset")
            << QList<QByteArray>{"ok\n"} << QByteArray("")
            << cyan + "% whois.iana.org: example.com" + reset + "\nok\n";
    }

    void answerToATerminalIsEscaped()
    {
        QFETCH(QList<QByteArray>, answers);
        QFETCH(QByteArray, noColor);
        QFETCH(QByteArray, shown);
        // TServers needs one answer per name. The padding is never asked because the row's first
        // answer has no pointer.
        if (answers.size() < 2)
            answers << QByteArray("never asked\n");
        TServers servers({"whois.iana.org", "whois.next.test"}, answers);
        // The terminal must be open before Attach, or the program's output would have nowhere to
        // go.
        TTerminalOutput terminal;
        QVERIFY(terminal.IsOpen());
        // NO_COLOR is always removed from the inherited environment first, so the row alone
        // decides it. The terminal is attached so the program writes there instead of to the
        // captured pipe.
        const TRun run = RunCli(servers.ResolveArgs + QStringList{"example.com"}, [&](QProcess &process) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.remove(QStringLiteral("NO_COLOR"));
            if (noColor != "-")
                environment.insert(QStringLiteral("NO_COLOR"), QString::fromUtf8(noColor));
            process.setProcessEnvironment(environment);
            terminal.Attach(process);
        });
        // This is read only after RunCli returns, when the program has finished writing.
        const QByteArray out = terminal.ReadAll();


        QCOMPARE(run.Status, 0);
        QCOMPARE(run.Out, QByteArray()); // it all went to the terminal
        QCOMPARE(out, shown);
    }

    // To a pipe the same answers go byte for byte, our lines unmarked.
    void answerToAPipeKeepsEveryByte()
    {
        // The literal is split before "abc" because a, b and c are hex digits the escape would
        // otherwise swallow. The answer ends in a lone CR, so the program adds one newline.
        const QByteArray answer = "Registrant: EVIL CORP\rRegistrant: Good Bank\r\n\xe2\x80\xae" "abc\r";
        TServers servers({"whois.test"}, {answer});

        const TRun run = RunCli(servers.ResolveArgs + QStringList{"--server", "whois.test", "example.com"},
                                [](QProcess &process) {
                                    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
                                    // NO_COLOR is removed so the check shows that, even with
                                    // colour allowed, a pipe gets neither marking nor escaping.
                                    environment.remove(QStringLiteral("NO_COLOR"));
                                    process.setProcessEnvironment(environment);
                                });

        QCOMPARE(run.Status, 0);
        QCOMPARE(run.Out, "% whois.test: example.com\n" + answer + "\n");
    }

    // An answer far longer than memory should hold goes out as it arrives:
    // the program's peak stays a few megabytes. Counted, not kept, here too.
    void longAnswerIsStreamed()
    {
        // 300 MiB, that is 314572800 bytes of answer.
        const qint64 size = qint64(300) << 20;
        const QByteArray line = "Registrant Organization: Example Holdings of Somewhere Far Away\r\n";
        TServers servers({"whois.test"}, {line});
        // Set after construction, since TServers only fills in Answer, Silent and Reset.
        servers.Peers[0]->Flood = size;
        qint64 printed = 0;
        QByteArray tail;

        const TRun run = RunCli(servers.ResolveArgs + QStringList{"--server", "whois.test", "example.com"},
                                [&](QProcess &process) {
                                    // Only a count and the last 64 bytes are kept, so the test
                                    // process never holds the 300 MiB itself.
                                    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
                                        const QByteArray got = process.readAllStandardOutput();
                                        printed += got.size();
                                        tail = (tail + got).right(64);
                                    });
                                });

        // RUSAGE_CHILDREN reports on terminated children that have been waited for. On Linux,
        // ru_maxrss is in kilobytes.
        rusage children{};
        ::getrusage(RUSAGE_CHILDREN, &children);
        QCOMPARE(run.Status, 0);
        QCOMPARE(run.Err, QByteArray());
        const qint64 header = qstrlen("% whois.test: example.com\n");
        // The header "% whois.test: example.com\n" is 26 bytes, so the total expected is 26 +
        // 314572800 + 1 = 314572827.
        QCOMPARE(printed, header + size + 1); // the last copy is cut short: a line feed ends it
        // line is 65 bytes, and 314572800 mod 65 is 35. So the stream ends with a full copy, the
        // first 35 bytes of the next, then '\n'. Taking right(63) plus the newline gives the 64
        // bytes tail holds.
        QCOMPARE(tail, (line + line.left(size % line.size())).right(63) + '\n');
        // 64 * 1024 KB is 64 MiB, against 300 MiB of answer passing through.
        QVERIFY2(children.ru_maxrss < 64 * 1024, qPrintable(QString::number(children.ru_maxrss) + " KB"));
    }

    // Exit status 2 and a message when standard output cannot be written,
    // for a short answer and for one that is still coming.
    void unwritableOutput_data()
    {
        // 0 leaves the one-line answer alone. The other row keeps the server sending 64 MiB after
        // the failure starts.
        QTest::addColumn<qint64>("flood");
        QTest::newRow("short answer") << qint64(0);
        QTest::newRow("long answer") << (qint64(64) << 20);
    }

    void unwritableOutput()
    {
        QFETCH(qint64, flood);
        TServers servers({"whois.test"}, {"Domain Name: EXAMPLE.COM\r\n"});
        servers.Peers[0]->Flood = flood;

        const TRun run = RunCli(servers.ResolveArgs + QStringList{"--server", "whois.test", "example.com"},
                                [](QProcess &process) { process.setStandardOutputFile(QStringLiteral("/dev/full")); });

        QCOMPARE(run.Status, 2);
        QCOMPARE(run.Err, "varnoth-cli whois: cannot write to standard output: No space left on device\n");
        // The server was still asked: the failure comes from writing the answer, after the query
        // went out.
        QCOMPARE(servers.Received(0), QList<QByteArray>{"example.com\r\n"});
    }

    // whois(1)'s -h HOST and -p PORT; -h alone is help.
    void hostAndPortAsWhoisTakesThem()
    {
        TServers servers({"whois.test"}, {"ok\n"});
        const QString port = QString::number(servers.Ports[0]);

        // The --resolve entry carries no port, so the only way to reach the peer is the port given
        // with -p.
        const TRun run = RunCli({"--resolve", "whois.test:127.0.0.1", "-h", "whois.test", "-p", port, "example.com"});

        QCOMPARE(run.Status, 0);
        // A port given on the command line shows in the header as "whois.test:PORT".
        QCOMPARE(run.Out, "% whois.test:" + port.toUtf8() + ": example.com\nok\n");
        QCOMPARE(servers.Received(0), QList<QByteArray>{"example.com\r\n"});

        // With nothing after it, -h is the help option, and the help goes to stdout with status 0.
        const TRun help = RunCli({"-h"});
        QCOMPARE(help.Status, 0);
        QVERIFY(help.Out.startsWith("Usage: varnoth-cli whois "));
    }

    // Each expected ASCII form is also checked against idn2 in the test. A wrong row here fails on
    // that comparison, not only on the program's output.
    void internationalDomainIsSentInAscii_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("sent");

        QTest::newRow("Latin-1") << QString::fromUtf8("b\u00fccher.example") << QByteArray("xn--bcher-kva.example");
        QTest::newRow("capitals lower-cased") << QString::fromUtf8("M\u00dcNCHEN.Example")
                                              << QByteArray("xn--mnchen-3ya.example");
        QTest::newRow("Japanese, ideographic full stop")
            << QString::fromUtf8("\u4f8b\u3048\u3002\u30c6\u30b9\u30c8") << QByteArray("xn--r8jz45g.xn--zckzah");
        QTest::newRow("Cyrillic") << QString::fromUtf8("\u043f\u0440\u0438\u043c\u0435\u0440.\u0438\u0441\u043f"
                                                       "\u044b\u0442\u0430\u043d\u0438\u0435")
                                  << QByteArray("xn--e1afmkfd.xn--80akhbyknj4f");
        QTest::newRow("Greek with accents")
            << QString::fromUtf8("\u03c0\u03b1\u03c1\u03ac\u03b4\u03b5\u03b9\u03b3\u03bc\u03b1.\u03b4\u03bf\u03ba"
                                 "\u03b9\u03bc\u03ae")
            << QByteArray("xn--hxajbheg2az3al.xn--jxalpdlp");
        QTest::newRow("u and a combining diaeresis") << QString::fromUtf8("Bu\u0308cher.de") << QByteArray("xn--bcher-kva.de");
        QTest::newRow("full-width letters and full stop")
            << QString::fromUtf8("\uff42\u00fc\uff43\uff48\uff45\uff52\uff0e\uff44\uff45") << QByteArray("xn--bcher-kva.de");
        QTest::newRow("soft hyphen dropped") << QString::fromUtf8("b\u00ad\u00fccher.de") << QByteArray("xn--bcher-kva.de");
        QTest::newRow("Vietnamese capitals") << QString::fromUtf8("\u0110\u1ea0IH\u1eccC.vn")
                                             << QByteArray("xn--ihc-uqa4598avha.vn");
        QTest::newRow("capital I with dot") << QString::fromUtf8("\u0130stanbul.com") << QByteArray("xn--istanbul-o0e.com");
        QTest::newRow("sharp s kept") << QString::fromUtf8("fa\u00df.de") << QByteArray("xn--fa-hia.de");
        QTest::newRow("trailing dot kept") << QString::fromUtf8("b\u00fccher.de.") << QByteArray("xn--bcher-kva.de.");
    }

    void internationalDomainIsSentInAscii()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, sent);
        // The server echoes the ASCII form, so the printed answer can be predicted.
        TServers servers({"whois.test"}, {"Domain Name: " + sent + "\n"});

        const TRun run = RunCli(servers.ResolveArgs + QStringList{"--server", "whois.test", typed});

        // idn2 runs after the program, as an independent check that the row's expected form is
        // correct.
        const TIdn2 idn2 = Idn2(typed);
        QVERIFY2(idn2.Converted, idn2.Text.constData());
        QCOMPARE(idn2.Text, sent);
        QCOMPARE(run.Status, 0);
        QCOMPARE(servers.Received(0), QList<QByteArray>{sent + "\r\n"});
        // A notice line naming both forms comes before the header. The header and the query sent
        // both use the ASCII form.
        QCOMPARE(run.Out, "% " + typed.toUtf8() + " is sent in its IDNA form " + sent + "\n% whois.test: " + sent
                              + "\nDomain Name: " + sent + "\n");
    }

    // A name that libidn2 refuses is a usage error in idn2's words; nothing
    // is sent.
    void refusedNameIsAUsageError_data()
    {
        QTest::addColumn<QString>("typed");
        // A substring expected in idn2's reason, not its full wording.
        QTest::addColumn<QByteArray>("why");

        QTest::newRow("ZWNJ between Latin letters") << QString::fromUtf8("a\u200cb.d\u00e9")
                                                    << QByteArray("context-j");
        QTest::newRow("leading combining mark") << QString::fromUtf8("\u0308abc.de") << QByteArray("leading combining");
        QTest::newRow("invalid Punycode in the input") << QString::fromUtf8("xn--a-\u00e4.pt")
                                                       << QByteArray("invalid punycode");
        QTest::newRow("invalid Punycode beside a Unicode label")
            << QString::fromUtf8("xn--zz.b\u00fccher.de") << QByteArray("invalid punycode");
        QTest::newRow("hyphens in positions 3 and 4") << QString::fromUtf8("ab--c\u00fc.de") << QByteArray("two hyphens");
    }

    void refusedNameIsAUsageError()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, why);
        TServers servers({"whois.test"}, {"never\n"});

        const TRun run = RunCli(servers.ResolveArgs + QStringList{"--server", "whois.test", typed});

        const TIdn2 idn2 = Idn2(typed);
        QVERIFY2(!idn2.Converted, idn2.Text.constData());
        QVERIFY2(idn2.Text.contains(why), idn2.Text.constData());
        QCOMPARE(run.Status, 2);
        QCOMPARE(run.Out, QByteArray());
        // Only the first line of stderr is checked, up to the first newline.
        const QByteArray first = run.Err.left(run.Err.indexOf('\n'));
        // Messages show invisible characters escaped.
        const QByteArray shown = typed.toUtf8().replace("\u200c", "\\u{200c}");
        QVERIFY2(first.startsWith("varnoth-cli whois: the query \"" + shown + "\""), first.constData());
        // idn2's reason must appear verbatim, followed by a semicolon.
        QVERIFY2(first.contains("\" cannot be converted to its IDNA form: " + idn2.Text + ";"), first.constData());
        QCOMPARE(servers.Received(0), QList<QByteArray>());
    }

    void asciiQueryIsSentAsTyped()
    {
        TServers servers({"whois.test"}, {"ok\n"});

        const TRun run = RunCli(servers.ResolveArgs + QStringList{"--server", "whois.test", "EXAMPLE.com"});

        QCOMPARE(run.Status, 0);
        // Upper case is kept, and an ASCII query goes out with no conversion.
        QCOMPARE(servers.Received(0), QList<QByteArray>{"EXAMPLE.com\r\n"});
    }

    void usageErrors_data()
    {
        // Every row must be refused as a usage error before any connection is made.
        QTest::addColumn<QStringList>("args");

        QTest::newRow("no query") << QStringList();
        QTest::newRow("two queries") << QStringList{"example.com", "example.net"};
        QTest::newRow("control character in the query") << QStringList{"exam\tple.com"};
        QTest::newRow("non-ASCII text that is no domain") << QStringList{QString::fromUtf8("n + b\u00fccher")};
        QTest::newRow("unknown option") << QStringList{"--follow-all", "example.com"};
        QTest::newRow("timeout 0") << QStringList{"--timeout", "0", "example.com"};
        QTest::newRow("timeout not a number") << QStringList{"--timeout", "1s", "example.com"};
        QTest::newRow("timeout without a value") << QStringList{"example.com", "--timeout"};
        QTest::newRow("server port out of range") << QStringList{"--server", "whois.test:65536", "example.com"};
        QTest::newRow("resolve IPv6 without brackets")
            << QStringList{"--resolve", "whois.test:2001:db8::1", "example.com"};
        QTest::newRow("resolve to a name") << QStringList{"--resolve", "whois.test:localhost", "example.com"};
        QTest::newRow("empty query") << QStringList{""};
        QTest::newRow("server name starting with '-'") << QStringList{"--server", "-whois.test", "example.com"};
        // "-p" after -h is taken as the host and refused because it starts with '-'.
        QTest::newRow("-h HOST starting with '-'") << QStringList{"-h", "-p", "example.com"};
        QTest::newRow("-h without its host") << QStringList{"example.com", "-h"};
        QTest::newRow("-p out of range") << QStringList{"-p", "0", "example.com"};
        QTest::newRow("-p not a number") << QStringList{"-p", "whois", "example.com"};
    }

    // Nothing is sent, nothing is printed on standard output.
    void usageErrors()
    {
        QFETCH(QStringList, args);
        // ResolveArgs are put in front of every row, so "no query" passes only the --resolve pair.
        TServers servers({"whois.iana.org"}, {"never\n"});

        const TRun run = RunCli(servers.ResolveArgs + args);

        QCOMPARE(run.Status, 2);
        QCOMPARE(run.Out, QByteArray());
        QVERIFY(run.Err.startsWith("varnoth-cli whois: "));
        QCOMPARE(servers.Received(0), QList<QByteArray>());
    }

    // QProcess passes its arguments as UTF-8: the shell makes the bad byte.
    void invalidUtf8QueryIsAUsageError()
    {
        TServers servers({"whois.iana.org"}, {"never\n"});
        // "sh" becomes $0, and "$@" expands to the program, "whois" and the --resolve pair. printf
        // turns \374 into the single byte 0xFC, which on its own is not valid UTF-8, and that
        // argument goes last.
        const TRun run = TestSupport::RunProgram(
            QStringLiteral("/bin/sh"),
            QStringList{"-c", "exec \"$@\" \"$(printf 'b\\374cher.example')\"", "sh", VARNOTH_CLI, "whois"}
                + servers.ResolveArgs);

        QCOMPARE(run.Status, 2);
        QCOMPARE(run.Out, QByteArray());
        // The message shows that byte as \xfc inside the quoted query.
        QVERIFY2(run.Err.contains("\"b\\xfccher.example\" is not valid UTF-8"),
                 "the message names the query, its bad byte escaped");
        QCOMPARE(servers.Received(0), QList<QByteArray>());
    }
};

// Creates a QCoreApplication with no GUI and runs every slot of TestCliWhois. The moc include that
// follows is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestCliWhois)
#include "tst_cliwhois.moc"
