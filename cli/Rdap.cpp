// varnoth-cli rdap, the command: its options, their reading and its help;
// Execute runs a session (RdapSession) over the queries. The list input, the
// server choice and the output form live in RdapInput, RdapServers and
// RdapWriters.
#include "cli/Rdap.h"

#include "cli/RdapSession.h"
#include "cli/Report.h"
#include "cli/StandardOutput.h"
#include "core/Terminal.h"
#include "core/net/Seconds.h"
#include "core/rdap/Query.h"

#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>

namespace cli {

namespace {

using namespace varnoth;
using namespace varnoth::rdap;
using namespace rdapcmd;

// Reads rdap's command line into its options; the usage error's message in
// `error` when it cannot.
bool ReadOptions(const ScannedLine &line, RdapOptions &options, std::string &error)
{
    // Options apply in the order given, and the last one wins where several set one field.
    // "--format csv --json" ends as JSON because both set Format. --rate and --resolve add one
    // entry each time they are given.
    for (const GivenOption &option : line.Options) {
        // The long name is used even when the short form was typed, so "-q" arrives as "--quiet".
        // This relies on every rdap option declaring a Name, which all of them do. A flag's value
        // is empty.
        const std::string name = option.Declared->Name, &value = option.Value;
        // Filled by ParseRate or ParseHttpsUrl with the reason a value was refused, and shown
        // escaped in the message.
        std::string why;
        if (name == "--no-follow") {
            options.Follow = false;
        } else if (name == "--no-whois") {
            options.Whois = false;
        } else if (name == "--json") {
            options.Format = OutputFormat::Json;
        } else if (name == "--every-line") {
            options.EveryLine = true;
        } else if (name == "--quiet") {
            options.Quiet = true;
        } else if (name == "--format") {
            // Only the exact lowercase words "tsv" and "csv" are accepted.
            if (value != "tsv" && value != "csv") {
                error = "--format " + Quoted(value) + " is not tsv or csv";
                return false;
            }
            options.Format = value == "tsv" ? OutputFormat::Tsv : OutputFormat::Csv;
        } else if (name == "--max-age") {
            unsigned long long seconds = 0;
            // from_chars must consume the whole value. "1e3" stops at 'e' and is refused, and a
            // number too large for the type reports an error instead of wrapping.
            const auto [end, failed] = std::from_chars(value.data(), value.data() + value.size(), seconds);
            // The upper bound is ten years of 365 days: 10 × 365 × 86400 = 315360000, the figure
            // the message names. Zero is accepted, and the help says it asks anew.
            if (value.empty() || failed != std::errc() || end != value.data() + value.size()
                || seconds > 10ull * 365 * 86400) {
                error = "--max-age " + Quoted(value) + " is not a number of seconds from 0 to 315360000";
                return false;
            }
            options.MaxAge = std::chrono::seconds(seconds);
        } else if (name == "--rate") {
            // Each --rate value is parsed on its own and appended, so several hosts can each get
            // their own pace.
            auto rate = ParseRate(value, why);
            if (!rate) {
                error = "--rate " + Quoted(value) + " " + Escaped(why);
                return false;
            }
            options.Rates.push_back(std::move(*rate));
        } else if (name == "--update-bootstrap") {
            options.UpdateBootstrap = true;
        } else if (name == "--no-bootstrap-refresh") {
            options.Refresh = false;
        } else if (name == "--type") {
            const auto type = ParseQueryType(value);
            if (!type) {
                error = "--type " + Quoted(value) + " is not domain, ip, autnum, entity, nameserver or help";
                return false;
            }
            options.Type = *type;
        } else if (name == "--server" || name == "--bootstrap-url") {
            // --server and --bootstrap-url go through one parser, and its reason completes the
            // sentence "NAME 'VALUE' is WHY".
            if (!ParseHttpsUrl(value, why)) {
                error = name + " " + Quoted(value) + " is " + Escaped(why);
                return false;
            }
            (name == "--server" ? options.Server : options.BootstrapUrl) = value;
        } else if (name == "--bootstrap" || name == "--cacert") {
            // ScanOptions accepts "--cacert=" with an empty value, so it is refused here by hand.
            if (value.empty()) {
                error = name + " needs a non-empty value";
                return false;
            }
            (name == "--bootstrap" ? options.BootstrapDir : options.CaFile) = value;
        } else if (name == "--timeout") {
            // The parsed time-out is stored first and then tested, so a value that tests false
            // counts as unreadable and stops the reading.
            options.Timeout = net::ParseSeconds(value);
            if (!options.Timeout) {
                error = "--timeout " + Quoted(value) + " is not a number of seconds from 0.001 to 2147483";
                return false;
            }
        } else if (name == "--resolve") {
            const auto entry = net::ParseResolve(value);
            if (!entry) {
                error = "--resolve " + Quoted(value) + " is not HOST:ADDRESS[:PORT]";
                return false;
            }
            // Earlier --resolve entries are searched linearly. A second entry for the same Host
            // string, compared exactly, is a usage error rather than an override.
            for (const net::Override &known : options.Resolve) {
                if (known.Host == entry->Host) {
                    error = "--resolve names " + Escaped(entry->Host) + " twice";
                    return false;
                }
            }
            options.Resolve.push_back(*entry);
        }
    }
    // Operands are kept as typed, including "-", which Execute skips when it checks queries.
    options.Queries = line.Operands;
    if (options.Queries.empty() && options.Type == QueryType::Help && !options.Server.empty())
        options.Queries.push_back(options.Server); // the help of the server named
    // Standard input is read only when nothing was named and this is not a bootstrap update alone.
    // "--update-bootstrap" with no query asks nothing else.
    if (options.Queries.empty() && !options.UpdateBootstrap) {
        // A list on standard input; a terminal there means none was given.
        if (IsTerminal(stdin)) {
            error = "no query";
            return false;
        }
        options.ReadStdin = true;
    }
    return true;
}

} // namespace

// Built once, on the first call, as a function-local static and shared by scanning and help. The
// order of the entries is the order of the help's option rows.
const std::vector<DeclaredOption> &Rdap::Options() const
{
    static const std::vector<DeclaredOption> options{
        {"--server", 0, "URL",
         "  --server URL          ask this RDAP base URL (https://) instead of the one\n"
         "                        the bootstrap files name\n"},
        {"--type", 0, "TYPE",
         "  --type TYPE           take each QUERY as TYPE: domain, ip, autnum, entity,\n"
         "                        nameserver, or help (the help of QUERY's server)\n"},
        {"--no-follow", 0, nullptr,
         "  --no-follow           do not follow the registry's link to the registrar,\n"
         "                        nor a WHOIS referral\n"},
        {"--no-whois", 0, nullptr, "  --no-whois            no WHOIS for a domain without an RDAP server\n"},
        {"--json", 0, nullptr,
         "  --json                print each response as one line of JSON: {\"query\",\n"
         "                        \"role\", \"url\", \"status\", \"source\", \"response\"}\n"
         "                        (no WHOIS then)\n"},
        {"--format", 0, "tsv|csv",
         "  --format tsv|csv      one record per query with the columns listed below\n"
         "                        (csv: RFC 4180 with a header line)\n"},
        {"--every-line", 0, nullptr,
         "  --every-line          with --format or --json, a record for every input\n"
         "                        line, blank or no query too, so that answers pair\n"
         "                        with lines\n"},
        {"--max-age", 0, "SECONDS",
         "  --max-age SECONDS     use cached answers younger than this (86400, a day,\n"
         "                        by default); 0 asks anew (and still caches)\n"},
        {"--rate", 0, "HOST=N/SECONDS",
         "  --rate HOST=N/SECONDS at most N requests to HOST in any SECONDS; may be\n"
         "                        given for several hosts\n"},
        {"--quiet", 'q', nullptr,
         "  -q, --quiet           no progress line, no account at the end, bad input\n"
         "                        lines only counted\n"},
        {"--timeout", 0, "SECONDS",
         "  --timeout SECONDS     time-out to connect and for each whole request\n"
         "                        (10 and 30 by default; e.g. 5 or 0.5); one query's\n"
         "                        requests take 60 s at most together, or twice\n"
         "                        SECONDS if longer (waits for a server not counted)\n"},
        {"--cacert", 0, "FILE",
         "  --cacert FILE         trust the CA certificates in FILE (PEM) instead of\n"
         "                        the system's; certificates are always checked\n"},
        {"--resolve", 0, "HOST:ADDRESS[:PORT]",
         "  --resolve HOST:ADDRESS[:PORT]\n"
         "                        connect to ADDRESS (IPv4, or IPv6 in brackets), on\n"
         "                        PORT if given, whenever HOST is to be asked, instead\n"
         "                        of the resolver; may be given for several hosts\n"},
        {"--bootstrap", 0, "DIR",
         "  --bootstrap DIR       read the bootstrap files from DIR only (neither\n"
         "                        yours nor IANA's, and no refresh)\n"},
        {"--update-bootstrap", 0, nullptr,
         "  --update-bootstrap    download IANA's five bootstrap files into\n"
         "                        $XDG_CACHE_HOME/varnoth/rdap/ (~/.cache/...); each is\n"
         "                        checked and written whole; a failed one, or one\n"
         "                        older than the copy in use, is kept\n"},
        {"--bootstrap-url", 0, "URL",
         "  --bootstrap-url URL   download them from URL instead of\n"
         "                        https://data.iana.org/rdap/\n"},
        {"--no-bootstrap-refresh", 0, nullptr,
         "  --no-bootstrap-refresh\n"
         "                        do not check IANA's files for news before a query\n"},
    };
    return options;
}

// Puts the usage and description text first, then the option rows from Options(), then the output
// notes and the exit status table.
std::string Rdap::Help() const
{
    return std::string("Usage: varnoth-cli rdap [OPTIONS] QUERY...\n"
           "       varnoth-cli rdap [OPTIONS] [-] < LIST\n"
           "       varnoth-cli rdap --update-bootstrap [--bootstrap-url URL]\n"
           "\n"
           "Asks RDAP servers (HTTPS and JSON) about each QUERY: a domain name\n"
           "(non-ASCII letters are sent in the IDNA ASCII form, xn--...), an IPv4 or IPv6\n"
           "address, an address prefix ADDRESS/LENGTH, an AS number (AS64496), a handle\n"
           "ending in a registry's object tag (OPS4-RIPE), or a whole https:// RDAP URL,\n"
           "fetched as given. --type says what QUERY is where its form does not. A\n"
           "single label and a leading hyphen are refused. With \"-\", or no QUERY and\n"
           "no terminal there, standard input's lines are queries too (the first field\n"
           "of each). Answers come in the order of the queries.\n"
           "\n"
           "Each object is asked once: an address inside a network already answered,\n"
           "an AS number inside an answered range, a repeated query are answered from\n"
           "that answer. Answers are cached in $XDG_CACHE_HOME/varnoth/rdap/answers/\n"
           "(64 MiB at most) and used for --max-age. Each server host is paced: one\n"
           "request at a time, rdap.lacnic.net at most 10 a minute, others one every 2\n"
           "seconds (--rate sets another); hosts are asked side by side over kept-open\n"
           "connections. A short Retry-After is waited out once; a long one, or a second\n"
           "429, ends asking that host in this run.\n"
           "\n"
           "The server comes from your own bootstrap files, if any, in\n"
           "$XDG_CONFIG_HOME/varnoth/rdap/ (dns.json, asn.json, ipv4.json, ipv6.json,\n"
           "object-tags.json, in IANA's form), then from IANA's: the longest matching\n"
           "ending of a domain, the longest matching prefix of an address, the range of\n"
           "an AS number, a handle's tag; its first https:// URL is asked. A copy of\n"
           "IANA's files ships with the program; before the first query that needs them\n"
           "they are checked for news once a week (10 s at most, a failure is a note),\n"
           "into the cache; a cached file is read when it is newer than the shipped one.\n"
           "A domain whose top-level domain has no RDAP server (or only an http:// one)\n"
           "is answered over WHOIS as varnoth-cli whois does, with a note on standard\n"
           "error.\n"
           "\n"
           "Redirects are followed up to 5 times, https:// only. For a domain, the\n"
           "registry's \"related\" link to the registrar's RDAP server is followed once,\n"
           "and both answers are shown, the registry's first. A redirect or link from a\n"
           "public address to a loopback, private, shared or link-local one is refused,\n"
           "as is a server of IANA's files on such an address unless --resolve names it.\n"
           "\n"
           "Options:\n")
        + OptionsHelp(Options())
        + "\n"
          "Output: for each answer a line \"% WHOSE SERVER: QUERY\" (WHOSE: registry,\n"
          "registrar, regional registry, or server for one you named), then a summary,\n"
          "one \"Key: value\" per line: who holds the object, what is redacted, every\n"
          "abuse contact, its dates and state. Answers are separated by a blank line.\n"
          "To a terminal, control characters are shown as \\xNN; to a pipe or a file\n"
          "the text goes as sent.\n"
          "Answers larger than 4 MiB or nested deeper than 64 levels are refused.\n"
          "--format tsv|csv columns: query, kind, handle, name, start, end, country,\n"
          "holder, abuse_email, abuse_phone, registrar, registrar_iana_id, registered,\n"
          "last_changed, expires, status, server, source (asked, run, cache, whois),\n"
          "error. A domain without an RDAP server fills them from its WHOIS answer.\n"
          "On a terminal a progress line shows on standard error (not with -q).\n"
          "\n"
        + ExitStatusHelp({{ExitOk, "every query answered"},
                          {ExitPartial, "a query failed (no server, network, TLS, HTTP error, not an RDAP answer, a "
                                        "refused redirect or link, rate limited)"},
                          {ExitUsage, "bad usage or output that cannot be written"},
                          {ExitNotFound, "the first server asked for an object said it does not exist (HTTP "
                                         "404) and nothing else failed; a registrar's 404 after the registry's "
                                         "answer is a note"}});
}

// Reads the command line, checks each typed query, runs an optional bootstrap update and then the
// query list, and flushes the output last. Any usage error returns before anything is asked.
int Rdap::Execute(const std::vector<std::string> &args)
{
    const Reporter reporter(Name());
    std::string error;
    const std::optional<ScannedLine> line = ScanOptions(Options(), args, error);
    RdapOptions options;
    // A scan failure or an option-reading failure both end here with the message left in `error`,
    // before any output stream or session exists.
    if (!line || !ReadOptions(*line, options, error))
        return reporter.Usage(error);

    StandardOutput stream(reporter, 1 << 16);
    RdapOutput out(stream);
    // Built before the query checks because KnownTag asks it whether a handle's suffix is a
    // registry's object tag.
    Session session(options, out, reporter);
    // A query typed as an argument that is none is a usage error, said before
    // anything is asked; standard input's lines are checked as they come.
    for (const std::string &typed : options.Queries) {
        // "-" stands for standard input, not a query, so it is not parsed.
        if (typed == "-")
            continue;
        const Query query = ParseQuery(typed, options.Type);
        // A typed "64496" is refused with a hint to write "AS64496", using the same digits
        // escaped.
        if (query.Kind == QueryKind::BareNumber)
            return reporter.Usage(Quoted(typed) + " is a bare number; an AS number is written AS" + Escaped(typed));
        if (query.Kind == QueryKind::Invalid)
            return reporter.Usage("the query " + Quoted(typed) + " " + Escaped(query.Why));
        // A handle told by its form only must end in a registry's tag.
        if (query.Kind == QueryKind::Entity && options.Type != QueryType::Entity && options.Server.empty()
            && !session.KnownTag(query))
            return reporter.Usage("the query " + Quoted(typed) + " is a single label whose suffix " + Quoted(query.Tag)
                                  + " is no registry's object tag: a domain is asked with its top-level domain "
                                    "(example.com), a handle with --type entity and --server URL");
    }

    int status = ExitOk;
    // A failed update means ExitUsage when the output itself failed, and ExitPartial otherwise.
    // ExitUsage then stops the query run.
    if (options.UpdateBootstrap && !session.UpdateBootstrap())
        status = out.Failed() ? ExitUsage : ExitPartial;
    // Queries run only if the update left no usage error and there are queries, named or on
    // standard input.
    if (status != ExitUsage && (!options.Queries.empty() || options.ReadStdin)) {
        // A failure outweighs a 404; bad usage or output outweighs both.
        const int listed = session.RunList();
        // The list's status replaces an ExitOk, and ExitUsage always wins. After a failed update
        // (ExitPartial), a list ending in ExitNotFound still leaves ExitPartial.
        status = listed == ExitUsage || status == ExitOk ? listed : status;
    }
    // A failed final flush is ExitUsage whatever the queries gave, as the help's exit table says
    // of output that cannot be written.
    if (!out.Flush())
        return ExitUsage;
    return status;
}

} // namespace cli
