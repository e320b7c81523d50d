#include "core/Terminal.h"

#include <unistd.h>

namespace varnoth {

namespace {

// Length of the valid UTF-8 sequence at the start of `text` and its code
// point, or 0 when it does not start with one (overlong forms, surrogates and
// values past U+10FFFF are not valid).
size_t Utf8Sequence(std::string_view text, char32_t &code)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    size_t length;
    char32_t min;
    if (first < 0x80) {
        code = first;
        return 1;
    } else if ((first & 0xE0) == 0xC0) {
        length = 2, code = first & 0x1F, min = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3, code = first & 0x0F, min = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4, code = first & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

void AppendEscaped(std::string &out, std::string_view bytes)
{
    static const char Hex[] = "0123456789abcdef";
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += "\\x";
        out += Hex[b >> 4];
        out += Hex[b & 0xF];
    }
}

} // namespace

std::string EscapeControls(std::string_view text, ControlsKept kept)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t code = 0;
        const size_t length = Utf8Sequence(text, code);
        const std::string_view piece = text.substr(0, length ? length : 1);
        const bool layout = code == '\t' || code == '\n' || code == '\r';
        const bool control = code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F);
        if (length == 0 || (control && !(layout && kept == ControlsKept::Layout)))
            AppendEscaped(out, piece);
        else
            out += piece;
        text.remove_prefix(piece.size());
    }
    return out;
}

bool IsTerminal(std::FILE *stream)
{
    return ::isatty(::fileno(stream)) == 1;
}

} // namespace varnoth
