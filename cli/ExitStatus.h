#pragma once

#include <initializer_list>
#include <string>

namespace cli {

// Exit status of varnoth-cli, the same numbers for every command; each
// command's help text says what they mean for it (ExitStatusHelp).
enum ExitStatus : int {
    ExitOk = 0,       // everything answered
    ExitPartial = 1,  // some input was not an address, a server or query failed
    ExitUsage = 2,    // bad usage, an unusable database, or output that cannot be written
    ExitNotFound = 3, // rdap: an object does not exist, and nothing else failed
};

// What one status means for a command, as its help text says it.
struct ExitMeaning
{
    ExitStatus Status;
    const char *Text;
};

// The help text's last paragraph: "Exit status: 0 TEXT; 1 TEXT; ..." with
// the statuses in order, wrapped at 78 columns, ending in ".\n".
std::string ExitStatusHelp(std::initializer_list<ExitMeaning> meanings);

} // namespace cli
