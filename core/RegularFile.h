#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varnoth {

// A file opened for reading, or why it could not be.
struct OpenedFile
{
    int Fd = -1;
    uint64_t Size = 0;
    int Error = 0;           // errno of a failed open
    bool NotRegular = false; // opened, but a folder, FIFO or device: refused and closed
};

// Opens a regular file for reading. A FIFO, a device or a folder of that name
// is refused without waiting on it (a FIFO would block the open until someone
// writes to it).
OpenedFile OpenRegularFile(const char *name);

// The reason a file could not be opened, for a message: the system's text for
// the error, or "not a regular file".
std::string OpenFailure(const OpenedFile &file);

// A regular file open for reading, closed with the object.
class ReadFile
{
public:
    ReadFile() = default;
    ~ReadFile();
    ReadFile(const ReadFile &) = delete;
    ReadFile &operator=(const ReadFile &) = delete;

    // Empty on success, else why the file cannot be opened.
    std::string Open(const std::string &name);

    int Fd() const noexcept { return FFd; }
    uint64_t Size() const noexcept { return FSize; }

private:
    void Close() noexcept;

    int FFd = -1;
    uint64_t FSize = 0;
};

// A whole file, read only: mapped into memory, or read once where it cannot
// be mapped. The bytes stay valid as long as the object.
class MappedFile
{
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    // Empty on success, else why the file cannot be read.
    std::string Open(const std::string &name);

    const uint8_t *Data() const noexcept { return FData; }
    uint64_t Size() const noexcept { return FSize; }

private:
    void Close() noexcept;

    const uint8_t *FData = nullptr;
    uint64_t FSize = 0;
    bool FMapped = false;
    std::vector<uint8_t> FCopy;
};

} // namespace varnoth
