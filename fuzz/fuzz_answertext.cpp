// Any bytes from a WHOIS server: decoding and encoding again in the chosen
// encoding gives every byte back, and Latin-1 is chosen exactly when the
// bytes are not valid UTF-8 (checked against a validator of our own).

#include "platform/AnswerText.h"

#include "FuzzCheck.h"

#include <cstdint>

namespace {

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const uint8_t *data, size_t size)
{
    size_t i = 0;
    while (i < size) {
        const uint8_t lead = data[i];
        size_t extra;
        uint32_t code;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (size - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((data[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (data[i + k] & 0x3F);
        }
        const uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TAnswerEncoding encoding = IsValidUtf8(data, size) ? TAnswerEncoding::Latin1 : TAnswerEncoding::Utf8;
    const QString text = DecodeAnswer(bytes, &encoding);

    Check(encoding == (IsValidUtf8(data, size) ? TAnswerEncoding::Utf8 : TAnswerEncoding::Latin1));
    if (encoding == TAnswerEncoding::Latin1)
        Check(text.size() == bytes.size());
    Check(EncodeAnswer(text, encoding) == bytes);
    // The same bytes always give the same text: the decoder keeps no state.
    Check(DecodeAnswer(bytes) == text);
    return 0;
}
