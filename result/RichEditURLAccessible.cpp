/*
 * Answers a screen reader's text queries for a TRichEditURL by turning reader offsets into the
 * view's byte positions through the answer's text-offset index, and back. Every query goes through
 * Answer(), so the index covers the whole answer before any offset is converted. ItemAt picks the
 * character, word or line that holds an offset, and the before and after queries step from that
 * unit to its neighbour. Long lines and whole-text requests are cut to MaxAccessibleText, so no
 * reply grows past it. Caret and selection calls go to the view, which keeps one selection.
 */
#include "result/RichEditURLAccessible.h"

#include "platform/AnswerText.h"
#include "result/RichEditURL.h"

#include <algorithm>
#include <climits>

namespace {

// Qt's interface speaks int: offsets past INT_MAX are reported as INT_MAX, and anything below -1
// as -1, the value that means none.
int ToInt(qsizetype n)
{
    return int(std::clamp<qsizetype>(n, -1, INT_MAX));
}

// Sentences and paragraphs fall to ItemAt's default branch and are answered as lines, so all three
// follow the same end-of-text rule.
bool IsLineUnit(QAccessible::TextBoundaryType type)
{
    return type == QAccessible::LineBoundary || type == QAccessible::SentenceBoundary
           || type == QAccessible::ParagraphBoundary;
}

} // namespace

TRichEditURLAccessible::TRichEditURLAccessible(TRichEditURL *view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{
}

TRichEditURL *TRichEditURLAccessible::View() const
{
    return static_cast<TRichEditURL *>(widget());
}

// IndexAll runs before each answer so that offsets beyond what the event loop has indexed so far
// still resolve; it indexes only what is left.
const TAnswerText &TRichEditURLAccessible::Answer() const
{
    View()->IndexAll();
    return View()->Answer();
}

qsizetype TRichEditURLAccessible::Count() const
{
    // Capped at INT_MAX so that no unit or range reaches an offset the int-based interface cannot
    // name.
    return std::min<qsizetype>(Answer().TextLength(), INT_MAX);
}

qsizetype TRichEditURLAccessible::PositionOf(qsizetype offset) const
{
    return Answer().PositionOfTextOffset(offset);
}

int TRichEditURLAccessible::OffsetOf(qsizetype pos) const
{
    return ToInt(Answer().TextOffset(pos));
}

// Other negative values pass through unchanged; the text queries reject them with their at < 0
// check.
qsizetype TRichEditURLAccessible::Resolve(int offset) const
{
    if (offset == -1)
        return Count();
    if (offset == -2)
        return cursorPosition();
    return offset;
}

QAccessible::State TRichEditURLAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    // The role is EditableText, as in Qt's read-only text views; these flags tell the reader that
    // the text is selectable but cannot be typed into.
    state.readOnly = true;
    state.editable = false;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

void *TRichEditURLAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // Only the text interface is answered here; every other interface comes from the widget base.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

void TRichEditURLAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = -1;
    // An empty selection (caret on the anchor) counts as none, and both offsets stay -1.
    if (selectionIndex != 0 || selectionCount() == 0)
        return;
    *startOffset = OffsetOf(View()->SelectionStart());
    *endOffset = OffsetOf(View()->SelectionEnd());
}

int TRichEditURLAccessible::selectionCount() const
{
    return View()->SelectionStart() != View()->SelectionEnd() ? 1 : 0;
}

void TRichEditURLAccessible::addSelection(int startOffset, int endOffset)
{
    // The view has one selection: a new one takes its place.
    setSelection(0, startOffset, endOffset);
}

void TRichEditURLAccessible::removeSelection(int selectionIndex)
{
    // SetCaret without keepAnchor drops the anchor onto the caret, which collapses the selection
    // and leaves the caret where it stands.
    if (selectionIndex == 0)
        View()->SetCaret(View()->CaretPosition());
}

void TRichEditURLAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    // startOffset becomes the anchor and endOffset the caret, so the caret ends at endOffset and
    // the view scrolls it into view.
    View()->SetSelection(PositionOf(Resolve(startOffset)), PositionOf(Resolve(endOffset)));
}

int TRichEditURLAccessible::cursorPosition() const
{
    return OffsetOf(View()->CaretPosition());
}

void TRichEditURLAccessible::setCursorPosition(int position)
{
    View()->SetCaret(PositionOf(Resolve(position)));
}

