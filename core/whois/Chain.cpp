/*
 * Finds the referral that a WHOIS answer makes to another server, and follows such referrals from
 * server to server. PointerFinder reads an answer line by line, in chunks of any size, up to the
 * first pointer field, and ReadValue sorts that field's value into a PointerKind. Chain keeps the
 * servers asked so far and decides, for each pointer, whether to follow it or why to stop.
 * RunChain drives the loop through a ChainHost: it resolves the current server, refuses an
 * internal address named from outside, asks through a Relay that passes each chunk on while
 * feeding the finder, then hands the pointer found to Chain::Next.
 */
#include "core/whois/Chain.h"

#include "core/net/Host.h"
#include "core/net/Internal.h"

#include <algorithm>
#include <memory>

namespace varnoth::whois {

namespace {

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The field's name lower-cased, each run of spaces and tabs one space,
// compared with the pointer fields. Every line of an answer may come here:
// it costs no allocation.
bool IsPointerField(std::string_view name)
{
    // Every pointer field starts with r or w and ends with r or s: most
    // lines go no further.
    if (name.empty())
        return false;
    const char first = Lower(name.front()), last = Lower(name.back());
    if ((first != 'r' && first != 'w') || (last != 'r' && last != 's'))
        return false;
    // The longest field name, "registrar whois server", has 22 characters. A name needing more
    // than 24 after collapsing cannot match, so it returns false instead of writing past key.
    char key[24];
    std::size_t length = 0;
    for (const char c : Trim(name)) {
        if (length == sizeof key)
            return false;
        if (c == ' ' || c == '\t') {
            // Each run of blanks becomes one space, so "Whois \t Server" becomes "whois server".
            if (length > 0 && key[length - 1] != ' ')
                key[length++] = ' ';
        } else {
            key[length++] = Lower(c);
        }
    }
    const std::string_view k(key, length);
    return k == "refer" || k == "whois" || k == "registrar whois server" || k == "whois server"
           || k == "referralserver";
}

Pointer ReadValue(std::string_view field, std::string_view value)
{
    Pointer p;
    // Field and Value keep the server's text for messages, whatever the kind turns out to be.
    p.Field = std::string(field);
    p.Value = std::string(value);
    if (value.empty()) {
        p.Kind = PointerKind::Empty;
        return p;
    }
    const size_t scheme = value.find("://");
    if (scheme != value.npos) {
        std::string name;
        for (const char c : value.substr(0, scheme))
            name += Lower(c);
        if (name != "whois") {
            p.Kind = PointerKind::NotFollowed;
            return p;
        }
        value.remove_prefix(scheme + 3);
        if (!value.empty() && value.back() == '/')
            value.remove_suffix(1);
    }
    const auto server = ParseServer(value);
    // Text that ParseServer rejects makes the pointer Invalid, which RunChain reports as a failure
    // of the chain.
    if (!server) {
        p.Kind = PointerKind::Invalid;
        return p;
    }
    p.Kind = PointerKind::Server;
    p.Target = *server;
    return p;
}

} // namespace

std::string Server::Display() const
{
    // A host that holds a colon is IPv6 and is bracketed. The port is written only when it is not
    // DefaultPort: "[2001:db8::1]:4343", but plain "whois.example".
    const bool v6 = Host.find(':') != Host.npos;
    if (Port == DefaultPort)
        return v6 ? "[" + Host + "]" : Host;
    return (v6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
}

std::optional<Server> ParseServer(std::string_view text)
{
    Server server;
    std::string_view host = text;
    // In the bracketed form the inside must be numeric IPv6, and after ']' only nothing or ":port"
    // may follow, so "[2001:db8::1]x" is rejected.
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == text.npos)
            return std::nullopt;
        const auto v6 = net::NumericIPv6(text.substr(1, close - 1));
        if (!v6)
            return std::nullopt;
        server.Host = *v6;
        const std::string_view rest = text.substr(close + 1);
        if (rest.empty())
            return server;
        if (rest.front() != ':')
            return std::nullopt;
        const auto port = net::ParsePort(rest.substr(1));
        if (!port)
            return std::nullopt;
        server.Port = *port;
        return server;
    }
    // Exactly one colon splits host from port. With two or more, as in a bare "2001:db8::1", the
    // whole text goes to NormalHost and the port is left as constructed.
    const size_t colon = text.find(':');
    if (colon != text.npos && text.find(':', colon + 1) == text.npos) {
        const auto port = net::ParsePort(text.substr(colon + 1));
        if (!port)
            return std::nullopt;
        server.Port = *port;
        host = text.substr(0, colon);
    }
    const auto normal = net::NormalHost(host);
    if (!normal)
        return std::nullopt;
    server.Host = *normal;
    return server;
}

