// Any answer bytes, decoded and cut into lines: the links found in a line
// must lie inside it, in order and apart, each must be exactly one link that
// opens as itself (or as http:// + a www. link), none may hold whitespace, a
// control or a bidi control, and finding the links of the pieces between two
// link-ending characters must give the same links.
//
// The result window's own reading of the bytes must agree: the same encoding,
// the same lines, the links that it finds around a part of a line the same as
// those of the whole line, and a character's column leading back to it.

#include "FuzzCheck.h"

#include "platform/AnswerText.h"
#include "result/LinkFinder.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

bool MayNotBeInLink(QChar c)
{
    const char16_t u = c.unicode();
    return c.isSpace() || c.category() == QChar::Other_Control || (u >= 0x202A && u <= 0x202E)
           || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F || u == 0x061C;
}

QList<TLinkSpan> CheckLine(QStringView line)
{
    const QList<TLinkSpan> links = FindLinks(line);
    qsizetype lastEnd = 0;
    for (const TLinkSpan &link : links) {
        Check(link.Length > 0);
        Check(link.Start >= lastEnd);
        Check(link.Start + link.Length <= line.size());
        lastEnd = link.Start + link.Length;

        const QStringView text = line.mid(link.Start, link.Length);
        for (QChar c : text)
            Check(!MayNotBeInLink(c) && !EndsLink(c));
        const QString target = LinkTarget(text);
        Check(!target.isEmpty());
        Check(target == text
              || (text.startsWith(u"www.", Qt::CaseInsensitive) && target == QStringLiteral("http://") + text.toString()));
    }

    // Piece by piece, each piece running from one link-ending character to
    // the next, both included.
    QList<TLinkSpan> pieced;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        if (i < line.size() && !EndsLink(line[i]))
            continue;
        const qsizetype end = i < line.size() ? i + 1 : i;
        for (TLinkSpan link : FindLinks(line.mid(start, end - start))) {
            link.Start += start;
            pieced.append(link);
        }
        start = i;
    }
    Check(pieced == links);
    return links;
}

// The line as the result window reads it, against the decoded line.
void CheckAnswerLine(const TAnswerText &answer, qsizetype line, QStringView decoded,
                     const QList<TLinkSpan> &links)
{
    const qsizetype start = answer.LineStart(line);
    const qsizetype end = answer.LineEnd(line);
    Check(answer.Text(start, end) == decoded);

    // Places in the decoded line of some positions, a few per line.
    std::vector<std::pair<qsizetype, qsizetype>> places; // position, index
    qsizetype index = 0;
    const qsizetype stride = std::max<qsizetype>(1, (end - start) / 12);
    for (qsizetype pos = start, n = 0; pos < end; ++n) {
        if (n % stride == 0)
            places.emplace_back(pos, index);
        qsizetype next;
        index += answer.CharAt(pos, &next) > 0xFFFF ? 2 : 1;
        Check(next > pos && next <= end);
        pos = next;
    }
    Check(index == decoded.size());
    places.emplace_back(end, index);

    for (const auto &[pos, at] : places) {
        Check(answer.LineOf(pos) == line);
        qsizetype column;
        Check(answer.PositionAt(line, answer.ColumnOf(pos), &column) == pos);
        Check(column == answer.ColumnOf(pos));
        if (pos == end)
            continue;
        // The links around this character, searched as for a very long line.
        const qsizetype next = answer.NextPosition(pos);
        const TLinksAround around = FindLinksAround(answer, line, pos, next, 0);
        Check(around.From <= pos && next <= around.To);
        QList<TLinkSpan> found;
        for (const auto &[first, last] : around.Links)
            found.append({answer.Text(start, first).size(), answer.Text(first, last).size()});
        for (const TLinkSpan &link : found)
            Check(links.contains(link));
        for (const TLinkSpan &link : links)
            if (link.Start <= at && at < link.Start + link.Length)
                Check(found.contains(link));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const QByteArray byteArray(reinterpret_cast<const char *>(bytes), qsizetype(size));
    TAnswerEncoding encoding;
    const QString text = DecodeAnswer(byteArray, &encoding);
    Check((encoding == TAnswerEncoding::Utf8) == byteArray.isValidUtf8());

    TAnswerText answer;
    answer.SetBytes(byteArray);
    answer.Finish();
    Check(answer.Encoding() == encoding);

    // Lines end at LF, CR LF or CR.
    qsizetype from = 0;
    qsizetype line = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != u'\n' && text[i] != u'\r')
            continue;
        const QStringView decoded = QStringView(text).mid(from, i - from);
        Check(line < answer.LineCount());
        CheckAnswerLine(answer, line, decoded, CheckLine(decoded));
        ++line;
        if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n')
            ++i;
        from = i + 1;
    }
    Check(line == answer.LineCount());
    return 0;
}
