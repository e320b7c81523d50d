#pragma once

#include "cli/Command.h"

namespace cli {

// varnoth-cli whois: a WHOIS query, from IANA along the registries' own
// pointers to the server that holds the record.
class Whois : public Command
{
public:
    const char *Name() const override { return "whois"; }
    const char *Summary() const override { return "ask WHOIS servers, following the registries' pointers"; }
    const char *Help() const override;
    bool OwnsShortH() const override { return true; }
    int Execute(const std::vector<std::string> &args) override;
};

} // namespace cli
