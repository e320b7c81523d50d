#pragma once

#include "cli/Command.h"
#include "cli/Report.h"
#include "cli/StandardOutput.h"
#include "core/net/Resolve.h"
#include "core/whois/Chain.h"
#include "core/whois/Exchange.h"

#include <optional>
#include <string>
#include <vector>

namespace cli {

// What a WHOIS query asks, as whois's options give it, or as rdap gives it
// for a domain without an RDAP server.
struct WhoisRequest
{
    varnoth::whois::Server First{varnoth::whois::IanaServer, varnoth::whois::DefaultPort};
    bool Follow = true;
    varnoth::whois::Timeouts Bounds;
    std::vector<varnoth::net::Override> Resolve;
    std::string Query; // ASCII, as sent
};

// Asks the chain of servers, their answers to `out` as they arrive, its
// notes and failures through `reporter`. ExitOk when every server asked
// answered, ExitPartial after a failure, ExitUsage when `out` failed.
ExitStatus AskWhois(const WhoisRequest &request, StandardOutput &out, const Reporter &reporter);

// The same, the answers kept in `answers` (one after the other, each ending
// in a line break) instead of printed; `server` is the last that answered.
ExitStatus AskWhois(const WhoisRequest &request, std::string &answers, std::string &server, const Reporter &reporter);

// varnoth-cli whois: a WHOIS query, from IANA along the registries' own
// pointers to the server that holds the record.
class Whois : public Command
{
public:
    const char *Name() const override { return "whois"; }
    const char *Summary() const override { return "ask WHOIS servers, following the registries' pointers"; }
    const std::vector<DeclaredOption> &Options() const override;
    std::string Help() const override;
    int Execute(const std::vector<std::string> &args) override;
};

} // namespace cli
