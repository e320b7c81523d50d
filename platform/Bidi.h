#pragma once

#include <QChar>
#include <QString>

// Bidi_Control: the marks (ALM, LRM, RLM), embeddings and overrides
// (U+202A..U+202E) and isolates (U+2066..U+2069).
inline bool IsBidiControl(char32_t u)
{
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E)
        || (u >= 0x2066 && u <= 0x2069);
}

// Whether the text could turn words around it: it holds a right-to-left
// letter (Hebrew, Arabic, Syriac, ... also beyond U+FFFF) or a bidi control.
inline bool NeedsIsolate(const QString &text)
{
    for (const char32_t u : text.toUcs4()) {
        if (u < 0x0590) // nothing before Hebrew is either
            continue;
        const QChar::Direction direction = QChar::direction(u);
        if (direction == QChar::DirR || direction == QChar::DirAL || IsBidiControl(u))
            return true;
    }
    return false;
}

// Text from outside the program (a domain, an address, a server name, a piece
// of an answer) set into one of the program's own sentences. When it could
// turn the words around it (NeedsIsolate), it goes between FIRST STRONG
// ISOLATE (U+2068) and POP DIRECTIONAL ISOLATE (U+2069), so that a U+202E or
// a Hebrew name in it cannot reorder the sentence; a stray U+2069 in it,
// which would close the isolate early, gets an opener of its own, and an
// isolate the text leaves open gets its closer. Any other text (an address,
// an ASCII host name, Latin or CJK text) goes in as it is, so the sentence
// reads exactly as the program's texts give it.
inline QString Isolated(const QString &text)
{
    if (!NeedsIsolate(text))
        return text;
    constexpr char16_t Open = 0x2068, Close = 0x2069;
    qsizetype open = 0, stray = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x2066 && u <= 0x2068) // LRI, RLI, FSI
            ++open;
        else if (u == Close)
            open > 0 ? --open : ++stray;
    }
    return QString(stray + 1, QChar(Open)) + text + QString(open + 1, QChar(Close));
}
