// The RDAP pieces of the shared core in-process: bootstrap matching, queries,
// the checks made before parsing, the summary, and the rules a fetch follows
// (redirects, https only, no way from a public server into a private network)
// over a transport of the test's.
#include "core/net/Resolve.h"
#include "core/net/Seconds.h"
#include "core/rdap/Bootstrap.h"
#include "core/rdap/Lookup.h"
#include "core/rdap/Query.h"
#include "core/rdap/Refresh.h"
#include "core/rdap/Request.h"
#include "core/rdap/Summary.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QTest>

#include <algorithm>
#include <map>

using namespace varnoth;
using namespace varnoth::rdap;

namespace {

// Parses one bootstrap text for a registry. On failure it logs the parser's message and returns an
// empty BootstrapFile, so a broken text shows up as a failed match instead of a crash on an empty
// optional.
BootstrapFile Parsed(const char *text, Registry registry)
{
    std::string error;
    const auto file = ParseBootstrap(text, registry, error);
    if (!file)
        qWarning("%s", error.c_str());
    return file.value_or(BootstrapFile{});
}

// The "zone.test" and "other" entry lists an http URL before an https one, and "kg" lists only
// http; the https-preference and HttpOnly rows use these. "test" and "zone.test" overlap for the
// longest-suffix rows.
const char DnsFile[] = "{\"version\": \"1.0\", \"publication\": \"2026-07-23T02:00:03Z\", \"services\": [\n"
    "    [[\"test\"], [\"https://tld.example/rdap/\"]],\n"
    "    [[\"zone.test\", \"other\"], [\"http://plain.example/\", \"https://zone.example/\"]],\n"
    "    [[\"kg\"], [\"http://only-plain.example/\"]],\n"
    "    [[\"xn--p1ai\"], [\"https://idn.example/\"]]]}";

// A /8 entry plus a service holding two /24 keys, so both a longest-prefix match and a key in a
// service's second position can be tested.
const char Ipv4File[] = "{\"version\": \"1.0\", \"publication\": \"2019-06-07T19:00:02Z\", \"services\": [\n"
    "    [[\"192.0.0.0/8\"], [\"https://wide.example/\"]],\n"
    "    [[\"192.0.2.0/24\", \"198.51.100.0/24\"], [\"https://narrow.example/\"]]]}";

// The /33 is the upper half of the /32, so the half an address falls in decides between the two
// servers.
const char Ipv6File[] = "{\"version\": \"1.0\", \"publication\": \"2024-11-01T22:00:01Z\", \"services\": [\n"
    "    [[\"2001:db8::/32\"], [\"https://doc.example/\"]],\n"
    "    [[\"2001:db8:8000::/33\"], [\"https://upper.example/\"]]]}";

// Ranges are inclusive, and a single number is a one-number range.
const char AsnFile[] = "{\"version\": \"1.0\", \"publication\": \"2026-06-01T20:00:01Z\", \"services\": [\n"
    "    [[\"64496-64511\", \"65536\"], [\"https://doc-as.example/\"]],\n"
    "    [[\"1-100\"], [\"https://low.example/\"]]]}";

// A transport of the test's: names resolve through a table, each URL has one
// reply, and every request made is recorded.
class TableTransport : public Transport
{
public:
    // Each address must be one net::Endpoint::Parse accepts, because Resolve dereferences its
    // result.
    std::map<std::string, std::string> Addresses; // host -> address
    std::map<std::string, Response> Replies;      // URL -> reply
    // Every URL Get was called with, in order. Tests compare it to show what was and was not
    // requested.
    std::vector<std::string> Asked;
    // Hosts that Pinned reports as pinned.
    std::vector<std::string> PinnedHosts;

    bool Pinned(const HttpsUrl &where) const override
    {
        return std::find(PinnedHosts.begin(), PinnedHosts.end(), where.Host) != PinnedHosts.end();
    }

    std::vector<net::Endpoint> Resolve(const HttpsUrl &where, std::string &error) override
    {
        // An unknown host sets error and returns no endpoints. A known host gives exactly one
        // endpoint, carrying the URL's port.
        const auto found = Addresses.find(where.Host);
        if (found == Addresses.end()) {
            error = "unknown host";
            return {};
        }
        return {*net::Endpoint::Parse(found->second, where.Port)};
    }

