#pragma once

#include "core/rdap/Query.h"
#include "core/rdap/Request.h"
#include "core/rdap/Summary.h"

#include <nlohmann/json.hpp>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace varnoth::rdap {

// How a query ended: Answered, or NotFound when the first server asked
// (after its redirects) said 404 and nothing else failed.
enum class Outcome { Answered, NotFound, Failed };

// The worse of two outcomes: a failure outweighs a 404, a 404 an answer.
Outcome Worse(Outcome a, Outcome b);

// One server's reply that has something to show.
struct Reply
{
    Source Whose = Source::Server;
    std::string Server; // HttpsUrl::Display of the URL that answered
    std::string Url;    // that URL
    long Status = 0;
    // The body when it is an RDAP object or an RDAP error object, else null.
    nlohmann::ordered_json Body;
    // The summary, when Body is an RDAP object.
    std::optional<rdap::Summary> Digest;
};

// One answer as a query's rules judge it.
struct Judged
{
    Outcome Result = Outcome::Failed;
    // Of a failure, for the caller to word: "no such object (HTTP 404)".
    std::string Why;
    // A reply with a body to show (an RDAP object or an error object).
    std::optional<Reply> Shown;
    nlohmann::ordered_json Object; // the RDAP object, when Answered
};

// What an answer says: `status`, `body` and `retryAfter` as `server` sent them
// from `url`. A help answer (`help`) is an object without a class.
Judged Judge(long status, std::string_view body, const std::string &retryAfter, const std::string &url,
             const std::string &server, Source whose, bool help, std::time_t now);

// The registrar's URL a domain registry's answer links to, when it is to be
// asked: after an answer, with following on, and not back to the URL asked
// (`asked`) or the one that answered.
std::optional<std::string> RegistrarLink(const Judged &registry, const std::string &asked, bool follow, bool help);

// How a failed answer ends its query, and what is said of it after the server.
struct Failure
{
    Outcome Result = Outcome::Failed;
    std::string Text;
};
Failure Failed(const Judged &judged, Source whose);

} // namespace varnoth::rdap
