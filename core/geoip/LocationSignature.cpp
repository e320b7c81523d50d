/*
 * Checks a location database's signature with OpenSSL's libcrypto, loaded at run time.
 * CheckLocationSignature loads the library and resolves the functions it needs (Unavailable if it
 * cannot), reads a PEM public key, and maps the database file. It then tries the header's two
 * signature slots in turn until one verifies. Verifies hashes the file with SHA-256, with the
 * lengths and both signature fields replaced by zeros, so that the signatures are not part of what
 * they sign. Any failure gives Failed and puts a reason in `why`.
 */
#include "core/geoip/LocationSignature.h"

#include "core/SharedLibrary.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>

namespace varnoth::geoip {

namespace {

// Where the header keeps its signatures: after the 8-byte magic, the
// creation time (8 bytes) and 13 32-bit offsets and lengths; two big-endian
// 16-bit lengths, then two fields of 2048 bytes.
constexpr size_t SignatureLengths = 8 + 8 + 13 * 4;
// SignatureLengths is 8 + 8 + 52 = 68. The signed data resumes at SignedAfter = 68 + 4 + 4096 =
// 4168.
constexpr size_t SignatureSize = 2048;
constexpr size_t SignedAfter = SignatureLengths + 4 + 2 * SignatureSize;

struct Crypto
{
    SharedLibrary Library{"libcrypto.so.3"};
    decltype(&PEM_read_PUBKEY) ReadKey = nullptr;
    decltype(&EVP_PKEY_free) FreeKey = nullptr;
    decltype(&EVP_MD_CTX_new) NewContext = nullptr;
    decltype(&EVP_MD_CTX_free) FreeContext = nullptr;
    decltype(&EVP_sha256) Sha256 = nullptr;
    decltype(&EVP_DigestVerifyInit) Init = nullptr;
    decltype(&EVP_DigestVerifyUpdate) Update = nullptr;
    decltype(&EVP_DigestVerifyFinal) Final = nullptr;

    bool Resolve()
    {
        return Library.Resolve("PEM_read_PUBKEY", ReadKey) && Library.Resolve("EVP_PKEY_free", FreeKey)
            && Library.Resolve("EVP_MD_CTX_new", NewContext) && Library.Resolve("EVP_MD_CTX_free", FreeContext)
            && Library.Resolve("EVP_sha256", Sha256) && Library.Resolve("EVP_DigestVerifyInit", Init)
            && Library.Resolve("EVP_DigestVerifyUpdate", Update) && Library.Resolve("EVP_DigestVerifyFinal", Final);
    }
};

// True when `signature` verifies the file's signed bytes.
bool Verifies(const Crypto &crypto, EVP_PKEY *key, const unsigned char *file, size_t size,
              const unsigned char *signature, size_t length)
{
    EVP_MD_CTX *context = crypto.NewContext();
    if (!context)
        return false;
    // 4100 zero bytes stand in for the two lengths and the two signature fields.
    static const unsigned char Zeros[4 + 2 * SignatureSize] = {};
    // Hashes bytes 0..67, then the zeros, then everything from byte 4168 to the end. Each step
    // must return 1.
    const bool verified = crypto.Init(context, nullptr, crypto.Sha256(), nullptr, key) == 1
        && crypto.Update(context, file, SignatureLengths) == 1 && crypto.Update(context, Zeros, sizeof Zeros) == 1
        && crypto.Update(context, file + SignedAfter, size - SignedAfter) == 1
        && crypto.Final(context, signature, length) == 1;
    crypto.FreeContext(context);
    return verified;
}

} // namespace

SignatureCheck CheckLocationSignature(int fd, const std::string &keyPath, std::string &why)
{
    Crypto crypto;
    if (!crypto.Library.Loaded() || !crypto.Resolve())
        return SignatureCheck::Unavailable;
    std::FILE *keyFile = std::fopen(keyPath.c_str(), "rbe");
    if (!keyFile) {
        why = "cannot read the key " + keyPath + ": " + std::strerror(errno);
        return SignatureCheck::Failed;
    }
    EVP_PKEY *key = crypto.ReadKey(keyFile, nullptr, nullptr, nullptr);
    std::fclose(keyFile);
    if (!key) {
        why = keyPath + " holds no PEM public key";
        return SignatureCheck::Failed;
    }
    struct stat info;
    void *mapped = MAP_FAILED;
    // The file must be longer than 4168 bytes. Otherwise nothing is mapped and the result is
    // Failed.
    if (::fstat(fd, &info) == 0 && size_t(info.st_size) > SignedAfter)
        mapped = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
    bool verified = false;
    if (mapped != MAP_FAILED) {
        const auto *file = static_cast<const unsigned char *>(mapped);
        const size_t size = size_t(info.st_size);
        const unsigned char *lengths = file + SignatureLengths;
        for (int i = 0; i < 2 && !verified; ++i) {
            // Each length is big-endian; for example, bytes 0x01 0x00 give 256.
            const size_t length = size_t(lengths[2 * i]) << 8 | lengths[2 * i + 1];
            // An empty slot, or one longer than its 2048-byte field, is skipped.
            if (length > 0 && length <= SignatureSize)
                verified = Verifies(crypto, key, file, size, file + SignatureLengths + 4 + i * SignatureSize, length);
        }
        ::munmap(mapped, size);
    }
    crypto.FreeKey(key);
    if (!verified)
        why = "its signature does not verify with " + keyPath;
    return verified ? SignatureCheck::Verified : SignatureCheck::Failed;
}

} // namespace varnoth::geoip
