#pragma once

#include <string>
#include <vector>

namespace cli {

// Exit status of varnoth-cli, the same for every command.
enum ExitStatus : int {
    ExitOk = 0,      // everything answered
    ExitPartial = 1, // some input was not an address, or a WHOIS hop failed
    ExitUsage = 2,   // bad usage, or a database that cannot be used
};

// One subcommand: `varnoth-cli NAME ARGS...`. Writes its results to standard
// output and its messages to standard error, and returns the exit status.
class Command
{
public:
    virtual ~Command() = default;

    virtual const char *Name() const = 0;
    // One line for the command list of --help.
    virtual const char *Summary() const = 0;
    // The whole help text of the command, for `varnoth-cli NAME --help`.
    virtual const char *Help() const = 0;
    // True when -h is an option of the command's own (whois(1)'s -h HOST):
    // then -h asks for help only when it is the only argument.
    virtual bool OwnsShortH() const { return false; }
    // The arguments after the command's name; --help is handled before.
    virtual int Execute(const std::vector<std::string> &args) = 0;
};

} // namespace cli
