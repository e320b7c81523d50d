#pragma once

#include "cli/Command.h"

namespace cli {

// varnoth-cli locate: the country of IPv4 and IPv6 addresses.
class Locate : public Command
{
public:
    const char *Name() const override { return "locate"; }
    const char *Summary() const override { return "the country of IPv4 and IPv6 addresses"; }
    const std::vector<DeclaredOption> &Options() const override;
    std::string Help() const override;
    int Execute(const std::vector<std::string> &args) override;
};

} // namespace cli
