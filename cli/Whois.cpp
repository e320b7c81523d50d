/*
 * Implements the whois command. Execute reads the options into a WhoisRequest, refuses control
 * characters and converts the query to its IDNA ASCII form; AskWhois then runs the server chain.
 * RunChain drives the Host below, which resolves each server, exchanges the query over poll() and
 * passes what arrives to WhoisOutput. WhoisOutput prints it, escaped on a terminal, or keeps it in
 * a string. Host writes an answer's header on its first byte or at its end, and ends it in
 * Answered or Failed, so headers and answer ends come in pairs.
 */
#include "cli/Whois.h"

#include "core/Idna.h"
#include "core/Terminal.h"
#include "core/net/Host.h"
#include "core/net/Seconds.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace cli {

namespace {

using namespace varnoth;
using namespace varnoth::whois;

// Standard output in whois's own form: answers byte for byte as they
// arrive, unless it is a terminal, which gets their controls escaped and our
// own lines marked. Each piece goes out as it comes. Without standard output
// the answers are kept instead, as received.
class WhoisOutput
{
public:
    // With standard output, FOut is set and FKept stays null; with a string it is the other way
    // round, and Line and Failed then always report success.
    explicit WhoisOutput(StandardOutput &out) : FOut(&out) {}
    explicit WhoisOutput(std::string &kept) : FKept(&kept) {}

    // One line of ours.
    bool Line(std::string_view text) { return !FOut || FOut->Write(OwnLine(text, FStyle)); }

    // The header before an answer, a blank line setting it apart from the
    // answer before.
    bool Header(std::string_view text)
    {
        // Counting the answers puts the blank line only before the second and later headers, and
        // only when printing.
        if (FAnswers++ > 0 && FOut)
            FOut->Append("\n");
        // A header starts an answer with nothing received yet, so an empty answer gets no extra
        // line feed from EndAnswer.
        FLast = '\n';
        return Line(text);
    }

    bool Answer(std::string_view bytes)
    {
        // An empty piece changes nothing, not even the last byte seen.
        if (bytes.empty())
            return !Failed();
        FLast = bytes.back();
        if (FKept) {
            // The chain bounds each answer; the kept text is bounded as well.
            FKept->append(bytes.substr(0, std::min(bytes.size(), MaxKept - std::min(MaxKept, FKept->size()))));
            return true;
        }
        // A pipe or a file gets the bytes as received; only a terminal goes through the escaper.
        if (!FTerminal)
            return FOut->Write(bytes);
        FEscaped.clear();
        // FEscaper is a member fed piece by piece and finished in EndAnswer, so whatever it holds
        // between pieces goes out at the end of the answer.
        FEscaper.Feed(bytes, FEscaped);
        return FOut->Write(FEscaped);
    }

    // The answer has ended, or was cut off: its last line ends.
    bool EndAnswer()
    {
        if (FKept) {
            // The line feed is added only while there is room, so the kept text stays within
            // MaxKept.
            if (FLast != '\n' && FKept->size() < MaxKept)
                *FKept += '\n';
            FLast = '\n';
            return true;
        }
        FEscaped.clear();
        FEscaper.Finish(FEscaped);
        // The line feed is added after the escaper's output, so an answer whose last byte is not
        // one still ends its line before the next header.
        if (FLast != '\n')
            FEscaped += '\n';
        FLast = '\n';
        return FOut->Write(FEscaped);
    }

    bool Failed() const { return FOut && FOut->Failed(); }

private:
    static constexpr size_t MaxKept = 1024 * 1024;
    StandardOutput *FOut = nullptr;
    std::string *FKept = nullptr;
    // Whether stdout is a terminal is decided once per object; together with NO_COLOR it sets how
    // our own lines are marked.
    const bool FTerminal = IsTerminal(stdout);
    const OwnLineStyle FStyle = OwnLineStyleFor(FTerminal, std::getenv("NO_COLOR"));
    // Layout keeps what shapes text, as the help says: TAB, LF, and a CR before a LF.
    ControlEscaper FEscaper{ControlsKept::Layout};
    std::string FEscaped;
    char FLast = '\n';
    int FAnswers = 0;
};

// The chain on this machine: the resolver or --resolve, a poll()-driven
// exchange, standard output and standard error.
class Host : public ChainHost
{
public:
    Host(const WhoisRequest &request, WhoisOutput &out, const Reporter &reporter)
        : FRequest(request), FOut(out), FReporter(reporter)
    {
    }

