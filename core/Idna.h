#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnoth {

// The code points of valid UTF-8 (no overlong forms, surrogates or values
// past U+10FFFF), or nothing.
std::optional<std::u32string> DecodeUtf8(std::string_view text);

// Punycode (RFC 3492) of one label's code points, without the "xn--"; false
// when the label is too long for its arithmetic.
bool PunycodeEncode(std::u32string_view label, std::string &out);

enum class IdnaResult {
    Unchanged,   // plain ASCII: `ascii` is the text as it was
    Converted,   // `ascii` holds the ASCII form
    InvalidUtf8,
    NotADomain,  // non-ASCII text that is no domain name (`error` says why)
};

// The ASCII form of a domain name that holds non-ASCII letters, in the spirit
// of IDNA: the labels are split at "." and at the ideographic and full-width
// full stops (U+3002, U+FF0E, U+FF61), lower-cased (ASCII, Latin-1, Latin
// Extended-A, Greek, Cyrillic and Armenian capitals; other scripts have no
// case or keep theirs), and every label with a non-ASCII letter becomes
// "xn--" + its Punycode. No other mapping or normalisation (NFC, width) is
// done, and the IDNA2008 tables of allowed code points are not checked: the
// registry refuses what it does not allow. Text that is all ASCII is left as
// it is.
IdnaResult DomainToAscii(std::string_view text, std::string &ascii, std::string &error);

} // namespace varnoth
