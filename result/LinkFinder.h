#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <utility>
#include <vector>

class TAnswerText;

// Where links are in one line of an answer. Only web, FTP and mail links are
// links: a hostile answer must never be able to make a click start a local
// file or another program.
struct TLinkSpan
{
    qsizetype Start = 0;
    qsizetype Length = 0;

    friend bool operator==(const TLinkSpan &, const TLinkSpan &) = default;
};

// A link starts with "http://", "https://", "ftp://", "mailto:" or "www." in
// any letter case, where the character before it (if any) cannot be part of a
// word or a name: not a letter, digit or one of . - _ @ / \ : + % ~.
// It runs up to the first character for which EndsLink holds (and, in a
// mailto: link, '?': the mail headers after it could ask a mail program to
// attach local files). Then trailing . , ; : ! ? ' are dropped, and a
// trailing ) or ] that has no partner inside the link.
// What is left after the prefix must not be empty; after "www." it must begin
// with a letter or digit.
QList<TLinkSpan> FindLinks(QStringView line);

// Whitespace, a control character, a bidi control (U+202A-U+202E,
// U+2066-U+2069, U+200E, U+200F, U+061C) or one of < > " ` { } | \ ^.
// No link runs across one, so the links of a line can be found piecewise
// between two of them.
bool EndsLink(QChar c);

// The address to open for a link's text: the text itself, with "http://" put
// before a "www." link. Empty when the text is not exactly one link.
QString LinkTarget(QStringView linkText);

// The links of one line of an answer that touch the part [from, to) of it, as
// positions in the answer (first, last + 1). The line is searched only out to
// the nearest character on each side of that part for which EndsLink holds
// (or whole, when it is at most wholeLineBytes long), so that a line of many
// megabytes costs no more than the part on screen. From and To give the part
// searched: the links of any part inside it are among these.
struct TLinksAround
{
    qsizetype From = 0;
    qsizetype To = 0;
    std::vector<std::pair<qsizetype, qsizetype>> Links;
};
TLinksAround FindLinksAround(const TAnswerText &text, qsizetype line, qsizetype from, qsizetype to,
                             qsizetype wholeLineBytes = 4096);
