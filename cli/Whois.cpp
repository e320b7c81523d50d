#include "cli/Whois.h"

#include "core/Idna.h"
#include "core/Terminal.h"
#include "core/whois/Address.h"
#include "core/whois/Chain.h"
#include "core/whois/Exchange.h"
#include "core/whois/Options.h"

#include <cerrno>
#include <cstdio>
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
        // --name VALUE or --name=VALUE
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        if (name != "--server" && name != "--timeout" && name != "--resolve") {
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
        if (name == "--server") {
            const auto server = ParseServer(value);
            if (!server) {
                status = Usage("--server \"" + Safe(value) + "\" is not HOST[:PORT]");
                return false;
            }
            options.First = *server;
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
    options.Query = queries.front();
    return true;
}

// Standard output: answers byte for byte, unless it is a terminal, which
// gets no control character but TAB, LF and CR.
class Output
{
public:
    // One line of ours.
    void Line(const std::string &text)
    {
        Write(FTerminal ? EscapeControls(text, ControlsKept::None) : text);
        Write("\n");
    }

    void Answer(std::string_view answer)
    {
        if (FTerminal)
            Write(EscapeControls(answer, ControlsKept::Layout));
        else
            Write(answer);
        if (!answer.empty() && answer.back() != '\n')
            Write("\n");
    }

    // False, with a message, when something did not reach standard output.
    bool Flush()
    {
        if (std::fflush(stdout) == 0 && !std::ferror(stdout))
            return true;
        std::fprintf(stderr, "%s: cannot write to standard output: %s\n", Me, std::strerror(errno));
        return false;
    }

private:
    void Write(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

    const bool FTerminal = IsTerminal(stdout);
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

    bool Ask(const Server &, const std::vector<Endpoint> &addresses, AnswerBuffer &answer, Endpoint &peer,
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

    bool Answered(const Server &server, std::string_view answer) override
    {
        FOut.Line("% " + server.Display() + ": " + FRequest);
        FOut.Answer(answer);
        return FOut.Flush();
    }

    void Note(const std::string &text) override { std::fprintf(stderr, "%s: %s\n", Me, Safe(text).c_str()); }

    void Failed(const Server &server, const std::string &reason) override
    {
        std::fprintf(stderr, "%s: %s: %s\n", Me, Safe(server.Display()).c_str(), Safe(reason).c_str());
    }

private:
    const Options &FOptions;
    const std::string FRequest;
    Output &FOut;
};

} // namespace

const char *Whois::Help() const
{
    return "Usage: varnoth-cli whois [--server HOST[:PORT]] [--no-follow] [--timeout SECONDS]\n"
           "                         [--resolve HOST:ADDRESS[:PORT]]... QUERY\n"
           "\n"
           "Asks WHOIS servers (TCP port 43) about QUERY: a domain name, an IPv4 or IPv6\n"
           "address, a CIDR block or an AS number (AS15169). Without --server it asks\n"
           "whois.iana.org first and follows each answer's pointer to the next server:\n"
           "IANA's \"refer:\", a domain registry's \"Registrar WHOIS Server:\" (or \"WHOIS\n"
           "Server:\"), ARIN's \"ReferralServer: whois://HOST[:PORT]\". It stops when an\n"
           "answer names no server, an empty one, itself or a server asked already, and\n"
           "after 5 servers. rwhois:// and other kinds of pointer are not followed; a\n"
           "note on standard error says so.\n"
           "\n"
           "A domain with non-ASCII letters is sent in its IDNA ASCII form (xn--...),\n"
           "lower-cased, and a line before the answers says so.\n"
           "\n"
           "Options:\n"
           "  --server HOST[:PORT]  start at this server instead (an IPv6 address in\n"
           "                        brackets when a port follows); port 43 by default\n"
           "  --no-follow           ask that first server only\n"
           "  --timeout SECONDS     set each of the three time-outs of every server to\n"
           "                        SECONDS (e.g. 5 or 0.5): to connect (15 by default),\n"
           "                        without receiving a byte (30), and in all (120)\n"
           "  --resolve HOST:ADDRESS[:PORT]\n"
           "                        ask ADDRESS (IPv4, or IPv6 in brackets), on PORT if\n"
           "                        given, whenever server HOST is to be asked, instead\n"
           "                        of the resolver; may be given for several hosts\n"
           "\n"
           "Output: for each server asked, a line \"% SERVER: QUERY\" (SERVER with :PORT\n"
           "when the port is not 43), then the server's answer, and a line feed if the\n"
           "answer does not end in one. To a pipe or a file the answers go byte for byte;\n"
           "to a terminal, control characters other than TAB, LF and CR are shown as\n"
           "\\xNN, never sent raw.\n"
           "\n"
           "A server named in an answer from a public address is not asked when its name\n"
           "resolves to a loopback, private, shared (100.64/10), link-local or\n"
           "unspecified address: an answer from the internet cannot send the program\n"
           "into your own network. A chain that starts at such a server may stay there.\n"
           "\n"
           "Exit status: 0 answered; 1 a server failed or was refused (the answers before\n"
           "it are printed, the server and the reason are on standard error); 2 bad usage.\n";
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
        return Usage("the query \"" + Safe(typed) + "\" holds non-ASCII letters but is no domain name: " + why);
    case IdnaResult::Unchanged:
    case IdnaResult::Converted:
        break;
    }

    Output out;
    if (form == IdnaResult::Converted)
        out.Line("% " + typed + " is sent in its IDNA form " + query);

    Host host(options, query, out);
    return RunChain(options.First, options.Follow, host) ? ExitOk : ExitPartial;
}

} // namespace cli
