#pragma once

#include <QChar>
#include <QString>

// Text from outside the program (a domain, an address, a server name, a piece
// of an answer) set into one of the program's own sentences: it goes between
// FIRST STRONG ISOLATE (U+2068) and POP DIRECTIONAL ISOLATE (U+2069), so that
// direction marks in it (a U+202E, say) cannot turn the words around it.
// The text stays as it is; a stray U+2069 in it, which would close the
// isolate early, gets an opener of its own, and an isolate the text leaves
// open gets its closer.
inline QString Isolated(const QString &text)
{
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
