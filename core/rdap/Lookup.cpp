#include "core/rdap/Lookup.h"

#include "core/net/Seconds.h"

namespace varnoth::rdap {

namespace {

using Json = nlohmann::ordered_json;

struct Asked
{
    Outcome Result = Outcome::Failed;
    std::string Url; // that answered, after redirects
    std::optional<net::Endpoint> Peer;
    Json Object;
    // The failure, for the caller to word: "no such object (HTTP 404)".
    std::string Why;
    std::string Server;
};

std::string Seconds(Milliseconds time)
{
    return net::SecondsText(time);
}

Asked Ask(Transport &transport, const std::string &url, Source whose, bool help, const FetchRules &rules,
          const LookupRules &lookup, LookupHost &host)
{
    Asked asked;
    asked.Url = url;
    const Fetched fetched = Fetch(transport, url, rules);
    asked.Server = fetched.Server.empty() ? url : fetched.Server;
    if (!fetched.Refused.empty()) {
        asked.Why = fetched.Refused;
        return asked;
    }
    const Response &response = fetched.Last;
    if (response.Failed != Response::Failure::None) {
        asked.Why = response.Error;
        return asked;
    }
    asked.Url = fetched.Url;
    asked.Peer = response.Peer;
    Judged judged = Judge(response.Status, response.Body, response.RetryAfter, fetched.Url, fetched.Server, whose,
                          help, lookup.Now);
    if (judged.Shown)
        host.Replied(*judged.Shown);
    asked.Result = judged.Result;
    asked.Why = std::move(judged.Why);
    asked.Object = std::move(judged.Object);
    return asked;
}

} // namespace

Judged Judge(long status, std::string_view received, const std::string &retryAfter, const std::string &url,
             const std::string &server, Source whose, bool help, std::time_t now)
{
    Judged judged;
    // The body, checked before it is parsed.
    Json body;
    bool parsed = false;
    if (!received.empty()) {
        const std::string text = ReplaceInvalidUtf8(received);
        if (!DepthWithin(text, MaxDepth)) {
            judged.Why = "the answer nests deeper than " + std::to_string(MaxDepth) + " levels";
            return judged;
        }
        body = Json::parse(text, nullptr, false);
        parsed = !body.is_discarded();
    }
    // A help answer is an object without a class.
    const bool object = parsed
        && (IsRdapObject(body) || (help && body.is_object() && !body.contains("objectClassName") && !IsErrorObject(body)
                                   && status == 200));
    const bool error = parsed && body.is_object() && !object && (IsErrorObject(body) || status >= 300);

    Reply reply;
    reply.Whose = whose;
    reply.Server = server;
    reply.Url = url;
    reply.Status = status;
    if (object || error)
        reply.Body = body;
    if (error)
        judged.Shown = reply;

    const std::string said = error ? ErrorText(body) : std::string();
    const std::string code = "HTTP " + std::to_string(status) + (said.empty() ? "" : ": " + said);
    if (status == 404) {
        judged.Why = "no such object (" + code + ")";
        judged.Result = Outcome::NotFound;
        return judged;
    }
    if (status == 429 || status == 503) {
        judged.Why = std::string(status == 429 ? "rate limited" : "unavailable") + " (" + code + "); "
            + (retryAfter.empty() ? "no Retry-After given" : "Retry-After: " + retryAfter);
        return judged;
    }
    if (status < 200 || status > 299) {
        judged.Why = code;
        return judged;
    }
    if (error) {
        // A server that says "error" with a 200 still says error.
        const Json &number = body["errorCode"];
        judged.Why = "an error object in an HTTP " + std::to_string(status) + " answer (error "
            + (number.is_number_integer() ? number.dump() : std::string("without a code"))
            + (said.empty() ? "" : ": " + said) + ")";
        return judged;
    }
    if (!object) {
        judged.Why = std::string("the answer is not an RDAP response (")
            + (received.empty() ? "empty" : parsed ? "no objectClassName" : "not JSON") + ")";
        return judged;
    }
    reply.Digest = Summarize(body, now);
    judged.Shown = std::move(reply);
    judged.Result = Outcome::Answered;
    judged.Object = std::move(body);
    return judged;
}

Outcome Worse(Outcome a, Outcome b)
{
    return a == Outcome::Failed || b == Outcome::Failed       ? Outcome::Failed
         : a == Outcome::NotFound || b == Outcome::NotFound ? Outcome::NotFound
                                                              : Outcome::Answered;
}

Outcome Lookup(Transport &transport, const Query &query, const std::string &base, Source whose,
               const std::string &shown, const LookupRules &rules, LookupHost &host)
{
    FetchRules fetch;
    fetch.PublicOnly = rules.PublicOnly;
    fetch.Deadline = std::chrono::steady_clock::now() + rules.Limit;
    const auto timedOut = [&](const std::string &why) {
        return std::chrono::steady_clock::now() >= fetch.Deadline
            ? why + " (the query's limit is " + Seconds(rules.Limit) + " s)"
            : why;
    };

    const std::string first = RequestUrl(base, query);
    const Asked registry = Ask(transport, first, whose, query.Help, fetch, rules, host);
    if (registry.Result != Outcome::Answered) {
        host.Message(shown + ": " + registry.Server + ": " + timedOut(registry.Why));
        return registry.Result;
    }
    if (!rules.Follow || query.Help || registry.Object.value("objectClassName", std::string()) != "domain")
        return Outcome::Answered;
    const auto link = RelatedLink(registry.Object);
    if (!link || NormalUrl(*link) == NormalUrl(registry.Url) || NormalUrl(*link) == NormalUrl(first))
        return Outcome::Answered;

    // From a link on a public address, private ones are refused: Fetch needs
    // the address that gave it, and one is known after any answer.
    FetchRules linked = fetch;
    linked.NamedBy = registry.Peer;
    linked.PublicOnly = false;
    const Asked registrar = Ask(transport, *link, Source::Registrar, false, linked, rules, host);
    if (registrar.Result == Outcome::Answered)
        return Outcome::Answered;
    const std::string where = shown + ": " + SourceName(Source::Registrar) + ' ' + registrar.Server + ": ";
    if (registrar.Result == Outcome::NotFound) {
        // Some registrars deny names they hold: the registry's answer stands.
        host.Message(where + registrar.Why + "; the registry's answer above stands");
        return Outcome::Answered;
    }
    host.Message(where + timedOut(registrar.Why));
    return Outcome::Failed;
}

} // namespace varnoth::rdap
