// What varnoth-cli rdap reads from outside: a server's body (made valid
// UTF-8, depth-checked, parsed, summarised as the command does), a bootstrap
// file, a --server URL and a query. Nothing may throw or crash; a URL that
// parses reads back the same from its display form.
#include "core/rdap/Bootstrap.h"
#include "core/rdap/Query.h"
#include "core/rdap/Request.h"
#include "core/rdap/Summary.h"

#include "FuzzCheck.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace {

using namespace varnoth::rdap;
using Json = nlohmann::ordered_json;

void Body(std::string_view raw)
{
    const std::string text = ReplaceInvalidUtf8(raw);
    if (!DepthWithin(text, MaxDepth))
        return;
    const Json body = Json::parse(text, nullptr, false);
    if (body.is_discarded())
        return;
    // The dump the --json output prints must succeed on what was parsed.
    const std::string dumped = body.dump(-1, ' ', true, Json::error_handler_t::replace);
    Check(!dumped.empty());
    ErrorText(body);
    if (!IsRdapObject(body))
        return;
    for (const Field &field : Lines(Summarize(body, 0)))
        Check(!field.Key.empty() && !field.Value.empty());
    RelatedLink(body);
}

void Url(std::string_view text)
{
    std::string why;
    const std::optional<HttpsUrl> url = ParseHttpsUrl(text, why);
    if (!url) {
        Check(!why.empty());
        return;
    }
    Check(!url->Host.empty());
    const std::optional<HttpsUrl> again = ParseHttpsUrl("https://" + url->Display() + "/", why);
    Check(again && again->Host == url->Host && again->Port == url->Port);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    Body(text);
    Url(text);
    const Query query = ParseQuery(text);
    if (query.Kind != QueryKind::Invalid && query.Kind != QueryKind::BareNumber && query.Kind != QueryKind::Url)
        Check(!query.Path().empty());
    if (query.Kind == QueryKind::Url)
        Check(RequestUrl("https://unused.example/", query) == query.Name);
    std::string error;
    for (const Registry registry : AllRegistries)
        ParseBootstrap(text, registry, error);
    return 0;
}
