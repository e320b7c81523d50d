// Any registry answer: the referral found must be the first lower-case
// "whois." and the bytes up to the next whitespace, a name that is at most
// the longest allowed and holds no whitespace; a failure only when the answer
// ends inside the name or the name is too long.

#include "app/Referral.h"

#include "FuzzCheck.h"

#include <cstdint>
#include <cstring>

namespace {

bool IsWhitespace(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The first match, found the slow and obvious way; -1 when there is none.
qsizetype FirstMatch(const uint8_t *data, size_t size)
{
    for (size_t i = 0; i + 6 <= size; ++i)
        if (std::memcmp(data + i, "whois.", 6) == 0)
            return qsizetype(i);
    return -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray answer(reinterpret_cast<const char *>(data), qsizetype(size));
    QByteArray name = "left over";
    qsizetype position = -7;
    const TReferral result = ExtractReferral(answer, name, &position);

    const qsizetype match = FirstMatch(data, size);
    Check(position == match + 1);
    if (match < 0) {
        Check(result == TReferral::None);
        Check(name.isEmpty());
        return 0;
    }
    Check(result != TReferral::None);

    size_t end = size_t(match);
    while (end < size && !IsWhitespace(data[end]))
        ++end;
    const size_t length = end - size_t(match);
    if (end == size || length > size_t(MaxReferralLength)) {
        Check(result == TReferral::Failed);
        Check(name.isEmpty());
        return 0;
    }
    Check(result == TReferral::Found);
    Check(name.startsWith("whois."));
    Check(size_t(name.size()) == length);
    Check(name.size() <= MaxReferralLength);
    Check(std::memcmp(name.constData(), data + match, length) == 0);
    for (char c : name)
        Check(!IsWhitespace(uint8_t(c)));
    return 0;
}
