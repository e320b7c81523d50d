#pragma once

#include "cli/LocateLookup.h"
#include "cli/Report.h"
#include "cli/StandardOutput.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli::locate {

// Which field of a line holds the address: 1 the first, -1 the last.
// Fields are split at blanks (space, TAB, VT, FF, CR, NUL); a field that
// starts with a double quote runs to the closing one (a backslash keeps the
// next character in it, as servers escape quotes in logs) and is one field,
// its first blank-separated word read as the address: so a combined log's
// quoted "client, proxy" forwarded-for field gives its first entry.
struct FieldChoice
{
    int Number = 1;
};

// --field N: a whole number other than 0, negative from the end.
std::optional<FieldChoice> ParseFieldNumber(std::string_view text);

// The chosen field of a line; nothing when the line has fewer fields. A
// blank line has none (the caller tells it apart).
std::optional<std::string_view> ChosenField(std::string_view line, FieldChoice choice);

// The messages for inputs that are not addresses. The first few are named;
// the others are counted into one line at the end, so that the answers of a
// log with many such lines are not buried under their messages. Quiet: only
// that line, counting all.
class Complaints
{
public:
    Complaints(bool quiet, int fieldNumber, StandardOutput &out, const Reporter &reporter)
        : FQuiet(quiet), FFieldNumber(fieldNumber), FOut(out), FReporter(reporter)
    {
    }

    void Add(const Unread &input);
    // The line that counts the inputs not named, after the answers.
    void Finish();
    bool Any() const noexcept { return FAny; }

private:
    // Inputs named one by one before the rest are only counted.
    static constexpr unsigned long Named = 5;

    bool FQuiet;
    int FFieldNumber;
    StandardOutput &FOut;
    const Reporter &FReporter;
    bool FAny = false;
    unsigned long FNamed = 0;
    unsigned long FMore = 0;
    std::string FFirstMore; // "line 17"
    bool FMoreLines = false;
    bool FMoreArguments = false;
};

// Each line of standard input to `lookup`: lines end at LF, CR LF or a lone
// CR, and a byte order mark before the first is dropped. A line longer than
// the buffer is judged by what the buffer holds of it. Answers go out as
// lines come in.
void ReadLines(Lookup &lookup, StandardOutput &out, FieldChoice choice);

} // namespace cli::locate
