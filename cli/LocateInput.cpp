#include "cli/LocateInput.h"

#include "core/LogLine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

namespace cli::locate {

namespace {

// Input is read in large blocks: a million addresses take a few dozen
// system calls, not millions.
constexpr size_t InputSize = size_t(1) << 20;
// More fields than any log line has, and a bound on what --field takes.
constexpr int MostFields = 1000;

bool IsFile(const std::string &name)
{
    struct stat info;
    return ::stat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool IsBlank(char c)
{
    return varnoth::detail::IsBlank(c);
}

// The field that starts at `at` (not a blank): its end, and the text it
// gives.
std::string_view NextField(const char *&at, const char *end)
{
    const char *const start = at;
    if (*at != '"') {
        while (at < end && !IsBlank(*at))
            ++at;
        return {start, size_t(at - start)};
    }
    ++at;
    while (at < end && *at != '"')
        at += *at == '\\' && at + 1 < end ? 2 : 1;
    const std::string_view inside(start + 1, size_t(at - start - 1));
    if (at < end)
        ++at; // the closing quote
    return varnoth::FirstField(inside);
}

} // namespace

std::optional<FieldChoice> ParseFieldNumber(std::string_view text)
{
    int number = 0;
    const char *const end = text.data() + text.size();
    const bool negative = !text.empty() && text.front() == '-';
    const char *const digits = text.data() + (negative ? 1 : 0);
    if (digits == end || *digits < '0' || *digits > '9')
        return std::nullopt;
    const auto [stop, error] = std::from_chars(digits, end, number);
    if (error != std::errc() || stop != end || number == 0 || number > MostFields)
        return std::nullopt;
    return FieldChoice{negative ? -number : number};
}

std::optional<std::string_view> ChosenField(std::string_view line, FieldChoice choice)
{
    // Field `wanted` (1-based), or the number of fields when there are fewer.
    const auto walk = [line](int wanted, int &seen) -> std::optional<std::string_view> {
        const char *at = line.data();
        const char *const end = at + line.size();
        seen = 0;
        for (;;) {
            while (at < end && IsBlank(*at))
                ++at;
            if (at == end)
                return std::nullopt;
            const std::string_view field = NextField(at, end);
            if (++seen == wanted)
                return field;
        }
    };
    int seen = 0;
    if (choice.Number > 0)
        return walk(choice.Number, seen);
    walk(0, seen);
    const int wanted = seen + choice.Number + 1;
    if (wanted < 1)
        return std::nullopt;
    return walk(wanted, seen);
}

void Complaints::Add(const Unread &input)
{
    if (input.What == Unread::Kind::Blank)
        return;
    FAny = true;
    const std::string where = input.From.Where;
    // "locate access.log" meant the file's lines.
    const bool file = input.What == Unread::Kind::NotAnAddress && where == "argument"
        && IsFile(std::string(input.Field));
    if (!file && (FQuiet || FNamed == Named)) {
        if (FMore++ == 0)
            FFirstMore = where + " " + std::to_string(input.From.Number);
        (where == "line" ? FMoreLines : FMoreArguments) = true;
        return;
    }
    ++FNamed;
    std::string text = where + " " + std::to_string(input.From.Number) + ": ";
    if (input.What == Unread::Kind::Missing)
        text += "no field " + std::to_string(FFieldNumber) + " (--field)";
    else
        text += "not an IPv4 or IPv6 address: \"" + Shown(input.Field) + "\"";
    if (file)
        text += "; to read that file's lines, give it as standard input: < " + Shown(input.Field);
    // What was answered before goes out first, so that a terminal shows the
    // message after the answers of the lines before it.
    FOut.Flush();
    FReporter.Message(text);
}

void Complaints::Finish()
{
    if (FMore == 0)
        return;
    const char *noun = FMoreLines && FMoreArguments ? "inputs" : FMoreLines ? "lines" : "arguments";
    std::string text = std::to_string(FMore) + (FNamed > 0 ? " more " : " ");
    if (FMore == 1)
        text += std::string(noun, std::strlen(noun) - 1) + " was not an address, at ";
    else
        text += std::string(noun) + " were not addresses; first at ";
    FOut.Flush();
    FReporter.Message(text + FFirstMore);
}

void ReadLines(Lookup &lookup, StandardOutput &out, FieldChoice choice)
{
    const std::unique_ptr<char[]> input(new char[InputSize]);
    char *const buffer = input.get();
    size_t held = 0;
    unsigned long number = 0;
    bool skipping = false; // the rest of an over-long line, already answered
    bool afterCr = false;  // the last line ended at a CR at the end of the buffer
    const auto line = [&](const char *begin, const char *end) {
        if (skipping) {
            skipping = false;
            return;
        }
        if (++number == 1 && end - begin >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0)
            begin += 3;
        const std::string_view text(begin, size_t(end - begin));
        // The first field, as by default, is found without the general walk.
        const std::string_view first = varnoth::FirstField(text);
        if (first.empty()) {
            lookup.AddUnread(Unread::Kind::Blank, {"line", number});
        } else if (choice.Number == 1) {
            lookup.Add(first, {"line", number});
        } else if (const std::optional<std::string_view> field = ChosenField(text, choice)) {
            lookup.Add(*field, {"line", number});
        } else {
            lookup.AddUnread(Unread::Kind::Missing, {"line", number});
        }
    };
    for (;;) {
        // Answers go out before waiting for more, so that they appear as
        // lines come in.
        if (!out.Flush())
            throw Stop{};
        ssize_t got;
        do
            got = ::read(STDIN_FILENO, buffer + held, InputSize - held);
        while (got < 0 && errno == EINTR);
        if (got < 0)
            throw Stop{std::string("cannot read standard input: ") + std::strerror(errno)};
        const bool end = got == 0;
        held += size_t(got);

        const char *const stop = buffer + held;
        const char *const start = varnoth::SplitLines(buffer, stop, afterCr, line);
        held = size_t(stop - start);
        if (end) {
            if (held > 0)
                line(start, stop);
            lookup.Finish();
            return;
        }
        if (held == InputSize) {
            line(start, stop);
            skipping = true;
            held = 0;
        }
        // The fields point into the buffer: answered before it moves.
        lookup.Finish();
        if (held > 0 && start != buffer)
            std::memmove(buffer, start, held);
    }
}

} // namespace cli::locate
