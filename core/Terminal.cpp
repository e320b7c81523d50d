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

bool IsBidiControl(char32_t code)
{
    return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E)
           || (code >= 0x2066 && code <= 0x2069);
}

// The bytes at the start of `text` could still become one valid sequence:
// a lead byte and only continuation bytes after it, fewer than it needs.
bool MayComplete(std::string_view text)
{
    const auto first = static_cast<unsigned char>(text[0]);
    const size_t length = (first & 0xE0) == 0xC0 ? 2 : (first & 0xF0) == 0xE0 ? 3 : (first & 0xF8) == 0xF0 ? 4 : 0;
    if (text.size() >= length)
        return false;
    for (size_t i = 1; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return false;
    }
    return true;
}

// Escapes from the start of `text` and gives how many bytes it took. Unless
// `final`, it stops before an end that more bytes could change: the start of
// a UTF-8 sequence, or a CR whose LF may follow.
size_t EscapeSome(std::string_view text, ControlsKept kept, bool final, std::string &out)
{
    size_t at = 0;
    while (at < text.size()) {
        const std::string_view rest = text.substr(at);
        char32_t code = 0;
        const size_t length = Utf8Sequence(rest, code);
        if (!final && ((length == 0 && MayComplete(rest)) || (kept == ControlsKept::Layout && rest == "\r")))
            break;
        const std::string_view piece = rest.substr(0, length ? length : 1);
        bool passes;
        if (length == 0)
            passes = false;
        else if (code == '\t' || code == '\n')
            passes = kept == ControlsKept::Layout;
        else if (code == '\r')
            passes = kept == ControlsKept::Layout && rest.size() > 1 && rest[1] == '\n';
        else
            passes = !(code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F) || IsBidiControl(code));
        if (passes)
            out += piece;
        else
            AppendEscaped(out, piece);
        at += piece.size();
    }
    return at;
}

} // namespace

std::string EscapeControls(std::string_view text, ControlsKept kept)
{
    std::string out;
    out.reserve(text.size());
    EscapeSome(text, kept, true, out);
    return out;
}

void ControlEscaper::Feed(std::string_view bytes, std::string &out)
{
    // What was kept back is completed a byte at a time: it is at most three
    // bytes, and a byte or three more decide it.
    while (!FHeld.empty() && !bytes.empty()) {
        FHeld += bytes.front();
        bytes.remove_prefix(1);
        FHeld.erase(0, EscapeSome(FHeld, FKept, false, out));
    }
    if (!FHeld.empty())
        return;
    const size_t taken = EscapeSome(bytes, FKept, false, out);
    FHeld.assign(bytes.substr(taken));
}

void ControlEscaper::Finish(std::string &out)
{
    EscapeSome(FHeld, FKept, true, out);
    FHeld.clear();
}

bool IsTerminal(std::FILE *stream)
{
    return ::isatty(::fileno(stream)) == 1;
}

OwnLineStyle OwnLineStyleFor(bool terminal, const char *noColor)
{
    if (!terminal)
        return OwnLineStyle::Plain;
    return noColor && *noColor ? OwnLineStyle::Reverse : OwnLineStyle::Coloured;
}

std::string OwnLine(std::string_view text, OwnLineStyle style)
{
    switch (style) {
    case OwnLineStyle::Plain:
        break;
    case OwnLineStyle::Reverse:
        return "\x1b[1;7m" + EscapeControls(text, ControlsKept::None) + "\x1b[0m\n";
    case OwnLineStyle::Coloured:
        return "\x1b[1;36m" + EscapeControls(text, ControlsKept::None) + "\x1b[0m\n";
    }
    return std::string(text) + '\n';
}

} // namespace varnoth
