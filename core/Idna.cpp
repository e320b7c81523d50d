#include "core/Idna.h"

#include "core/Utf8.h"

#include <cstdint>
#include <vector>

namespace varnoth {

namespace {

// Lower case of the capitals of the scripts most domain names use; the
// rest pass unchanged. U+0130 (capital I with dot) is left alone: its lower
// case is two code points.
char32_t Lower(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 0x20;
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F)
            return c;
        if (c == 0x178)
            return 0xFF;
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
            return c & 1 ? c + 1 : c;
        return c & 1 ? c : c + 1;
    }
    if (c == 0x386)
        return 0x3AC;
    if (c >= 0x388 && c <= 0x38A)
        return c + 0x25;
    if (c == 0x38C)
        return 0x3CC;
    if (c == 0x38E || c == 0x38F)
        return c + 0x3F;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    if (c >= 0x410 && c <= 0x42F)
        return c + 0x20;
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
        return c & 1 ? c : c + 1;
    if (c == 0x4C0)
        return 0x4CF;
    if (c >= 0x4C1 && c <= 0x4CE)
        return c & 1 ? c + 1 : c;
    if (c >= 0x531 && c <= 0x556)
        return c + 0x30;
    return c;
}

bool IsLabelSeparator(char32_t c)
{
    return c == '.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61;
}

// RFC 3492's parameters and bias adaptation.
constexpr uint32_t Base = 36, TMin = 1, TMax = 26, Skew = 38, Damp = 700, InitialBias = 72, InitialN = 0x80;

uint32_t Adapt(uint32_t delta, uint32_t points, bool first)
{
    delta = first ? delta / Damp : delta / 2;
    delta += delta / points;
    uint32_t k = 0;
    while (delta > ((Base - TMin) * TMax) / 2) {
        delta /= Base - TMin;
        k += Base;
    }
    return k + (Base - TMin + 1) * delta / (delta + Skew);
}

char Digit(uint32_t d)
{
    return char(d < 26 ? 'a' + d : '0' + (d - 26));
}

} // namespace

std::optional<std::u32string> DecodeUtf8(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t code = 0;
        const size_t length = Utf8Sequence(text, code);
        if (length == 0)
            return std::nullopt;
        out += code;
        text.remove_prefix(length);
    }
    return out;
}

bool PunycodeEncode(std::u32string_view label, std::string &out)
{
    out.clear();
    for (const char32_t c : label)
        if (c < 0x80)
            out += char(c);
    const uint32_t basic = uint32_t(out.size());
    uint32_t handled = basic;
    if (basic > 0)
        out += '-';

    uint32_t n = InitialN, bias = InitialBias;
    uint64_t delta = 0;
    while (handled < label.size()) {
        char32_t m = 0x10FFFF + 1;
        for (const char32_t c : label)
            if (c >= n && c < m)
                m = c;
        delta += uint64_t(m - n) * (handled + 1);
        if (delta > UINT32_MAX)
            return false;
        n = m;
        for (const char32_t c : label) {
            if (c < n && ++delta > UINT32_MAX)
                return false;
            if (c != n)
                continue;
            uint32_t q = uint32_t(delta);
            for (uint32_t k = Base;; k += Base) {
                const uint32_t t = k <= bias ? TMin : k >= bias + TMax ? TMax : k - bias;
                if (q < t)
                    break;
                out += Digit(t + (q - t) % (Base - t));
                q = (q - t) / (Base - t);
            }
            out += Digit(q);
            bias = Adapt(uint32_t(delta), handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    return true;
}

IdnaResult DomainToAscii(std::string_view text, std::string &ascii, std::string &error)
{
    ascii.clear();
    error.clear();
    const auto codes = DecodeUtf8(text);
    if (!codes)
        return IdnaResult::InvalidUtf8;
    bool plain = true;
    for (const char32_t c : *codes)
        plain = plain && c < 0x80;
    if (plain) {
        ascii = std::string(text);
        return IdnaResult::Unchanged;
    }

    std::vector<std::u32string> labels(1);
    for (const char32_t c : *codes) {
        if (IsLabelSeparator(c)) {
            labels.emplace_back();
        } else if (c < 0x80 && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                                 || c == '-' || c == '_')) {
            error = "a domain name with non-ASCII letters holds only letters, digits, '-' and dots";
            return IdnaResult::NotADomain;
        } else if (c >= 0x80 && c <= 0x9F) {
            error = "a domain name holds no control characters";
            return IdnaResult::NotADomain;
        } else {
            labels.back() += Lower(c);
        }
    }
    // One trailing dot is the root's and stays.
    const bool rooted = labels.size() > 1 && labels.back().empty();
    if (rooted)
        labels.pop_back();
    for (const std::u32string &label : labels) {
        std::string piece;
        bool wide = false;
        for (const char32_t c : label)
            wide = wide || c >= 0x80;
        if (label.empty()) {
            error = "a domain name has no empty labels";
            return IdnaResult::NotADomain;
        }
        if (wide) {
            if (!PunycodeEncode(label, piece)) {
                error = "a label is too long";
                return IdnaResult::NotADomain;
            }
            piece = "xn--" + piece;
        } else {
            for (const char32_t c : label)
                piece += char(c);
        }
        if (piece.size() > 63) {
            error = "a label is longer than 63 characters in its ASCII form";
            return IdnaResult::NotADomain;
        }
        if (!ascii.empty())
            ascii += '.';
        ascii += piece;
    }
    if (ascii.size() > 253) {
        error = "the domain name is longer than 253 characters in its ASCII form";
        return IdnaResult::NotADomain;
    }
    if (rooted)
        ascii += '.';
    return IdnaResult::Converted;
}

} // namespace varnoth
