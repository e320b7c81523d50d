// Any answer bytes, decoded and cut into lines as the result window does: the
// links found in a line must lie inside it, in order and apart, each must be
// exactly one link that opens as itself (or as http:// + a www. link), none
// may hold whitespace, a control or a bidi control, and finding the links of
// the pieces between two link-ending characters must give the same links.

#include "platform/AnswerText.h"
#include "result/LinkFinder.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace {

#define Check(condition)                                                                  \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #condition);  \
            std::abort();                                                                 \
        }                                                                                 \
    } while (false)

bool MayNotBeInLink(QChar c)
{
    const char16_t u = c.unicode();
    return c.isSpace() || c.category() == QChar::Other_Control || (u >= 0x202A && u <= 0x202E)
           || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F || u == 0x061C;
}

void CheckLine(QStringView line)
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
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const QByteArray answer(reinterpret_cast<const char *>(bytes), qsizetype(size));
    TAnswerEncoding encoding;
    const QString text = DecodeAnswer(answer, &encoding);
    Check((encoding == TAnswerEncoding::Utf8) == answer.isValidUtf8());

    // Lines end at LF, CR LF or CR.
    qsizetype from = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != u'\n' && text[i] != u'\r')
            continue;
        CheckLine(QStringView(text).mid(from, i - from));
        if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n')
            ++i;
        from = i + 1;
    }
    return 0;
}
