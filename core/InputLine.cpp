/*
 * Skips leading blanks, then returns the bytes up to the next blank as a view into the line, with
 * no copy. LF does not count as a blank here.
 */
#include "core/InputLine.h"

namespace varnoth {

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

std::string_view FirstField(const char *begin, const char *end)
{
    while (begin < end && IsSpace(*begin))
        ++begin;
    const char *field = begin;
    while (begin < end && !IsSpace(*begin))
        ++begin;
    return {field, size_t(begin - field)};
}

} // namespace varnoth