    std::vector<Endpoint> Resolve(const Server &server, std::string &error) override
    {
        // FRequest.Resolve carries the --resolve entries, which take the resolver's place for the
        // hosts they name.
        return net::Resolve(FRequest.Resolve, server.Host, server.Port, error);
    }

    bool Ask(const Server &, const std::vector<Endpoint> &addresses, AnswerSink &answer, Endpoint &peer,
             std::string &failure) override
    {
        // The query goes out as one line ending in CR LF, with the time-outs from FRequest.Bounds.
        Exchange exchange(answer, FRequest.Query + "\r\n", FRequest.Bounds);
        exchange.Start(addresses);
        RunWithPoll(exchange);
        if (exchange.Failed() != Failure::None) {
            failure = Describe(exchange);
            return false;
        }
        peer = *exchange.Peer();
        return true;
    }

    // The header goes out with the first byte of an answer: a server that
    // takes no connection gets none.
    bool Received(const Server &server, std::string_view bytes) override
    {
        // The header is written here or in Answered, whichever comes first, so a server that ends
        // without sending a byte still gets one.
        if (!FOpen && !Open(server))
            return false;
        return FOut.Answer(bytes);
    }

    bool Answered(const Server &server) override
    {
        if (!FOpen && !Open(server))
            return false;
        // FOpen is cleared before EndAnswer, so a later Failed for this server does not end the
        // answer a second time.
        FOpen = false;
        return FOut.EndAnswer();
    }

    void Note(const std::string &text) override { FReporter.Message(Escaped(text)); }

    const std::string &LastServer() const { return FLastServer; }

    // What a failing server sent before it failed stays printed, its last
    // line ended.
    void Failed(const Server &server, const std::string &reason) override
    {
        // Only an answer already begun is ended; a server that sent nothing gets no header, only
        // the message on standard error.
        if (FOpen) {
            FOpen = false;
            FOut.EndAnswer();
        }
        FReporter.Message(Escaped(server.Display()) + ": " + Escaped(reason));
    }

private:
    bool Open(const Server &server)
    {
        FOpen = true;
        FLastServer = server.Display();
        // FLastServer is set here, so it names the last server whose answer began, not the last
        // one tried.
        return FOut.Header("% " + server.Display() + ": " + FRequest.Query);
    }

