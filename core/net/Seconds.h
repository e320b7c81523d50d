#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace varnoth::net {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// --timeout SECONDS: digits with at most three after a decimal point, from
// 0.001 to 2147483.647.
std::optional<Milliseconds> ParseSeconds(std::string_view text);

// A time in seconds as --timeout takes it: "5", "0.5", "2.25".
std::string SecondsText(Milliseconds ms);

} // namespace varnoth::net
