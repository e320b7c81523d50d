#pragma once

#include <QAccessibleWidget>

#include <utility>

class QObject;
class QString;
class TAnswerText;
class TRichEditURL;

// What a screen reader sees of a TRichEditURL: read-only text, as Qt's
// read-only text views show theirs, with the caret and the selection of the
// view. Offsets are those of TAnswerText::TextOffset (UTF-16 code units, each
// line break one '\n'), found through its line index so that no call
// decodes more than the part it answers with. The first call indexes what is
// left of a large answer.
//
// Units of text: a character is one code point (a surrogate pair whole), as
// the caret moves; a word is a run of word characters (TRichEditURL::
// IsWordChar) or the run of other characters between two words, within a
// line, and a line break is one of its own; a line holds its line break, as
// in Qt's own text interfaces. Sentences and paragraphs are lines: an answer
// is written as lines of records, not as prose.
class TRichEditURLAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit TRichEditURLAccessible(TRichEditURL *view);

    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                             int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                            int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    using TItem = std::pair<qsizetype, qsizetype>;

    TRichEditURL *View() const;
    // The answer, indexed to its end.
    const TAnswerText &Answer() const;
    qsizetype Count() const;
    qsizetype PositionOf(qsizetype offset) const;
    int OffsetOf(qsizetype pos) const;
    // The unit of text that holds an offset, 0 <= offset <= Count(). At the
    // end there is an empty character and word, and the last line.
    TItem ItemAt(qsizetype offset, QAccessible::TextBoundaryType type) const;
    TItem LineAt(qsizetype offset) const;
    TItem WordAt(qsizetype offset) const;
    // The text of offsets from `from` to `to`, however long.
    QString Between(qsizetype from, qsizetype to) const;
    QString Reply(TItem item, int *startOffset, int *endOffset) const;
    // -1 for the end and -2 for the caret, as Qt's callers may pass them.
    qsizetype Resolve(int offset) const;
};

QAccessibleInterface *RichEditURLAccessibleFactory(const QString &className, QObject *object);