    const WhoisRequest &FRequest;
    WhoisOutput &FOut;
    const Reporter &FReporter;
    bool FOpen = false; // an answer's header is out, its end is not
    std::string FLastServer; // the last server whose answer began
};

// Reads whois's command line into a request; the usage error's message in
// `error` when it cannot.
bool ReadRequest(const ScannedLine &line, WhoisRequest &request, std::string &error)
{
    // -p is applied after every option has been read, so it sets the first server's port whether
    // it comes before or after --server, and it replaces a port given inside --server.
    std::optional<uint16_t> firstPort; // -p
    for (const GivenOption &option : line.Options) {
        const std::string &name = option.Written, &value = option.Value;
        const std::string_view declaration = option.Declared->Name ? option.Declared->Name : "";
        if (declaration == "--no-follow") {
            request.Follow = false;
        } else if (declaration == "--server") {
            const auto server = ParseServer(value);
            if (!server) {
                error = name + " " + Quoted(value) + " is not HOST[:PORT]";
                return false;
            }
            request.First = *server;
        } else if (option.Declared->Short == 'p') {
            const auto port = net::ParsePort(value);
            if (!port) {
                error = "-p " + Quoted(value) + " is not a port from 1 to 65535";
                return false;
            }
            firstPort = *port;
        } else if (declaration == "--timeout") {
            const auto bound = net::ParseSeconds(value);
            if (!bound) {
                error = "--timeout " + Quoted(value) + " is not a number of seconds from 0.001 to 2147483";
                return false;
            }
            // One value sets all three time-outs: to connect, without receiving a byte, and in
            // all.
            request.Bounds = Timeouts{*bound, *bound, *bound};
        } else if (declaration == "--resolve") {
            const auto entry = net::ParseResolve(value);
            if (!entry) {
                error = "--resolve " + Quoted(value) + " is not HOST:ADDRESS[:PORT]";
                return false;
            }
            // A host named a second time is refused rather than letting one of its entries win.
            for (const net::Override &known : request.Resolve) {
                if (known.Host == entry->Host) {
                    error = "--resolve names " + Escaped(entry->Host) + " twice";
                    return false;
                }
            }
            request.Resolve.push_back(*entry);
        }
    }
    // Exactly one operand is accepted; a query with spaces must be passed quoted as a single
    // argument.
    if (line.Operands.size() != 1) {
        error = line.Operands.empty() ? "no query" : "one query only (quote one with spaces)";
        return false;
    }
    // An empty operand, as from "", is refused before anything is sent.
    if (line.Operands.front().empty()) {
        error = "the query is empty";
        return false;
    }
    request.Query = line.Operands.front();
    if (firstPort)
        request.First.Port = *firstPort;
    return true;
}

} // namespace

// The printing form: a failed write to standard output takes precedence over the chain's outcome
// and gives ExitUsage even when every server answered.
ExitStatus AskWhois(const WhoisRequest &request, StandardOutput &out, const Reporter &reporter)
{
    WhoisOutput answers(out);
    Host host(request, answers, reporter);
    const bool answered = RunChain(request.First, request.Follow, host);
    if (out.Failed())
        return ExitUsage;
    return answered ? ExitOk : ExitPartial;
}

// The keeping form prints nothing, so only the chain's outcome sets the status; `server` is left
// empty when no answer began.
ExitStatus AskWhois(const WhoisRequest &request, std::string &answers, std::string &server, const Reporter &reporter)
{
    WhoisOutput kept(answers);
    Host host(request, kept, reporter);
    const bool answered = RunChain(request.First, request.Follow, host);
    server = host.LastServer();
    return answered ? ExitOk : ExitPartial;
}

const std::vector<DeclaredOption> &Whois::Options() const
{
    static const std::vector<DeclaredOption> options{
        {"--server", 'h', "HOST[:PORT]",
         "  --server HOST[:PORT], -h HOST[:PORT]\n"
         "                        start at this server instead (an IPv6 address in\n"
         "                        brackets when a port follows); port 43 by default\n"},
        {nullptr, 'p', "PORT", "  -p PORT               ask that first server on PORT\n"},
        {"--no-follow", 0, nullptr, "  --no-follow           ask that first server only\n"},
        {"--timeout", 0, "SECONDS",
         "  --timeout SECONDS     set each of the three time-outs of every server to\n"
         "                        SECONDS (e.g. 5 or 0.5): to connect (15 by default),\n"
         "                        without receiving a byte (30), and in all (120)\n"},
        {"--resolve", 0, "HOST:ADDRESS[:PORT]",
         "  --resolve HOST:ADDRESS[:PORT]\n"
         "                        ask ADDRESS (IPv4, or IPv6 in brackets), on PORT if\n"
         "                        given, whenever server HOST is to be asked, instead\n"
         "                        of the resolver; may be given for several hosts\n"},
        {"--help", 0, nullptr, "  --help, or -h alone   this text\n"},
    };
    return options;
}

