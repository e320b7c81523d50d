/*
 * Turns one HTTP reply into a Judged: Judge limits the body's nesting depth before parsing it,
 * sorts the body into an RDAP object, an error object or neither, and maps the status to an
 * outcome with a worded reason. Worse merges the outcomes of several servers. RegistrarLink reads
 * an answered domain registry's Judged and decides whether a linked registrar URL is asked next.
 * Failed words how a failed Judged ends its query. Judge runs first, and the other functions read
 * its Result, Object and Shown.
 */
#include "core/rdap/Lookup.h"

namespace varnoth::rdap {

using Json = nlohmann::ordered_json;

Judged Judge(long status, std::string_view received, const std::string &retryAfter, const std::string &url,
             const std::string &server, Source whose, bool help, std::time_t now)
{
    Judged judged;
    // The body, checked before it is parsed.
    Json body;
    bool parsed = false;
    if (!received.empty()) {
        const std::string text = ReplaceInvalidUtf8(received);
        // The depth is checked on the raw text so a deeply nested body is never handed to the
        // parser; such a reply returns with only Why set and Result still Failed.
        if (!DepthWithin(text, MaxDepth)) {
            judged.Why = "the answer nests deeper than " + std::to_string(MaxDepth) + " levels";
            return judged;
        }
        // The third argument turns exceptions off: invalid JSON gives a discarded value instead of
        // throwing, and `parsed` records which case happened.
        body = Json::parse(text, nullptr, false);
        parsed = !body.is_discarded();
    }
    // A help answer is an object without a class.
    const bool object = parsed
        && (IsRdapObject(body) || (help && body.is_object() && !body.contains("objectClassName") && !IsErrorObject(body)
                                   && status == 200));
    // A plain JSON object that is not an RDAP object counts as an error when it has the
    // error-object form or came with status 300 or more; with a 200 it counts only in the first
    // case.
    const bool error = parsed && body.is_object() && !object && (IsErrorObject(body) || status >= 300);

    Reply reply;
    reply.Whose = whose;
    reply.Server = server;
    reply.Url = url;
    reply.Status = status;
    // Other bodies leave Body null, so a Reply never carries arbitrary JSON.
    if (object || error)
        reply.Body = body;
    // The error body is shown even when the status then fails the query, so the server's own error
    // object can be displayed.
    if (error)
        judged.Shown = reply;

    const std::string said = error ? ErrorText(body) : std::string();
    const std::string code = "HTTP " + std::to_string(status) + (said.empty() ? "" : ": " + said);
    // Only a 404 yields NotFound. Example: a 404 whose error object's text is "Not Found" gives
    // "no such object (HTTP 404: Not Found)".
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
    // Only 2xx statuses get this far.
    if (error) {
        // A server that says "error" with a 200 still says error.
        const Json &number = body["errorCode"];
        // Example: errorCode 400 gives "... (error 400: ...)"; a missing or non-integer code gives
        // "error without a code".
        judged.Why = "an error object in an HTTP " + std::to_string(status) + " answer (error "
            + (number.is_number_integer() ? number.dump() : std::string("without a code"))
            + (said.empty() ? "" : ": " + said) + ")";
        return judged;
    }
    // Covers an empty body, parsed JSON that is no RDAP object (arrays and scalars included), and
    // text that is not JSON.
    if (!object) {
        judged.Why = std::string("the answer is not an RDAP response (")
            + (received.empty() ? "empty" : parsed ? "no objectClassName" : "not JSON") + ")";
        return judged;
    }
    // Only a successful answer gets a Digest; the reply and the body are moved, so `reply` and
    // `body` are not used after this point.
    reply.Digest = Summarize(body, now);
    judged.Shown = std::move(reply);
    judged.Result = Outcome::Answered;
    judged.Object = std::move(body);
    return judged;
}

Outcome Worse(Outcome a, Outcome b)
{
    // The test order sets the ranking Failed over NotFound over Answered; for example,
    // Worse(NotFound, Answered) is NotFound.
    return a == Outcome::Failed || b == Outcome::Failed       ? Outcome::Failed
         : a == Outcome::NotFound || b == Outcome::NotFound ? Outcome::NotFound
                                                              : Outcome::Answered;
}

std::optional<std::string> RegistrarLink(const Judged &registry, const std::string &asked, bool follow, bool help)
{
    const Json &object = registry.Object;
    if (registry.Result != Outcome::Answered || !follow || help
        || object.value("objectClassName", std::string()) != "domain")
        return std::nullopt;
    const auto link = RelatedLink(object);
    // The link is compared, in NormalUrl form, with both the URL that actually answered (after
    // redirects, taken from Shown) and the one asked, so a link back to the registry is not
    // followed.
    const std::string answered = registry.Shown ? registry.Shown->Url : asked;
    if (!link || NormalUrl(*link) == NormalUrl(answered) || NormalUrl(*link) == NormalUrl(asked))
        return std::nullopt;
    return link;
}

Failure Failed(const Judged &judged, Source whose)
{
    // Some registrars deny names they hold: the registry's answer stands.
    if (whose == Source::Registrar && judged.Result == Outcome::NotFound)
        return {Outcome::Answered, judged.Why + "; the registry's answer above stands"};
    // All other cases, including a registrar's Failed, keep the Judged outcome unchanged.
    return {judged.Result, judged.Why};
}

} // namespace varnoth::rdap