void PointerFinder::Feed(std::string_view bytes)
{
    // Nothing more is read once a pointer is found. Each line is either taken in place or built up
    // in FLine across calls, and at most MaxLine bytes of it are kept. It counts as overlong only
    // when a non-blank byte lies past those bytes, so trailing blanks do not spoil a value.
    while (!FFound && !bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        // A whole line in one piece is read where it is, without a copy.
        if (end != bytes.npos && FLine.empty() && !FOverlong) {
            if (piece.size() <= MaxLine) {
                Line(piece, false);
            } else {
                const std::string_view past = piece.substr(MaxLine);
                Line(piece.substr(0, MaxLine),
                     std::any_of(past.begin(), past.end(), [](char c) { return !IsBlank(c); }));
            }
            bytes.remove_prefix(end + 1);
            continue;
        }
        // FLine never holds more than MaxLine bytes, so room cannot underflow. A chunk with no
        // newline is kept, and the call returns to wait for more.
        const std::size_t room = MaxLine - FLine.size();
        FLine.append(piece.substr(0, room));
        const std::string_view past = piece.substr(std::min(piece.size(), room));
        FOverlong = FOverlong || std::any_of(past.begin(), past.end(), [](char c) { return !IsBlank(c); });
        if (end == bytes.npos)
            return;
        Line(FLine, FOverlong);
        FLine.clear();
        FOverlong = false;
        bytes.remove_prefix(end + 1);
    }
}

Pointer PointerFinder::Finish()
{
    // Reads a last line that had no newline, then resets the buffer. It returns FPointer as it
    // stands, which is left unset when no pointer field was seen.
    if (!FFound && (!FLine.empty() || FOverlong))
        Line(FLine, FOverlong);
    FLine.clear();
    FOverlong = false;
    return FPointer;
}

void PointerFinder::Line(std::string_view line, bool overlong)
{
    // Every pointer field starts with r or w: most lines go no further.
    std::size_t start = 0;
    while (start < line.size() && IsBlank(line[start]))
        ++start;
    if (start == line.size() || (Lower(line[start]) != 'r' && Lower(line[start]) != 'w'))
        return;
    // The longest field name is short: a long line before its colon is
    // text, not a field.
    const std::size_t colon = line.substr(0, 65).find(':');
    if (colon == line.npos)
        return;
    // ... and ends with r or s.
    std::size_t last = colon;
    // Blanks between the name and the colon are dropped, so "whois :" gives the field "whois"; an
    // empty name returns.
    while (last > start && IsBlank(line[last - 1]))
        --last;
    if (last == start || (Lower(line[last - 1]) != 'r' && Lower(line[last - 1]) != 's'))
        return;
    const std::string_view field = line.substr(start, last - start);
    if (!IsPointerField(field))
        return;
    // FFound is set even when the value turns out Empty or Invalid: the first pointer field
    // decides, and no later line is read.
    FFound = true;
    FPointer = ReadValue(field, Trim(line.substr(colon + 1)));
    // Past MaxLine a value is far longer than any server's name.
    if (overlong && FPointer.Kind != PointerKind::NotFollowed) {
        // Only the first MaxLine bytes were kept, so the host would be cut short. A NotFollowed
        // pointer keeps its kind because it is not asked anyway.
        FPointer.Kind = PointerKind::Invalid;
        FPointer.Target = Server{};
    }
}

Pointer FindPointer(std::string_view answer)
{
    PointerFinder finder;
    finder.Feed(answer);
    return finder.Finish();
}

bool IsOtherService(uint16_t port)
{
    // Port 0 and every well-known port other than WHOIS's count, such as 80 or 443. Ports from
    // 1024 up are allowed.
    return port < 1024 && port != DefaultPort;
}

// The first server counts as asked, so a later pointer back to it stops the chain instead of
// looping.
Chain::Chain(Server first, int maxHops) : FAsked{std::move(first)}, FMaxHops(maxHops)
{
}

Chain::Step Chain::Next(Pointer named)
{
    Step step;
    step.Named = std::move(named);
    switch (step.Named.Kind) {
    case PointerKind::None:
        step.Reason = Stop::NoPointer;
        return step;
    case PointerKind::Empty:
        step.Reason = Stop::EmptyPointer;
        return step;
    case PointerKind::NotFollowed:
        step.Reason = Stop::NotFollowed;
        return step;
    case PointerKind::Invalid:
        step.Reason = Stop::Invalid;
        return step;
    case PointerKind::Server:
        break;
    }
    const Server &next = step.Named.Target;
    // The checks run in this order. A pointer to another service is reported as such even when it
    // names the current server, and the hop limit is checked only for a server not asked before.
    // Only Follow adds the server to FAsked.
    if (IsOtherService(next.Port))
        step.Reason = Stop::OtherService;
    else if (next == Current())
        step.Reason = Stop::SameServer;
    else if (std::find(FAsked.begin(), FAsked.end(), next) != FAsked.end())
        step.Reason = Stop::AskedAlready;
    else if (Hops() >= FMaxHops)
        step.Reason = Stop::HopLimit;
    else {
        step.Reason = Stop::Follow;
        FAsked.push_back(next);
    }
    return step;
}

