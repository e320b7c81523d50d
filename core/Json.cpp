/*
 * Walks the text one UTF-8 sequence at a time. Quote, backslash and the C0 controls are escaped,
 * and every other valid sequence is copied unchanged.
 */
#include "core/Json.h"

#include "core/Utf8.h"

namespace varnoth {

void AppendJsonString(std::string &out, std::string_view text)
{
    static const char Hex[] = "0123456789abcdef";
    out += '"';
    while (!text.empty()) {
        char32_t code = 0;
        const size_t length = Utf8Sequence(text, code);
        if (length == 0) {
            out += "\\ufffd";
            // Only one byte is dropped for each invalid sequence, so a valid character right after
            // it is still kept.
            text.remove_prefix(1);
            continue;
        }
        switch (code) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (code < 0x20) {
                out += "\\u00";
                out += Hex[code >> 4];
                out += Hex[code & 0xF];
            } else {
                out += text.substr(0, length);
            }
        }
        text.remove_prefix(length);
    }
    out += '"';
}

} // namespace varnoth