    Response Get(const std::string &url, const HttpsUrl &, const std::vector<net::Endpoint> &addresses,
                 Milliseconds) override
    {
        // Recorded before the lookup, so requests for URLs without a reply are counted too.
        Asked.push_back(url);
        // A URL with no entry gets a default Response whose status is then set to 404.
        Response response = Replies.count(url) ? Replies[url] : Response{};
        if (!Replies.count(url))
            response.Status = 404;
        // The reply reports the first address it was given as its peer.
        response.Peer = addresses.front();
        return response;
    }
};

// A 302 reply pointing at location, with no body.
Response Redirect(const std::string &location)
{
    Response response;
    response.Status = 302;
    response.Location = location;
    return response;
}

// A 200 reply whose body is an empty JSON object.
Response Ok()
{
    Response response;
    response.Status = 200;
    response.Body = "{}";
    return response;
}

using Json = nlohmann::ordered_json;

// 2026-12-18T00:00:00Z: the summaries' "now".
constexpr std::time_t Today = 1797552000;

// Loads a JSON file from the fixtures folder the build names. A missing file gives a null Json,
// and bad JSON gives the discarded value of the non-throwing parse; both fail the is_object check
// in summaries.
Json Fixture(const QString &name)
{
    QFile file(QStringLiteral(VARNOTH_RDAP_FIXTURES) + '/' + name);
    if (!file.open(QIODevice::ReadOnly))
        return Json();
    return Json::parse(file.readAll().toStdString(), nullptr, false);
}

// Renders the fields as "Key: Value" lines, each ending in \n, which is the form the expected
// summaries are written in.
QByteArray Text(const std::vector<Field> &fields)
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
    // Matching is by whole labels from the right, and the longest suffix wins. a.b.zone.test ends
    // in both test and zone.test; zone.test has two labels, so its server is chosen. ozone.test
    // shares characters with zone.test but not the label, so it falls back to test. For x.other
    // the service lists http before https and the https one is taken, while x.kg has only http and
    // gives HttpOnly with no URL.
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
        // test.de contains the label test, but not as its last label, so nothing matches.
        QTest::newRow("suffix of a label only") << "test.de" << int(Found::None) << "";
    }

    void domainTakesTheLongestSuffix()
    {
        QFETCH(QString, domain);
        QFETCH(int, found);
        QFETCH(QString, url);
        // Found goes through int so that QTest can carry it as a data column.
        const Match match = FindDomain(Parsed(DnsFile, Registry::Dns), domain.toStdString());
        QCOMPARE(int(match.Kind), found);
        QCOMPARE(QString::fromStdString(match.Url), url);
    }

    // A query matches an entry only if it lies wholly inside that entry's prefix, and the longest
    // such prefix wins. An address in one of the /24 keys is inside the /8 too, but the /24 is
    // longer; a /25 inside it goes the same way; a /16 fits only the /8; and a /7 is wider than
    // every entry, so it finds none.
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
        // AS ranges include both ends, and one past the end finds nothing. The AS prefix is
        // accepted in either case.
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
        // The parsed kind picks the AS table or an address table, and for addresses the Ipv4 flag
        // picks between the two files. The expected Kind follows from whether a URL is expected.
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

    // Each text breaks one rule: being JSON, having services and publication members, using keys
    // of the registry's kind, giving an AS range in the right order, or making each service a pair
    // of lists.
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
        // A failure must come with a non-empty message, which Parsed logs.
        QVERIFY(!ParseBootstrap(text.toStdString(), Registry(registry), error));
        QVERIFY(!error.empty());
    }

    // Domains come out lower case without a trailing dot, and Unicode labels come out in their
    // ASCII-compatible form. The decomposed and full-width spellings must give the same path as
    // the composed one. A zero-width non-joiner between Latin letters, and hyphens in the third
    // and fourth positions of a Unicode label, make the query invalid.
    void queries_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("path");

        QTest::newRow("domain") << "Example.COM." << int(QueryKind::Domain) << "domain/example.com";
        QTest::newRow("Unicode domain") << QString::fromUtf8("B\u00fccher.Example") << int(QueryKind::Domain)
                                        << "domain/xn--bcher-kva.example";
        QTest::newRow("Unicode domain, decomposed") << QString::fromUtf8("Bu\u0308cher.Example")
                                                    << int(QueryKind::Domain) << "domain/xn--bcher-kva.example";
        QTest::newRow("Unicode domain, full-width")
            << QString::fromUtf8("\uff42\u00fc\uff43\uff48\uff45\uff52\uff0e\uff44\uff45") << int(QueryKind::Domain)
            << "domain/xn--bcher-kva.de";
        QTest::newRow("ZWNJ between Latin letters") << QString::fromUtf8("a\u200cb.d\u00e9") << int(QueryKind::Invalid)
                                                    << "";
        QTest::newRow("hyphens in positions 3 and 4") << QString::fromUtf8("ab--c\u00fc.de") << int(QueryKind::Invalid)
                                                      << "";
        QTest::newRow("IPv4") << "192.0.2.1" << int(QueryKind::Address) << "ip/192.0.2.1";
        QTest::newRow("IPv6") << "2001:db8::1" << int(QueryKind::Address) << "ip/2001:db8::1";
        QTest::newRow("IPv4 prefix") << "192.0.2.0/24" << int(QueryKind::Prefix) << "ip/192.0.2.0/24";
        QTest::newRow("IPv6 prefix") << "2001:db8::/32" << int(QueryKind::Prefix) << "ip/2001:db8::/32";
        QTest::newRow("AS") << "AS64496" << int(QueryKind::Asn) << "autnum/64496";
        QTest::newRow("as, lower case") << "as4294967295" << int(QueryKind::Asn) << "autnum/4294967295";
        // A number alone has its own kind and no path. queryKinds shows the Autnum type turning it
        // into an AS query.
        QTest::newRow("bare number") << "64496" << int(QueryKind::BareNumber) << "";
        // 4294967295 is the largest 32-bit value, so one more is refused.
        QTest::newRow("AS past 32 bits") << "AS4294967296" << int(QueryKind::Invalid) << "";
        QTest::newRow("IPv4 prefix too long") << "192.0.2.0/33" << int(QueryKind::Invalid) << "";
        QTest::newRow("prefix without length") << "192.0.2.0/" << int(QueryKind::Invalid) << "";
        QTest::newRow("space") << "exa mple.com" << int(QueryKind::Invalid) << "";
        // Characters that would change the request path or query, blanks, empty labels and control
        // characters make the query invalid rather than being escaped.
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

    // A base with or without a trailing slash gives exactly one slash before the query path.
    void requestUrlJoinsOneSlash()
    {
        const Query query = ParseQuery("example.com");
        QCOMPARE(RequestUrl("https://a.example/rdap", query), "https://a.example/rdap/domain/example.com");
        QCOMPARE(RequestUrl("https://a.example/rdap/", query), "https://a.example/rdap/domain/example.com");
    }

    // Display shows the host in lower case, leaves out port 443 and keeps the brackets of an IPv6
    // host. An empty display stands for a refused URL, and the refused rows cover another scheme
    // or none, a user name, a port of 0 or an empty one, an empty host and an unbracketed IPv6
    // host.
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

    // Depth counts open braces and brackets. The sample nests an object, an array, an object and
    // an array, four levels, so a limit of 4 passes and 3 fails. Brackets inside strings are
    // skipped, and an escaped quote does not end a string. A 100000-level array is refused by this
    // scan without reaching the JSON parser.
    void depthIsCheckedBeforeParsing()
    {
        QVERIFY(DepthWithin("{\"a\":[{\"b\":[]}]}", 4));
        QVERIFY(!DepthWithin("{\"a\":[{\"b\":[]}]}", 3));
        // Brackets inside strings, escaped quotes included, do not count.
        QVERIFY(DepthWithin("{\"a\":\"[[[[\\\"[[[[\"}", 1));
        const std::string deep = std::string(100000, '[') + std::string(100000, ']');
        QVERIFY(!DepthWithin(deep, MaxDepth));
    }

    // Each invalid byte becomes the three-byte encoding of U+FFFD, and valid sequences are kept.
    // The cut-off sequence at the end yields one replacement for each of its two bytes.
    void invalidUtf8IsReplaced()
    {
        QCOMPARE(ReplaceInvalidUtf8("a\xff" "b\xc3\xbc\xe2\x80"), std::string("a\xef\xbf\xbd" "b\xc3\xbc\xef\xbf\xbd\xef\xbf\xbd"));
    }

    // The form is host:address with an optional port. An IPv6 address needs brackets to keep its
    // colons apart from the port, the address must be a literal rather than a name, and a port
    // above 65535 is refused.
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
        // A public first host may redirect to another public one, but not to private.example,
        // which resolves into a private range; a loopback first host may go there. An http
        // Location is refused whatever the addresses. When namedBy is a public endpoint, a first
        // host on loopback is refused before any request, so asked stays empty.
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
        // The endpoint that named the URL, given port 443. An empty namedBy leaves no origin, as
        // for a URL the user typed.
        if (!namedBy.isEmpty())
            from = net::Endpoint::Parse(namedBy.toStdString(), 443);

        const Fetched fetched = Fetch(transport, "https://a.example/x", FetchRules{from});

        // Url is compared only when nothing was refused, so a refused fetch must match an empty
        // reached.
        QCOMPARE(QString::fromStdString(fetched.Refused.empty() ? fetched.Url : std::string()), reached);
        QCOMPARE(fetched.Refused.empty(), !reached.isEmpty());
        QStringList got;
        for (const std::string &url : transport.Asked)
            got << QString::fromStdString(url);
        QCOMPARE(got, asked);
    }

    // Ten redirects in a chain, each to the next number. Fetch asks the first URL and then follows
    // up to MaxRedirects; with the limit of 5 in the message, that is six requests, and the
    // redirect in the sixth reply is refused.
    void redirectsAreBounded()
    {
        TableTransport transport;
        transport.Addresses = {{"a.example", "192.0.2.1"}};
        for (int i = 0; i < 10; ++i)
            transport.Replies["https://a.example/" + std::to_string(i)] =
                Redirect("https://a.example/" + std::to_string(i + 1));
        const Fetched fetched = Fetch(transport, "https://a.example/0", FetchRules{});
        QCOMPARE(transport.Asked.size(), size_t(MaxRedirects + 1));
        QCOMPARE(QString::fromStdString(fetched.Refused), "more than 5 redirects");
    }

    // With now at 0, no expiry applies. Members the summary has no line for, such as x_unknown,
    // unicodeName and the domain's remarks, are dropped. The registrant's adr gives only its cc as
    // a country, since all its parts are empty, and a redaction text appears inside "(redacted:
    // …)". The lines follow a fixed order, not the JSON's: status comes after the registrant
    // although it comes first in the input, and a false delegationSigned reads as unsigned.
    void summaryLeavesOutUnknownAndMarksRedacted()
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
        QCOMPARE(Text(Lines(Summarize(domain, 0))), QByteArray("Domain Name: example.test\n"
                                                      "Handle: D1-TEST\n"
                                                      "Registrant Country: NL\n"
                                                      "Registrant Organization: (redacted: REDACTED FOR PRIVACY)\n"
                                                      "Status: active\n"
                                                      "DNSSEC: unsigned\n"));
    }

    // Each fixture in the shape of one registry's answers, line by line.
    void summaries_data()
    {
        // Each expected text fixes the labels and their order for one registry's shape. They are
        // summarized against Today, so the gTLD fixture's expiry is in the past and gets
        // "(expired)". Repeated labels, such as RIPE's two Registrant lines, each keep their own
        // line.
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QByteArray>("lines");

        QTest::newRow("ARIN network: status, dates, a country in the label only")
            << "arin-network.json"
            << QByteArray("Handle: NET-198-51-100-0-1\n"
                          "Start Address: 198.51.100.0\n"
                          "End Address: 198.51.100.255\n"
                          "CIDR: 198.51.100.0/24\n"
                          "Name: EXAMPLE-DNS\n"
                          "Type: DIRECT ALLOCATION\n"
                          "Parent Handle: NET-198-0-0-0-0\n"
                          "Organization: Example DNS, LLC\n"
                          "Organization Country: United States\n"
                          "Registrant: Example DNS, LLC (EXDNS)\n"
                          "Remarks: Registration Comments: Addresses in this block are statically assigned.\n"
                          "Abuse Email: abuse@example-dns.test\n"
                          "Abuse Phone: +1-555-555-0142\n"
                          "Registered: 2013-01-31T16:36:19-05:00\n"
                          "Last Changed: 2013-03-19T12:04:57-04:00\n"
                          "Status: active\n");
        QTest::newRow("RIPE network: descr remarks, an entity with a handle only")
            << "ripe-network.json"
            << QByteArray("Handle: 203.0.113.0 - 203.0.113.255\n"
                          "Start Address: 203.0.113.0\n"
                          "End Address: 203.0.113.255\n"
                          "CIDR: 203.0.113.0/24\n"
                          "Name: EXAMPLE-ZH\n"
                          "Type: ASSIGNED PA\n"
                          "Country: CH\n"
                          "Parent Handle: 203.0.0.0 - 203.0.255.255\n"
                          "Registrant: ORG-SG2-RIPE\n"
                          "Admin: Example Zurich NOC (EXZH1-RIPE)\n"
                          "Tech: Example Zurich NOC (EXZH1-RIPE)\n"
                          "Abuse: Abuse-C Role (AR12345-RIPE)\n"
                          "Registrant: EXAMPLE-MNT\n"
                          "Remarks: Example Zurich\n"
                          "Remarks: Zurich, Switzerland\n"
                          "Abuse Email: abuse@example-zh.test\n"
                          "Last Changed: 2021-06-02T08:18:17Z\n"
                          "Status: active\n");
        QTest::newRow("APNIC network: the abuse address in the remarks")
            << "apnic-network.json"
            << QByteArray("Handle: 192.0.2.0 - 192.0.2.255\n"
                          "Start Address: 192.0.2.0\n"
                          "End Address: 192.0.2.255\n"
                          "Name: EXAMPLE-RESOLVER\n"
                          "Type: ASSIGNED PORTABLE\n"
                          "Country: AU\n"
                          "Parent Handle: 192.0.0.0 - 192.0.255.255\n"
                          "Organization: APNIC Research and Development\n"
                          "Organization Country: AU\n"
                          "Abuse: IRT-APNICRANDNET-AU\n"
                          "Registrant: APNIC Research and Development (ORG-ARAD1-AP)\n"
                          "Remarks: description: APNIC and Example DNS Resolver project\n"
                          "Remarks: Routed globally by AS64500\n"
                          "Remarks: remarks: ---------------\n"
                          "Remarks: All Example abuse reporting can be done via\n"
                          "Remarks: resolver-abuse@example-dns.test\n"
                          "Remarks: ---------------\n"
                          "Abuse Email: helpdesk@apnic.test\n"
                          "Registered: 2011-08-10T23:12:35Z\n"
                          "Last Changed: 2023-04-26T22:57:58Z\n"
                          "Status: active\n");
        QTest::newRow("gTLD registrar: IANA ID as handle, redactions, expired")
            << "gtld-registrar.json"
            << QByteArray("Domain Name: redacted.test\n"
                          "Handle: 2138514_DOMAIN_TEST-EX\n"
                          "Registrar: Example Registrar LLC\n"
                          "Registrar IANA ID: 9999\n"
                          "Registrant Country: CA\n"
                          "Registrant Organization: (redacted: Server policy)\n"
                          "Registrant Name: (redacted: Server policy)\n"
                          "Registrant Email: (redacted)\n"
                          "Registry Registrant ID: (redacted: Data minimization)\n"
                          "Abuse Email: abuse@registrar.test\n"
                          "Abuse Phone: +1.5555550123\n"
                          "Registered: 2011-03-02T18:00:00Z\n"
                          "Expires: 2025-03-02T18:00:00Z (expired)\n"
                          "Status: client transfer prohibited\n"
                          "Name Server: ns1.redacted.test\n"
                          "DNSSEC: unsigned\n");
        QTest::newRow("help: the notices") << "help.json"
                                           << QByteArray("Notice: RDAP Help: This server answers domain, nameserver "
                                                         "and entity queries.\n"
                                                         "Notice: See https://rdap.test/docs for more.\n");
    }

    void summaries()
    {
        QFETCH(QString, fixture);
        QFETCH(QByteArray, lines);
        // Fixture returns a non-object for a missing or unparsable file, so this check fails
        // before any comparison.
        const Json object = Fixture(fixture);
        QVERIFY(object.is_object());
        QCOMPARE(Text(Lines(Summarize(object, Today))), lines);
    }

    // The record the lines come from holds the same values, for other
    // output forms.
    void summaryRecord()
    {
        // Summarize returns a record whose fields Lines turns into text. Redacted keeps the label
        // and reason of each redaction, the first being the registrant organization's.
        const Summary arin = Summarize(Fixture("arin-network.json"), Today);
        QCOMPARE(arin.Status, std::vector<std::string>{"active"});
        QCOMPARE(arin.Registered, std::string("2013-01-31T16:36:19-05:00"));
        QCOMPARE(arin.AbuseEmails, std::vector<std::string>{"abuse@example-dns.test"});
        QCOMPARE(arin.HolderCountry, std::string("United States"));
        const Summary gtld = Summarize(Fixture("gtld-registrar.json"), Today);
        QVERIFY(gtld.Expired);
        QCOMPARE(gtld.Redacted.front(), (Redaction{"Registrant Organization", "Server policy"}));
    }

    // An expiration before now is expired, and offsets are applied before comparing. 00:30 at
    // +01:00 on now's date is 23:30 UTC the day before, so it is expired; 23:30 at -0100 on the
    // day before is 00:30 UTC, after now. A time a fraction of a second before now counts, and
    // text that is no date never does.
    void expiryAgainstNow_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<bool>("expired");

        QTest::newRow("a day before") << "2026-12-17T00:00:00Z" << true;
        QTest::newRow("a second after") << "2026-12-18T00:00:01Z" << false;
        QTest::newRow("offset puts it before") << "2026-12-18T00:30:00+01:00" << true;
        QTest::newRow("offset without colon puts it after") << "2026-12-17T23:30:00-0100" << false;
        QTest::newRow("fraction") << "2026-12-17T23:59:59.999Z" << true;
        QTest::newRow("not a date") << "soon" << false;
    }

    void expiryAgainstNow()
    {
        QFETCH(QString, date);
        QFETCH(bool, expired);
        // A minimal domain with one expiration event; only Expired is checked.
        Json domain = Json::parse("{\"objectClassName\": \"domain\", \"ldhName\": \"a.test\"}");
        domain["events"] = Json::array({{{"eventAction", "expiration"}, {"eventDate", date.toStdString()}}});
        QCOMPARE(Summarize(domain, Today).Expired, expired);
    }

    // A value is redacted when it stands for a withheld one, never because
    // the word is inside it.
    void redactionTexts_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("redacted");

        // Whole values that stand for withheld data count. A value that merely contains the word,
        // such as a domain, an organization or an email address, does not.
        QTest::newRow("REDACTED FOR PRIVACY") << "REDACTED FOR PRIVACY" << true;
        QTest::newRow("Redacted") << "Redacted" << true;
        QTest::newRow("Data Redacted") << "Data Redacted" << true;
        QTest::newRow("redacted by policy") << "Redacted by registry policy." << true;
        QTest::newRow("a domain") << "redacted.test" << false;
        QTest::newRow("an organisation") << "Unredacted Holdings" << false;
        QTest::newRow("an address") << "privacy-redacted@example.test" << false;
    }

    void redactionTexts()
    {
        QFETCH(QString, value);
        QFETCH(bool, redacted);
        QCOMPARE(IsRedactionText(value.toStdString()), redacted);
    }

    // The domain name is shown as it stands, unmarked, even though it begins with the word.
    void redactedDomainNameIsKept()
    {
        const Json domain = Json::parse("{\"objectClassName\": \"domain\", \"ldhName\": \"redacted.test\"}");
        QCOMPARE(Text(Lines(Summarize(domain, Today))), QByteArray("Domain Name: redacted.test\n"));
    }

    // The IANA ID comes from a publicIds entry of that type, or from a numeric handle when
    // rdapConformance declares the ICANN profile. A handle without the profile, or one that is not
    // a number, gives no line. With no ldhName, the expected text is that one line or nothing.
    void registrarIanaId_data()
    {
        QTest::addColumn<QByteArray>("conformance");
        QTest::addColumn<QByteArray>("registrar");
        QTest::addColumn<QByteArray>("lines");

        const QByteArray profile = "[\"rdap_level_0\", \"icann_rdap_response_profile_0\"]";
        QTest::newRow("public ID") << QByteArray("[\"rdap_level_0\"]")
                                   << QByteArray("\"handle\": \"R-1\", \"publicIds\": [{\"type\": \"IANA Registrar ID\", "
                                                 "\"identifier\": \"292\"}]")
                                   << QByteArray("Registrar IANA ID: 292\n");
        QTest::newRow("handle under ICANN's profile") << profile << QByteArray("\"handle\": \"292\"")
                                                      << QByteArray("Registrar IANA ID: 292\n");
        QTest::newRow("handle without the profile") << QByteArray("[\"rdap_level_0\"]")
                                                    << QByteArray("\"handle\": \"292\"") << QByteArray();
        QTest::newRow("handle that is no number") << profile << QByteArray("\"handle\": \"REG-292\"") << QByteArray();
    }

    void registrarIanaId()
    {
        QFETCH(QByteArray, conformance);
        QFETCH(QByteArray, registrar);
        QFETCH(QByteArray, lines);
        // Builds a domain whose only entity has the registrar role, from the row's conformance
        // list and registrar members.
        const Json domain = Json::parse(("{\"objectClassName\": \"domain\", \"rdapConformance\": " + conformance
                                         + ", \"entities\": [{\"roles\": [\"registrar\"], " + registrar + "}]}")
                                            .toStdString());
        QCOMPARE(Text(Lines(Summarize(domain, Today))), lines);
    }

    // A newline inside a value becomes a blank, so a name cannot start a line of its own such as a
    // fake Status. startAutnum gives the Range line, registration gives Registered, and other
    // events are listed as their action and date.
    void otherEventsAndLineBreaks()
    {
        const Json autnum = Json::parse(
            "{\"objectClassName\": \"autnum\", \"startAutnum\": 64496, \"name\": \"A\\nStatus: forged\","
            " \"events\": [{\"eventAction\": \"registration\", \"eventDate\": \"2000-05-04T00:00:00Z\"},"
            "              {\"eventAction\": \"transfer\", \"eventDate\": \"2020-01-02T00:00:00Z\"}]}");
        QCOMPARE(Text(Lines(Summarize(autnum, Today))), QByteArray("Range: AS64496\n"
                                                                   "Name: A Status: forged\n"
                                                                   "Registered: 2000-05-04T00:00:00Z\n"
                                                                   "Event: transfer 2020-01-02T00:00:00Z\n"));
    }

    // A numeric code such as 404 on a plain object counts as an error. A code of 200, a code given
    // as text, or a code on an object with objectClassName does not.
    void errorObjects_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("error");

        QTest::newRow("error object") << QByteArray("{\"errorCode\": 404, \"title\": \"Not Found\"}") << true;
        QTest::newRow("code of success") << QByteArray("{\"errorCode\": 200}") << false;
        QTest::newRow("code as text") << QByteArray("{\"errorCode\": \"404\"}") << false;
        QTest::newRow("an RDAP object with a code")
            << QByteArray("{\"objectClassName\": \"domain\", \"errorCode\": 404}") << false;
    }

    void errorObjects()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, error);
        QCOMPARE(IsErrorObject(Json::parse(body.toStdString())), error);
    }

    // Type Any guesses the kind from the text: a handle ending in a tag is an entity, while a
    // single label, a lone hyphen or a leading hyphen is refused. A specific type can accept what
    // Any refuses, such as a top-level domain as Domain or a bare number as Autnum. An https URL
    // in any scheme case passes through unchanged, and http is refused. Entity handles are
    // percent-encoded: a blank as %20, a slash as %2F and a percent sign as %25. Help asks the
    // server's help path, and for a URL query it appends help to that URL's path.
    void queryKinds_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("url"); // under https://r.test/; empty: refused

        const int any = int(QueryType::Any);
        QTest::newRow("handle with a tag") << "OPS4-RIPE" << any << int(QueryKind::Entity)
                                           << "https://r.test/entity/OPS4-RIPE";
        QTest::newRow("single label") << "example" << any << int(QueryKind::Invalid) << "";
        QTest::newRow("hyphen alone") << "-" << any << int(QueryKind::Invalid) << "";
        QTest::newRow("leading hyphen") << "-example.com" << any << int(QueryKind::Invalid) << "";
        QTest::newRow("whole URL") << "HTTPS://rdap.example/domain/x.example" << any << int(QueryKind::Url)
                                   << "HTTPS://rdap.example/domain/x.example";
        QTest::newRow("http URL") << "http://rdap.example/domain/x.example" << any << int(QueryKind::Invalid) << "";
        QTest::newRow("top-level domain as a domain") << "COM" << int(QueryType::Domain) << int(QueryKind::Domain)
                                                      << "https://r.test/domain/com";
        QTest::newRow("name server") << "NS1.Example.com." << int(QueryType::Nameserver)
                                     << int(QueryKind::Nameserver) << "https://r.test/nameserver/ns1.example.com";
        QTest::newRow("AS as a bare number") << "64496" << int(QueryType::Autnum) << int(QueryKind::Asn)
                                             << "https://r.test/autnum/64496";
        QTest::newRow("domain is no ip") << "example.com" << int(QueryType::Ip) << int(QueryKind::Invalid) << "";
        QTest::newRow("handle encoded") << "A B/C%" << int(QueryType::Entity) << int(QueryKind::Entity)
                                        << "https://r.test/entity/A%20B%2FC%25";
        QTest::newRow("help of a domain's server") << "example.com" << int(QueryType::Help)
                                                   << int(QueryKind::Domain) << "https://r.test/help";
        QTest::newRow("help of a URL") << "https://rdap.example/rdap" << int(QueryType::Help) << int(QueryKind::Url)
                                       << "https://rdap.example/rdap/help";
    }

    void queryKinds()
    {
        QFETCH(QString, typed);
        QFETCH(int, type);
        QFETCH(int, kind);
        QFETCH(QString, url);
        const Query query = ParseQuery(typed.toStdString(), QueryType(type));
        QCOMPARE(int(query.Kind), kind);
        // Why holds a reason exactly when the query is invalid.
        QCOMPARE(query.Why.empty(), kind != int(QueryKind::Invalid));
        // Refused rows have no URL to build.
        if (!url.isEmpty())
            QCOMPARE(QString::fromStdString(RequestUrl("https://r.test/", query)), url);
    }

    // The tag is the part after the last hyphen, matched in any case, so ORG-SG2-RIPE gives RIPE.
    // Object-tag services hold three lists: contacts, tags and URLs. An https URL is taken even
    // when an http one is listed first, and an unknown tag gives an empty URL.
    void objectTags_data()
    {
        QTest::addColumn<QString>("handle");
        QTest::addColumn<QString>("url");

        QTest::newRow("regional registry") << "OPS4-RIPE" << "https://rdap.db.ripe.example/";
        QTest::newRow("any case") << "ops4-ripe" << "https://rdap.db.ripe.example/";
        QTest::newRow("last hyphen counts") << "ORG-SG2-RIPE" << "https://rdap.db.ripe.example/";
        QTest::newRow("https after http") << "X-ARIN" << "https://rdap.arin.example/registry/";
        QTest::newRow("unknown tag") << "X-NOWHERE" << "";
    }

    void objectTags()
    {
        QFETCH(QString, handle);
        QFETCH(QString, url);
        const BootstrapFile tags = Parsed(
            "{\"version\": \"1.0\", \"publication\": \"2025-11-12T23:00:01Z\", \"services\": [\n"
            "  [[\"info@arin.example\"], [\"ARIN\"], [\"http://rdap.arin.example/registry/\",\n"
            "                                         \"https://rdap.arin.example/registry/\"]],\n"
            "  [[\"noc@ripe.example\"], [\"RIPE\"], [\"https://rdap.db.ripe.example/\"]]]}",
            Registry::ObjectTags);
        const Query query = ParseQuery(handle.toStdString());
        QCOMPARE(QString::fromStdString(FindTag(tags, query.Tag).Url), url);
    }

    void shippedObjectTagsParse()
    {
        // The shipped data sits two levels above the fixtures folder. Failing to open it fails the
        // test rather than skipping it.
        QFile file(QStringLiteral(VARNOTH_RDAP_FIXTURES) + "/../../data/rdap-bootstrap/object-tags.json");
        QVERIFY(file.open(QIODevice::ReadOnly));
        std::string error;
        const auto tags = ParseBootstrap(file.readAll().toStdString(), Registry::ObjectTags, error);
        QVERIFY2(tags, error.c_str());
        QCOMPARE(QString::fromStdString(FindTag(*tags, "RIPE").Url), "https://rdap.db.ripe.net/");
    }

    // A download replaces the copy in use only when it is a usable file no
    // older than it.
    void judgeDownloads_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("why"); // empty: taken

        // The copy in use has the DNS file's publication time. An equal time is taken, and an
        // older one is refused with both times and the in-use source named. A file with only http
        // servers, or one listing a server on an internal IPv6 address, is refused, and a parse
        // failure's message gets the "not a bootstrap file" prefix.
        const QByteArray head = "{\"version\": \"1.0\", \"publication\": \"";
        QTest::newRow("newer") << head + "2027-01-01T00:00:00Z\", \"services\": [[[\"com\"], [\"https://a.example/\"]]]}"
                               << "";
        QTest::newRow("same date") << head + "2026-07-23T02:00:03Z\", \"services\": [[[\"com\"], [\"https://a.example/\"]]]}"
                                   << "";
        QTest::newRow("older")
            << head + "2015-01-01T00:00:00Z\", \"services\": [[[\"com\"], [\"https://a.example/\"]]]}"
            << "published 2015-01-01T00:00:00Z, before the copy in use (2026-07-23T02:00:03Z, shipped/dns.json)";
        QTest::newRow("http only")
            << head + "2027-01-01T00:00:00Z\", \"services\": [[[\"com\"], [\"http://a.example/\"]]]}"
            << "no https:// server in it";
        QTest::newRow("internal address")
            << head + "2027-01-01T00:00:00Z\", \"services\": [[[\"com\"], [\"https://[fd00::1]:8443/\"]]]}"
            << "it lists a server on the internal address fd00::1";
        QTest::newRow("not a file") << QByteArray("[]") << "not a bootstrap file: not a bootstrap file (no version, "
                                                          "publication or services)";
    }

    void judgeDownloads()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, why);
        const LoadedBootstrap inUse{Parsed("{\"version\": \"1.0\", \"publication\": \"2026-07-23T02:00:03Z\", "
                                           "\"services\": [[[\"com\"], [\"https://a.example/\"]]]}",
                                           Registry::Dns),
                                    "shipped/dns.json"};
        std::string reason;
        const auto taken = JudgeDownload(body.toStdString(), Registry::Dns, inUse, reason);
        QCOMPARE(QString::fromStdString(reason), why);
        // A reason is set exactly when the download is refused.
        QCOMPARE(taken.has_value(), why.isEmpty());
    }

    // NormalUrl lower-cases the scheme and host and drops port 443 and a trailing slash. It keeps
    // other ports and the case of the path.
    void sameUrlInOtherSpellings_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");

        QTest::newRow("host case") << "https://RDAP.Example/domain/x" << "https://rdap.example/domain/x" << true;
        QTest::newRow("scheme case and port") << "HTTPS://rdap.example:443/domain/x"
                                              << "https://rdap.example/domain/x" << true;
        QTest::newRow("trailing slash") << "https://rdap.example/domain/x/" << "https://rdap.example/domain/x" << true;
        QTest::newRow("other port") << "https://rdap.example:8443/domain/x" << "https://rdap.example/domain/x"
                                    << false;
        QTest::newRow("path case counts") << "https://rdap.example/domain/X" << "https://rdap.example/domain/x"
                                          << false;
    }

    void sameUrlInOtherSpellings()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(NormalUrl(a.toStdString()) == NormalUrl(b.toStdString()), same);
    }

    // A server from IANA's data may not be on an internal address unless the
    // user pinned it; nothing is asked after the query's deadline.
    void publicOnlyAndDeadline_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<bool>("late");
        QTest::addColumn<bool>("asked");

        QTest::newRow("public") << "192.0.2.1" << false << false << true;
        QTest::newRow("private refused") << "10.1.2.3" << false << false << false;
        QTest::newRow("loopback refused") << "127.0.0.1" << false << false << false;
        QTest::newRow("pinned private") << "10.1.2.3" << true << false << true;
        QTest::newRow("past the deadline") << "192.0.2.1" << false << true << false;
    }

    void publicOnlyAndDeadline()
    {
        QFETCH(QString, address);
        QFETCH(bool, pinned);
        QFETCH(bool, late);
        QFETCH(bool, asked);
        TableTransport transport;
        transport.Addresses = {{"a.example", address.toStdString()}};
        transport.Replies["https://a.example/x"] = Ok();
        if (pinned)
            transport.PinnedHosts = {"a.example"};
        // PublicOnly refuses a server on a private or loopback address unless Pinned names its
        // host. A deadline one second in the past refuses before any request, with a message
        // naming the URL.
        FetchRules rules;
        rules.PublicOnly = true;
        if (late)
            rules.Deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
        const Fetched fetched = Fetch(transport, "https://a.example/x", rules);
        QCOMPARE(transport.Asked.size(), size_t(asked ? 1 : 0));
        QCOMPARE(fetched.Refused.empty(), asked);
        if (late)
            QCOMPARE(fetched.Refused, "no time left for https://a.example/x within the query's time limit");
    }

    // How a query ends: 3 only when the first server says 404; a
    // registrar's 404 is a note after the registry's answer.
    void queryOutcomes_data()
    {
        QTest::addColumn<int>("registryStatus");
        QTest::addColumn<int>("registrarStatus"); // 0: no link
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("asked");
        QTest::addColumn<QString>("message");

        QTest::newRow("registry and registrar") << 200 << 200 << int(Outcome::Answered) << 2 << "";
        QTest::newRow("registry's 404") << 404 << 0 << int(Outcome::NotFound) << 1 << "no such object (HTTP 404)";
        QTest::newRow("registrar's 404") << 200 << 404 << int(Outcome::Answered) << 2
                                         << "no such object (HTTP 404); the registry's answer above stands";
        QTest::newRow("registrar's 500") << 200 << 500 << int(Outcome::Failed) << 2 << "HTTP 500";
    }

    void queryOutcomes()
    {
        QFETCH(int, registryStatus);
        QFETCH(int, registrarStatus);
        QFETCH(int, outcome);
        QFETCH(int, asked);
        QFETCH(QString, message);

        const std::string first = "https://a.example/domain/q.test";
        // Empty on the registry's 404. With a non-zero registrarStatus, the body carries a related
        // rdap+json link, which RegistrarLink follows.
        const std::string body = registryStatus == 404 ? std::string()
            : std::string("{\"objectClassName\": \"domain\", \"ldhName\": \"q.test\"")
                + (registrarStatus ? ", \"links\": [{\"rel\": \"related\", \"type\": \"application/rdap+json\", "
                                     "\"href\": \"https://b.example/domain/q.test\"}]}"
                                   : "}");
        const Judged registry = Judge(registryStatus, body, {}, first, "a.example", Source::Registry, false, Today);
        int requests = 1;
        Judged last = registry;
        Source whose = Source::Registry;
        // Only when RegistrarLink finds a link are a second request counted and the source
        // switched to the registrar.
        if (const auto link = RegistrarLink(registry, first, true, false)) {
            ++requests;
            QCOMPARE(*link, "https://b.example/domain/q.test");
            whose = Source::Registrar;
            last = Judge(registrarStatus,
                         registrarStatus == 200 ? "{\"objectClassName\": \"domain\", \"ldhName\": \"q.test\"}" : "",
                         {}, *link, "b.example", whose, false, Today);
        }
        // An answered last step ends with no text; otherwise Failed builds the outcome and
        // message. The rows show Failed turning a registrar's 404 into Answered with a note that
        // the registry's answer stands, while the registrar's 500 fails the query.
        const Failure ended = last.Result == Outcome::Answered ? Failure{Outcome::Answered, {}} : Failed(last, whose);

        QCOMPARE(int(ended.Result), outcome);
        QCOMPARE(requests, asked);
        QCOMPARE(QString::fromStdString(ended.Text), message);
        // The registry's judged answer stays marked as the registry's.
        if (outcome == int(Outcome::Answered))
            QCOMPARE(SourceName(registry.Shown->Whose), "registry");
    }

    // A domain registry's link is not followed when the user said not to, for
    // help, after a failure, or back to the object asked.
    void registrarLinkNotFollowed_data()
    {
        // The last row points back at the first URL in another spelling: upper case, an explicit
        // port 443 and a trailing slash. It is still taken as the same object and not followed.
        QTest::addColumn<QString>("href");
        QTest::addColumn<bool>("follow");
        QTest::addColumn<bool>("help");
        QTest::addColumn<bool>("followed");

        QTest::newRow("another server") << "https://b.example/domain/q.test" << true << false << true;
        QTest::newRow("--no-follow") << "https://b.example/domain/q.test" << false << false << false;
        QTest::newRow("help") << "https://b.example/domain/q.test" << true << true << false;
        QTest::newRow("back to itself") << "HTTPS://A.example:443/domain/q.test/" << true << false << false;
    }

    void registrarLinkNotFollowed()
    {
        QFETCH(QString, href);
        QFETCH(bool, follow);
        QFETCH(bool, help);
        QFETCH(bool, followed);
        const std::string first = "https://a.example/domain/q.test";
        const std::string body = "{\"objectClassName\": \"domain\", \"ldhName\": \"q.test\", \"links\": [{\"rel\": "
                                 "\"related\", \"type\": \"application/rdap+json\", \"href\": \""
            + href.toStdString() + "\"}]}";
        const Judged registry = Judge(200, body, {}, first, "a.example", Source::Registry, help, Today);
        QCOMPARE(RegistrarLink(registry, first, follow, help).has_value(), followed);
    }

    void summaryOfWrongTypesDoesNotThrow()
    {
        // Members of the wrong type are left out, never trusted.
        const Json odd = Json::parse("{\"objectClassName\": \"domain\", \"ldhName\": 5, \"status\": \"active\",\n"
    "            \"entities\": {\"roles\": \"registrar\"}, \"events\": [7, {\"eventAction\": 1}], \"nameservers\": [null],\n"
    "            \"links\": [{\"rel\": \"related\", \"type\": \"application/rdap+json\", \"href\": 3}],\n"
    "            \"secureDNS\": []}");
        // Every member has the wrong type, such as a number for ldhName, a string for status or an
        // object for entities. So no line at all is produced and no related link is found.
        QCOMPARE(Lines(Summarize(odd, 0)).size(), size_t(0));
        QVERIFY(!RelatedLink(odd));
    }
};

// Runs without a GUI application, since nothing here draws.
QTEST_GUILESS_MAIN(TestRdapCore)
#include "tst_rdapcore.moc"
