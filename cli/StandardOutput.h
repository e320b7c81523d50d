#pragma once

#include "cli/Report.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace cli {

// Standard output, the one way every command writes to it: straight to the
// descriptor with write(2), through a buffer of its own (no stdio), so that
// what is written when is plain, and a failed write is known at once. The
// first failure is reported ("cannot write to standard output: REASON");
// after it nothing more is written, and Failed() stays true.
class StandardOutput
{
public:
    StandardOutput(const Reporter &reporter, std::size_t bufferSize);

    // Held until Flush, or until the buffer is full.
    void Append(std::string_view text)
    {
        if (text.size() > FSize - FUsed) {
            AppendLong(text);
            return;
        }
        Copy(FBuffer.get() + FUsed, text.data(), text.size());
        FUsed += text.size();
    }

    // What is held goes out; false once a write failed.
    bool Flush();

    // What is held, then `text`, goes out now (large text without a copy).
    bool Write(std::string_view text);

    bool Failed() const { return FFailed; }

private:
    // Most appends are a few bytes of an answer line, millions of times: in
    // overlapping pieces of a fixed size, which the compiler copies in place
    // of a call.
    static void Copy(char *to, const char *from, std::size_t size)
    {
        if (size >= 16 && size <= 32) {
            std::memcpy(to, from, 16);
            std::memcpy(to + size - 16, from + size - 16, 16);
        } else if (size >= 8 && size < 16) {
            std::memcpy(to, from, 8);
            std::memcpy(to + size - 8, from + size - 8, 8);
        } else {
            std::memcpy(to, from, size);
        }
    }

    void AppendLong(std::string_view text);
    void WriteAll(std::string_view text);

    const Reporter &FReporter;
    std::unique_ptr<char[]> FBuffer;
    std::size_t FSize;
    std::size_t FUsed = 0;
    bool FFailed = false;
};

} // namespace cli
