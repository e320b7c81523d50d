#include "core/Terminal.h"

#include "core/Utf8.h"

#include <unistd.h>

namespace varnoth {

namespace {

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
