#pragma once

#include <string>

namespace varnoth::geoip {

enum class SignatureCheck {
    Verified,
    Failed,      // the signature does not verify, or the file is no signed database
    Unavailable, // libcrypto cannot be loaded: check another way
};

// Checks a location database's signature with OpenSSL's libcrypto (loaded
// here): ECDSA over SHA-256 of the whole file with the header's two
// signature lengths and signature fields as zeros, the first signature or
// else the second, with the PEM public key in `keyPath`. Reads the open file
// `fd`, so the bytes checked are the bytes libloc reads. `why` on Failed.
SignatureCheck CheckLocationSignature(int fd, const std::string &keyPath, std::string &why);

} // namespace varnoth::geoip
