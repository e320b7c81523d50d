// The WHOIS chain of the shared core on a host of the test's own: servers at
// any address, public ones included, without a packet leaving the process.

#include "core/whois/Chain.h"

#include <QTest>

#include <algorithm>
#include <map>

using namespace varnoth::whois;

namespace {

// Each server answers from its first address.
class TFakeHost : public ChainHost
{
public:
    // Host name to the endpoints Resolve hands back, in the order Add pushed them; a name missing
    // here makes Resolve fail with "unknown".
    std::map<std::string, std::vector<Endpoint>> Addresses;
    // Full reply text per host that Ask replays; answersPassOnWhole compares it byte for byte with
    // Shown.
    std::map<std::string, std::string> Answers;
    // Appended to on every call, so after a run it equals Answers only if each piece arrived once
    // and in order.
    std::map<std::string, std::string> Shown; // what reached Received()
    // Bytes per Grow call in Ask: with 5, the 13-byte "final answer\n" arrives as 5, 5 and 3
    // bytes.
    size_t PieceSize = 5;
    // Asked keeps hosts in the order Ask reached them; Failures holds "host: reason" from Failed,
    // Notes the texts from Note.
    QStringList Asked, Notes, Failures;

    // Calling Add twice for one host appends its addresses but replaces its answer; each text is
    // read with DefaultPort as the port.
    void Add(const std::string &host, const QStringList &addresses, const std::string &answer)
    {
        for (const QString &text : addresses)
            Addresses[host].push_back(*Endpoint::Parse(text.toStdString(), DefaultPort));
        Answers[host] = answer;
    }

    // Gives the whole list, not just the first address, so the chain sees every address a server
    // has.
    std::vector<Endpoint> Resolve(const Server &server, std::string &error) override
    {
        const auto it = Addresses.find(server.Host);
        if (it == Addresses.end()) {
            error = "unknown";
            return {};
        }
        return it->second;
    }

    // The answer arrives in pieces of PieceSize bytes.
    bool Ask(const Server &server, const std::vector<Endpoint> &addresses, AnswerSink &answer, Endpoint &peer,
             std::string &failure) override
    {
        // Recorded before any byte is passed on, so a host counts as asked even when a later Grow
        // fails.
        Asked << QString::fromStdString(server.Host);
        // operator[] yields an empty answer for a host never added, and then the loop does not run
        // and Ask succeeds with no bytes.
        const std::string &text = Answers[server.Host];
        for (size_t at = 0; at < text.size(); at += PieceSize) {
            // The last piece takes what is left: for 13 bytes in pieces of 5, at = 10 gives min(5,
            // 3) = 3.
            const size_t size = std::min(PieceSize, text.size() - at);
            // Bytes go into the space Room(size) returns and are then handed over by Grow(size);
            // if Grow returns false, Ask stops with Grow's failure text.
            std::copy_n(text.data() + at, size, answer.Room(size));
            if (!answer.Grow(size, failure))
                return false;
        }
        peer = addresses.front();
        return true;
    }

    // Accepts every slice, so the chain is never stopped from here.
    bool Received(const Server &server, std::string_view bytes) override
    {
        Shown[server.Host] += bytes;
        return true;
    }

    // Always true, so in these tests the chain ends only through its own refusals, an unknown host
    // or a failed Grow.
    bool Answered(const Server &) override { return true; }
    void Note(const std::string &text) override { Notes << QString::fromStdString(text); }
    void Failed(const Server &server, const std::string &reason) override
    {
        Failures << QString::fromStdString(server.Host + ": " + reason);
    }
};

} // namespace

