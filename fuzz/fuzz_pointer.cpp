// A WHOIS answer as varnoth-cli's chain reads it (core/whois): the pointer
// found must come from a pointer field of the answer, a server it names must
// be a normal host (or IPv6 address) and port that read back the same from
// their display form, and a chain fed the answer's pieces never asks a
// server twice nor more than its hop limit. (fuzz_referral covers the
// window's own referral rule.)
#include "core/net/Host.h"
#include "core/whois/Chain.h"

#include "FuzzCheck.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace varnoth::whois;

std::string Key(std::string_view field)
{
    std::string key;
    for (const char c : field) {
        if (c == ' ' || c == '\t') {
            if (!key.empty() && key.back() != ' ')
                key += ' ';
        } else {
            key += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
    }
    return key;
}

// A server as ParseServer or a pointer gives it.
void CheckServer(const Server &server)
{
    Check(server.Port != 0);
    Check(!server.Host.empty() && server.Host.size() <= 253);
    const std::optional<std::string> again = varnoth::net::NormalHost(server.Host);
    Check(again && *again == server.Host);
    for (const char c : server.Host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.'
                        || c == ':';
        Check(ok);
    }
    const std::string shown = server.Display();
    const std::optional<Server> back = ParseServer(shown);
    Check(back && *back == server);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);

    // The input as a --server value or a pointer's value.
    if (const std::optional<Server> server = ParseServer(text))
        CheckServer(*server);

    // The input as an answer.
    const Pointer found = FindPointer(text);
    if (found.Kind == PointerKind::None) {
        Check(found.Field.empty() && found.Value.empty());
    } else {
        const std::string key = Key(found.Field);
        Check(key == "refer" || key == "whois" || key == "registrar whois server" || key == "whois server"
              || key == "referralserver");
        Check(text.find(found.Field) != text.npos && text.find(found.Value) != text.npos);
        Check(found.Value.find('\n') == std::string::npos);
        Check((found.Kind == PointerKind::Empty) == found.Value.empty());
        if (found.Kind == PointerKind::Server) {
            CheckServer(found.Target);
            if (found.Value.find("://") == std::string::npos) {
                const std::optional<Server> direct = ParseServer(found.Value);
                Check(direct && *direct == found.Target);
            }
        }
        if (found.Kind == PointerKind::Invalid)
            Check(!ParseServer(found.Value));
    }

    // The input's pieces (split at NUL bytes) as the answers of a chain.
    Chain chain(Server{IanaServer, DefaultPort});
    std::vector<Server> asked{chain.Current()};
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t end = std::min(rest.find('\0'), rest.size());
        const Chain::Step step = chain.Next(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
        Check(chain.Hops() <= Chain::MaxHops);
        if (step.Reason == Stop::Follow) {
            Check(step.Named.Kind == PointerKind::Server);
            Check(std::find(asked.begin(), asked.end(), step.Named.Target) == asked.end());
            Check(chain.Current() == step.Named.Target);
            asked.push_back(chain.Current());
        } else {
            Check(chain.Current() == asked.back());
        }
        Check(size_t(chain.Hops()) == asked.size());
    }
    return 0;
}
