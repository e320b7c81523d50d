// The RDAP pieces of the shared core in-process: bootstrap matching, queries,
// the checks made before parsing, the summary, and the rules a fetch follows
// (redirects, https only, no way from a public server into a private network)
// over a transport of the test's.
#include "core/net/Resolve.h"
#include "core/net/Seconds.h"
#include "core/rdap/Bootstrap.h"
#include "core/rdap/Query.h"
#include "core/rdap/Request.h"
#include "core/rdap/Summary.h"

#include <nlohmann/json.hpp>

#include <QTest>

#include <map>

using namespace varnoth;
using namespace varnoth::rdap;

namespace {

BootstrapFile Parsed(const char *text, Registry registry)
{
    std::string error;
    const auto file = ParseBootstrap(text, registry, error);
    if (!file)
        qWarning("%s", error.c_str());
    return file.value_or(BootstrapFile{});
}

const char DnsFile[] = "{\"version\": \"1.0\", \"publication\": \"2026-07-23T02:00:03Z\", \"services\": [\n"
    "    [[\"test\"], [\"https://tld.example/rdap/\"]],\n"
    "    [[\"zone.test\", \"other\"], [\"http://plain.example/\", \"https://zone.example/\"]],\n"
    "    [[\"kg\"], [\"http://only-plain.example/\"]],\n"
    "    [[\"xn--p1ai\"], [\"https://idn.example/\"]]]}";

const char Ipv4File[] = "{\"version\": \"1.0\", \"publication\": \"2019-06-07T19:00:02Z\", \"services\": [\n"
    "    [[\"192.0.0.0/8\"], [\"https://wide.example/\"]],\n"
    "    [[\"192.0.2.0/24\", \"198.51.100.0/24\"], [\"https://narrow.example/\"]]]}";

const char Ipv6File[] = "{\"version\": \"1.0\", \"publication\": \"2024-11-01T22:00:01Z\", \"services\": [\n"
    "    [[\"2001:db8::/32\"], [\"https://doc.example/\"]],\n"
    "    [[\"2001:db8:8000::/33\"], [\"https://upper.example/\"]]]}";

const char AsnFile[] = "{\"version\": \"1.0\", \"publication\": \"2026-06-01T20:00:01Z\", \"services\": [\n"
    "    [[\"64496-64511\", \"65536\"], [\"https://doc-as.example/\"]],\n"
    "    [[\"1-100\"], [\"https://low.example/\"]]]}";

// A transport of the test's: names resolve through a table, each URL has one
// reply, and every request made is recorded.
class TableTransport : public Transport
{
public:
    std::map<std::string, std::string> Addresses; // host -> address
    std::map<std::string, Response> Replies;      // URL -> reply
    std::vector<std::string> Asked;

    std::vector<net::Endpoint> Resolve(const HttpsUrl &where, std::string &error) override
    {
        const auto found = Addresses.find(where.Host);
        if (found == Addresses.end()) {
            error = "unknown host";
            return {};
        }
        return {*net::Endpoint::Parse(found->second, where.Port)};
    }

    Response Get(const std::string &url, const HttpsUrl &, const std::vector<net::Endpoint> &addresses) override
    {
        Asked.push_back(url);
        Response response = Replies.count(url) ? Replies[url] : Response{};
        if (!Replies.count(url))
            response.Status = 404;
        response.Peer = addresses.front();
        return response;
    }
};

Response Redirect(const std::string &location)
{
    Response response;
    response.Status = 302;
    response.Location = location;
    return response;
}

Response Ok()
{
    Response response;
    response.Status = 200;
    response.Body = "{}";
    return response;
}

using Json = nlohmann::ordered_json;

QByteArray Lines(const std::vector<Field> &fields)
{
    QByteArray text;
    for (const Field &field : fields)
        text += QByteArray::fromStdString(field.Key + ": " + field.Value + "\n");
    return text;
}

} // namespace

class TestRdapCore : public QObject
{
    Q_OBJECT

private slots:
    void domainTakesTheLongestSuffix_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("found");
        QTest::addColumn<QString>("url");