namespace {

// Passes an answer on to the host as it arrives, looking for its pointer on
// the way.
class Relay : public AnswerSink
{
public:
    Relay(ChainHost &host, const Server &server, bool find) : FHost(host), FServer(server), FFind(find) {}

    char *Room(std::size_t size) override
    {
        // Hands out a buffer of at least size bytes and replaces it only to grow; earlier contents
        // are not kept across a replacement.
        if (FSize < size) {
            FBuffer = std::make_unique<char[]>(size);
            FSize = size;
        }
        return FBuffer.get();
    }

    bool Grow(std::size_t size, std::string &why) override
    {
        if (size == 0)
            return true;
        // The size bytes just written into the buffer go to the finder, when a pointer is looked
        // for, and then to the host. A refusal by the host is recorded so that RunChain does not
        // report a second failure.
        const std::string_view bytes(FBuffer.get(), size);
        if (FFind)
            FFinder.Feed(bytes);
        if (FHost.Received(FServer, bytes))
            return true;
        FRefused = true;
        why = "the answer could not be passed on";
        return false;
    }

    bool Refused() const { return FRefused; }
    Pointer Finish() { return FFinder.Finish(); }

private:
    ChainHost &FHost;
    // Refers to RunChain's server for this step, which lives longer than the Relay.
    const Server &FServer;
    const bool FFind;
    std::unique_ptr<char[]> FBuffer;
    std::size_t FSize = 0;
    PointerFinder FFinder;
    bool FRefused = false;
};

} // namespace

bool RunChain(const Server &first, bool follow, ChainHost &host)
{
    // Returns false after a failure the host has been told of, or when Answered stops the chain,
    // and true when the chain ends normally. Without follow there is one hop, the finder is not
    // fed, and the first answer ends the chain.
    Chain chain(first, follow ? Chain::MaxHops : 1);
    // The peer that gave the last answer. It is empty for the first server, which is asked
    // whatever its address.
    std::optional<Endpoint> previous;
    for (;;) {
        const Server server = chain.Current();
        std::string error;
        const std::vector<Endpoint> addresses = host.Resolve(server, error);
        if (addresses.empty()) {
            host.Failed(server, "no address: " + error);
            return false;
        }
        const Endpoint *refused = nullptr;
        // A server named by an outside peer may not sit at a local address. When it does, refused
        // points at the first such address in addresses.
        if (previous && !net::MayFollow(*previous, addresses, &refused)) {
            host.Failed(server, "not asked: it is at " + refused->Text()
                                    + ", a local network's address, and was named by a server outside one ("
                                    + previous->Text() + ")");
            return false;
        }
        Relay relay(host, server, follow);
        Endpoint peer;
        if (!host.Ask(server, addresses, relay, peer, error)) {
            // A refusal is the host's own, said already.
            if (!relay.Refused())
                host.Failed(server, error);
            return false;
        }
        if (!host.Answered(server))
            return false;
        if (!follow)
            return true;

        // The next server's addresses are judged against the peer that actually answered, not
        // against the name that was asked.
        previous = peer;
        const Chain::Step step = chain.Next(relay.Finish());
        const Pointer &named = step.Named;
        // The silent stops are the normal ends: no pointer, an empty one, or one naming the server
        // just asked. The other stops leave a note, and only an Invalid pointer fails the chain.
        switch (step.Reason) {
        case Stop::Follow:
            continue;
        case Stop::NoPointer:
        case Stop::EmptyPointer:
        case Stop::SameServer:
            return true;
        case Stop::AskedAlready:
            host.Note("stopping: " + server.Display() + " names " + named.Target.Display() + ", asked already");
            return true;
        case Stop::HopLimit:
            host.Note("stopping after " + std::to_string(Chain::MaxHops) + " servers: " + server.Display()
                      + " names " + named.Target.Display() + ", not asked");
            return true;
        case Stop::NotFollowed:
            host.Note("not following " + server.Display() + "'s pointer \"" + named.Field + ": " + named.Value
                      + "\": only WHOIS servers (a host name or whois://) are asked");
            return true;
        case Stop::OtherService:
            host.Note("not following " + server.Display() + "'s pointer \"" + named.Field + ": " + named.Value
                      + "\": port " + std::to_string(named.Target.Port)
                      + " is below 1024 and not WHOIS's 43, so another service's");
            return true;
        case Stop::Invalid:
            host.Failed(server, "its pointer \"" + named.Field + ": " + named.Value + "\" names no server");
            return false;
        }
        // Reached only for a Stop value that the switch does not list.
        return true;
    }
}

} // namespace varnoth::whois
