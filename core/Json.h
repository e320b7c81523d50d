#pragma once

#include <string>
#include <string_view>

namespace varnoth {

// Appends `text` as a JSON string, quotes included. Valid UTF-8 passes as it
// is; quote, backslash and the C0 controls are escaped (\n, \t, ... or
// \u00XX); every byte that is not part of valid UTF-8 becomes \ufffd, the
// replacement character, so the result is always valid JSON in UTF-8.
void AppendJsonString(std::string &out, std::string_view text);

} // namespace varnoth
