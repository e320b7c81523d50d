#pragma once

#include "cli/ExitStatus.h"

#include <string>
#include <string_view>

namespace cli {

// Text from outside (an argument, an input field, a file name, a server's
// name or words) as a message shows it: controls as \xNN, and characters
// that show nothing or only a blank as \u{XXXX}, so that a message never
// seems to refuse a valid value nor is reordered or rewritten on screen.
std::string Escaped(std::string_view text);

// Escaped, cut after `most` bytes (with "..."): how a message shows a
// field of the input, which may be long.
std::string Shown(std::string_view text, std::size_t most = 200);

// Escaped, in double quotes: how a message names what the user gave.
std::string Quoted(std::string_view text);

// A command's messages on standard error, one line each:
// "varnoth-cli COMMAND: TEXT" ("varnoth-cli: TEXT" for an empty COMMAND,
// the program's own). The text's outside parts are escaped by the
// caller (Escaped, Quoted).
class Reporter
{
public:
    explicit Reporter(const char *command) : FCommand(command) {}
    // The command's messages about one thing, each after "ABOUT: " (escaped
    // by the caller): another command's work done within this one's.
    Reporter(const char *command, std::string about) : FCommand(command), FAbout(std::move(about) + ": ") {}

    const char *Command() const { return FCommand; }
    void Message(std::string_view text) const;
    // A usage error: the message and where the options are described, on
    // one line. Gives ExitUsage.
    ExitStatus Usage(std::string_view text) const;

private:
    const char *FCommand;
    std::string FAbout;
};

} // namespace cli
