#pragma once

#include <string_view>

namespace varnoth {

// The first field of an input line (locate reads the address there): the
// bytes up to the first space, TAB, CR, VT or FF, after any of them at the
// start; empty for a blank line. The line holds no LF.
std::string_view FirstField(const char *begin, const char *end);

} // namespace varnoth
