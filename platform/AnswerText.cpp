#include "platform/AnswerText.h"

#include <QElapsedTimer>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

// Each piece of work is small enough to keep the time budget of Work().
constexpr qsizetype ValidateStep = 4 * 1024 * 1024;
constexpr qsizetype IndexStep = 1024 * 1024;
// How far apart the known columns inside a long line are.
constexpr qsizetype MarkBytes = 4096;

QStringDecoder Utf8Decoder()
{
    // A leading byte-order mark is part of the answer and must survive a save.
    return QStringDecoder(QStringDecoder::Utf8,
                          QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
}

// True when none of the 8 bytes at p is below 14 (tab, LF, CR and other
// controls) nor, when highToo, 0x80 or above: each of them is then one column.
bool EightPlainBytes(const char *p, bool highToo)
{
    quint64 word;
    std::memcpy(&word, p, sizeof word);
    constexpr quint64 Ones = 0x0101010101010101ULL;
    constexpr quint64 Highs = 0x8080808080808080ULL;
    const quint64 below14 = (word - Ones * 14) & ~word & Highs;
    return (below14 | (highToo ? word & Highs : 0)) == 0;
}

// The code point of the valid UTF-8 sequence at p, and its length. A sequence
// cut off by the end counts as a single byte (only possible when misused).
char32_t DecodeUtf8(const uchar *p, qsizetype left, qsizetype *length)
{
    const uchar b = p[0];
    if (b < 0xC0 || left < 2) {
        *length = 1;
        return b;
    }
    if (b < 0xE0) {
        *length = 2;
        return char32_t(b & 0x1F) << 6 | (p[1] & 0x3F);
    }
    if (b < 0xF0 || left < 4) {
        if (left < 3) {
            *length = 1;
            return b;
        }
        *length = 3;
        return char32_t(b & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    }
    *length = 4;
    return char32_t(b & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6
           | (p[3] & 0x3F);
}

bool IsContinuation(char b)
{
    return (uchar(b) & 0xC0) == 0x80;
}

// Bit 7 of each byte of the word that is zero.
quint64 ZeroBytes(quint64 word)
{
    constexpr quint64 Lows = 0x7F7F7F7F7F7F7F7FULL;
    return ~(((word & Lows) + Lows) | word | Lows);
}

// How many bytes of the word have bit 7 set, for a word with no other bit set.
int CountHighBits(quint64 highs)
{
    return int(((highs >> 7) * 0x0101010101010101ULL) >> 56);
}

// The UTF-16 code units of the bytes from `from` to `to`, counted byte by
// byte, so that the count runs without decoding: a character counts at its
// first byte (two for a 4-byte one), a line break at its first byte (the LF
// of a CR LF counts nothing). Eight bytes at a time.
qsizetype CountUnits(const QByteArray &bytes, qsizetype from, qsizetype to, bool utf8)
{
    if (from >= to)
        return 0;
    const uchar *d = reinterpret_cast<const uchar *>(bytes.constData());
    constexpr quint64 Highs = 0x8080808080808080ULL;
    constexpr quint64 Ones = 0x0101010101010101ULL;
    qsizetype units = to - from;
    bool afterCr = from > 0 && d[from - 1] == '\r';
    qsizetype i = from;
    for (; i + 8 <= to; i += 8) {
        quint64 word;
        std::memcpy(&word, d + i, sizeof word);
        if (utf8) {
            const quint64 continuation = word & ~(word << 1) & Highs;
            const quint64 fourByteLead = word & (word << 1) & (word << 2) & (word << 3) & Highs;
            units += CountHighBits(fourByteLead) - CountHighBits(continuation);
        }
        const quint64 lf = ZeroBytes(word ^ (Ones * '\n'));
        const quint64 cr = ZeroBytes(word ^ (Ones * '\r'));
        units -= CountHighBits(lf & ((cr << 8) | (afterCr ? 0x80 : 0)));
        afterCr = d[i + 7] == '\r';
    }
    for (; i < to; ++i) {
        if (utf8)
            units += (d[i] >= 0xF0) - ((d[i] & 0xC0) == 0x80);
        units -= d[i] == '\n' && afterCr;
        afterCr = d[i] == '\r';
    }
    return units;
}

} // namespace

QString DecodeAnswer(const QByteArray &bytes, TAnswerEncoding *encoding)
{
    QStringDecoder utf8 = Utf8Decoder();
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        if (encoding)
            *encoding = TAnswerEncoding::Utf8;
        return text;
    }
    if (encoding)
        *encoding = TAnswerEncoding::Latin1;
    return QString::fromLatin1(bytes);
}

QByteArray EncodeAnswer(const QString &text, TAnswerEncoding encoding)
{
    return encoding == TAnswerEncoding::Utf8 ? text.toUtf8() : text.toLatin1();
}

QByteArray AnswerWithCrLf(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size() + bytes.count('\n') + 16);
    const char *p = bytes.constData();
    const char *const end = p + bytes.size();
    while (p < end) {
        const char *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *stop = lf ? lf : end;
        // CRs between here and the next LF are breaks of their own, or the CR of a CR LF.
        for (const char *cr; (cr = static_cast<const char *>(std::memchr(p, '\r', size_t(stop - p))));) {
            out.append(p, cr - p);
            out.append("\r\n", 2);
            p = cr + 1;
            if (p == lf) {
                ++p;
                lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
                stop = lf ? lf : end;
            }
        }
        out.append(p, stop - p);
        if (!lf)
            break;
        out.append("\r\n", 2);
        p = lf + 1;
    }
    return out;
}

