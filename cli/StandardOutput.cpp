/*
 * Writes standard output through a fixed buffer using write(2). Append fills the buffer inline and
 * falls back to AppendLong when the text does not fit; Flush and Write empty the buffer. WriteAll
 * is the one place where bytes reach the descriptor and where a failure is recorded.
 */
#include "cli/StandardOutput.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace cli {

StandardOutput::StandardOutput(const Reporter &reporter, std::size_t bufferSize)
    : FReporter(reporter), FBuffer(new char[bufferSize]), FSize(bufferSize)
{
}

void StandardOutput::AppendLong(std::string_view text)
{
    Flush();
    // Text larger than the whole buffer goes out directly; smaller text becomes the start of the
    // emptied buffer.
    if (text.size() > FSize) {
        WriteAll(text);
        return;
    }
    std::memcpy(FBuffer.get(), text.data(), text.size());
    FUsed = text.size();
}

bool StandardOutput::Flush()
{
    WriteAll({FBuffer.get(), FUsed});
    FUsed = 0;
    return !FFailed;
}

bool StandardOutput::Write(std::string_view text)
{
    Flush();
    WriteAll(text);
    return !FFailed;
}

void StandardOutput::WriteAll(std::string_view text)
{
    while (!text.empty() && !FFailed) {
        const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
        if (written > 0) {
            text.remove_prefix(std::size_t(written));
        } else if (written < 0 && errno != EINTR) {
            FReporter.Message(std::string("cannot write to standard output: ") + std::strerror(errno));
            FFailed = true;
        }
    }
}

} // namespace cli
