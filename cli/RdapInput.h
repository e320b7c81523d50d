#pragma once

// rdap's list input: the queries of the command line and of standard input in
// their order, and the account of lines that are no query. Apart from the
// session so that reading stays one small piece.

#include "cli/Report.h"
#include "core/LogLine.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace cli::rdapcmd {

using namespace varnoth;
using namespace varnoth::rdap;
using Json = nlohmann::ordered_json;

// Lines of standard input that are no query: the first few named, the rest
// counted in one line at the end, as locate does.
class Complaints
{
public:
    Complaints(bool quiet, const Reporter &reporter) : FQuiet(quiet), FReporter(reporter) {}

    void Add(unsigned long line, const std::string &text, const std::string &why)
    {
        if (FQuiet || FNamed == Named) {
            if (FMore++ == 0)
                FFirst = line;
            return;
        }
        ++FNamed;
        FReporter.Message("line " + std::to_string(line) + ": " + Quoted(text) + " " + Escaped(why));
    }

    void Finish() const
    {
        if (FMore > 0)
            FReporter.Message(std::to_string(FMore) + (FNamed > 0 ? " more" : "") + (FMore == 1 ? " line was" : " lines were")
                    + " no query; first at line " + std::to_string(FFirst));
    }

private:
    static constexpr unsigned long Named = 5;
    bool FQuiet;
    const Reporter &FReporter;
    unsigned long FNamed = 0, FMore = 0, FFirst = 0;
};

// The queries in their order: the arguments, and standard input's lines
// where "-" stands among them (or, with no argument, when it is no terminal).
class Input
{
public:
    Input(const std::vector<std::string> &queries, bool readStdin) : FArgs(queries)
    {
        if (FArgs.empty() && readStdin)
            FArgs.push_back("-");
    }
    ~Input() { std::free(FBuffer); }

    struct Line
    {
        std::string Text;
        bool FromStdin = false;
        unsigned long Number = 0; // of standard input's line
    };

    // The next query, or false at the end.
    bool Next(Line &line)
    {
        for (;;) {
            if (FInStdin) {
                const ssize_t got = ::getline(&FBuffer, &FSize, stdin);
                if (got >= 0) {
                    line.FromStdin = true;
                    line.Number = ++FLine;
                    std::string_view text(FBuffer, size_t(got));
                    if (!text.empty() && text.back() == '\n')
                        text.remove_suffix(1);
                    line.Text = std::string(FirstField(text));
                    return true;
                }
                FInStdin = false;
            }
            if (FNext == FArgs.size())
                return false;
            const std::string &arg = FArgs[FNext++];
            if (arg == "-" && !FStdinRead) {
                FInStdin = FStdinRead = true;
                continue;
            }
            line = Line{arg, false, 0};
            return true;
        }
    }

    bool Ended() const { return !FInStdin && FNext == FArgs.size(); }

private:
    std::vector<std::string> FArgs;
    size_t FNext = 0;
    bool FInStdin = false, FStdinRead = false;
    unsigned long FLine = 0;
    char *FBuffer = nullptr;
    size_t FSize = 0;
};

} // namespace cli::rdapcmd
