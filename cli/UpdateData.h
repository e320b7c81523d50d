#pragma once

#include "cli/Command.h"

namespace cli {

// varnoth-cli update-data: IPFire's location database converted into the
// country and AS files both programs read.
class UpdateData : public Command
{
public:
    const char *Name() const override { return "update-data"; }
    const char *Summary() const override { return "convert the location database into current data files"; }
    const std::vector<DeclaredOption> &Options() const override;
    std::string Help() const override;
    int Execute(const std::vector<std::string> &args) override;
};

} // namespace cli
