/*
 * Finds the first "whois." in a registry answer and takes the name from there to the next
 * whitespace byte, within a bounded scan.
 */
#include "app/Referral.h"

#include <algorithm>

namespace {

bool IsWhitespace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

TReferral ExtractReferral(const QByteArray &answer, QByteArray &name, qsizetype *position)
{
    name.clear();
    const qsizetype start = answer.indexOf("whois.");
    if (position)
        *position = start + 1;
    if (start < 0)
        return TReferral::None;

    // Look no further than one byte past the longest name: linear whatever
    // follows.
    const char *first = answer.constData() + start;
    const char *limit = first + std::min<qsizetype>(answer.size() - start, MaxReferralLength + 1);
    const char *end = std::find_if(first, limit, IsWhitespace);
    // No whitespace within 1000 bytes of the match, or before the answer ends, means the name is
    // cut off or too long.
    if (end == limit)
        return TReferral::Failed;
    name = QByteArray(first, end - first);
    return TReferral::Found;
}
