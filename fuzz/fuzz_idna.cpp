// Any text as a domain name for varnoth-cli whois and rdap: plain ASCII is
// left as it is; what DomainToAscii gives otherwise is lower-case ASCII
// labels of at most 63 bytes, rooted when the text ends with a full stop; each
// "xn--" label is Punycode that decodes (with an independent RFC 3492
// decoder) to non-ASCII text; and converting the decoded name again gives the
// same ASCII form.
#include "core/Idna.h"
#include "core/Utf8.h"

#include "FuzzCheck.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace varnoth;

// Bias adaptation with base 36, damp 700, skew 38, tmin 1 and tmax 26. For example, first with
// delta 1400 and 1 point: 1400/700 = 2, plus 2/1 gives 4; 4 is not above 455, so k stays 0 and the
// result is 36*4/42 = 3.
uint32_t Adapt(uint32_t delta, uint32_t points, bool first)
{
    delta = first ? delta / 700 : delta / 2;
    delta += delta / points;
    uint32_t k = 0;
    while (delta > 35 * 26 / 2) {
        delta /= 35;
        k += 36;
    }
    return k + 36 * delta / (delta + 38);
}

// RFC 3492's decoding, section 6.2.
std::optional<std::u32string> PunycodeDecode(std::string_view in)
{
    std::u32string out;
    // Everything before the last '-' is copied as basic code points and the rest is read as
    // deltas; without a '-' the whole label is deltas.
    const size_t dash = in.rfind('-');
    size_t at = 0;
    if (dash != in.npos) {
        for (size_t i = 0; i < dash; ++i)
            out += char32_t(static_cast<unsigned char>(in[i]));
        at = dash + 1;
    }
    uint64_t n = 128, i = 0, bias = 72;
    while (at < in.size()) {
        const uint64_t old = i;
        uint64_t w = 1;
        // Each delta is a variable-length base-36 number; the threshold t is k - bias clamped to
        // 1..26, and a digit below t ends the number.
        for (uint64_t k = 36;; k += 36) {
            if (at >= in.size())
                return std::nullopt;
            const char c = in[at++];
            // Only lower-case letters and digits are digits here, and 99 marks any other byte.
            // Upper case is refused because the checked labels must already be lower-case.
            const uint64_t digit = c >= 'a' && c <= 'z' ? uint64_t(c - 'a') : c >= '0' && c <= '9' ? uint64_t(c - '0' + 26) : 99;
            if (digit == 99)
                return std::nullopt;
            i += digit * w;
            // Keeping i and w within UINT32_MAX means digit * w (digit at most 35) can never
            // overflow the 64-bit arithmetic.
            if (i > UINT32_MAX)
                return std::nullopt;
            const uint64_t t = k <= bias ? 1 : k >= bias + 26 ? 26 : k - bias;
            if (digit < t)
                break;
            w *= 36 - t;
            if (w > UINT32_MAX)
                return std::nullopt;
        }
        // out.size() + 1 counts the code point that is about to be inserted.
        bias = Adapt(uint32_t(i - old), uint32_t(out.size() + 1), old == 0);
        // n moves forward once for each time i wrapped past the current length, and the remainder
        // becomes the insertion index.
        n += i / (out.size() + 1);
        i %= out.size() + 1;
        if (n > 0x10FFFF)
            return std::nullopt;
        out.insert(out.begin() + std::ptrdiff_t(i), char32_t(n));
        ++i;
    }
    return out;
}

void AppendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 0x3F));
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Splits at every '.' and keeps empty pieces: "a..b" gives "a", "" and "b", and empty text gives
// one empty piece.
std::vector<std::string_view> SplitAscii(std::string_view text)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == text.npos)
            return parts;
        text.remove_prefix(dot + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    // These strings are filled in beforehand so the checks can see that DomainToAscii overwrote
    // both outputs.
    std::string ascii = "left over", error = "left over";
    const IdnaResult result = DomainToAscii(text, ascii, error);
    std::u32string codes;
    for (std::string_view rest = text; !rest.empty();) {
        char32_t code = 0;
        const size_t length = Utf8Sequence(rest, code);
        // Any invalid UTF-8 byte sequence must be reported as InvalidUtf8, before any other check
        // is made.
        if (length == 0) {
            Check(result == IdnaResult::InvalidUtf8);
            return 0;
        }
        codes += code;
        rest.remove_prefix(length);
    }
    bool plain = true;
    for (const char32_t c : codes)
        plain = plain && c < 0x80;
    if (plain) {
        Check(result == IdnaResult::Unchanged && ascii == text && error.empty());
        return 0;
    }
    if (result == IdnaResult::NotADomain) {
        Check(!error.empty());
        return 0;
    }
    Check(result == IdnaResult::Converted && error.empty());

    const char32_t last = codes.back();
    // The ideographic, full-width and half-width ideographic full stops also count as a final dot.
    const bool rooted = last == '.' || last == 0x3002 || last == 0xFF0E || last == 0xFF61;
    Check(!ascii.empty() && (ascii.back() == '.') == rooted);
    // The final dot is removed before splitting, so the root adds no empty last label.
    const std::string_view name = rooted ? std::string_view(ascii).substr(0, ascii.size() - 1) : std::string_view(ascii);
    std::string unicode; // the name with each xn-- label decoded
    bool wide = false;
    for (const std::string_view label : SplitAscii(name)) {
        Check(label.size() <= 63);
        for (const char c : label)
            Check(uint8_t(c) < 0x80 && !(c >= 'A' && c <= 'Z'));
        if (label.substr(0, 4) == "xn--") {
            const std::optional<std::u32string> back = PunycodeDecode(label.substr(4));
            Check(back.has_value());
            bool nonAscii = false;
            for (const char32_t c : *back) {
                nonAscii = nonAscii || c >= 0x80;
                AppendUtf8(unicode, c);
            }
            Check(nonAscii);
            wide = true;
        } else {
            unicode += label;
        }
        unicode += '.';
    }
    // Removes the '.' added after the last label; SplitAscii always gives at least one label, so
    // there is always a '.' to remove.
    unicode.pop_back();
    if (rooted)
        unicode += '.';
    // A name whose only non-ASCII characters were mapped to ASCII (full
    // stops, full-width letters, soft hyphens) comes back as plain ASCII.
    std::string again, why;
    const IdnaResult second = DomainToAscii(unicode, again, why);
    // If no label was xn--, the decoded name is all ASCII and must come back Unchanged; in either
    // case it must give the same ASCII form as the first conversion.
    Check(wide ? second == IdnaResult::Converted : second == IdnaResult::Unchanged);
    Check(again == ascii);
    return 0;
}
