// Any text as the value of varnoth-cli's --timeout and --resolve. --timeout
// is compared with a slow reference reading of "digits, then at most three
// after a point"; a --resolve entry must hold a normal host name, an address
// of the family its form names, and a port from 1 to 65535 only when one was
// written.
#include "core/net/Host.h"
#include "core/net/Resolve.h"
#include "core/net/Seconds.h"

#include "FuzzCheck.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

using namespace varnoth::net;

// Milliseconds, or -1 when the text is no number of seconds.
long long Reference(std::string_view text)
{
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == text.npos ? std::string_view() : text.substr(point + 1);
    if (fraction.size() > 3 || (point != text.npos && fraction.empty()) || (whole.empty() && fraction.empty()))
        return -1;
    for (const std::string_view part : {whole, fraction})
        for (const char c : part)
            if (c < '0' || c > '9')
                return -1;
    std::string_view digits = whole;
    while (!digits.empty() && digits.front() == '0')
        digits.remove_prefix(1);
    if (digits.size() > 7)
        return -1;
    long long ms = 0;
    for (const char c : digits)
        ms = ms * 10 + (c - '0');
    std::string thousandths(fraction);
    thousandths.resize(3, '0');
    ms = ms * 1000 + std::stoll(thousandths);
    return ms >= 1 && ms <= 2'147'483'647 ? ms : -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);

    const std::optional<Milliseconds> seconds = ParseSeconds(text);
    const long long expected = Reference(text);
    Check(seconds.has_value() == (expected >= 0));
    if (seconds)
        Check(seconds->count() == expected);

    const std::optional<Override> entry = ParseResolve(text);
    if (!entry)
        return 0;
    const std::optional<std::string> host = NormalHost(entry->Host);
    Check(host && *host == entry->Host && entry->Host.find(':') == std::string::npos);
    Check(NormalHost(text.substr(0, text.find(':'))) == entry->Host);
    const std::string_view rest = text.substr(text.find(':') + 1);
    const bool bracketed = !rest.empty() && rest.front() == '[';
    Check(entry->Address.Family() == (bracketed ? AF_INET6 : AF_INET));
    Check(entry->Address.Port() == 0);
    // The address read back from its text is the one in the entry.
    const std::string shown = entry->Address.Text();
    const std::optional<Endpoint> again = Endpoint::Parse(shown, 0);
    Check(again && again->Length == entry->Address.Length
          && std::memcmp(&again->Storage, &entry->Address.Storage, again->Length) == 0);
    // A port only when the text ends in ":PORT" after the address.
    const size_t close = bracketed ? rest.find(']') : rest.find(':');
    const bool ported = close != rest.npos && rest.size() > close + (bracketed ? 1 : 0);
    Check(entry->Port.has_value() == ported);
    if (entry->Port) {
        Check(*entry->Port >= 1);
        const std::string_view port = rest.substr(rest.rfind(':') + 1);
        Check(!port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == port.npos);
        Check(std::stoul(std::string(port)) == *entry->Port);
    }
    return 0;
}
