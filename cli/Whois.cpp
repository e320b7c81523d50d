#include "cli/Whois.h"

#include "core/Idna.h"
#include "core/Terminal.h"
#include "core/whois/Address.h"
#include "core/whois/Chain.h"
#include "core/whois/Exchange.h"
#include "core/whois/Options.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

namespace {

using namespace varnoth;
using namespace varnoth::whois;

constexpr char Me[] = "varnoth-cli whois";

// Text from outside (a server's name, the user's query) in a message.
std::string Safe(std::string_view text)
{
    return EscapeControls(text, ControlsKept::None);
}

int Usage(const std::string &message)
{
    std::fprintf(stderr, "%s: %s\nvarnoth-cli whois --help describes the options.\n", Me, message.c_str());
    return ExitUsage;
}

struct Options
{
    Server First{IanaServer, DefaultPort};
    std::optional<uint16_t> FirstPort; // -p
    bool Follow = true;
    Timeouts Bounds;
    std::vector<Override> Resolve;
    std::string Query;
};

// Parses the arguments; a usage error is printed and gives false.
bool ParseOptions(const std::vector<std::string> &args, Options &options, int &status)
{
    std::vector<std::string> queries;
    bool optionsDone = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (optionsDone || arg.empty() || arg[0] != '-' || arg == "-") {
            queries.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsDone = true;
            continue;
        }
        if (arg == "--no-follow") {
            options.Follow = false;
            continue;
        }
        // --name VALUE or --name=VALUE; whois(1)'s -h HOST and -p PORT
        const size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : arg.npos;
        const std::string name = arg.substr(0, equals);
        if (name != "--server" && name != "--timeout" && name != "--resolve" && name != "-h" && name != "-p") {
            status = Usage("unknown option \"" + Safe(arg) + "\"");
            return false;
        }
        std::string value;
        if (equals != arg.npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            status = Usage(name + " needs a value");
            return false;
        }
        if (name == "--server" || name == "-h") {
            const auto server = ParseServer(value);
            if (!server) {
                status = Usage(name + " \"" + Safe(value) + "\" is not HOST[:PORT]");
                return false;
            }
            options.First = *server;
        } else if (name == "-p") {
            const auto withPort = ParseServer("x:" + value);
            if (!withPort) {
                status = Usage("-p \"" + Safe(value) + "\" is not a port from 1 to 65535");
                return false;
            }
            options.FirstPort = withPort->Port;
        } else if (name == "--timeout") {
            const auto bound = ParseSeconds(value);
            if (!bound) {
                status = Usage("--timeout \"" + Safe(value) + "\" is not a number of seconds from 0.001 to 2147483");
                return false;
            }
            options.Bounds = Timeouts{*bound, *bound, *bound};
        } else {
            const auto entry = ParseResolve(value);
            if (!entry) {
                status = Usage("--resolve \"" + Safe(value) + "\" is not HOST:ADDRESS[:PORT]");
                return false;
            }
            for (const Override &known : options.Resolve) {
                if (known.Host == entry->Host) {
                    status = Usage("--resolve names " + Safe(entry->Host) + " twice");
                    return false;
                }
            }
            options.Resolve.push_back(*entry);
        }
    }
    if (queries.size() != 1) {
        status = Usage(queries.empty() ? "no query" : "one query only (quote one with spaces)");
        return false;
    }
    if (queries.front().empty()) {
        status = Usage("the query is empty");
        return false;
    }
    options.Query = queries.front();
    if (options.FirstPort)
        options.First.Port = *options.FirstPort;
    return true;
}

// Standard output: answers byte for byte as they arrive, unless it is a
// terminal, which gets their controls escaped and our own lines marked. It
// writes straight to the descriptor: an answer's bytes go out in the pieces
// they came in, and a write that fails is known at once.
class Output
{
public:
    // One line of ours.
    bool Line(std::string_view text) { return Write(OwnLine(text, FStyle)); }

    // The header before an answer, a blank line setting it apart from the
    // answer before.
    bool Header(std::string_view text)
    {
        if (FAnswers++ > 0 && !Write("\n"))
            return false;
        FLast = '\n';
        return Line(text);
    }

    bool Answer(std::string_view bytes)
    {
        if (bytes.empty())
            return !FFailed;
        FLast = bytes.back();
        if (!FTerminal)
            return Write(bytes);
        FEscaped.clear();
        FEscaper.Feed(bytes, FEscaped);
        return Write(FEscaped);
    }

    // The answer has ended, or was cut off: its last line ends.
    bool EndAnswer()
    {
        FEscaped.clear();
        FEscaper.Finish(FEscaped);
        if (FLast != '\n')
            FEscaped += '\n';
        FLast = '\n';
        return Write(FEscaped);
    }

