#include "core/RegularFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoth {

OpenedFile OpenRegularFile(const char *name)
{
    OpenedFile file;
    // O_NONBLOCK keeps a FIFO from blocking the open; regular files ignore it.
    do
        file.Fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (file.Fd < 0 && errno == EINTR);
    if (file.Fd < 0) {
        file.Error = errno;
        return file;
    }
    struct stat info;
    if (::fstat(file.Fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        file.Error = errno;
        file.NotRegular = true;
        ::close(file.Fd);
        file.Fd = -1;
        return file;
    }
    file.Size = uint64_t(info.st_size);
    return file;
}

std::string OpenFailure(const OpenedFile &file)
{
    if (file.NotRegular)
        return "not a regular file";
    return std::strerror(file.Error);
}

namespace {

// Opens a named regular file for the readers below: the error text, or empty
// with `file` open.
std::string OpenNamed(const std::string &name, OpenedFile &file)
{
    // A name holding a NUL would open only its first part.
    if (name.find('\0') != std::string::npos)
        return std::strerror(ENOENT);
    file = OpenRegularFile(name.c_str());
    return file.Fd < 0 ? OpenFailure(file) : std::string();
}

} // namespace

ReadFile::~ReadFile()
{
    Close();
}

void ReadFile::Close() noexcept
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
    FSize = 0;
}

std::string ReadFile::Open(const std::string &name)
{
    Close();
    OpenedFile file;
    if (std::string error = OpenNamed(name, file); !error.empty())
        return error;
    FFd = file.Fd;
    FSize = file.Size;
    return {};
}

MappedFile::~MappedFile()
{
    Close();
}

void MappedFile::Close() noexcept
{
    if (FMapped)
        ::munmap(const_cast<uint8_t *>(FData), size_t(FSize));
    FData = nullptr;
    FSize = 0;
    FMapped = false;
    FCopy.clear();
}

std::string MappedFile::Open(const std::string &name)
{
    Close();
    OpenedFile file;
    std::string error = OpenNamed(name, file);
    if (!error.empty())
        return error;
    if (file.Size > 0 && file.Size <= SIZE_MAX) {
        void *map = ::mmap(nullptr, size_t(file.Size), PROT_READ, MAP_PRIVATE, file.Fd, 0);
        if (map != MAP_FAILED) {
            FData = static_cast<const uint8_t *>(map);
            FSize = file.Size;
            FMapped = true;
        }
    }
    // Where mapping is not possible, the file is read once; a file that
    // shrinks meanwhile counts as what was read.
    if (!FMapped && file.Size > 0) {
        try {
            FCopy.resize(size_t(file.Size));
        } catch (const std::bad_alloc &) {
            error = std::strerror(ENOMEM);
        }
        size_t got = 0;
        while (error.empty() && got < FCopy.size()) {
            const ssize_t n = ::pread(file.Fd, FCopy.data() + got, FCopy.size() - got, off_t(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                error = std::strerror(errno);
            if (n <= 0)
                break;
            got += size_t(n);
        }
        FCopy.resize(got);
        FData = FCopy.data();
        FSize = got;
    }
    ::close(file.Fd);
    if (!error.empty())
        Close();
    return error;
}

} // namespace varnoth
