#pragma once

#include "cli/ExitStatus.h"
#include "cli/Options.h"

#include <string>
#include <vector>

namespace cli {

// One subcommand: `varnoth-cli NAME ARGS...`. Writes its results to standard
// output (StandardOutput) and its messages to standard error (Reporter), and
// returns the exit status.
class Command
{
public:
    virtual ~Command() = default;

    virtual const char *Name() const = 0;
    // One line for the command list of --help.
    virtual const char *Summary() const = 0;
    // The options it takes; its help text lists them from here.
    virtual const std::vector<DeclaredOption> &Options() const = 0;
    // The whole help text of the command, for `varnoth-cli NAME --help`.
    virtual std::string Help() const = 0;
    // The arguments after the command's name; --help is handled before.
    virtual int Execute(const std::vector<std::string> &args) = 0;

    // True when -h is an option of the command's own (whois(1)'s -h HOST):
    // then -h asks for help only when it is the only argument.
    bool OwnsShortH() const
    {
        for (const DeclaredOption &declaration : Options())
            if (declaration.Short == 'h' && declaration.Value)
                return true;
        return false;
    }
};

} // namespace cli
