/*
 * Checks that the text is valid UTF-8 and returns all-ASCII text as it is. Only for other text
 * does it load libidn2 for this call and convert the name with idn2_lookup_u8 under NFC input and
 * non-transitional rules.
 */
#include "core/Idna.h"

#include "core/Idn2Library.h"
#include "core/Utf8.h"

#include <cstdint>

namespace varnoth {

IdnaResult DomainToAscii(std::string_view text, std::string &ascii, std::string &error)
{
    ascii.clear();
    error.clear();
    bool plain = true;
    for (std::string_view rest = text; !rest.empty();) {
        char32_t code = 0;
        const size_t length = Utf8Sequence(rest, code);
        if (length == 0)
            return IdnaResult::InvalidUtf8;
        plain = plain && code < 0x80;
        rest.remove_prefix(length);
    }
    if (plain) {
        ascii = std::string(text);
        return IdnaResult::Unchanged;
    }
    // A NUL would end the name early in libidn2's C string.
    if (text.find('\0') != text.npos) {
        error = "the name holds a NUL character";
        return IdnaResult::NotADomain;
    }

    Idn2Library idn2;
    if (!idn2.Library.Loaded() || !idn2.Load()) {
        // Failing to load the library is reported as NotADomain, with the loader's own message.
        error = "libidn2, which converts names with non-ASCII letters, cannot be loaded: " + idn2.Library.Error();
        return IdnaResult::NotADomain;
    }
    const std::string name(text);
    uint8_t *converted = nullptr;
    const int rc = idn2.Lookup(reinterpret_cast<const uint8_t *>(name.c_str()), &converted,
                               IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    if (rc != IDN2_OK) {
        const char *why = idn2.StrError(rc);
        // A null reason falls back to a text holding libidn2's numeric code.
        error = why ? why : "libidn2 refuses it (" + std::to_string(rc) + ")";
        return IdnaResult::NotADomain;
    }
    // The result is copied into ascii before idn2_free releases libidn2's buffer.
    ascii = reinterpret_cast<const char *>(converted);
    idn2.Free(converted);
    return IdnaResult::Converted;
}

} // namespace varnoth
