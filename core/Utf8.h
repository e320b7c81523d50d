#pragma once

#include <cstddef>
#include <string_view>

namespace varnoth {

// Length of the valid UTF-8 sequence at the start of `text` (not empty) and its code
// point, or 0 when it does not start with one (overlong forms, surrogates and
// values past U+10FFFF are not valid).
size_t Utf8Sequence(std::string_view text, char32_t &code);

} // namespace varnoth