int CharColumns(char32_t c)
{
    // The wide and full-width ranges of East Asian scripts, as terminals count them.
    if (c < 0x1100)
        return 1;
    const bool wide = c <= 0x115F || c == 0x2329 || c == 0x232A
                      || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) || (c >= 0xAC00 && c <= 0xD7A3)
                      || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE10 && c <= 0xFE19)
                      || (c >= 0xFE30 && c <= 0xFE6F) || (c >= 0xFF00 && c <= 0xFF60)
                      || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F)
                      || (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

void TAnswerText::TLineStarts::Reset()
{
    FBlocks.clear();
    FSize = 0;
    Append(0);
}

void TAnswerText::TLineStarts::Append(qsizetype start)
{
    if ((FSize & BlockMask) == 0)
        FBlocks.emplace_back();
    FBlocks.back().push_back(start);
    ++FSize;
}

qsizetype TAnswerText::TLineStarts::CountUpTo(qsizetype pos) const
{
    const auto block = std::upper_bound(FBlocks.begin(), FBlocks.end(), pos,
                                        [](qsizetype p, const auto &b) { return p < b[0]; });
    if (block == FBlocks.begin())
        return 0;
    const qsizetype index = qsizetype(std::distance(FBlocks.begin(), block)) - 1;
    const std::vector<qsizetype> &starts = FBlocks[size_t(index)];
    return (index << BlockBits)
           + qsizetype(std::distance(starts.begin(), std::upper_bound(starts.begin(), starts.end(), pos)));
}

TAnswerText::TAnswerText()
{
    SetBytes({});
    Finish();
}

void TAnswerText::SetBytes(const QByteArray &bytes)
{
    FBytes = bytes;
    FEncoding = TAnswerEncoding::Utf8;
    FPhase = TPhase::Validating;
    FScan = 0;
    FColumn = 0;
    FWidest = 0;
    FNextMark = MarkBytes;
    FStarts.Reset();
    FMarks.clear();
    FUnits = 0;
    FNextUnitMark = UnitMarkBytes;
    FUnitMarks.assign(1, 0);
    FUnitMarks.reserve(size_t(bytes.size() / UnitMarkBytes + 1));
}

bool TAnswerText::Work(qint64 budgetNs)
{
    QElapsedTimer clock;
    clock.start();
    while (!Done()) {
        if (FPhase == TPhase::Validating)
            ValidateSome();
        else
            IndexSome();
        if (budgetNs >= 0 && clock.nsecsElapsed() >= budgetNs)
            break;
    }
    return Done();
}

void TAnswerText::ValidateSome()
{
    // Pieces start at a byte that is no continuation byte: the whole is valid
    // UTF-8 exactly when every piece is.
    const qsizetype size = FBytes.size();
    qsizetype end = std::min(size, FScan + ValidateStep);
    for (int back = 0; back < 3 && end < size && IsContinuation(FBytes.constData()[end]); ++back)
        --end;
    if (!QByteArrayView(FBytes.constData() + FScan, end - FScan).isValidUtf8()) {
        FEncoding = TAnswerEncoding::Latin1;
        end = size;
    }
    FScan = end;
    if (FScan >= size) {
        FPhase = TPhase::Indexing;
        FScan = 0;
    }
}

void TAnswerText::IndexSome()
{
    const char *const data = FBytes.constData();
    const qsizetype size = FBytes.size();
    const qsizetype limit = std::min(size, FScan + IndexStep);
    const bool utf8 = FEncoding == TAnswerEncoding::Utf8;
    qsizetype p = FScan;
    qsizetype column = FColumn;
    // Through plain bytes offsets and columns go up alike: only what lies
    // between them is kept up, and only off the fast path.
    qsizetype unitsOverColumn = FUnits - FColumn;
    qsizetype nextCheck = std::min(FNextMark, FNextUnitMark);
    while (p < limit) {
        if (p + 8 <= size && EightPlainBytes(data + p, utf8)) {
            p += 8;
            column += 8;
        } else {
            const char b = data[p];
            if (b == '\n' || b == '\r') {
                FWidest = std::max(FWidest, column);
                p += b == '\r' && p + 1 < size && data[p + 1] == '\n' ? 2 : 1;
                unitsOverColumn += column + 1;
                FStarts.Append(p);
                column = 0;
                FNextMark = p + MarkBytes;
                if (p >= FNextUnitMark)
                    NoteUnitMarks(p, unitsOverColumn);
                nextCheck = std::min(FNextMark, FNextUnitMark);
                continue;
            }
            if (uchar(b) >= 0x20 && uchar(b) < 0x80) {
                // A plain character next to others: one column, one code unit.
                ++column;
                ++p;
            } else {
                qsizetype length = 1;
                const char32_t c = utf8 ? DecodeUtf8(reinterpret_cast<const uchar *>(data + p), size - p, &length)
                                        : uchar(b);
                const qsizetype after = ColumnAfter(column, c);
                unitsOverColumn += (c > 0xFFFF ? 2 : 1) - (after - column);
                column = after;
                p += length;
            }
        }
        if (p >= nextCheck) {
            if (p >= FNextMark) {
                FMarks.push_back({p, column});
                FNextMark = p + MarkBytes;
            }
            if (p >= FNextUnitMark)
                NoteUnitMarks(p, column + unitsOverColumn);
            nextCheck = std::min(FNextMark, FNextUnitMark);
        }
    }
    FScan = p;
    FColumn = column;
    FUnits = column + unitsOverColumn;
    if (p >= size) {
        FWidest = std::max(FWidest, column);
        FPhase = TPhase::Done;
    }
}

void TAnswerText::NoteUnitMarks(qsizetype pos, qsizetype units)
{
    // The offset of each mark passed, from that of pos just after it.
    for (; pos >= FNextUnitMark; FNextUnitMark += UnitMarkBytes)
        FUnitMarks.push_back(units - CountUnits(FBytes, FNextUnitMark, pos, FEncoding == TAnswerEncoding::Utf8));
}

qsizetype TAnswerText::ColumnAfter(qsizetype column, char32_t c)
{
    if (c == u'\t')
        return column + TabColumns - column % TabColumns;
    return column + CharColumns(c);
}

qsizetype TAnswerText::LineEnd(qsizetype line) const
{
    if (line + 1 < FStarts.Size()) {
        const qsizetype next = FStarts[line + 1];
        return next - (next >= 2 && FBytes[next - 1] == '\n' && FBytes[next - 2] == '\r' ? 2 : 1);
    }
    return Done() ? FBytes.size() : (EncodingKnown() ? FScan : 0);
}

qsizetype TAnswerText::LineOf(qsizetype pos) const
{
    return FStarts.CountUpTo(pos) - 1;
}

qsizetype TAnswerText::WidestLine() const
{
    return Done() ? FWidest : std::max(FWidest, FColumn);
}

char32_t TAnswerText::CharAt(qsizetype pos, qsizetype *next) const
{
    qsizetype length = 1;
    char32_t c = uchar(FBytes[pos]);
    if (FEncoding == TAnswerEncoding::Utf8)
        c = DecodeUtf8(reinterpret_cast<const uchar *>(FBytes.constData() + pos), FBytes.size() - pos, &length);
    if (next)
        *next = pos + length;
    return c;
}

qsizetype TAnswerText::NextPosition(qsizetype pos) const
{
    if (pos >= FBytes.size())
        return FBytes.size();
    const char b = FBytes[pos];
    if (b == '\r')
        return pos + (pos + 1 < FBytes.size() && FBytes[pos + 1] == '\n' ? 2 : 1);
    if (b == '\n')
        return pos + 1;
    qsizetype next;
    CharAt(pos, &next);
    return next;
}

qsizetype TAnswerText::PreviousPosition(qsizetype pos) const
{
    if (pos <= 0)
        return 0;
    const qsizetype line = LineOf(pos);
    if (pos == LineStart(line))
        return LineEnd(line - 1);
    --pos;
    if (FEncoding == TAnswerEncoding::Utf8)
        while (pos > 0 && IsContinuation(FBytes[pos]))
            --pos;
    return pos;
}

const TAnswerText::TMark *TAnswerText::MarkBefore(qsizetype line, qsizetype pos, qsizetype column) const
{
    // The last mark of the line at or before pos whose column is at most column.
    const qsizetype start = LineStart(line);
    const auto first = std::lower_bound(FMarks.begin(), FMarks.end(), start,
                                        [](const TMark &m, qsizetype p) { return m.Pos < p; });
    const auto last = std::upper_bound(first, FMarks.end(), pos,
                                       [](qsizetype p, const TMark &m) { return p < m.Pos; });
    const auto after = std::upper_bound(first, last, column,
                                        [](qsizetype c, const TMark &m) { return c < m.Column; });
    return after == first ? nullptr : &*std::prev(after);
}

qsizetype TAnswerText::ColumnOf(qsizetype pos) const
{
    const qsizetype line = LineOf(pos);
    const TMark *mark = MarkBefore(line, pos, std::numeric_limits<qsizetype>::max());
    qsizetype p = mark ? mark->Pos : LineStart(line);
    qsizetype column = mark ? mark->Column : 0;
    const bool utf8 = FEncoding == TAnswerEncoding::Utf8;
    while (p < pos) {
        if (p + 8 <= pos && EightPlainBytes(FBytes.constData() + p, utf8)) {
            p += 8;
            column += 8;
            continue;
        }
        qsizetype next;
        column = ColumnAfter(column, CharAt(p, &next));
        p = next;
    }
    return column;
}

qsizetype TAnswerText::PositionAt(qsizetype line, qsizetype column, qsizetype *charColumn) const
{
    const qsizetype end = LineEnd(line);
    const TMark *mark = MarkBefore(line, end, column);
    qsizetype p = mark ? mark->Pos : LineStart(line);
    qsizetype at = mark ? mark->Column : 0;
    const bool utf8 = FEncoding == TAnswerEncoding::Utf8;
    while (p < end) {
        if (p + 8 <= end && at + 8 <= column && EightPlainBytes(FBytes.constData() + p, utf8)) {
            p += 8;
            at += 8;
            continue;
        }
        qsizetype next;
        const qsizetype after = ColumnAfter(at, CharAt(p, &next));
        if (after > column)
            break;
        at = after;
        p = next;
    }
    if (charColumn)
        *charColumn = at;
    return p;
}

QString TAnswerText::Text(qsizetype from, qsizetype to) const
{
    from = std::clamp(from, qsizetype(0), FBytes.size());
    to = std::clamp(to, from, FBytes.size());
    const QByteArrayView bytes(FBytes.constData() + from, to - from);
    QString text;
    if (FEncoding == TAnswerEncoding::Utf8) {
        QStringDecoder utf8 = Utf8Decoder();
        text = utf8.decode(bytes);
    } else {
        text = QString::fromLatin1(bytes);
    }
    // Each line break as one '\n', in place.
    QChar *out = text.data();
    const QChar *in = out;
    const QChar *const end = in + text.size();
    for (; in < end; ++in) {
        if (*in == u'\r') {
            *out++ = u'\n';
            if (in + 1 < end && in[1] == u'\n')
                ++in;
        } else {
            *out++ = *in;
        }
    }
    text.truncate(out - text.constData());
    return text;
}

qsizetype TAnswerText::IndexedSize() const
{
    return Done() ? FBytes.size() : (EncodingKnown() ? FScan : 0);
}

int TAnswerText::UnitsAt(qsizetype pos, qsizetype *next) const
{
    const char b = FBytes[pos];
    if (b == '\r' || b == '\n') {
        *next = NextPosition(pos);
        return 1;
    }
    return CharAt(pos, next) > 0xFFFF ? 2 : 1;
}

qsizetype TAnswerText::TextOffset(qsizetype pos) const
{
    pos = std::clamp(pos, qsizetype(0), IndexedSize());
    const qsizetype mark = std::min(pos / UnitMarkBytes, qsizetype(FUnitMarks.size()) - 1);
    return FUnitMarks[size_t(mark)]
           + CountUnits(FBytes, mark * UnitMarkBytes, pos, FEncoding == TAnswerEncoding::Utf8);
}

qsizetype TAnswerText::PositionOfTextOffset(qsizetype offset, qsizetype *at) const
{
    offset = std::clamp(offset, qsizetype(0), FUnits);
    const qsizetype mark = std::upper_bound(FUnitMarks.begin(), FUnitMarks.end(), offset) - FUnitMarks.begin() - 1;
    const bool utf8 = FEncoding == TAnswerEncoding::Utf8;
    const qsizetype end = IndexedSize();
    qsizetype p = mark * UnitMarkBytes;
    qsizetype units = FUnitMarks[size_t(mark)];
    // Block by block while the offset lies beyond; a mark or a block ends
    // where it will, inside a character or a CR LF too.
    constexpr qsizetype Block = 64;
    while (p + Block <= end) {
        const qsizetype block = CountUnits(FBytes, p, p + Block, utf8);
        if (units + block > offset)
            break;
        units += block;
        p += Block;
    }
    while (p < end && ((utf8 && IsContinuation(FBytes[p])) || (p > 0 && FBytes[p] == '\n' && FBytes[p - 1] == '\r')))
        ++p;
    while (p < end) {
        qsizetype next;
        const int u = UnitsAt(p, &next);
        if (units + u > offset)
            break;
        units += u;
        p = next;
    }
    if (at)
        *at = units;
    return p;
}
