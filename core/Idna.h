#pragma once

#include <string>
#include <string_view>

namespace varnoth {

enum class IdnaResult {
    Unchanged,   // plain ASCII: `ascii` is the text as it was
    Converted,   // `ascii` holds the ASCII form
    InvalidUtf8,
    NotADomain,  // non-ASCII text that libidn2 refuses (`error` says why)
};

// The ASCII form of a domain name that holds non-ASCII letters: UTS #46
// non-transitional processing (case folding, NFC, width and compatibility
// mapping, the full stop variants) with the IDNA2008 checks, done by libidn2,
// which is loaded only here. Text that is all ASCII is left as it is: whois
// queries are handles, numbers and flags too, and libidn2 is not loaded for
// them. A trailing dot stays.
IdnaResult DomainToAscii(std::string_view text, std::string &ascii, std::string &error);

} // namespace varnoth
