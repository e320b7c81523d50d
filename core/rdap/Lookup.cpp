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

    // The body, checked before it is parsed.
    Json body;
    bool parsed = false;
    if (!response.Body.empty()) {
        const std::string text = ReplaceInvalidUtf8(response.Body);
        if (!DepthWithin(text, MaxDepth)) {
            asked.Why = "the answer nests deeper than " + std::to_string(MaxDepth) + " levels";
            return asked;
        }
        body = Json::parse(text, nullptr, false);
        parsed = !body.is_discarded();
    }
    // A help answer is an object without a class.
    const bool object = parsed
        && (IsRdapObject(body) || (help && body.is_object() && !body.contains("objectClassName") && !IsErrorObject(body)
                                   && response.Status == 200));
    const bool error = parsed && body.is_object() && !object && (IsErrorObject(body) || response.Status >= 300);

    Reply reply;
    reply.Whose = whose;
    reply.Server = fetched.Server;
    reply.Url = fetched.Url;
    reply.Status = response.Status;
    if (object || error)
        reply.Body = body;

    const std::string said = error ? ErrorText(body) : std::string();
    const std::string status = "HTTP " + std::to_string(response.Status) + (said.empty() ? "" : ": " + said);
    if (response.Status == 404) {
        if (error)
            host.Replied(reply);
        asked.Why = "no such object (" + status + ")";
        asked.Result = Outcome::NotFound;
        return asked;
    }
    if (response.Status == 429 || response.Status == 503) {
        if (error)
            host.Replied(reply);
        asked.Why = std::string(response.Status == 429 ? "rate limited" : "unavailable") + " (" + status + "); "
            + (response.RetryAfter.empty() ? "no Retry-After given" : "Retry-After: " + response.RetryAfter);
        return asked;
    }
    if (response.Status < 200 || response.Status > 299) {
        if (error)
            host.Replied(reply);
        asked.Why = status;
        return asked;
    }
    if (error) {
        // A server that says "error" with a 200 still says error.
        host.Replied(reply);
        const Json &code = body["errorCode"];
        asked.Why = "an error object in an HTTP " + std::to_string(response.Status) + " answer (error "
            + (code.is_number_integer() ? code.dump() : std::string("without a code"))
            + (said.empty() ? "" : ": " + said) + ")";
        return asked;
    }
    if (!object) {
        asked.Why = std::string("the answer is not an RDAP response (")
            + (response.Body.empty() ? "empty" : parsed ? "no objectClassName" : "not JSON") + ")";
        return asked;
    }
    reply.Digest = Summarize(body, lookup.Now);
    host.Replied(reply);
    asked.Result = Outcome::Answered;
    asked.Object = std::move(body);
    return asked;
}

} // namespace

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
