#pragma once

#include "core/whois/Address.h"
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

// The host in its compared form: labels of letters, digits, '-' and '_' of
// 1 to 63 bytes joined by dots, 253 bytes at most, one trailing dot dropped,
// lower-cased; or a numeric IPv6 address. Nothing else is a host.
std::optional<std::string> NormalHost(std::string_view text);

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
    std::string Value; // its value as written, for messages
    Server Target;
};

Pointer FindPointer(std::string_view answer);

// Why a chain ends.
enum class Stop {
    Follow,       // it goes on: Current() is the next server
    NoPointer,    // the answer names no server
    EmptyPointer, // the field is empty
    SameServer,   // the answer names the server that gave it
    AskedAlready, // a server asked before in this chain
    HopLimit,     // MaxHops servers asked already
    NotFollowed,  // a pointer of another protocol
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
    // Given the current server's answer: follow its pointer or stop.
    Step Next(std::string_view answer);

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
    // One exchange with the server: the answer and the address it came
    // from, or false with the reason in `failure`.
    virtual bool Ask(const Server &server, const std::vector<Endpoint> &addresses, AnswerBuffer &answer,
                     Endpoint &peer, std::string &failure) = 0;
    // A server's answer, in chain order; false ends the chain as failed (the
    // host has said why).
    virtual bool Answered(const Server &server, std::string_view answer) = 0;
    // Why the chain ends where it does, or why a server fails it.
    virtual void Note(const std::string &text) = 0;
    virtual void Failed(const Server &server, const std::string &reason) = 0;
};

// Asks `first`, then, while `follow`, each server the answer before names,
// until Chain stops it. A server named by an answer from a public address is
// refused when one of its addresses is internal (MayFollow). True when every
// server asked answered; false after the first failure, whose answers before
// have reached Answered().
bool RunChain(const Server &first, bool follow, ChainHost &host);

} // namespace varnoth::whois
