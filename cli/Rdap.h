#pragma once

#include "cli/Command.h"
#include "core/net/Resolve.h"
#include "core/net/Seconds.h"
#include "core/rdap/Pace.h"
#include "core/rdap/Query.h"
#include "core/rdap/Request.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace cli {

enum class OutputFormat { Summary, Json, Tsv, Csv };

// The options of varnoth-cli rdap, as typed.
struct RdapOptions
{
    std::string Server;        // --server URL: asked instead of the bootstrap's server
    std::string BootstrapDir;  // --bootstrap DIR: the only bootstrap folder read
    bool UpdateBootstrap = false;
    bool Refresh = true; // IANA's files are checked weekly before a query needs them
    varnoth::rdap::QueryType Type = varnoth::rdap::QueryType::Any; // --type
    std::string BootstrapUrl = varnoth::rdap::IanaBootstrapUrl; // where --update-bootstrap downloads from
    bool Follow = true;
    bool Whois = true;
    OutputFormat Format = OutputFormat::Summary;
    bool EveryLine = false;
    bool Quiet = false;
    std::chrono::seconds MaxAge{86400}; // answers in the cache younger than this are used
    std::vector<varnoth::rdap::HostRate> Rates;
    bool ReadStdin = false; // no query argument and standard input is no terminal
    std::optional<varnoth::net::Milliseconds> Timeout;
    std::string CaFile;
    std::vector<varnoth::net::Override> Resolve;
    std::vector<std::string> Queries;
};

// varnoth-cli rdap: registration data over RDAP (HTTPS and JSON), the server
// found through IANA's bootstrap files, WHOIS where a domain has no server.
class Rdap : public Command
{
public:
    const char *Name() const override { return "rdap"; }
    const char *Summary() const override { return "ask RDAP servers (HTTPS), WHOIS where there is none"; }
    const std::vector<DeclaredOption> &Options() const override;
    std::string Help() const override;
    int Execute(const std::vector<std::string> &args) override;
};

// For --version: the line that gives the publication date of each bootstrap
// file that rdap reads, and a line naming the user's own files when there are.
std::string BootstrapDates();

} // namespace cli
