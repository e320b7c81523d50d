#pragma once

// Which server a query asks: the user's and IANA's bootstrap files, the weekly
// refresh of IANA's, --update-bootstrap. Apart from the session's loop and its
// output, which only take the server found.

#include "core/rdap/Bootstrap.h"
#include "core/rdap/Query.h"
#include "core/rdap/Store.h"
#include "core/rdap/Summary.h"

#include <nlohmann/json.hpp>

#include <string>

namespace cli::rdapcmd {

using namespace varnoth;
using namespace varnoth::rdap;
using Json = nlohmann::ordered_json;

// The folder of the shipped bootstrap files, beside the program's data.
std::string ShippedDir();

// Where a query's server comes from.
struct ServerFound
{
    std::string Base; // empty: none, and Why says so
    Source Whose = Source::Server;
    bool PublicOnly = false; // from IANA's files: no internal address unless pinned
    std::string Why;
    bool AskWhois = false; // a domain without a server: WHOIS may answer it
};

} // namespace cli::rdapcmd