// Data-driven: each X_data slot adds rows, and QTest runs the slot X once per row.
class TestWhoisChain : public QObject
{
    Q_OBJECT

private slots:
    // A server named from a public address must not be in the user's own
    // network; a chain that began there may stay there.
    void localAddressesRefusedFromOutside_data()
    {
        // first is the address of whois.iana.org, next the addresses of the server it refers to,
        // asked whether that server is reached.
        QTest::addColumn<QString>("first");
        QTest::addColumn<QStringList>("next");
        QTest::addColumn<bool>("asked");

        // Most rows start from one of these, which the expected results treat as outside the
        // user's network.
        const QString publicV4 = "192.0.2.1", publicV6 = "2001:db8::1";
        QTest::newRow("loopback") << publicV4 << QStringList{"127.0.0.1"} << false;
        QTest::newRow("loopback, far end") << publicV4 << QStringList{"127.255.255.254"} << false;
        QTest::newRow("10/8") << publicV4 << QStringList{"10.1.2.3"} << false;
        QTest::newRow("172.16/12 first") << publicV4 << QStringList{"172.16.0.1"} << false;
        QTest::newRow("172.16/12 last") << publicV4 << QStringList{"172.31.255.255"} << false;
        QTest::newRow("172.32 is outside") << publicV4 << QStringList{"172.32.0.1"} << true;
        QTest::newRow("192.168/16") << publicV4 << QStringList{"192.168.1.1"} << false;
        QTest::newRow("link-local") << publicV4 << QStringList{"169.254.169.254"} << false;
        QTest::newRow("carrier-grade NAT") << publicV4 << QStringList{"100.64.0.1"} << false;
        QTest::newRow("100.128 is outside") << publicV4 << QStringList{"100.128.0.1"} << true;
        QTest::newRow("0/8") << publicV4 << QStringList{"0.0.0.0"} << false;
        QTest::newRow("public") << publicV4 << QStringList{"198.51.100.7"} << true;
        QTest::newRow("::1") << publicV4 << QStringList{"::1"} << false;
        QTest::newRow("::") << publicV4 << QStringList{"::"} << false;
        QTest::newRow("unique local") << publicV4 << QStringList{"fd12:3456::1"} << false;
        QTest::newRow("fc00::/7 lower half") << publicV4 << QStringList{"fc00::1"} << false;
        QTest::newRow("IPv6 link-local") << publicV4 << QStringList{"fe80::1"} << false;
        QTest::newRow("IPv6 site-local") << publicV4 << QStringList{"fec0::1"} << false;
        QTest::newRow("v4-mapped loopback") << publicV4 << QStringList{"::ffff:127.0.0.1"} << false;
        QTest::newRow("v4-mapped 10/8") << publicV6 << QStringList{"::ffff:10.0.0.1"} << false;
        QTest::newRow("v4-mapped public") << publicV6 << QStringList{"::ffff:198.51.100.7"} << true;
        QTest::newRow("public IPv6") << publicV6 << QStringList{"2001:db8:1::7"} << true;
        QTest::newRow("from public IPv6 into loopback") << publicV6 << QStringList{"127.0.0.1"} << false;
        // One local address is enough to refuse the server, even though the first address listed
        // is public.
        QTest::newRow("one local address among public ones")
            << publicV4 << QStringList{"198.51.100.7", "10.0.0.5"} << false;
        // As the row names state, a v4 address inside the 64:ff9b:: prefix is judged as that v4
        // address.
        QTest::newRow("NAT64 loopback") << publicV6 << QStringList{"64:ff9b::127.0.0.1"} << false;
        QTest::newRow("NAT64 10/8") << publicV4 << QStringList{"64:ff9b::a00:5"} << false;
        QTest::newRow("NAT64 link-local") << publicV6 << QStringList{"64:ff9b::169.254.169.254"} << false;
        QTest::newRow("NAT64 public") << publicV6 << QStringList{"64:ff9b::198.51.100.7"} << true;
        // Only the exact well-known prefix is unpacked; this one is treated as a plain public IPv6
        // address.
        QTest::newRow("64:ff9b:1:: is not the well-known prefix") << publicV6 << QStringList{"64:ff9b:1::7f00:1"}
                                                                  << true;
        // 6to4 addresses are judged by the v4 address the row names give.
        QTest::newRow("6to4 of 192.168.1.1") << publicV6 << QStringList{"2002:c0a8:101::1"} << false;
        QTest::newRow("6to4 of 127.0.0.1") << publicV4 << QStringList{"2002:7f00:1::"} << false;
        QTest::newRow("6to4 public") << publicV6 << QStringList{"2002:c633:6407::1"} << true;
        // When the first server is itself local, local referrals are followed.
        QTest::newRow("chain started on loopback") << "127.0.0.1" << QStringList{"10.0.0.5"} << true;
        QTest::newRow("chain started in a private network") << "10.0.0.1" << QStringList{"127.0.0.1"} << true;
        QTest::newRow("chain started on ::1") << "::1" << QStringList{"fe80::1"} << true;
    }

