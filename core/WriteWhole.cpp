/*
 * Writes a file whole: MakeFolders creates each missing folder above the target, then WriteWhole
 * writes the bytes to a mkstemp file beside it, syncs it, renames it over the target and syncs the
 * folder.
 */
#include "core/WriteWhole.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoth {

namespace {

bool MakeFolders(const std::string &dir, std::string &error)
{
    // For "/a/b" this makes "/a", and the mkdir after the loop makes "/a/b"; starting the search
    // at 1 skips an absolute path's leading slash.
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

} // namespace

bool WriteWhole(const std::string &path, std::string_view bytes, std::string &error)
{
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash), error))
        return false;
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    const char *at = bytes.data();
    size_t left = bytes.size();
    // mkstemp creates the file with mode 0600, so it is widened to 0644 before anything is
    // written.
    bool ok = ::fchmod(fd, 0644) == 0;
    while (ok && left > 0) {
        const ssize_t written = ::write(fd, at, left);
        if (written < 0 && errno == EINTR)
            continue;
        // A write that returns 0 counts as a failure; otherwise the loop would never end.
        ok = written > 0;
        if (ok) {
            at += written;
            left -= size_t(written);
        }
    }
    ok = ok && ::fsync(fd) == 0;
    // errno is saved before close can change it, so the message names the step that failed first,
    // or EIO when no errno was set.
    const int saved = errno;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(ok ? errno : (saved ? saved : EIO));
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself reaches the disk with its folder.
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace varnoth