// Decodes only the characters from first to last and cuts the exact UTF-16 span out with mid.
// atFrom is where the character at first starts, so from - atFrom is 1 only when from falls on the
// second half of a pair: with a pair at offsets 4 and 5 and from = 5, atFrom = 4, and mid(1, ...)
// drops the first half.
QString TRichEditURLAccessible::Between(qsizetype from, qsizetype to) const
{
    const TAnswerText &answer = Answer();
    qsizetype atFrom;
    qsizetype atTo;
    const qsizetype first = answer.PositionOfTextOffset(from, &atFrom);
    qsizetype last = answer.PositionOfTextOffset(to, &atTo);
    // An offset inside a surrogate pair: the text is cut there all the same.
    if (atTo < to)
        last = answer.NextPosition(last);
    return answer.Text(first, last).mid(from - atFrom, to - from);
}

QString TRichEditURLAccessible::text(int startOffset, int endOffset) const
{
    const qsizetype count = Count();
    // from is held in 0..count and to in from..count, so a reversed range gives empty text; -1 as
    // the end means count. At most MaxAccessibleText units come back: text(0, -1) of a
    // 3,000,000-unit answer gives the first 1,048,576.
    const qsizetype from = std::clamp<qsizetype>(startOffset, 0, count);
    const qsizetype to = std::clamp<qsizetype>(endOffset == -1 ? count : endOffset, from, count);
    return Between(from, std::min<qsizetype>(to, from + MaxAccessibleText));
}

int TRichEditURLAccessible::characterCount() const
{
    return ToInt(Count());
}

TRichEditURLAccessible::TItem TRichEditURLAccessible::LineAt(qsizetype offset) const
{
    const TAnswerText &answer = Answer();
    const qsizetype count = Count();
    const qsizetype line = answer.LineOf(answer.PositionOfTextOffset(offset));
    // A line runs from its start up to the next line's start, so it holds its line break; the last
    // line runs to count.
    const qsizetype from = answer.TextOffset(answer.LineStart(line));
    const qsizetype to = line + 1 < answer.LineCount() ? answer.TextOffset(answer.LineStart(line + 1)) : count;
    if (to - from <= MaxAccessibleText)
        return {from, to};
    // A very long line in pieces, each starting at a multiple of the most
    // that a call gives from the line's start, or just before when that
    // would cut a surrogate pair.
    const auto boundary = [&](qsizetype piece) {
        const qsizetype at = from + piece * MaxAccessibleText;
        if (at >= to)
            return to;
        qsizetype start;
        answer.PositionOfTextOffset(at, &start);
        return start;
    };
    const qsizetype inside = offset == to ? offset - 1 : offset;
    // The division gives the nominal piece; when the next boundary was moved back onto inside,
    // inside belongs to the next piece. Example: a pair at M - 1 and M makes boundary(1) = M - 1,
    // so inside = M - 1 moves from piece 0 to piece 1.
    qsizetype piece = (inside - from) / MaxAccessibleText;
    if (inside >= boundary(piece + 1))
        ++piece;
    return {boundary(piece), boundary(piece + 1)};
}

TRichEditURLAccessible::TItem TRichEditURLAccessible::WordAt(qsizetype offset) const
{
    const TAnswerText &answer = Answer();
    const qsizetype count = Count();
    // At the end there is no word: an empty unit at count.
    if (offset >= count)
        return {count, count};
    const qsizetype pos = answer.PositionOfTextOffset(offset);
    const qsizetype contentEnd = answer.LineEnd(answer.LineOf(pos));
    if (pos >= contentEnd)
        return {offset, offset + 1}; // the line break
    // Within the piece of the line that holds the offset.
    const TItem piece = LineAt(offset);
    const qsizetype low = PositionOf(piece.first);
    const qsizetype high = std::min(contentEnd, PositionOf(piece.second));
    // The run grows both ways while the characters are of the same class as the one at pos: word
    // characters or not.
    const bool word = TRichEditURL::IsWordChar(answer.CharAt(pos));
    qsizetype from = pos;
    while (from > low) {
        const qsizetype previous = answer.PreviousPosition(from);
        if (TRichEditURL::IsWordChar(answer.CharAt(previous)) != word)
            break;
        from = previous;
    }
    qsizetype to = pos;
    while (to < high) {
        qsizetype next;
        if (TRichEditURL::IsWordChar(answer.CharAt(to, &next)) != word)
            break;
        to = next;
    }
    return {answer.TextOffset(from), answer.TextOffset(to)};
}

