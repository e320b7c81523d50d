/*
 * Keeps RDAP answers as files in one folder, one file per key named by a hash of it, each a head
 * of nine text lines followed by the body. The constructor checks the folder and up to two above
 * it and opens a folder descriptor that later calls work through; when that fails, reads find
 * nothing and writes report FUnusable. Write puts a whole file in place by rename. Scan reads
 * every head, deletes damaged files and starts the size accounting; only after it do Write and
 * Prune keep the total under the bound by deleting files with the oldest Time.
 */
#include "core/rdap/AnswerCache.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoth::rdap {

namespace {

constexpr std::string_view Magic = "varnoth-rdap-answer ";
constexpr std::string_view Version = "1";
constexpr std::string_view Suffix = ".answer";
constexpr std::string_view Leftover = ".part-"; // a write that was interrupted
// The fields before the body never come near this; a file whose first bytes
// hold no complete set of fields is damaged.
constexpr size_t MaxHead = 16 * 1024;

template <typename Number> bool ParseNumber(std::string_view text, Number &value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Every byte must belong to the number, so "12x" and "" fail.
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// The fields of a file, and where its body starts and how long it is.
std::optional<Stored> DecodeHead(std::string_view bytes, size_t &bodyAt, size_t &bodyLength)
{
    // Lines in order: magic and version, key, URL, server, status, time, covered span or "-", peer
    // or "-", body length. Bytes without nine line ends decode to nothing.
    std::string_view lines[9];
    size_t at = 0;
    for (std::string_view &line : lines) {
        const size_t end = bytes.find('\n', at);
        if (end == bytes.npos)
            return std::nullopt;
        line = bytes.substr(at, end - at);
        at = end + 1;
    }
    // The first line must be exactly Magic followed by Version.
    if (lines[0].substr(0, Magic.size()) != Magic || lines[0].substr(Magic.size()) != Version)
        return std::nullopt;
    Stored answer;
    answer.Key = lines[1];
    answer.Url = lines[2];
    answer.Server = lines[3];
    if (answer.Key.empty() || !ParseNumber(lines[4], answer.Status) || !ParseNumber(lines[5], answer.Time)
        || !ParseNumber(lines[8], bodyLength))
        return std::nullopt;
    if (lines[6] != "-") {
        answer.Covers = ParseSpanText(lines[6]);
        if (!answer.Covers)
            return std::nullopt;
    }
    answer.Peer = lines[7] == "-" ? std::string() : std::string(lines[7]);
    // The body starts after the ninth line end; DecodeHead sets no Body.
    bodyAt = at;
    return answer;
}

bool IsOwnFolder(const std::string &path, bool make, std::string &why)
{
    struct stat info{};
    // lstat describes a link itself rather than its target, so a linked folder is caught below.
    if (::lstat(path.c_str(), &info) != 0) {
        // EEXIST is accepted for a folder made meanwhile elsewhere, which the second lstat then
        // checks.
        if (errno != ENOENT || !make || (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            || ::lstat(path.c_str(), &info) != 0) {
            why = "cannot make " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    if (S_ISLNK(info.st_mode)) {
        why = path + " is a symbolic link";
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        why = path + " is not a folder";
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        why = path + " belongs to another user";
        return false;
    }
    return true;
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as failure, so the loop cannot spin.
        if (written <= 0)
            return false;
        bytes.remove_prefix(size_t(written));
    }
    return true;
}

std::string RandomTag()
{
    std::random_device device;
    // Two draws make it unlikely that concurrent writers pick one part name; O_EXCL refuses a
    // clash.
    return std::to_string(device()) + std::to_string(device());
}

} // namespace

std::string EncodeStored(const Stored &answer)
{
    std::string bytes;
    bytes.reserve(answer.Body.size() + 512);
    bytes.append(Magic).append(Version).append("\n");
    for (const std::string *field : {&answer.Key, &answer.Url, &answer.Server})
        bytes.append(*field).append("\n");
    // Empty Covers and Peer are written as "-", which DecodeHead maps back; the body length lets
    // decoding spot a cut file.
    bytes += std::to_string(answer.Status) + '\n' + std::to_string(answer.Time) + '\n'
        + (answer.Covers ? SpanText(*answer.Covers) : std::string("-")) + '\n'
        + (answer.Peer.empty() ? std::string("-") : answer.Peer) + '\n' + std::to_string(answer.Body.size()) + '\n';
    bytes += answer.Body;
    return bytes;
}

std::optional<Stored> DecodeStored(std::string_view bytes)
{
    size_t bodyAt = 0, bodyLength = 0;
    auto answer = DecodeHead(bytes, bodyAt, bodyLength);
    // The file must end exactly where the stated body length says.
    if (!answer || bytes.size() - bodyAt != bodyLength)
        return std::nullopt;
    answer->Body = bytes.substr(bodyAt);
    return answer;
}

std::string StoredName(const std::string &key)
{
    // FNV-1a, 64 bits; Read checks the key inside, so a clash only costs a
    // request.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : key) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    static const char digits[] = "0123456789abcdef";
    std::string name(16, '0');
    // Fills from the last digit with the low four bits, so the name is the hash in hex, most
    // significant first: hash 0x1f gives "000000000000001f.answer".
    for (int i = 15; i >= 0; --i, hash >>= 4)
        name[size_t(i)] = digits[hash & 15];
    return name + std::string(Suffix);
}

AnswerCache::AnswerCache(const std::string &dir, int64_t maxBytes) : FDir(dir), FMaxBytes(maxBytes)
{
    // The folder and the two above it (varnoth/rdap/answers): the user's own,
    // never followed through a link. Those above are the user's choice.
    std::vector<std::string> chain;
    // Collects dir and up to two parents, outermost first, never "/". For
    // "/home/u/.cache/varnoth/rdap/answers" the chain is the varnoth, rdap and answers folders and
    // top is "/home/u/.cache".
    for (std::string path = dir; chain.size() < 3 && path.size() > 1; path = path.substr(0, path.rfind('/')))
        chain.insert(chain.begin(), path);
    // Folders up to the first of the chain are made as needed.
    const std::string top = chain.front().substr(0, chain.front().rfind('/'));
    // Makes "/home", "/home/u" and then top in turn; failures are ignored, as the chain's checks
    // decide.
    for (size_t slash = top.find('/', 1); slash != top.npos; slash = top.find('/', slash + 1))
        ::mkdir(top.substr(0, slash).c_str(), 0700);
    if (!top.empty())
        ::mkdir(top.c_str(), 0700);
    for (const std::string &path : chain) {
        if (!IsOwnFolder(path, true, FUnusable))
            return;
    }
    FFolder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info{};
    // The opened descriptor's owner is checked again, since it, not the path checked above, is
    // what every later call uses.
    if (FFolder < 0 || ::fstat(FFolder, &info) != 0 || info.st_uid != ::geteuid()) {
        FUnusable = "cannot open " + dir + ": " + std::strerror(errno);
        if (FFolder >= 0)
            ::close(FFolder);
        FFolder = -1;
    }
}

AnswerCache::~AnswerCache()
{
    if (FFolder >= 0)
        ::close(FFolder);
}

std::optional<Stored> AnswerCache::Read(const std::string &key) const
{
    if (FFolder < 0)
        return std::nullopt;
    const int fd = ::openat(FFolder, StoredName(key).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string bytes;
    struct stat info{};
    // Only regular files under 8 MB are read; otherwise bytes stays empty and decoding fails.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size < 8 * 1024 * 1024) {
        bytes.resize(size_t(info.st_size));
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += size_t(n);
        }
        // A short read leaves fewer bytes than the head states, which DecodeStored refuses.
        bytes.resize(got);
    }
    ::close(fd);
    auto answer = DecodeStored(bytes);
    // Different keys can hash to one name, so the key inside must match.
    if (!answer || answer->Key != key)
        return std::nullopt;
    return answer;
}

bool AnswerCache::Write(const Stored &answer, std::string &error)
{
    if (FFolder < 0) {
        error = FUnusable;
        return false;
    }
    for (const std::string *field : {&answer.Key, &answer.Url, &answer.Server, &answer.Peer}) {
        // A line break in a field would shift the head's lines.
        if (field->find('\n') != field->npos || field->find('\r') != field->npos) {
            error = "a URL with a line break is not kept";
            return false;
        }
    }
    const std::string name = StoredName(answer.Key);
    const std::string bytes = EncodeStored(answer);
    const std::string part = name + std::string(Leftover) + RandomTag();
    // An unnamed file gets its name only once it is whole; where the file
    // system has none, a named part file that Scan clears if left behind.
    bool named = false;
    // O_TMPFILE gives a file with no name in the folder, so nothing partial shows up there.
    int fd = ::openat(FFolder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        fd = ::openat(FFolder, part.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
        named = true;
    }
    if (fd < 0) {
        error = "cannot write in " + FDir + ": " + std::strerror(errno);
        return false;
    }
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    if (ok && !named) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        // Gives the finished unnamed file the part name through its /proc entry, so rename can
        // then move it over the final name.
        ok = ::linkat(AT_FDCWD, self.c_str(), FFolder, part.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
    // close may change errno, so the first failure's reason is kept.
    const int saved = errno;
    ok = ::close(fd) == 0 && ok;
    // The rename replaces any older file of the key in one step; a reader gets the old or the new
    // whole file.
    ok = ok && ::renameat(FFolder, part.c_str(), FFolder, name.c_str()) == 0;
    if (!ok) {
        error = "cannot write " + FDir + '/' + name + ": " + std::strerror(saved ? saved : errno);
        ::unlinkat(FFolder, part.c_str(), 0);
        return false;
    }
    if (FScanned) {
        // Rewriting a key replaces its entry, so its old size leaves the total.
        for (auto at = FFiles.begin(); at != FFiles.end(); ++at) {
            if (at->Name == name) {
                FTotal -= at->Size;
                FFiles.erase(at);
                break;
            }
        }
        // The new file is aged by the answer's own Time, as Scan ages files.
        FFiles.push_back({answer.Time, name, int64_t(bytes.size())});
        FTotal += int64_t(bytes.size());
        Prune();
    }
    return true;
}

void AnswerCache::Scan(const std::function<void(const Stored &)> &each)
{
    if (FFolder < 0)
        return;
    // closedir closes the descriptor it owns, so the stream gets a copy and FFolder stays open;
    // the copy shares FFolder's read position, hence the rewind.
    const int copy = ::dup(FFolder);
    DIR *folder = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!folder) {
        if (copy >= 0)
            ::close(copy);
        return;
    }
    ::rewinddir(folder);
    const std::time_t now = std::time(nullptr);
    // One buffer is reused for every file, and only each file's head is read.
    std::string head(MaxHead, '\0');
    while (const dirent *entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info{};
        if (::fstatat(FFolder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Part files of interrupted writes are removed once they are more than 600 seconds old.
        if (name.find(Leftover) != name.npos) {
            // Another run's write may still be under way: only old ones go.
            if (info.st_mtime + 600 < now)
                ::unlinkat(FFolder, name.c_str(), 0);
            continue;
        }
        // Names without the .answer ending are left alone.
        if (name.size() <= Suffix.size() || name.substr(name.size() - Suffix.size()) != Suffix)
            continue;
        std::optional<Stored> answer;
        size_t bodyAt = 0, bodyLength = 0;
        if (S_ISREG(info.st_mode)) {
            const int fd = ::openat(FFolder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                const ssize_t got = ::read(fd, head.data(), head.size());
                ::close(fd);
                if (got > 0)
                    answer = DecodeHead(std::string_view(head.data(), size_t(got)), bodyAt, bodyLength);
            }
        }
        // A file whose head does not decode, whose size differs from head plus body, or whose name
        // is not its key's hash is deleted.
        if (!answer || int64_t(bodyAt + bodyLength) != int64_t(info.st_size) || StoredName(answer->Key) != name) {
            ::unlinkat(FFolder, name.c_str(), 0);
            continue;
        }
        FFiles.push_back({answer->Time, name, int64_t(info.st_size)});
        FTotal += int64_t(info.st_size);
        // each receives the head fields only; the body is not read here.
        each(*answer);
    }
    ::closedir(folder);
    FScanned = true;
    Prune();
}

void AnswerCache::Prune()
{
    // Nothing goes until the total exceeds the bound.
    if (FTotal <= FMaxBytes)
        return;
    std::sort(FFiles.begin(), FFiles.end(), [](const File &a, const File &b) { return a.Time < b.Time; });
    // Down to nine tenths of the bound, so that not every write prunes.
    size_t gone = 0;
    // Oldest Time first, down to nine tenths: with a bound of 100 MB files go until at most 90 MB
    // remain.
    while (gone < FFiles.size() && FTotal > FMaxBytes - FMaxBytes / 10) {
        ::unlinkat(FFolder, FFiles[gone].Name.c_str(), 0);
        FTotal -= FFiles[gone].Size;
        ++gone;
    }
    FFiles.erase(FFiles.begin(), FFiles.begin() + std::ptrdiff_t(gone));
}

} // namespace varnoth::rdap