    void localAddressesRefusedFromOutside()
    {
        QFETCH(QString, first);
        QFETCH(QStringList, next);
        QFETCH(bool, asked);
        TFakeHost host;
        // IANA's answer names whois.next.test in a "refer:" field, so each row is a two-server
        // chain.
        host.Add("whois.iana.org", {first}, "refer:        whois.next.test\n");
        host.Add("whois.next.test", next, "final answer\n");

        // A refused referral makes RunChain return false, which is why done is compared with
        // asked.
        const bool done = RunChain(Server{IanaServer, DefaultPort}, true, host);

        QCOMPARE(done, asked);
        if (asked) {
            // The extra parentheses keep the brace list's comma from splitting the QCOMPARE
            // macro's arguments.
            QCOMPARE(host.Asked, (QStringList{"whois.iana.org", "whois.next.test"}));
            QCOMPARE(host.Failures, QStringList());
        } else {
            // The refusal comes after Resolve but before Ask: the second host never enters Asked
            // and is reported once through Failed.
            QCOMPARE(host.Asked, QStringList{"whois.iana.org"});
            QCOMPARE(host.Failures.size(), 1);
            QVERIFY2(host.Failures[0].startsWith("whois.next.test: not asked: it is at "),
                     qPrintable(host.Failures[0]));
        }
    }

    void pointers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("server"); // Display() of the target

