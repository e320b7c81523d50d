#include "cli/Locate.h"

#include <cstdio>

namespace cli {

const char *Locate::Help() const
{
    return "Usage: varnoth-cli locate [ADDRESS...]\n";
}

int Locate::Execute(const std::vector<std::string> &)
{
    std::fputs("varnoth-cli locate: not built yet\n", stderr);
    return ExitUsage;
}

} // namespace cli
