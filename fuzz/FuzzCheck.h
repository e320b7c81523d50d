#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Stops the fuzzer on a broken invariant and names it.
#define Check(condition)                                                                  \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #condition);  \
            std::abort();                                                                 \
        }                                                                                 \
    } while (false)

// A file of the target's own for readers that take a path, made once: the
// input is written there for each run.
inline const std::string &ScratchFile(const char *prefix)
{
    static const std::string path = [prefix] {
        std::string name = std::string("/tmp/") + prefix + ".XXXXXX";
        const int fd = ::mkstemp(name.data());
        Check(fd >= 0);
        ::close(fd);
        return name;
    }();
    return path;
}

// Four bytes of the input at `at` as a big-endian number, zeros past its end.
inline uint32_t Word(const uint8_t *data, size_t size, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = (value << 8) | (at + i < size ? data[at + i] : 0);
    return value;
}