TRichEditURLAccessible::TItem TRichEditURLAccessible::ItemAt(qsizetype offset,
                                                              QAccessible::TextBoundaryType type) const
{
    const qsizetype count = Count();
    switch (type) {
    case QAccessible::CharBoundary: {
        if (offset >= count)
            return {count, count};
        qsizetype at;
        const qsizetype pos = Answer().PositionOfTextOffset(offset, &at);
        // at is where the character starts, so an offset on the second half of a pair gives the
        // whole pair; a code point above 0xFFFF takes two UTF-16 units.
        return {at, at + (Answer().CharAt(pos) > 0xFFFF ? 2 : 1)};
    }
    case QAccessible::WordBoundary:
        return WordAt(offset);
    case QAccessible::NoBoundary:
        // The whole text; textAtOffset caps it at MaxAccessibleText, as text() does.
        return {0, count};
    default:
        return LineAt(offset);
    }
}

QString TRichEditURLAccessible::Reply(TItem item, int *startOffset, int *endOffset) const
{
    *startOffset = ToInt(item.first);
    *endOffset = ToInt(item.second);
    return Between(item.first, item.second);
}

QString TRichEditURLAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = -1;
    const qsizetype at = Resolve(offset);
    // An offset outside 0..Count() answers empty text with both offsets at -1.
    if (at < 0 || at > Count())
        return {};
    TItem item = ItemAt(at, boundaryType);
    // Past the last character there is no character or word, but there is
    // the last line.
    if (item.first == item.second && !IsLineUnit(boundaryType))
        return {};
    if (boundaryType == QAccessible::NoBoundary)
        item.second = std::min<qsizetype>(item.second, MaxAccessibleText);
    return Reply(item, startOffset, endOffset);
}

QString TRichEditURLAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                                 int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = -1;
    const qsizetype at = Resolve(offset);
    // NoBoundary has no unit before or after another.
    if (at < 0 || at > Count() || boundaryType == QAccessible::NoBoundary)
        return {};
    const TItem item = ItemAt(at, boundaryType);
    // The first unit of the text has nothing before it.
    if (item.first == 0)
        return {};
    // item.first - 1 is the last offset of the unit before, so ItemAt gives that unit: when a line
    // starts at 10, offset 9 is the previous line's '\n', which gives the previous line.
    return Reply(ItemAt(item.first - 1, boundaryType), startOffset, endOffset);
}

QString TRichEditURLAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                                int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = -1;
    const qsizetype at = Resolve(offset);
    if (at < 0 || at > Count() || boundaryType == QAccessible::NoBoundary)
        return {};
    const TItem item = ItemAt(at, boundaryType);
    // item.second is the first offset of the next unit. At count, ItemAt gives back the same unit
    // (an empty character or word, or the last line), which is what the next == item test catches.
    const TItem next = ItemAt(item.second, boundaryType);
    // Only a text that ends with a line break has a line after its last one,
    // an empty one.
    if (next == item || (next.first == next.second && !IsLineUnit(boundaryType)))
        return {};
    return Reply(next, startOffset, endOffset);
}

QRect TRichEditURLAccessible::characterRect(int offset) const
{
    TRichEditURL *view = View();
    // Offsets at or past the end, and a hidden view, give an empty rectangle.
    if (offset < 0 || offset >= Count() || !view->isVisible())
        return {};
    const QRect cell = view->CharRect(PositionOf(offset));
    QWidget *port = view->viewport();
    // Only what shows has a place on the screen.
    if (!port->rect().intersects(cell))
        return {};
    // The interface expects global screen coordinates; CharRect gives viewport ones.
    return cell.translated(port->mapToGlobal(QPoint(0, 0)));
}

int TRichEditURLAccessible::offsetAtPoint(const QPoint &point) const
{
    // Indexes the rest of the answer before the view maps the point, as the other queries do.
    Answer();
    TRichEditURL *view = View();
    const QPoint at = view->viewport()->mapFromGlobal(point);
    if (!view->isVisible() || !view->viewport()->rect().contains(at))
        return -1;
    const qsizetype pos = view->CharAtPoint(at);
    // CharAtPoint gives -1 above the first line and below the last.
    return pos < 0 ? -1 : OffsetOf(pos);
}

void TRichEditURLAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    View()->ScrollToRange(PositionOf(Resolve(startIndex)), PositionOf(Resolve(endIndex)));
}

QString TRichEditURLAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    // Plain text: nothing but the font that the whole view shows.
    *startOffset = *endOffset = offset;
    return {};
}

QAccessibleInterface *RichEditURLAccessibleFactory(const QString &className, QObject *object)
{
    // The cheap class-name test comes before the cast; returning null for other objects leaves
    // them to other factories or to Qt's own interfaces.
    if (className != QLatin1String("TRichEditURL"))
        return nullptr;
    if (auto *view = qobject_cast<TRichEditURL *>(object))
        return new TRichEditURLAccessible(view);
    return nullptr;
}