std::string Whois::Help() const
{
    return "Usage: varnoth-cli whois [--server HOST[:PORT] | -h HOST[:PORT]] [-p PORT]\n"
           "                         [--no-follow] [--timeout SECONDS]\n"
           "                         [--resolve HOST:ADDRESS[:PORT]]... QUERY\n"
           "\n"
           "Asks WHOIS servers (TCP port 43) about QUERY: a domain name, an IPv4 or IPv6\n"
           "address, a CIDR block or an AS number (AS15169). Without --server it asks\n"
           "whois.iana.org first and follows each answer's pointer to the next server:\n"
           "IANA's \"refer:\", a domain registry's \"Registrar WHOIS Server:\" (or \"WHOIS\n"
           "Server:\"), ARIN's \"ReferralServer: whois://HOST[:PORT]\". It stops when an\n"
           "answer names no server, an empty one, itself or a server asked already, and\n"
           "after 5 servers. rwhois:// and other kinds of pointer are not followed, nor\n"
           "a pointer to a port below 1024 other than 43; a note on standard error says\n"
           "so.\n"
           "\n"
           "A domain with non-ASCII letters is sent in its IDNA ASCII form (xn--...),\n"
           "lower-cased, and a line before the answers says so.\n"
           "\n"
           "Options:\n"
        + OptionsHelp(Options())
        + "\n"
          "Output: for each server asked, a line \"% SERVER: QUERY\" (SERVER with :PORT\n"
          "when the port is not 43), then the server's answer as it arrives, a line\n"
          "feed if the answer does not end in one, and a blank line before the next\n"
          "server's line. To a pipe or a file the answers go byte for byte; to a\n"
          "terminal, control characters other than TAB, LF and a CR before a LF, and\n"
          "the bidi controls, are shown as \\xNN, never sent raw, and the \"% SERVER:\n"
          "QUERY\" lines are shown in bold cyan (bold reverse video when NO_COLOR is\n"
          "set), which no answer can print.\n"
          "\n"
          "A server named in an answer from a public address is not asked when its name\n"
          "resolves to a loopback, private, shared (100.64/10), link-local or\n"
          "unspecified address, or to the IPv4-mapped, NAT64 (64:ff9b::/96) or 6to4\n"
          "(2002::/16) form of one: an answer from the internet cannot send the\n"
          "program into your own network. A chain that starts at such a server may\n"
          "stay there.\n"
          "\n"
        + ExitStatusHelp({{ExitOk, "answered"},
                          {ExitPartial, "a server failed or was refused (the answers before it, and what it sent "
                                        "before it failed, are printed; the server and the reason are on standard "
                                        "error)"},
                          {ExitUsage, "bad usage, or standard output cannot be written"}});
}

int Whois::Execute(const std::vector<std::string> &args)
{
    const Reporter reporter(Name());
    std::string error;
    const std::optional<ScannedLine> line = ScanOptions(Options(), args, error);
    WhoisRequest request;
    if (!line || !ReadRequest(*line, request, error))
        return reporter.Usage(error);

    const std::string typed = request.Query;
    // The query is sent as one line ending in CR LF, so a CR or LF inside it would end that line
    // early; DEL is refused along with the bytes below 0x20.
    for (const char c : typed) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return reporter.Usage("the query " + Quoted(typed) + " holds a control character");
    }
    std::string why;
    // request.Query receives the ASCII form, while typed keeps what the user gave for messages.
    const IdnaResult form = DomainToAscii(typed, request.Query, why);
    switch (form) {
    case IdnaResult::InvalidUtf8:
        return reporter.Usage("the query " + Quoted(typed) + " is not valid UTF-8");
    case IdnaResult::NotADomain:
        return reporter.Usage("the query " + Quoted(typed) + " cannot be converted to its IDNA form: " + Escaped(why));
    case IdnaResult::Unchanged:
    case IdnaResult::Converted:
        break;
    }

    // The header and the answers go out through Write, so the buffer holds only the blank lines
    // that separate answers.
    StandardOutput out(reporter, 1 << 16);
    // The note about the IDNA form goes out before any server is asked; if it cannot be written,
    // no query is sent.
    if (form == IdnaResult::Converted && !out.Write(OwnLine("% " + typed + " is sent in its IDNA form " + request.Query,
                                                            OwnLineStyleFor(IsTerminal(stdout), std::getenv("NO_COLOR")))))
        return ExitUsage;
    return AskWhois(request, out, reporter);
}

} // namespace cli
