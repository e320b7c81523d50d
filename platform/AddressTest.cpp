#include "platform/AddressTest.h"

#include <QStringList>

namespace {

// A whole number in plain decimal digits, at most `max`.
bool IsWholeNumber(const QString &part, quint64 max)
{
    if (part.isEmpty() || part.size() > 10)
        return false;
    quint64 value = 0;
    for (QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + (c.unicode() - '0');
    }
    return value <= max;
}

} // namespace

bool IsIP(const QString &text)
{
    // Split at the first three dots only: whatever follows the third dot,
    // further dots included, is the fourth part.
    QString parts[4];
    int start = 0;
    for (int i = 0; i < 3; ++i) {
        const int dot = text.indexOf(QLatin1Char('.'), start);
        if (dot < 0) {
            parts[i] = text.mid(start);
            start = -1;
            break;
        }
        parts[i] = text.mid(start, dot - start);
        start = dot + 1;
    }
    if (start >= 0)
        parts[3] = text.mid(start);

    const QString &p1 = parts[0], &p2 = parts[1], &p3 = parts[2], &p4 = parts[3];
    if (p2.isEmpty())
        return IsWholeNumber(p1, 4294967295u);
    if (p3.isEmpty())
        return IsWholeNumber(p1, 255) && IsWholeNumber(p2, 16777215);
    if (p4.isEmpty())
        return IsWholeNumber(p1, 255) && IsWholeNumber(p2, 255) && IsWholeNumber(p3, 65535);
    return IsWholeNumber(p1, 255) && IsWholeNumber(p2, 255) && IsWholeNumber(p3, 255)
        && IsWholeNumber(p4, 255);
}
