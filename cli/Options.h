#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// One option a command takes, as it declares it: the scanner reads the
// command line by these, and the help text's option rows, the manual and the
// shell completions name the same.
struct DeclaredOption
{
    const char *Name;  // "--format"; null for a short-only option
    char Short;        // 'q' for -q, or 0
    const char *Value; // what its value is called ("FILE"), or null for a flag
    // Its rows in the help text's "Options:" list, as shown (each "  --name
    // ...", wrapped, ending in a line feed).
    const char *Help;
};

// An option as the command line gave it.
struct GivenOption
{
    const DeclaredOption *Declared;
    std::string Written; // as typed, without a value: "--format", "-h"
    std::string Value;   // empty for a flag
};

struct ScannedLine
{
    std::vector<GivenOption> Options; // in the order given
    std::vector<std::string> Operands;
};

// Reads a command's arguments: "--name VALUE", "--name=VALUE", "-x" and
// "-x VALUE" for a short form; "--" ends the options; "-" and anything not
// starting with '-' is an operand, kept in order. Nothing in the empty
// optional, with the message in `error` (outside text escaped): an unknown
// option, a value missing or given to a flag.
std::optional<ScannedLine> ScanOptions(const std::vector<DeclaredOption> &declared, const std::vector<std::string> &args,
                                       std::string &error);

// The "Options:" rows of a help text: each option's Help in order.
std::string OptionsHelp(const std::vector<DeclaredOption> &declared);

} // namespace cli
