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
        std::memcpy(FBuffer.get() + FUsed, text.data(), text.size());
        FUsed += text.size();
    }

    // What is held goes out; false once a write failed.
    bool Flush();

    // What is held, then `text`, goes out now (large text without a copy).
    bool Write(std::string_view text);

    bool Failed() const { return FFailed; }

private:
    void AppendLong(std::string_view text);
    void WriteAll(std::string_view text);

    const Reporter &FReporter;
    std::unique_ptr<char[]> FBuffer;
    std::size_t FSize;
    std::size_t FUsed = 0;
    bool FFailed = false;
};

} // namespace cli