    bool Failed() const { return FFailed; }

private:
    // False, with a message the first time, when something did not reach
    // standard output; after that nothing more is written.
    bool Write(std::string_view bytes)
    {
        while (!FFailed && !bytes.empty()) {
            const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
            if (written > 0) {
                bytes.remove_prefix(size_t(written));
            } else if (written < 0 && errno != EINTR) {
                std::fprintf(stderr, "%s: cannot write to standard output: %s\n", Me, std::strerror(errno));
                FFailed = true;
            }
        }
        return !FFailed;
    }

    const bool FTerminal = IsTerminal(stdout);
    const OwnLineStyle FStyle = OwnLineStyleFor(FTerminal, std::getenv("NO_COLOR"));
    ControlEscaper FEscaper{ControlsKept::Layout};
    std::string FEscaped;
    char FLast = '\n';
    int FAnswers = 0;
    bool FFailed = false;
};

// The chain on this machine: the resolver or --resolve, a poll()-driven
// exchange, standard output and standard error.
class Host : public ChainHost
{
public:
    Host(const Options &options, std::string request, Output &out)
        : FOptions(options), FRequest(std::move(request)), FOut(out)
    {
    }

    std::vector<Endpoint> Resolve(const Server &server, std::string &error) override
    {
        for (const Override &entry : FOptions.Resolve) {
            if (entry.Host == server.Host) {
                Endpoint address = entry.Address;
                address.SetPort(entry.Port.value_or(server.Port));
                return {address};
            }
        }
        if (const auto numeric = Endpoint::Parse(server.Host, server.Port))
            return {*numeric};
        return ResolveHost(server.Host, server.Port, error);
    }

    bool Ask(const Server &, const std::vector<Endpoint> &addresses, AnswerSink &answer, Endpoint &peer,
             std::string &failure) override
    {
        Exchange exchange(answer, FRequest + "\r\n", FOptions.Bounds);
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
        if (!FOpen && !Open(server))
            return false;
        return FOut.Answer(bytes);
    }

    bool Answered(const Server &server) override
    {
        if (!FOpen && !Open(server))
            return false;
        FOpen = false;
        return FOut.EndAnswer();
    }

    void Note(const std::string &text) override { std::fprintf(stderr, "%s: %s\n", Me, Safe(text).c_str()); }

    // What a failing server sent before it failed stays printed, its last
    // line ended.
    void Failed(const Server &server, const std::string &reason) override
    {
        if (FOpen) {
            FOpen = false;
            FOut.EndAnswer();
        }
        std::fprintf(stderr, "%s: %s: %s\n", Me, Safe(server.Display()).c_str(), Safe(reason).c_str());
    }

private:
    bool Open(const Server &server)
    {
        FOpen = true;
        return FOut.Header("% " + server.Display() + ": " + FRequest);
    }

    const Options &FOptions;
    const std::string FRequest;
    Output &FOut;
    bool FOpen = false; // an answer's header is out, its end is not
};

} // namespace

const char *Whois::Help() const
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
           "  --server HOST[:PORT], -h HOST[:PORT]\n"
           "                        start at this server instead (an IPv6 address in\n"
           "                        brackets when a port follows); port 43 by default\n"
           "  -p PORT               ask that first server on PORT\n"
           "  --no-follow           ask that first server only\n"
           "  --timeout SECONDS     set each of the three time-outs of every server to\n"
           "                        SECONDS (e.g. 5 or 0.5): to connect (15 by default),\n"
           "                        without receiving a byte (30), and in all (120)\n"
           "  --resolve HOST:ADDRESS[:PORT]\n"
           "                        ask ADDRESS (IPv4, or IPv6 in brackets), on PORT if\n"
           "                        given, whenever server HOST is to be asked, instead\n"
           "                        of the resolver; may be given for several hosts\n"
           "  --help, or -h alone   this text\n"
           "\n"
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
           "Exit status: 0 answered; 1 a server failed or was refused (the answers before\n"
           "it, and what it sent before it failed, are printed; the server and the\n"
           "reason are on standard error); 2 bad usage, or standard output cannot be\n"
           "written.\n";
}

int Whois::Execute(const std::vector<std::string> &args)
{
    Options options;
    int status = ExitOk;
    if (!ParseOptions(args, options, status))
        return status;

    const std::string &typed = options.Query;
    for (const char c : typed) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return Usage("the query \"" + Safe(typed) + "\" holds a control character");
    }
    std::string query, why;
    const IdnaResult form = DomainToAscii(typed, query, why);
    switch (form) {
    case IdnaResult::InvalidUtf8:
        return Usage("the query \"" + Safe(typed) + "\" is not valid UTF-8");
    case IdnaResult::NotADomain:
        return Usage("the query \"" + Safe(typed) + "\" cannot be converted to its IDNA form: " + why);
    case IdnaResult::Unchanged:
    case IdnaResult::Converted:
        break;
    }

    Output out;
    if (form == IdnaResult::Converted && !out.Line("% " + typed + " is sent in its IDNA form " + query))
        return ExitUsage;

    Host host(options, query, out);
    const bool answered = RunChain(options.First, options.Follow, host);
    if (out.Failed())
        return ExitUsage;
    return answered ? ExitOk : ExitPartial;
}

} // namespace cli
