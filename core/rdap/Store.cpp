/*
 * Finds, reads and writes the files of the RDAP bootstrap store. Folder paths come from XDG
 * environment variables, with HOME as the fallback. LoadBootstrap chooses between a shipped and a
 * cached copy by publication, and LoadUserBootstrap reads the user's own file. WriteWhole replaces
 * a file in one step through a temporary file beside it. RefreshDue and MarkChecked use the
 * modification time of a stamp file in the cache folder to decide when to download again.
 */
#include "core/rdap/Store.h"

#include "core/RegularFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoth::rdap {

namespace {

bool MakeFolders(const std::string &dir, std::string &error)
{
    // Makes each ancestor in turn. The search starts at index 1 so a leading '/' does not ask for
    // an empty path. For "/a/b/c" it makes "/a" and "/a/b" here, then "/a/b/c" below. Folders are
    // made 0700, and one that exists already is not an error.
    for (size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot make " + dir + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::optional<BootstrapFile> ReadBootstrap(const std::string &path, Registry registry, std::string &error)
{
    // ReadWhole's error already names the path. A parse error is given the path as a prefix here.
    const auto bytes = ReadWhole(path, error);
    if (!bytes)
        return std::nullopt;
    std::string why;
    auto file = ParseBootstrap(*bytes, registry, why);
    if (!file)
        error = path + ": " + why;
    return file;
}

} // namespace

std::string CacheDir()
{
    // A relative value is ignored, and so is a relative HOME. Then the result is empty.
    const char *cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/')
        return std::string(cache) + "/varnoth/rdap";
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.cache/varnoth/rdap";
    return {};
}

std::string ConfigDir()
{
    const char *config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/')
        return std::string(config) + "/varnoth/rdap";
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.config/varnoth/rdap";
    return {};
}

bool WriteWhole(const std::string &path, std::string_view bytes, std::string &error)
{
    const size_t slash = path.rfind('/');
    // slash > 0 skips a file in the root folder, which has no folder to make.
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash), error))
        return false;
    // mkstemp fills in the six X's and creates the temporary file in the target's folder, so the
    // rename stays on one file system.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    const char *at = bytes.data();
    size_t left = bytes.size();
    // mkstemp creates the file as 0600, so fchmod gives the result the usual readable mode.
    bool ok = ::fchmod(fd, 0644) == 0;
    while (ok && left > 0) {
        const ssize_t written = ::write(fd, at, left);
        // An interrupted write is retried. A write of zero bytes ends the loop as a failure, so it
        // cannot spin.
        if (written < 0 && errno == EINTR)
            continue;
        ok = written > 0;
        if (ok) {
            at += written;
            left -= size_t(written);
        }
    }
    ok = ok && ::fsync(fd) == 0;
    // errno is saved before close can overwrite it, so the message reports the write or fsync
    // failure. EIO is reported when no error number was set.
    const int saved = errno;
    ok = ::close(fd) == 0 && ok;
    // On any failure the temporary file is removed and the file at path is left as it was. rename
    // replaces that file only after the data has been flushed.
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(ok ? errno : (saved ? saved : EIO));
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::optional<std::string> ReadWhole(const std::string &path, std::string &error)
{
    MappedFile file;
    const std::string why = file.Open(path);
    if (!why.empty()) {
        error = path + ": " + why;
        return std::nullopt;
    }
    // The mapped bytes are copied into a string before the MappedFile goes out of scope.
    return std::string(reinterpret_cast<const char *>(file.Data()), size_t(file.Size()));
}

std::optional<LoadedBootstrap> LoadBootstrap(Registry registry, const std::string &onlyDir,
                                             const std::string &shippedDir, const std::string &cacheDir,
                                             std::string &error)
{
    const std::string name = FileName(registry);
    // With onlyDir, that folder alone is read and its error returned. No shipped or cached copy is
    // tried.
    if (!onlyDir.empty()) {
        const std::string path = onlyDir + '/' + name;
        auto file = ReadBootstrap(path, registry, error);
        if (!file)
            return std::nullopt;
        return LoadedBootstrap{std::move(*file), path};
    }
    std::optional<LoadedBootstrap> best;
    std::string shippedError, cachedError;
    if (!shippedDir.empty()) {
        const std::string path = shippedDir + '/' + name;
        if (auto file = ReadBootstrap(path, registry, shippedError))
            best = LoadedBootstrap{std::move(*file), path};
    }
    if (!cacheDir.empty()) {
        const std::string path = cacheDir + '/' + name;
        if (auto file = ReadBootstrap(path, registry, cachedError)) {
            // The cached copy replaces the shipped one only when PublishedAfter ranks it later.
            if (!best || PublishedAfter(file->Publication, best->File.Publication))
                best = LoadedBootstrap{std::move(*file), path};
        }
    }
    // The cache's error is never reported. With no shipped error, the message only says the file
    // was not found.
    if (!best)
        error = shippedError.empty() ? "no " + name + " found" : shippedError;
    return best;
}

std::optional<LoadedBootstrap> LoadUserBootstrap(Registry registry, const std::string &configDir,
                                                 std::string &error)
{
    if (configDir.empty())
        return std::nullopt;
    const std::string path = configDir + '/' + FileName(registry);
    struct stat status{};
    // A missing file is not an error. Any other stat failure goes on to ReadBootstrap, so its
    // reason reaches error.
    if (::stat(path.c_str(), &status) != 0 && errno == ENOENT)
        return std::nullopt;
    auto file = ReadBootstrap(path, registry, error);
    if (!file)
        return std::nullopt;
    return LoadedBootstrap{std::move(*file), path};
}

bool RefreshDue(const std::string &cacheDir, std::time_t now)
{
    struct stat status{};
    if (cacheDir.empty() || ::stat((cacheDir + '/' + RefreshStamp).c_str(), &status) != 0)
        return true;
    // A check 8 days ago gives an age of 691200 s, which is over 604800 s, so a refresh is due. A
    // negative age means the clock went back and also makes a refresh due.
    const auto age = now - status.st_mtime;
    return age < 0 || age >= std::chrono::duration_cast<std::chrono::seconds>(RefreshEvery).count();
}

bool MarkChecked(const std::string &cacheDir, std::string &error)
{
    // The file is empty; RefreshDue reads only its modification time, which the rename in
    // WriteWhole makes the current time.
    return WriteWhole(cacheDir + '/' + RefreshStamp, "", error);
}

} // namespace varnoth::rdap