        QTest::newRow("top-level domain") << "example.test" << int(Found::Server) << "https://tld.example/rdap/";
        QTest::newRow("longer suffix wins") << "a.b.zone.test" << int(Found::Server) << "https://zone.example/";
        QTest::newRow("the suffix itself") << "zone.test" << int(Found::Server) << "https://zone.example/";
        QTest::newRow("label boundary, not text") << "ozone.test" << int(Found::Server) << "https://tld.example/rdap/";
        QTest::newRow("https after an http URL") << "x.other" << int(Found::Server) << "https://zone.example/";
        QTest::newRow("only http") << "x.kg" << int(Found::HttpOnly) << "";
        QTest::newRow("IDN top-level domain") << "xn--e1afmkfd.xn--p1ai" << int(Found::Server)
                                              << "https://idn.example/";
        QTest::newRow("no entry") << "example.de" << int(Found::None) << "";
        QTest::newRow("suffix of a label only") << "test.de" << int(Found::None) << "";
    }

    void domainTakesTheLongestSuffix()
    {
        QFETCH(QString, domain);
        QFETCH(int, found);
        QFETCH(QString, url);
        const Match match = FindDomain(Parsed(DnsFile, Registry::Dns), domain.toStdString());
        QCOMPARE(int(match.Kind), found);
        QCOMPARE(QString::fromStdString(match.Url), url);
    }

    void addressAndAsnRanges_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("url"); // empty: no server

        QTest::newRow("IPv4 in the narrow prefix") << "192.0.2.77" << "https://narrow.example/";
        QTest::newRow("IPv4 in the second key") << "198.51.100.1" << "https://narrow.example/";
        QTest::newRow("IPv4 in the wide prefix only") << "192.0.3.1" << "https://wide.example/";
        QTest::newRow("IPv4 prefix inside the narrow one") << "192.0.2.128/25" << "https://narrow.example/";
        QTest::newRow("IPv4 prefix wider than the narrow one") << "192.0.0.0/16" << "https://wide.example/";
        QTest::newRow("IPv4 prefix wider than any") << "192.0.0.0/7" << "";
        QTest::newRow("IPv4 nowhere") << "203.0.113.1" << "";
        QTest::newRow("IPv6 lower half") << "2001:db8::1" << "https://doc.example/";
        QTest::newRow("IPv6 upper half") << "2001:db8:8000::1" << "https://upper.example/";
        QTest::newRow("IPv6 prefix") << "2001:db8:8000::/48" << "https://upper.example/";
        QTest::newRow("IPv6 nowhere") << "2001:db9::1" << "";
        QTest::newRow("AS first of range") << "AS64496" << "https://doc-as.example/";
        QTest::newRow("AS last of range") << "as64511" << "https://doc-as.example/";
        QTest::newRow("AS single number") << "AS65536" << "https://doc-as.example/";
        QTest::newRow("AS past the range") << "AS64512" << "";
        QTest::newRow("AS low range") << "AS1" << "https://low.example/";
    }

    void addressAndAsnRanges()
    {
        QFETCH(QString, query);
        QFETCH(QString, url);
        const Query parsed = ParseQuery(query.toStdString());
        Match match;
        if (parsed.Kind == QueryKind::Asn)
            match = FindAsn(Parsed(AsnFile, Registry::Asn), parsed.Asn);
        else if (parsed.Ipv4)
            match = FindAddress(Parsed(Ipv4File, Registry::Ipv4), true, parsed.Address, parsed.Length);
        else
            match = FindAddress(Parsed(Ipv6File, Registry::Ipv6), false, parsed.Address, parsed.Length);
        QCOMPARE(QString::fromStdString(match.Url), url);
        QCOMPARE(match.Kind, url.isEmpty() ? Found::None : Found::Server);
    }

    void brokenBootstrapFiles_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("registry");

        QTest::newRow("not JSON") << QByteArray("<html>") << int(Registry::Dns);
        QTest::newRow("no services") << QByteArray("{\"version\":\"1.0\",\"publication\":\"x\"}") << int(Registry::Dns);
        QTest::newRow("no publication") << QByteArray("{\"version\":\"1.0\",\"services\":[[[\"a\"],[\"https://a/\"]]]}")
                                        << int(Registry::Dns);
        QTest::newRow("an IPv4 key in the DNS file")
            << QByteArray("{\"version\":\"1.0\",\"publication\":\"x\",\"services\":[[[\"192.0.2.0/24\"],[\"https://a/\"]]]}")
            << int(Registry::Dns);
        QTest::newRow("a label in the IPv4 file")
            << QByteArray("{\"version\":\"1.0\",\"publication\":\"x\",\"services\":[[[\"com\"],[\"https://a/\"]]]}")
            << int(Registry::Ipv4);
        QTest::newRow("reversed AS range")
            << QByteArray("{\"version\":\"1.0\",\"publication\":\"x\",\"services\":[[[\"10-1\"],[\"https://a/\"]]]}")
            << int(Registry::Asn);
        QTest::newRow("service not two lists")
            << QByteArray("{\"version\":\"1.0\",\"publication\":\"x\",\"services\":[[\"com\",\"https://a/\"]]}")
            << int(Registry::Dns);
    }

    void brokenBootstrapFiles()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, registry);
        std::string error;
        QVERIFY(!ParseBootstrap(text.toStdString(), Registry(registry), error));
        QVERIFY(!error.empty());
    }

    void queries_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("path");

        QTest::newRow("domain") << "Example.COM." << int(QueryKind::Domain) << "domain/example.com";
        QTest::newRow("Unicode domain") << QString::fromUtf8("B\u00fccher.Example") << int(QueryKind::Domain)
                                        << "domain/xn--bcher-kva.example";
        QTest::newRow("IPv4") << "192.0.2.1" << int(QueryKind::Address) << "ip/192.0.2.1";
        QTest::newRow("IPv6") << "2001:db8::1" << int(QueryKind::Address) << "ip/2001:db8::1";
        QTest::newRow("IPv4 prefix") << "192.0.2.0/24" << int(QueryKind::Prefix) << "ip/192.0.2.0/24";
        QTest::newRow("IPv6 prefix") << "2001:db8::/32" << int(QueryKind::Prefix) << "ip/2001:db8::/32";
        QTest::newRow("AS") << "AS64496" << int(QueryKind::Asn) << "autnum/64496";
        QTest::newRow("as, lower case") << "as4294967295" << int(QueryKind::Asn) << "autnum/4294967295";
        QTest::newRow("bare number") << "64496" << int(QueryKind::BareNumber) << "";
        QTest::newRow("AS past 32 bits") << "AS4294967296" << int(QueryKind::Invalid) << "";
        QTest::newRow("IPv4 prefix too long") << "192.0.2.0/33" << int(QueryKind::Invalid) << "";
        QTest::newRow("prefix without length") << "192.0.2.0/" << int(QueryKind::Invalid) << "";
        QTest::newRow("space") << "exa mple.com" << int(QueryKind::Invalid) << "";
        QTest::newRow("path in it") << "example.com/../x" << int(QueryKind::Invalid) << "";
        QTest::newRow("query string") << "example.com?x=1" << int(QueryKind::Invalid) << "";
        QTest::newRow("empty label") << "example..com" << int(QueryKind::Invalid) << "";
        QTest::newRow("control") << "example.com\x1b" << int(QueryKind::Invalid) << "";
        QTest::newRow("empty") << "" << int(QueryKind::Invalid) << "";
    }

    void queries()
    {
        QFETCH(QString, typed);
        QFETCH(int, kind);
        QFETCH(QString, path);
        const Query query = ParseQuery(typed.toStdString());
        QCOMPARE(int(query.Kind), kind);
        QCOMPARE(QString::fromStdString(query.Path()), path);
    }

    void requestUrlJoinsOneSlash()
    {
        const Query query = ParseQuery("example.com");
        QCOMPARE(RequestUrl("https://a.example/rdap", query), "https://a.example/rdap/domain/example.com");
        QCOMPARE(RequestUrl("https://a.example/rdap/", query), "https://a.example/rdap/domain/example.com");
    }

    void httpsUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("display"); // empty: refused

        QTest::newRow("plain") << "https://rdap.Example.net/x" << "rdap.example.net";
        QTest::newRow("port 443 not shown") << "HTTPS://rdap.example.net:443/" << "rdap.example.net";
        QTest::newRow("other port") << "https://127.0.0.1:8443/domain/x" << "127.0.0.1:8443";
        QTest::newRow("IPv6") << "https://[2001:db8::1]:8443" << "[2001:db8::1]:8443";
        QTest::newRow("http") << "http://rdap.example.net/" << "";
        QTest::newRow("no scheme") << "rdap.example.net" << "";
        QTest::newRow("user name") << "https://user@rdap.example.net/" << "";
        QTest::newRow("port 0") << "https://rdap.example.net:0/" << "";
        QTest::newRow("empty port") << "https://rdap.example.net:/" << "";
        QTest::newRow("no host") << "https:///x" << "";
        QTest::newRow("IPv6 without brackets") << "https://2001:db8::1/" << "";
    }

    void httpsUrls()
    {
        QFETCH(QString, url);
        QFETCH(QString, display);
        std::string why;
        const auto parsed = ParseHttpsUrl(url.toStdString(), why);
        QCOMPARE(parsed ? QString::fromStdString(parsed->Display()) : QString(), display);
    }

    void depthIsCheckedBeforeParsing()
    {
        QVERIFY(DepthWithin("{\"a\":[{\"b\":[]}]}", 4));
        QVERIFY(!DepthWithin("{\"a\":[{\"b\":[]}]}", 3));
        // Brackets inside strings, escaped quotes included, do not count.
        QVERIFY(DepthWithin("{\"a\":\"[[[[\\\"[[[[\"}", 1));
        const std::string deep = std::string(100000, '[') + std::string(100000, ']');
        QVERIFY(!DepthWithin(deep, MaxDepth));
    }

    void invalidUtf8IsReplaced()
    {
        QCOMPARE(ReplaceInvalidUtf8("a\xff" "b\xc3\xbc\xe2\x80"), std::string("a\xef\xbf\xbd" "b\xc3\xbc\xef\xbf\xbd\xef\xbf\xbd"));
    }

    void optionValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");

        QTest::newRow("IPv4") << "rdap.test:127.0.0.1" << true;
        QTest::newRow("IPv4 and port") << "rdap.test:127.0.0.1:8443" << true;
        QTest::newRow("IPv6 and port") << "rdap.test:[::1]:8443" << true;
        QTest::newRow("IPv6 without brackets") << "rdap.test:::1" << false;
        QTest::newRow("name as address") << "rdap.test:other.test" << false;
        QTest::newRow("port 70000") << "rdap.test:127.0.0.1:70000" << false;
        QTest::newRow("no address") << "rdap.test" << false;
    }

    void optionValues()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(net::ParseResolve(text.toStdString()).has_value(), valid);
    }

    // A redirect or link from a public address may not lead into the user's
    // network; one that starts there may stay.
    void fetchRules_data()
    {
        QTest::addColumn<QString>("firstAddress"); // of a.example
        QTest::addColumn<QString>("namedBy");      // empty: the user's URL
        QTest::addColumn<QString>("location");     // a.example's redirect
        QTest::addColumn<QString>("reached");      // the URL that answered; empty: refused
        QTest::addColumn<QStringList>("asked");

        const QString a = "https://a.example/x", b = "https://b.example/y", p = "https://private.example/z";
        QTest::newRow("redirect from public to public") << "192.0.2.1" << "" << b << b << QStringList{a, b};
        QTest::newRow("redirect from public to private refused") << "192.0.2.1" << "" << p << "" << QStringList{a};
        QTest::newRow("redirect from loopback to private") << "127.0.0.1" << "" << p << p << QStringList{a, p};
        QTest::newRow("redirect to http refused") << "192.0.2.1" << "" << "http://b.example/y" << ""
                                                  << QStringList{a};
        QTest::newRow("link from public to loopback refused") << "127.0.0.1" << "203.0.113.9" << "" << ""
                                                             << QStringList{};
        QTest::newRow("link from loopback to loopback") << "127.0.0.1" << "127.0.0.2" << "" << a << QStringList{a};
    }

    void fetchRules()
    {
        QFETCH(QString, firstAddress);
        QFETCH(QString, namedBy);
        QFETCH(QString, location);
        QFETCH(QString, reached);
        QFETCH(QStringList, asked);

        TableTransport transport;
        transport.Addresses = {{"a.example", firstAddress.toStdString()},
                               {"b.example", "198.51.100.7"},
                               {"private.example", "10.1.2.3"}};
        transport.Replies["https://a.example/x"] = location.isEmpty() ? Ok() : Redirect(location.toStdString());
        transport.Replies["https://b.example/y"] = Ok();
        transport.Replies["https://private.example/z"] = Ok();
        std::optional<net::Endpoint> from;
        if (!namedBy.isEmpty())
            from = net::Endpoint::Parse(namedBy.toStdString(), 443);

        const Fetched fetched = Fetch(transport, "https://a.example/x", from);

        QCOMPARE(QString::fromStdString(fetched.Refused.empty() ? fetched.Url : std::string()), reached);
        QCOMPARE(fetched.Refused.empty(), !reached.isEmpty());
        QStringList got;
        for (const std::string &url : transport.Asked)
            got << QString::fromStdString(url);
        QCOMPARE(got, asked);
    }

    void redirectsAreBounded()
    {
        TableTransport transport;
        transport.Addresses = {{"a.example", "192.0.2.1"}};
        for (int i = 0; i < 10; ++i)
            transport.Replies["https://a.example/" + std::to_string(i)] =
                Redirect("https://a.example/" + std::to_string(i + 1));
        const Fetched fetched = Fetch(transport, "https://a.example/0", std::nullopt);
        QCOMPARE(transport.Asked.size(), size_t(MaxRedirects + 1));
        QCOMPARE(QString::fromStdString(fetched.Refused), "more than 5 redirects");
    }

    void summaryLeavesOutRedactedAndUnknown()
    {
        const Json domain = Json::parse("{\n"
    "            \"objectClassName\": \"domain\", \"ldhName\": \"example.test\", \"unicodeName\": \"EXAMPLE.test\",\n"
    "            \"handle\": \"D1-TEST\", \"status\": [\"active\"], \"remarks\": [{\"description\": [\"not shown\"]}],\n"
    "            \"x_unknown\": \"not shown\",\n"
    "            \"entities\": [{\"objectClassName\": \"entity\", \"roles\": [\"registrant\"],\n"
    "                          \"vcardArray\": [\"vcard\", [[\"version\", {}, \"text\", \"4.0\"],\n"
    "                                                   [\"org\", {}, \"text\", \"REDACTED FOR PRIVACY\"],\n"
    "                                                   [\"adr\", {\"cc\": \"NL\"}, \"text\", [\"\", \"\", \"\", \"\", \"\", \"\", \"\"]]]]}],\n"
    "            \"secureDNS\": {\"delegationSigned\": false}}");
        QCOMPARE(Lines(Summarize(domain)), QByteArray("Domain Name: example.test\n"
                                                      "Handle: D1-TEST\n"
                                                      "Registrant Country: NL\n"
                                                      "Status: active\n"
                                                      "DNSSEC: unsigned\n"));
    }

    void summaryOfWrongTypesDoesNotThrow()
    {
        // Members of the wrong type are left out, never trusted.
        const Json odd = Json::parse("{\"objectClassName\": \"domain\", \"ldhName\": 5, \"status\": \"active\",\n"
    "            \"entities\": {\"roles\": \"registrar\"}, \"events\": [7, {\"eventAction\": 1}], \"nameservers\": [null],\n"
    "            \"links\": [{\"rel\": \"related\", \"type\": \"application/rdap+json\", \"href\": 3}],\n"
    "            \"secureDNS\": []}");
        QCOMPARE(Summarize(odd).size(), size_t(0));
        QVERIFY(!RelatedLink(odd));
    }
};

QTEST_GUILESS_MAIN(TestRdapCore)
#include "tst_rdapcore.moc"
