#pragma once

#include <QByteArray>

// The registrar's WHOIS server named in a registry's answer.
enum class TReferral {
    None,   // no "whois." in the answer
    Found,  // name holds the server's name
    Failed, // the answer ends inside the name, or the name is too long
};

// Longest referral name taken; a longer one fails like a truncated answer.
inline constexpr qsizetype MaxReferralLength = 999;

// Finds the first lower-case "whois." anywhere in the answer (even inside a
// word) and takes the name from its "w" up to the first space, tab, LF, VT, FF
// or CR; every other byte, 128 and above included, belongs to the name.
// `position`, when given, receives the 1-based position of the match, or 0.
// `name` is empty unless the result is Found.
TReferral ExtractReferral(const QByteArray &answer, QByteArray &name, qsizetype *position = nullptr);
