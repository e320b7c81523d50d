#pragma once

#include <string>
#include <string_view>

namespace cli {

// Help texts are 78 columns wide.
inline constexpr std::size_t HelpWidth = 78;

// `text` cut into lines of at most HelpWidth columns at spaces (a word
// longer than a line stays whole), each line after the first indented by
// `indent` spaces, each ending in a line feed.
std::string Wrapped(std::string_view text, std::size_t indent);

} // namespace cli
