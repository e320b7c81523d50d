#include "result/LinkFinder.h"

#include "platform/AnswerText.h"

namespace {

const QStringView Prefixes[] = {u"http://", u"https://", u"ftp://", u"mailto:", u"www."};

bool IsNameChar(QChar c)
{
    return c.isLetterOrNumber() || QStringView(u".-_@/\\:+%~").contains(c);
}

// The bidi controls: embeddings, overrides, isolates and marks. Inside a link
// they could make it read differently from where it goes.
bool IsBidiControl(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F
           || u == 0x061C;
}

} // namespace

bool EndsLink(QChar c)
{
    return c.isSpace() || c.category() == QChar::Other_Control || IsBidiControl(c)
           || QStringView(u"<>\"`{}|\\^").contains(c);
}

namespace {

// The prefix that starts a link at `pos`, or an empty view.
QStringView PrefixAt(QStringView line, qsizetype pos)
{
    if (pos > 0 && IsNameChar(line[pos - 1]))
        return {};
    const QStringView rest = line.mid(pos);
    for (QStringView prefix : Prefixes)
        if (rest.startsWith(prefix, Qt::CaseInsensitive))
            return prefix;
    return {};
}

qsizetype TrimmedEnd(QStringView line, qsizetype start, qsizetype end)
{
    // Closing parentheses and brackets without a partner, counted once: a
    // count for each one dropped would take time in the square of the length.
    const QStringView link = line.mid(start, end - start);
    qsizetype parentheses = link.count(u')') - link.count(u'(');
    qsizetype brackets = link.count(u']') - link.count(u'[');
    while (end > start) {
        const QChar last = line[end - 1];
        if (QStringView(u".,;:!?'").contains(last))
            --end;
        else if (last == u')' && parentheses > 0)
            --end, --parentheses;
        else if (last == u']' && brackets > 0)
            --end, --brackets;
        else
            break;
    }
    return end;
}

} // namespace

QList<TLinkSpan> FindLinks(QStringView line)
{
    QList<TLinkSpan> links;
    qsizetype pos = 0;
    while (pos < line.size()) {
        const QChar c = line[pos].toLower();
        if (c != u'h' && c != u'f' && c != u'm' && c != u'w') {
            ++pos;
            continue;
        }
        const QStringView prefix = PrefixAt(line, pos);
        if (prefix.isEmpty()) {
            ++pos;
            continue;
        }
        const qsizetype bodyStart = pos + prefix.size();
        // Known before looking for the end, which may be far: many false
        // starts would otherwise each look through the rest of the line.
        if (prefix == u"www." && (bodyStart >= line.size() || !line[bodyStart].isLetterOrNumber())) {
            ++pos;
            continue;
        }
        const bool mail = prefix == u"mailto:";
        qsizetype end = bodyStart;
        while (end < line.size() && !EndsLink(line[end]) && !(mail && line[end] == u'?'))
            ++end;
        const qsizetype trimmed = TrimmedEnd(line, pos, end);
        if (trimmed > bodyStart) {
            links.append({pos, trimmed - pos});
            pos = end;
        } else {
            ++pos;
        }
    }
    return links;
}

QString LinkTarget(QStringView linkText)
{
    const QList<TLinkSpan> links = FindLinks(linkText);
    if (links.size() != 1 || links[0] != TLinkSpan{0, linkText.size()})
        return {};
    if (linkText.startsWith(u"www.", Qt::CaseInsensitive))
        return QStringLiteral("http://") + linkText.toString();
    return linkText.toString();
}

namespace {

bool EndsLinkChar(char32_t c)
{
    return c <= 0xFFFF && EndsLink(QChar(char16_t(c)));
}

} // namespace

TLinksAround FindLinksAround(const TAnswerText &text, qsizetype line, qsizetype from, qsizetype to,
                             qsizetype wholeLineBytes)
{
    // No link runs across a character that ends one, so the links found
    // between two of them (both kept) are the line's own.
    const qsizetype start = text.LineStart(line);
    const qsizetype end = text.LineEnd(line);
    TLinksAround around;
    around.From = from;
    around.To = to;
    if (end - start <= wholeLineBytes) {
        around.From = start;
        around.To = end;
    } else {
        while (around.From > start) {
            around.From = text.PreviousPosition(around.From);
            if (EndsLinkChar(text.CharAt(around.From)))
                break;
        }
        while (around.To < end) {
            qsizetype next;
            const char32_t c = text.CharAt(around.To, &next);
            around.To = next;
            if (EndsLinkChar(c))
                break;
        }
    }

    const QList<TLinkSpan> links = FindLinks(text.Text(around.From, around.To));
    // From places in the decoded text back to positions.
    qsizetype pos = around.From;
    qsizetype index = 0;
    const auto positionOf = [&](qsizetype target) {
        while (index < target) {
            qsizetype next;
            index += text.CharAt(pos, &next) > 0xFFFF ? 2 : 1;
            pos = next;
        }
        return pos;
    };
    for (const TLinkSpan &link : links) {
        const qsizetype first = positionOf(link.Start);
        around.Links.emplace_back(first, positionOf(link.Start + link.Length));
    }
    return around;
}
