#include "core/whois/Chain.h"

#include <algorithm>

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

std::optional<uint16_t> ParsePort(std::string_view text)
{
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    unsigned port = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        port = port * 10 + unsigned(c - '0');
    }
    if (port == 0 || port > 65535)
        return std::nullopt;
    return uint16_t(port);
}

std::optional<std::string> NumericIPv6(std::string_view text)
{
    const auto parsed = Endpoint::Parse(text, 0);
    if (!parsed || parsed->Family() != AF_INET6)
        return std::nullopt;
    return parsed->Text();
}

// The field's name lower-cased, each run of spaces and tabs one space.
std::string FieldKey(std::string_view name)
{
    std::string key;
    for (const char c : Trim(name)) {
        if (c == ' ' || c == '\t') {
            if (!key.empty() && key.back() != ' ')
                key += ' ';
        } else {
            key += Lower(c);
        }
    }
    return key;
}

bool IsPointerField(const std::string &key)
{
    return key == "refer" || key == "whois" || key == "registrar whois server" || key == "whois server"
           || key == "referralserver";
}

Pointer ReadValue(std::string_view field, std::string_view value)
{
    Pointer p;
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
    const bool v6 = Host.find(':') != Host.npos;
    if (Port == DefaultPort)
        return v6 ? "[" + Host + "]" : Host;
    return (v6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
}

std::optional<std::string> NormalHost(std::string_view text)
{
    if (text.find(':') != text.npos)
        return NumericIPv6(text);
    if (!text.empty() && text.back() == '.')
        text.remove_suffix(1);
    if (text.empty() || text.size() > 253)
        return std::nullopt;
    std::string host;
    size_t label = 0;
    for (const char c : text) {
        if (c == '.') {
            if (label == 0)
                return std::nullopt;
            label = 0;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
                   || c == '_') {
            if (++label > 63)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
        host += Lower(c);
    }
    if (label == 0)
        return std::nullopt;
    return host;
}

std::optional<Server> ParseServer(std::string_view text)
{
    Server server;
    std::string_view host = text;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == text.npos)
            return std::nullopt;
        const auto v6 = NumericIPv6(text.substr(1, close - 1));
        if (!v6)
            return std::nullopt;
        server.Host = *v6;
        const std::string_view rest = text.substr(close + 1);
        if (rest.empty())
            return server;
        if (rest.front() != ':')
            return std::nullopt;
        const auto port = ParsePort(rest.substr(1));
        if (!port)
            return std::nullopt;
        server.Port = *port;
        return server;
    }
    const size_t colon = text.find(':');
    if (colon != text.npos && text.find(':', colon + 1) == text.npos) {
        const auto port = ParsePort(text.substr(colon + 1));
        if (!port)
            return std::nullopt;
        server.Port = *port;
        host = text.substr(0, colon);
    }
    const auto normal = NormalHost(host);
    if (!normal)
        return std::nullopt;
    server.Host = *normal;
    return server;
}

Pointer FindPointer(std::string_view answer)
{
    while (!answer.empty()) {
        const size_t end = std::min(answer.find('\n'), answer.size());
        std::string_view line = answer.substr(0, end);
        answer.remove_prefix(std::min(end + 1, answer.size()));
        const size_t colon = line.find(':');
        // The longest field name is short: a long line before its colon is
        // text, not a field, and costs no copy.
        if (colon == line.npos || colon > 64)
            continue;
        const std::string_view field = Trim(line.substr(0, colon));
        if (IsPointerField(FieldKey(field)))
            return ReadValue(field, Trim(line.substr(colon + 1)));
    }
    return {};
}

Chain::Chain(Server first, int maxHops) : FAsked{std::move(first)}, FMaxHops(maxHops)
{
}

Chain::Step Chain::Next(std::string_view answer)
{
    Step step;
    step.Named = FindPointer(answer);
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
    if (next == Current())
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

bool RunChain(const Server &first, bool follow, ChainHost &host)
{
    Chain chain(first, follow ? Chain::MaxHops : 1);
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
        if (previous && !MayFollow(*previous, addresses, &refused)) {
            host.Failed(server, "not asked: it is at " + refused->Text()
                                    + ", a local network's address, and was named by a server outside one ("
                                    + previous->Text() + ")");
            return false;
        }
        AnswerBuffer answer;
        Endpoint peer;
        if (!host.Ask(server, addresses, answer, peer, error)) {
            host.Failed(server, error);
            return false;
        }
        if (!host.Answered(server, answer.View()))
            return false;
        if (!follow)
            return true;

        previous = peer;
        const Chain::Step step = chain.Next(answer.View());
        const Pointer &named = step.Named;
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
        case Stop::Invalid:
            host.Failed(server, "its pointer \"" + named.Field + ": " + named.Value + "\" names no server");
            return false;
        }
        return true;
    }
}

} // namespace varnoth::whois
