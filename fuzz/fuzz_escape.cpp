// Any bytes through the two escapers that stand between outside text and
// the user. EscapeControls: the result is valid UTF-8 without a C0 control
// (but TAB, LF and CR where layout is kept), DEL or C1 control; printable
// ASCII passes unchanged, and what is escaped comes out as the \xNN of its
// bytes, in order. AppendJsonString: the result is one JSON string
// that a JSON parser reads back as the text, each byte outside valid UTF-8
// replaced by U+FFFD.
#include "core/Json.h"
#include "core/Terminal.h"
#include "core/Utf8.h"

#include "FuzzCheck.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace {

using namespace varnoth;

bool Control(char32_t c, ControlsKept kept)
{
    if (kept == ControlsKept::Layout && (c == '\t' || c == '\n' || c == '\r'))
        return false;
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

std::string Hex(std::string_view bytes)
{
    static const char Digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += "\\x";
        out += Digits[uint8_t(c) >> 4];
        out += Digits[uint8_t(c) & 0xF];
    }
    return out;
}

void CheckEscaped(std::string_view text, ControlsKept kept)
{
    const std::string out = EscapeControls(text, kept);

    // What a terminal receives.
    std::string_view rest = out;
    while (!rest.empty()) {
        char32_t code = 0;
        const size_t length = Utf8Sequence(rest, code);
        Check(length > 0);
        Check(!Control(code, kept));
        rest.remove_prefix(length);
    }

    // Each piece of the text, in order, as itself or as the \xNN of its
    // bytes: printable ASCII, TAB and LF always as themselves, a control or stray byte
    // always escaped. (Other characters may be escaped too.)
    size_t at = 0;
    rest = text;
    while (!rest.empty()) {
        char32_t code = 0;
        const size_t length = Utf8Sequence(rest, code);
        const std::string_view piece = rest.substr(0, length ? length : 1);
        rest.remove_prefix(piece.size());
        const bool escape = length == 0 || Control(code, kept);
        if (!escape && out.compare(at, piece.size(), piece) == 0) {
            at += piece.size();
            continue;
        }
        Check(escape || code > 0x7E || code == '\r'); // a CR may be shown escaped
        const std::string hex = Hex(piece);
        Check(out.compare(at, hex.size(), hex) == 0);
        at += hex.size();
    }
    Check(at == out.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    CheckEscaped(text, ControlsKept::None);
    CheckEscaped(text, ControlsKept::Layout);

    std::string json = "[";
    AppendJsonString(json, text);
    json += "]";
    for (const char c : json)
        Check(uint8_t(c) >= 0x20); // no raw control byte, even DEL is allowed by JSON
    const nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
    Check(!parsed.is_discarded() && parsed.is_array() && parsed.size() == 1 && parsed[0].is_string());

    std::string expected;
    std::string_view rest = text;
    while (!rest.empty()) {
        char32_t code = 0;
        const size_t length = Utf8Sequence(rest, code);
        expected += length ? std::string(rest.substr(0, length)) : std::string("\xEF\xBF\xBD");
        rest.remove_prefix(length ? length : 1);
    }
    Check(parsed[0].get<std::string>() == expected);
    return 0;
}
