#include "cli/Report.h"

#include "core/Terminal.h"
#include "core/Utf8.h"

#include <algorithm>
#include <cstdio>

namespace cli {

namespace {

// Characters that show nothing or only a blank: a byte order mark, bidi
// controls, zero-width and no-break spaces.
bool IsInvisible(char32_t code)
{
    return code == 0x00A0 || code == 0x00AD || code == 0x061C || code == 0x1680 || code == 0x180E
        || (code >= 0x2000 && code <= 0x200F) || (code >= 0x2028 && code <= 0x202F)
        || (code >= 0x205F && code <= 0x206F) || code == 0x3000 || code == 0xFEFF || (code >= 0xFFF9 && code <= 0xFFFB);
}

} // namespace

std::string Escaped(std::string_view text)
{
    std::string visible;
    visible.reserve(text.size());
    while (!text.empty()) {
        char32_t code = 0;
        // A length below 1 is taken as 1, so the loop always moves forward by at least one byte.
        const size_t length = std::max<size_t>(varnoth::Utf8Sequence(text, code), 1);
        // Only multi-byte sequences are looked up, because every code point IsInvisible accepts is
        // above 0x7F; single bytes are left to EscapeControls.
        if (length > 1 && IsInvisible(code)) {
            char escape[16];
            std::snprintf(escape, sizeof escape, "\\u{%04x}", unsigned(code));
            visible += escape;
        } else {
            visible.append(text.data(), length);
        }
        text.remove_prefix(length);
    }
    return varnoth::EscapeControls(visible, varnoth::ControlsKept::None);
}

std::string Shown(std::string_view text, std::size_t most)
{
    if (text.size() <= most)
        return Escaped(text);
    // With most at 200, a 300-byte field shows its first 200 bytes, escaped, followed by "...".
    return Escaped(text.substr(0, most)) + "...";
}

std::string Quoted(std::string_view text)
{
    return '"' + Escaped(text) + '"';
}

// Standard error is unbuffered: the line goes out in one write.
void Reporter::Message(std::string_view text) const
{
    // An empty FCommand gives "varnoth-cli: " with no space before the colon; FAbout is empty or
    // already ends in ": ".
    const std::string line = std::string("varnoth-cli") + (*FCommand ? " " : "") + FCommand + ": " + FAbout
        + std::string(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

ExitStatus Reporter::Usage(std::string_view text) const
{
    Message(std::string(text) + "; varnoth-cli " + FCommand + " --help tells more");
    return ExitUsage;
}

} // namespace cli
