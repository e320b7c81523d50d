#pragma once

#include "core/net/Endpoint.h"
#include "core/whois/Exchange.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::whois {

inline constexpr uint16_t DefaultPort = 43;
inline constexpr char IanaServer[] = "whois.iana.org";

// A WHOIS server: a host name in lower case without a trailing dot, or a
// numeric IPv4 or IPv6 address (IPv6 without brackets), and a port.
struct Server
{
    std::string Host;
    uint16_t Port = DefaultPort;

    bool operator==(const Server &) const = default;
    // "whois.example.net", "whois.example.net:4343", "[2001:db8::1]:4343".
    std::string Display() const;
};

// "HOST", "HOST:PORT", "[IPV6]", "[IPV6]:PORT" or a bare IPv6 address; the
// port is decimal 1 to 65535, 43 when not given.
std::optional<Server> ParseServer(std::string_view text);

enum class PointerKind {
    None,        // the answer names no server
    Empty,       // the field is there, with nothing in it
    Server,      // Target holds the server
    NotFollowed, // another protocol (rwhois://, http://, ...)
    Invalid,     // neither a host name nor a whois:// address
};

// A server named in an answer, by the first line that holds one of these
// fields (the name in any letter case, spaces and tabs around it and the
// colon allowed):
//   refer:  whois:                          IANA
//   Registrar WHOIS Server:  WHOIS Server:  domain registries
//   ReferralServer:                         ARIN (whois://HOST[:PORT])
// A value is a host name or address, HOST:PORT, or a URL: whois://HOST[:PORT]
// with at most a "/" after it is followed, any other scheme is not.
struct Pointer
{
    PointerKind Kind = PointerKind::None;
    std::string Field; // the field's name as the answer writes it
    std::string Value; // its value as written (its first MaxLine bytes), for messages
    Server Target;
};

// FindPointer for an answer that arrives in pieces: it keeps only the line
// under way, and that only up to MaxLine bytes, so an endless answer costs
// no more memory than a short one. A pointer field whose line runs on past
// MaxLine bytes (blanks aside) names no server (Invalid), or another
// protocol's URL (NotFollowed) when its value starts like one.
class PointerFinder
{
public:
    static constexpr std::size_t MaxLine = 4096;

    void Feed(std::string_view bytes);
    // The answer has ended: the pointer it holds, if any.
    Pointer Finish();

private:
    void Line(std::string_view line, bool overlong);

    std::string FLine;      // the line under way, up to MaxLine bytes
    bool FOverlong = false; // more than blanks came past MaxLine
    bool FFound = false;
    Pointer FPointer;
};

// The pointer in a whole answer: the same as a PointerFinder fed with it.
Pointer FindPointer(std::string_view answer);

// WHOIS on a port below 1024 other than 43 would be another service's port
// (mail, a web server): a pointer there is not followed.
bool IsOtherService(uint16_t port);

// Why a chain ends.
enum class Stop {
    Follow,       // it goes on: Current() is the next server
    NoPointer,    // the answer names no server
    EmptyPointer, // the field is empty
    SameServer,   // the answer names the server that gave it
    AskedAlready, // a server asked before in this chain
    HopLimit,     // MaxHops servers asked already
    NotFollowed,  // a pointer of another protocol
    OtherService, // a pointer to a port below 1024 other than 43
    Invalid,      // a pointer that names no server
};

// A chain of WHOIS servers, each named by the one before.
class Chain
{
public:
    static constexpr int MaxHops = 5;

    explicit Chain(Server first, int maxHops = MaxHops);

    const Server &Current() const { return FAsked.back(); }
    int Hops() const { return int(FAsked.size()); }

    struct Step
    {
        Stop Reason = Stop::NoPointer;
        Pointer Named;
    };
    // Given the pointer in the current server's answer: follow it or stop.
    Step Next(Pointer named);
    Step Next(std::string_view answer) { return Next(FindPointer(answer)); }

private:
    std::vector<Server> FAsked;
    int FMaxHops;
};

// What a chain runs on: the program's resolver, exchange and output.
class ChainHost
{
public:
    virtual ~ChainHost() = default;

    // The addresses to connect to for the server; none, with the reason in
    // `error`, when it has none.
    virtual std::vector<Endpoint> Resolve(const Server &server, std::string &error) = 0;
    // One exchange with the server, its answer's bytes going to `answer` as
    // they arrive: true with the address it came from, or false with the
    // reason in `failure`.
    virtual bool Ask(const Server &server, const std::vector<Endpoint> &addresses, AnswerSink &answer,
                     Endpoint &peer, std::string &failure) = 0;
    // The next bytes of the server's answer, in order, as they arrive; false
    // stops the exchange and ends the chain as failed (the host has said why).
    virtual bool Received(const Server &server, std::string_view bytes) = 0;
    // The server's answer is whole (maybe empty); false ends the chain as
    // failed (the host has said why).
    virtual bool Answered(const Server &server) = 0;
    // Why the chain ends where it does, or why a server fails it. A server
    // fails after Received() may have had part of its answer.
    virtual void Note(const std::string &text) = 0;
    virtual void Failed(const Server &server, const std::string &reason) = 0;
};

// Asks `first`, then, while `follow`, each server the answer before names,
// until Chain stops it. A server named by an answer from a public address is
// refused when one of its addresses is internal (MayFollow). Answers pass
// through to the host as they arrive; only the line under way is kept, to
// find the pointer. True when every server asked answered; false after the
// first failure.
bool RunChain(const Server &first, bool follow, ChainHost &host);

} // namespace varnoth::whois
