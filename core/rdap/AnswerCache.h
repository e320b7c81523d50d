#pragma once

#include "core/rdap/Covered.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::rdap {

// One answer as the cache keeps it.
struct Stored
{
    std::string Key;    // the URL asked
    std::string Url;    // the URL that answered, after redirects
    std::string Server; // its host, as HttpsUrl::Display gives it
    long Status = 0;
    int64_t Time = 0; // seconds since 1970, when it was received
    std::optional<Span> Covers;
    std::string Peer; // the address that answered, "ADDRESS PORT", for the
                      // rule on links into internal networks; may be empty
    std::string Body;
};

// A cache file's bytes: a first line naming the format and its version, the
// fields one a line, then the body, whose length the fields give.
std::string EncodeStored(const Stored &answer);
// Nothing when the bytes are not a whole file of this version.
std::optional<Stored> DecodeStored(std::string_view bytes);

// The name of the file of a key: a hash of it, so any URL makes a plain name.
std::string StoredName(const std::string &key);

// Answers on disk, one file each, in a folder of the user's own. Every file is
// written whole or not at all; a damaged or foreign one is never trusted, and
// the next answer replaces it. Past MaxBytes in all, the oldest go first.
class AnswerCache
{
public:
    static constexpr int64_t MaxBytes = 64 * 1024 * 1024;

    // `dir` is made when missing (0700). The folder and the two above it must
    // be real folders (no symbolic links) owned by this user; else the cache
    // is unusable and Unusable() says why.
    explicit AnswerCache(const std::string &dir, int64_t maxBytes = MaxBytes);
    ~AnswerCache();
    AnswerCache(const AnswerCache &) = delete;
    AnswerCache &operator=(const AnswerCache &) = delete;

    const std::string &Unusable() const { return FUnusable; }
    const std::string &Dir() const { return FDir; }

    // The answer kept for `key`, when whole and of this version.
    std::optional<Stored> Read(const std::string &key) const;
    // Writes the answer whole (false with the reason in `error`), then
    // removes the oldest answers while the folder holds more than the bound.
    bool Write(const Stored &answer, std::string &error);
    // Each answer's fields without its body, for the ranges it covers; damaged
    // files and leftovers of an interrupted write are removed on the way.
    void Scan(const std::function<void(const Stored &)> &each);

private:
    struct File
    {
        int64_t Time;
        std::string Name;
        int64_t Size;
    };
    void Prune();

    std::string FDir;
    std::string FUnusable;
    int FFolder = -1;
    int64_t FMaxBytes;
    int64_t FTotal = 0;
    std::vector<File> FFiles; // known after Scan, oldest first after Prune sorts
    bool FScanned = false;
};

} // namespace varnoth::rdap
