#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// Bytes from a WHOIS server are shown as UTF-8 when they are valid UTF-8 and
// as Latin-1 otherwise, so that every byte can be written back unchanged.
enum class TAnswerEncoding { Utf8, Latin1 };

QString DecodeAnswer(const QByteArray &bytes, TAnswerEncoding *encoding = nullptr);
QByteArray EncodeAnswer(const QString &text, TAnswerEncoding encoding);

// The answer's bytes as a text file holds them: every line break (LF, CR LF
// or CR) as CR LF, every other byte as it came.
QByteArray AnswerWithCrLf(const QByteArray &bytes);

// How many columns of a fixed-pitch grid a character takes: 2 for the wide
// characters of East Asian scripts, 1 for any other. (A tab runs to the next
// multiple of TAnswerText::TabColumns.)
int CharColumns(char32_t c);

// An answer kept as the bytes that came, with an index of where its lines
// start, so that any part of it can be shown without decoding the rest.
//
// A position is a byte offset at the start of a character or of a line break,
// or the end. Lines end at LF, CR LF or CR; a line's text never holds one.
// Columns count a fixed-pitch grid from the start of the line.
//
// Checking the encoding and indexing the lines take time in proportion to the
// answer, so they are done piece by piece in Work(). Until the encoding is
// known there are no lines to show; until everything is done, the last line
// known is known only up to where the indexing has got.
class TAnswerText
{
public:
    static constexpr int TabColumns = 8;

    // An empty answer, all done.
    TAnswerText();
    void SetBytes(const QByteArray &bytes);

    // Goes on with the work for about budgetNs nanoseconds (all of it when
    // negative); true once everything is done.
    bool Work(qint64 budgetNs);
    void Finish() { Work(-1); }
    bool EncodingKnown() const { return FPhase != TPhase::Validating; }
    bool Done() const { return FPhase == TPhase::Done; }

    const QByteArray &Bytes() const { return FBytes; }
    qsizetype Size() const { return FBytes.size(); }
    TAnswerEncoding Encoding() const { return FEncoding; }

    qsizetype LineCount() const { return FStarts.Size(); }
    qsizetype LineStart(qsizetype line) const { return FStarts[line]; }
    qsizetype LineEnd(qsizetype line) const;
    qsizetype LineOf(qsizetype pos) const;
    // The widest line known so far, in columns.
    qsizetype WidestLine() const;

    // The character at a position inside a line, and the position after it.
    char32_t CharAt(qsizetype pos, qsizetype *next = nullptr) const;
    // The next and the previous position; a line break counts as one step.
    qsizetype NextPosition(qsizetype pos) const;
    qsizetype PreviousPosition(qsizetype pos) const;

    // The column after a character that starts at a column.
    static qsizetype ColumnAfter(qsizetype column, char32_t c);
    qsizetype ColumnOf(qsizetype pos) const;
    // The position of the character of a line that covers a column, or the
    // line's end when the line is narrower; charColumn gets the column where
    // that character (or the end) starts.
    qsizetype PositionAt(qsizetype line, qsizetype column, qsizetype *charColumn = nullptr) const;

    // The text between two positions, each line break as one '\n'.
    QString Text(qsizetype from, qsizetype to) const;

    // Offsets count the UTF-16 code units of Text(0, Size()): what Qt's
    // accessibility interfaces call characters. They are known as far as the
    // indexing has got (all of them once Done()).
    qsizetype IndexedSize() const;
    qsizetype TextLength() const { return FUnits; }
    qsizetype TextOffset(qsizetype pos) const;
    // The position of the character that holds an offset (the offset of a
    // surrogate pair's second half gives the pair's position); at gets that
    // character's offset. Offsets past the known text give IndexedSize().
    qsizetype PositionOfTextOffset(qsizetype offset, qsizetype *at = nullptr) const;

private:
    enum class TPhase { Validating, Indexing, Done };
    // Where lines start, in blocks of at most 65536 that never move once
    // full: growing costs the same at every size, with no copy of it all.
    class TLineStarts
    {
    public:
        qsizetype Size() const { return FSize; }
        qsizetype operator[](qsizetype i) const { return FBlocks[size_t(i >> BlockBits)][size_t(i & BlockMask)]; }
        void Reset();
        void Append(qsizetype start);
        // The number of starts at or before pos.
        qsizetype CountUpTo(qsizetype pos) const;

    private:
        static constexpr int BlockBits = 16;
        static constexpr qsizetype BlockMask = (qsizetype(1) << BlockBits) - 1;
        std::vector<std::vector<qsizetype>> FBlocks;
        qsizetype FSize = 0;
    };
    struct TMark
    {
        qsizetype Pos;
        qsizetype Column;
    };

    void ValidateSome();
    void IndexSome();
    // Notes the marks up to pos, whose offset is units.
    void NoteUnitMarks(qsizetype pos, qsizetype units);
    const TMark *MarkBefore(qsizetype line, qsizetype pos, qsizetype column) const;
    // The UTF-16 code units of the character or line break at pos, and the
    // position after it.
    int UnitsAt(qsizetype pos, qsizetype *next) const;

    QByteArray FBytes;
    TAnswerEncoding FEncoding = TAnswerEncoding::Utf8;
    TPhase FPhase = TPhase::Done;
    qsizetype FScan = 0;
    qsizetype FColumn = 0;
    qsizetype FWidest = 0;
    qsizetype FNextMark = 0;
    TLineStarts FStarts;
    // Known columns inside long lines, so that a column far out on a line is
    // found without counting from the line's start.
    std::vector<TMark> FMarks;
    // The offset of every UnitMarkBytes-th byte (where a character or a
    // CR LF may go on), so that converting between the two never counts far.
    static constexpr qsizetype UnitMarkBytes = 4096;
    qsizetype FUnits = 0;
    qsizetype FNextUnitMark = 0;
    std::vector<qsizetype> FUnitMarks;
};