        // Kinds are stored as int for the column and compared as int in pointers().
        const int none = int(PointerKind::None), empty = int(PointerKind::Empty), server = int(PointerKind::Server),
                  other = int(PointerKind::NotFollowed), invalid = int(PointerKind::Invalid);
        QTest::newRow("IANA") << QByteArray("% IANA WHOIS server\n\nrefer:        whois.nic.example\n") << server
                              << "whois.nic.example";
        // Field names match without letter case, the host is lowercased and its trailing dot
        // dropped.
        QTest::newRow("letter case and trailing dot")
            << QByteArray("   REGISTRAR Whois SERVER: WHOIS.Registrar.Example.\r\n") << server
            << "whois.registrar.example";
        QTest::newRow("whois:// with port and slash")
            << QByteArray("ReferralServer:  whois://whois.rir.example:4343/\n") << server << "whois.rir.example:4343";
        QTest::newRow("whois:// IPv6") << QByteArray("ReferralServer: whois://[2001:DB8::43]\n") << server
                                       << "[2001:db8::43]";
        // Only the first pointer field counts; the second name is ignored.
        QTest::newRow("the first field counts")
            << QByteArray("refer: whois.one.example\nRegistrar WHOIS Server: whois.two.example\n") << server
            << "whois.one.example";
        // An empty first field gives Empty and stops the search, though a later line names a
        // server.
        QTest::newRow("empty field") << QByteArray("Registrar WHOIS Server:\r\nrefer: whois.later.example\n")
                                     << empty << "";
        // The final line still counts when no LF ends it.
        QTest::newRow("last line without its LF") << QByteArray("x\nrefer: whois.nic.example") << server
                                                  << "whois.nic.example";
        QTest::newRow("rwhois") << QByteArray("ReferralServer: rwhois://rwhois.example.net:4321\n") << other << "";
        QTest::newRow("a web address") << QByteArray("Registrar WHOIS Server: https://www.registrar.example\n")
                                       << other << "";
        // A name with control bytes is Invalid rather than shown or followed.
        QTest::newRow("escape sequence in the name")
            << QByteArray("refer: whois.\x1b]0;x\x07.example\n") << invalid << "";
        QTest::newRow("two words") << QByteArray("Whois Server: whois.a.example or whois.b.example\n") << invalid
                                   << "";
        // A field named otherwise, a '%' line and a "remarks:" line all give None.
        QTest::newRow("a field that only looks alike")
            << QByteArray("Registrar URL: whois.example\n% refer: whois.example\nremarks: see whois.example\n")
            << none << "";
        QTest::newRow("free text naming a server") << QByteArray("Registrar: see whois.example.net\n") << none << "";
        QTest::newRow("a name starting with '-'") << QByteArray("refer: -oProxyCommand.example\n") << invalid << "";
        // 5000 blanks run past the line bound: trailing blanks alone still leave the name, but a
        // character after them makes it Invalid.
        const QByteArray blanks(5000, ' ');
        QTest::newRow("blanks past the line bound")
            << QByteArray("refer: whois.nic.example" + blanks + "\r\n") << server << "whois.nic.example";
        QTest::newRow("a value past the line bound")
            << QByteArray("refer: whois.nic.example" + blanks + "x\n") << invalid << "";
        QTest::newRow("a URL past the line bound")
            << QByteArray("ReferralServer: http://example.net/" + QByteArray(5000, 'a') + "\n") << other << "";
        // A 100000-byte line with no pointer does not end the search for later lines.
        QTest::newRow("a long line without a pointer, then one")
            << QByteArray(QByteArray(100000, 'x') + "\nrefer: whois.nic.example\n") << server << "whois.nic.example";
    }

    void pointers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, kind);
        QFETCH(QString, server);

        // The whole answer at once gives the reference result the piecewise runs must match.
        const Pointer found = FindPointer(std::string_view(answer.constData(), size_t(answer.size())));

        QCOMPARE(int(found.Kind), kind);
        if (found.Kind == PointerKind::Server)
            QCOMPARE(QString::fromStdString(found.Target.Display()), server);
        // Fed in pieces as an answer arrives, cut anywhere, the same.
        for (const qsizetype piece : {1, 2, 3, 7, 64, 4095, 4096, 4097}) {
            // A fresh finder per piece size, so no state carries over between sizes.
            PointerFinder finder;
            for (qsizetype at = 0; at < answer.size(); at += piece)
                finder.Feed(std::string_view(answer.constData() + at, size_t(std::min(piece, answer.size() - at))));
            const Pointer pieces = finder.Finish();
            QCOMPARE(int(pieces.Kind), kind);
            // Target and Value are compared for every kind, not only Server, so both parsers must
            // agree on those too.
            QCOMPARE(pieces.Target, found.Target);
            QCOMPARE(pieces.Value, found.Value);
        }
    }

    // Through a whole chain, answers in small pieces: each passes on whole,
    // and the pointer is found across the cuts.
    void answersPassOnWhole()
    {
        TFakeHost host;
        // Three-byte pieces split "refer:" and the host name across Grow calls.
        host.PieceSize = 3;
        host.Add("whois.iana.org", {"192.0.2.1"}, "% IANA\n\nrefer:        whois.next.test\n\ndomain: TEST\n");
        host.Add("whois.next.test", {"192.0.2.2"}, "Domain Name: EXAMPLE.TEST\r\n");

        QVERIFY(RunChain(Server{IanaServer, DefaultPort}, true, host));

        QCOMPARE(host.Asked, (QStringList{"whois.iana.org", "whois.next.test"}));
        // Equal maps mean every byte of both answers reached Received, none lost or repeated.
        QCOMPARE(host.Shown, host.Answers);
    }

    // A port below 1024 is another service's, unless it is 43.
    void otherServicesPortsAreNotFollowed_data()
    {
        // pointer is the whole of IANA's answer, minus its LF.
        QTest::addColumn<QByteArray>("pointer");
        QTest::addColumn<bool>("asked");

        // SMTP's and HTTP's ports and 1023 are below 1024 and not 43, so the referral is skipped.
        QTest::newRow("SMTP") << QByteArray("ReferralServer: whois://whois.next.test:25") << false;
        QTest::newRow("HTTP") << QByteArray("refer: whois.next.test:80") << false;
        QTest::newRow("1023") << QByteArray("refer: whois.next.test:1023") << false;
        // Writing 43 out is the same as the default and is followed; 1024 is the first port
        // allowed.
        QTest::newRow("43 written out") << QByteArray("refer: whois.next.test:43") << true;
        QTest::newRow("1024") << QByteArray("refer: whois.next.test:1024") << true;
        QTest::newRow("rwhois's 4321") << QByteArray("ReferralServer: whois://whois.next.test:4321") << true;
    }

    void otherServicesPortsAreNotFollowed()
    {
        QFETCH(QByteArray, pointer);
        QFETCH(bool, asked);
        TFakeHost host;
        host.Add("whois.iana.org", {"192.0.2.1"}, pointer.toStdString() + "\n");
        host.Add("whois.next.test", {"192.0.2.2"}, "final answer\n");

        // A skipped referral is not a failure: the chain ends at IANA, returns true and gives one
        // Note.
        QVERIFY(RunChain(Server{IanaServer, DefaultPort}, true, host));

        QCOMPARE(host.Asked.size(), asked ? 2 : 1);
        QCOMPARE(host.Failures, QStringList());
        if (!asked) {
            QCOMPARE(host.Notes.size(), 1);
            QVERIFY2(host.Notes[0].contains("is below 1024 and not WHOIS's 43"), qPrintable(host.Notes[0]));
        }
    }
};

QTEST_GUILESS_MAIN(TestWhoisChain)
#include "tst_whoischain.moc"
