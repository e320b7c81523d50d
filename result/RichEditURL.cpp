/*
 * A read-only view that shows an answer's text on a fixed character grid, with a caret, selection
 * by keys and mouse, clickable links and accessibility events. FText holds the bytes and indexes
 * them bit by bit: SetAnswer does a budgeted first part, and the FWork timer calls ContinueWork
 * until the text is done, resizing the scroll bars and repainting as lines arrive. Painting goes
 * row by row through PaintLine, which lays out cells from the leftmost visible column and takes
 * links from FLinkWindows, a per-line cache filled by FindLinksAround. Most caret and selection
 * changes go through Select, which clamps, scrolls, repaints and reports to accessibility. Mouse
 * presses, double clicks and moves set the drag state that DragTo reads, and the FDragScroll timer
 * repeats DragTo while the pointer is outside the view.
 */
#include "result/RichEditURL.h"

#include "platform/ErrorReport.h"
#include "result/LinkFinder.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Blank space around the text, as a text edit leaves it.
constexpr int Margin = 4;
// What SetAnswer does at once; the rest goes on in pieces of WorkSliceNs, so
// that the event loop is never held up for long.
constexpr qint64 SetAnswerBudgetNs = 20'000'000;
// In nanoseconds: 20'000'000 is 20 ms for SetAnswer and 10'000'000 is 10 ms for each ContinueWork.
constexpr qint64 WorkSliceNs = 10'000'000;
// How many lines' links are kept; scrolling far makes new ones.
constexpr qsizetype KeptLinkWindows = 1024;

// Scroll bars take int values. A negative count, such as 3 lines minus 20 rows giving -17, becomes
// 0, so a range never has its maximum below its minimum. A count past INT_MAX stays at INT_MAX.
int ClampToInt(qsizetype n)
{
    return int(std::clamp(n, qsizetype(0), qsizetype(INT_MAX)));
}

// A coordinate far off the view, above or left of it too, that stays off it.
int ClampToPixel(qreal n)
{
    // Far is 2^30. Floor rounds toward minus infinity, so -0.5 becomes -1 and not 0. The clamp
    // keeps the int conversion defined for the huge values that a column far out on a long line
    // can give.
    constexpr qreal Far = 1 << 30;
    return int(std::clamp(std::floor(n), -Far, Far));
}

} // namespace

// FontChanged runs before CreateWnd and before any scroll bar sizing, so that FColumnWidth and
// FLineHeight are set before anything divides by them.
TRichEditURL::TRichEditURL(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Answers come in lines meant to be read whole; long ones scroll sideways,
    // on a grid so that a column far out on a long line is quick to find.
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    viewport()->setCursor(Qt::IBeamCursor);
    // An interval of 0 fires whenever the event loop is idle, so indexing goes on between other
    // events.
    FWork.setInterval(0);
    connect(&FWork, &QTimer::timeout, this, &TRichEditURL::ContinueWork);
    // Every 50 ms while the button is held outside the view, the drag is redone at the last
    // pointer position, so the view keeps scrolling and the selection keeps growing.
    FDragScroll.setInterval(50);
    connect(&FDragScroll, &QTimer::timeout, this, [this] { DragTo(FDragPoint); });
    FontChanged();
    CreateWnd();
}

// Letters and digits of any script plus underscore. Word moves, WordAt and double-click selection
// all use this test.
bool TRichEditURL::IsWordChar(char32_t c)
{
    return QChar::isLetterOrNumber(c) || c == U'_';
}

// Called once from the constructor. It turns link detection on, which mousePressEvent,
// mouseMoveEvent, LinkRangeAt and PaintLine each check.
void TRichEditURL::CreateWnd()
{
    FAutoURLDetect = true;
    // The hand cursor over a link needs moves without a button pressed.
    viewport()->setMouseTracking(true);
    viewport()->update();
}

// Does nothing when no handler is set. The handler may delete this view, which mousePressEvent
// checks for afterwards.
void TRichEditURL::DoURLClick(const QString &url)
{
    if (OnURLClick)
        OnURLClick(this, url);
}

// Resets the caret, the selection, the drag state and the link cache. It indexes for up to 20 ms
// and starts FWork only when more text remains.
void TRichEditURL::SetAnswer(const QByteArray &bytes)
{
    // Only a short text goes with the event: the whole of a long one would
    // cost what the view saves, and could be too much for the bus to carry.
    const bool tellWhole = QAccessible::isActive() && FText.Size() <= MaxAccessibleText
                           && bytes.size() <= MaxAccessibleText;
    // Read before SetBytes, because after that call only the new text is left to read.
    const QString oldText = tellWhole ? Text() : QString();
    FText.SetBytes(bytes);
    // Set directly rather than through Select, so no selection event goes out; the caret event is
    // sent below.
    FCaret = FAnchor = 0;
    FGoalColumn = -1;
    FDragging = false;
    FTripleClickArmed = false;
    // The cached links hold positions in the old text.
    FLinkWindows.clear();
    FText.Work(SetAnswerBudgetNs);
    if (QAccessible::isActive()) {
        if (tellWhole && FText.EncodingKnown()) {
            QAccessibleTextUpdateEvent event(this, 0, oldText, Text());
            event.setCursorPosition(0);
            QAccessible::updateAccessibility(&event);
        }
        // Sent even when the text was too long to send whole, so the caret position is always
        // reported as 0.
        QAccessibleTextCursorEvent caret(this, 0);
        QAccessible::updateAccessibility(&caret);
    }
    UpdateScrollBars();
    // A new answer is shown from its top left.
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
    if (FText.Done())
        FWork.stop();
    else
        FWork.start();
}

// Runs on each FWork tick. lastLine is the last line known before this slice, which may have grown
// during it, so its cached links are dropped. The view is repainted when the encoding was still
// unknown before the slice, or when that line is at most one row below the screen. For example,
// with value 100 and 40 rows, a lastLine of 139 repaints (140 >= 139), but a lastLine of 500 does
// not.
void TRichEditURL::ContinueWork()
{
    const bool encodingKnown = FText.EncodingKnown();
    const qsizetype lastLine = FText.LineCount() - 1;
    FText.Work(WorkSliceNs);
    if (FText.Done())
        FWork.stop();
    // The last line known so far has grown.
    FLinkWindows.remove(lastLine);
    UpdateScrollBars();
    if (!encodingKnown || verticalScrollBar()->value() + VisibleRows() >= lastLine)
        viewport()->update();
}

// The whole answer as one string, which for a large answer is large.
QString TRichEditURL::Text() const
{
    return FText.Text(0, FText.Size());
}

QString TRichEditURL::SelectedText() const
{
    return FText.Text(SelectionStart(), SelectionEnd());
}

// With keepAnchor the anchor stays and the selection grows or shrinks to pos; without it, both
// ends move to pos. Either way the caret is scrolled into view.
void TRichEditURL::SetCaret(qsizetype pos, bool keepAnchor)
{
    Select(keepAnchor ? FAnchor : pos, pos, true);
}

void TRichEditURL::SetSelection(qsizetype anchor, qsizetype caret)
{
    Select(anchor, caret, true);
}

// No scrolling, so the view stays where it is.
void TRichEditURL::SelectAll()
{
    // The caret goes to the very end, which has to be known.
    IndexAll();
    Select(0, FText.Size(), false);
}

// Finishes indexing in one call instead of in timer slices, then sizes the scroll bars for the
// full line count.
void TRichEditURL::IndexAll()
{
    if (FText.Done())
        return;
    FText.Finish();
    UpdateScrollBars();
    viewport()->update();
}

// Both ends are clamped into [0, Size]: in a text of 100, a caret of 120 becomes 100. The goal
// column is reset, so the next up or down move takes its column from the new caret. The old ends
// are kept for the accessibility report.
void TRichEditURL::Select(qsizetype anchor, qsizetype caret, bool scroll)
{
    const qsizetype oldAnchor = FAnchor;
    const qsizetype oldCaret = FCaret;
    FAnchor = std::clamp(anchor, qsizetype(0), FText.Size());
    FCaret = std::clamp(caret, qsizetype(0), FText.Size());
    FGoalColumn = -1;
    if (scroll)
        EnsureVisible(FCaret);
    viewport()->update();
    SelectionChanged(oldAnchor, oldCaret);
}

// Maps a position in the answer to an offset in its text, capped at INT_MAX because accessibility
// events carry int offsets.
int TRichEditURL::AccessibleOffset(qsizetype pos) const
{
    return int(std::min<qsizetype>(FText.TextOffset(pos), INT_MAX));
}

// A selection event goes out only when the selected range changed and the old and new ranges are
// not both empty. For example, a caret moving from 5 to 6 with nothing selected sends only a
// cursor event. Swapping anchor 5 and caret 9 to anchor 9 and caret 5 also sends only a cursor
// event, because the range is the same.
void TRichEditURL::SelectionChanged(qsizetype oldAnchor, qsizetype oldCaret)
{
    if (!QAccessible::isActive())
        return;
    const int caret = AccessibleOffset(FCaret);
    if (std::minmax(oldAnchor, oldCaret) != std::minmax(FAnchor, FCaret)
        && (oldAnchor != oldCaret || FAnchor != FCaret)) {
        QAccessibleTextSelectionEvent event(this, AccessibleOffset(SelectionStart()),
                                            AccessibleOffset(SelectionEnd()));
        event.setCursorPosition(caret);
        QAccessible::updateAccessibility(&event);
    }
    if (oldCaret != FCaret) {
        QAccessibleTextCursorEvent event(this, caret);
        QAccessible::updateAccessibility(&event);
    }
}

// With nothing selected, the clipboard keeps what it had.
void TRichEditURL::Copy() const
{
    const QString text = SelectedText();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

// Only on platforms with a primary selection, and only when something is selected.
void TRichEditURL::SetPrimarySelection() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection() && SelectionStart() != SelectionEnd())
        clipboard->setText(SelectedText(), QClipboard::Selection);
}

// Column width is the advance of 'M', with 8 as a fallback when that is not positive, so divisions
// by it stay finite. Line height is at least 1 for the integer divisions in LineAtY and
// VisibleRows. The loop checks printable ASCII, 0x20 to 0x7E. FGlyphs is cleared because GlyphOf's
// results depend on the font.
void TRichEditURL::FontChanged()
{
    const QFontMetricsF metrics(font());
    FColumnWidth = metrics.horizontalAdvance(u'M');
    if (FColumnWidth <= 0)
        FColumnWidth = 8;
    FLineHeight = std::max(1, QFontMetrics(font()).lineSpacing());
    FAscent = QFontMetrics(font()).ascent();
    // Runs of characters are drawn with one call only when every character of
    // the font is one column wide: else each is put on the grid by itself.
    FGridFont = true;
    for (char16_t c = 0x20; c < 0x7F; ++c)
        if (std::abs(metrics.horizontalAdvance(QChar(c)) - FColumnWidth) > 0.01)
            FGridFont = false;
    FGlyphs.clear();
    UpdateScrollBars();
    viewport()->update();
}

void TRichEditURL::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        FontChanged();
    QAbstractScrollArea::changeEvent(event);
}

// Whole rows that fit below the top margin, at least 1. For example, height 404 and line height 20
// give (404 - 4) / 20 = 20.
int TRichEditURL::VisibleRows() const
{
    return std::max(1, (viewport()->height() - Margin) / FLineHeight);
}

// Whole columns, at least 1. For example, width 644 and column width 8 give 80.
qsizetype TRichEditURL::VisibleColumns() const
{
    return std::max<qsizetype>(1, qsizetype((viewport()->width() - Margin) / FColumnWidth));
}

// The vertical maximum is lines minus rows, so the last line can reach the bottom row: 1000 lines
// and 40 rows give 0..960. Before the encoding is known there are no lines, so the range is 0..0.
// Horizontally, a widest line of 200 with 80 columns gives 0..121.
void TRichEditURL::UpdateScrollBars()
{
    const int rows = VisibleRows();
    const qsizetype lines = FText.EncodingKnown() ? FText.LineCount() : 0;
    verticalScrollBar()->setRange(0, ClampToInt(lines - rows));
    verticalScrollBar()->setPageStep(rows);
    verticalScrollBar()->setSingleStep(1);
    const qsizetype columns = VisibleColumns();
    // One column more than the widest line, for the caret at its end.
    horizontalScrollBar()->setRange(0, ClampToInt(FText.WidestLine() + 1 - columns));
    horizontalScrollBar()->setPageStep(ClampToInt(columns));
    horizontalScrollBar()->setSingleStep(1);
}

void TRichEditURL::EnsureVisible(qsizetype pos)
{
    UpdateScrollBars();
    const qsizetype line = FText.LineOf(pos);
    QScrollBar *vertical = verticalScrollBar();
    if (line < vertical->value())
        vertical->setValue(ClampToInt(line));
    else if (line >= vertical->value() + VisibleRows())
        vertical->setValue(ClampToInt(line - VisibleRows() + 1));
    const qsizetype column = FText.ColumnOf(pos);
    QScrollBar *horizontal = horizontalScrollBar();
    if (column < horizontal->value())
        horizontal->setValue(ClampToInt(column));
    else if (column >= horizontal->value() + VisibleColumns())
        horizontal->setValue(ClampToInt(column - VisibleColumns() + 1));
}

void TRichEditURL::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

// The pixel deltas are ignored: drawing is done from the scroll bar values, so the whole view is
// repainted.
void TRichEditURL::scrollContentsBy(int, int)
{
    viewport()->update();
}

void TRichEditURL::focusInEvent(QFocusEvent *event)
{
    viewport()->update();
    QAbstractScrollArea::focusInEvent(event);
}

void TRichEditURL::focusOutEvent(QFocusEvent *event)
{
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}

// Division that rounds down, so points above the margin give negative rows. With margin 4 and line
// height 20, y = 0 gives offset -4 and row -1 - 3/20 = -1, and y = -20 gives -1 - 23/20 = -2.
// Plain division would turn -4/20 into row 0.
qsizetype TRichEditURL::LineAtY(int y) const
{
    const int offset = y - Margin;
    const int row = offset >= 0 ? offset / FLineHeight : -1 - (-offset - 1) / FLineHeight;
    return verticalScrollBar()->value() + row;
}

// Finds where a click puts the caret. A point below the last line goes to the last line, and a
// point left of the margin goes to column 0. The column is fractional and is rounded to the nearer
// edge of the character: at 10.6 over a one-column character starting at 10, 0.6 > 0.5 gives the
// position after it. Over a two-column character, 0.6 > 1 is false, so the position before it is
// kept.
qsizetype TRichEditURL::PositionAtPoint(const QPoint &point) const
{
    if (!FText.EncodingKnown())
        return 0;
    const qsizetype line = std::clamp(LineAtY(point.y()), qsizetype(0), FText.LineCount() - 1);
    const qreal column = std::max<qreal>(0, horizontalScrollBar()->value() + (point.x() - Margin) / FColumnWidth);
    qsizetype start;
    qsizetype pos = FText.PositionAt(line, qsizetype(column), &start);
    if (pos < FText.LineEnd(line)) {
        // The nearer edge of the character.
        qsizetype next;
        const qsizetype end = TAnswerText::ColumnAfter(start, FText.CharAt(pos, &next));
        if (column - qreal(start) > qreal(end - start) / 2)
            pos = next;
    }
    return pos;
}

// A one-pixel bar at the left edge of pos's column, in viewport coordinates. It may lie outside
// the view.
QRect TRichEditURL::CursorRect(qsizetype pos) const
{
    const qsizetype line = FText.LineOf(pos);
    const qreal x = Margin + qreal(FText.ColumnOf(pos) - horizontalScrollBar()->value()) * FColumnWidth;
    const qsizetype y = Margin + (line - verticalScrollBar()->value()) * FLineHeight;
    return QRect(ClampToPixel(x), ClampToPixel(qreal(y)), 1, FLineHeight);
}

// Covers all the columns of the character at pos. The right edge is ceil(right) - 1, because
// QRect's bottom-right corner is inclusive.
QRect TRichEditURL::CharRect(qsizetype pos) const
{
    const qsizetype line = FText.LineOf(pos);
    const qsizetype column = FText.ColumnOf(pos);
    // A line break takes a column, as a selected one shows.
    const qsizetype columns =
        pos < FText.LineEnd(line) ? TAnswerText::ColumnAfter(column, FText.CharAt(pos)) - column : 1;
    const qreal x = Margin + qreal(column - horizontalScrollBar()->value()) * FColumnWidth;
    const qsizetype y = Margin + (line - verticalScrollBar()->value()) * FLineHeight;
    const qreal right = x + qreal(columns) * FColumnWidth;
    const int top = ClampToPixel(qreal(y));
    return QRect(QPoint(ClampToPixel(x), top), QPoint(ClampToPixel(std::ceil(right)) - 1, top + FLineHeight - 1));
}

// Unlike PositionAtPoint, this takes the character under the point rather than the nearer edge,
// and gives -1 above the margin or below the last line instead of clamping.
qsizetype TRichEditURL::CharAtPoint(const QPoint &viewportPos) const
{
    if (!FText.EncodingKnown() || viewportPos.y() < Margin)
        return -1;
    const qsizetype line = LineAtY(viewportPos.y());
    if (line >= FText.LineCount())
        return -1;
    const qreal column = horizontalScrollBar()->value() + (viewportPos.x() - Margin) / FColumnWidth;
    return FText.PositionAt(line, std::max<qsizetype>(0, qsizetype(std::floor(column))));
}

// The end is shown first and the start last, so when the range does not fit, its start stays in
// view.
void TRichEditURL::ScrollToRange(qsizetype from, qsizetype to)
{
    from = std::clamp(from, qsizetype(0), FText.Size());
    to = std::clamp(to, from, FText.Size());
    EnsureVisible(to);
    EnsureVisible(from);
    viewport()->update();
}

// One cached window per line, reused only when it covers [from, to); otherwise the line is
// searched again and the new result replaces the old one. When 1024 lines are cached, the whole
// cache is dropped rather than one entry at a time. The cache is changed from const methods.
const TLinksAround &TRichEditURL::LinksAround(qsizetype line, qsizetype from, qsizetype to) const
{
    const auto kept = FLinkWindows.constFind(line);
    if (kept != FLinkWindows.cend() && kept->From <= from && to <= kept->To)
        return *kept;
    if (FLinkWindows.size() >= KeptLinkWindows)
        FLinkWindows.clear();
    return *FLinkWindows.insert(line, FindLinksAround(FText, line, from, to));
}

// An empty pair means no link. x >= Margin keeps the division non-negative, so the int cast rounds
// down to the column under the pointer. Only [pos, next) of the line is asked for, and a point at
// or past the line end is never in a link.
std::pair<qsizetype, qsizetype> TRichEditURL::LinkRangeAt(const QPoint &viewportPos) const
{
    if (!FAutoURLDetect || !FText.EncodingKnown() || viewportPos.y() < Margin || viewportPos.x() < Margin)
        return {};
    const qsizetype line = LineAtY(viewportPos.y());
    if (line >= FText.LineCount())
        return {};
    const qsizetype column =
        horizontalScrollBar()->value() + qsizetype((viewportPos.x() - Margin) / FColumnWidth);
    const qsizetype pos = FText.PositionAt(line, column);
    if (pos >= FText.LineEnd(line))
        return {};
    for (const auto &link : LinksAround(line, pos, FText.NextPosition(pos)).Links)
        if (link.first <= pos && pos < link.second)
            return link;
    return {};
}

// With no link, first and last are both 0.
QString TRichEditURL::LinkAt(const QPoint &viewportPos) const
{
    const auto [first, last] = LinkRangeAt(viewportPos);
    return FText.Text(first, last);
}

// Sorts a character into one of four kinds. Grid characters are drawn in runs. Own characters are
// drawn one by one at their column. Hidden ones are drawn as a box, and Blank (tab) as nothing.
// Printable ASCII follows FGridFont without a lookup; other characters are worked out once and
// kept in FGlyphs until the font changes. Combining marks stay Own.
TRichEditURL::TGlyph TRichEditURL::GlyphOf(char32_t c) const
{
    if (c >= 0x20 && c < 0x7F)
        return FGridFont ? TGlyph::Grid : TGlyph::Own;
    if (c == U'\t')
        return TGlyph::Blank;
    const auto known = FGlyphs.constFind(c);
    if (known != FGlyphs.cend())
        return *known;
    TGlyph glyph = TGlyph::Own;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        // Shown as a box: a character that a reader would not see, or that
        // would move others about, must still show that it is there.
        glyph = TGlyph::Hidden;
        break;
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        break;
    default: {
        const QChar::Direction direction = QChar::direction(c);
        const bool leftToRight = direction != QChar::DirR && direction != QChar::DirAL;
        // Grid only for a character in the basic plane, not right-to-left, one column wide, and as
        // wide as a column in this font. Right-to-left characters in one drawn run would be
        // reordered by the text layout.
        if (FGridFont && c <= 0xFFFF && leftToRight && CharColumns(c) == 1
            && std::abs(QFontMetricsF(font()).horizontalAdvance(QChar(char16_t(c))) - FColumnWidth) < 0.01)
            glyph = TGlyph::Grid;
    }
    }
    FGlyphs.insert(c, glyph);
    return glyph;
}

void TRichEditURL::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    if (!FText.EncodingKnown())
        return;
    const QRect area = event->rect();
    const qsizetype first = verticalScrollBar()->value();
    // The first row to paint comes from the top of the dirty area: a top of 44 with margin 4 and
    // line height 20 gives row 2.
    for (int row = std::max(0, (area.top() - Margin) / FLineHeight);; ++row) {
        const int top = Margin + row * FLineHeight;
        const qsizetype line = first + row;
        if (top > area.bottom() || line >= FText.LineCount())
            break;
        PaintLine(painter, line, top);
    }
    // The caret is drawn only while the view has focus; focus changes repaint for this.
    if (hasFocus()) {
        const QRect caret = CursorRect(FCaret);
        if (caret.intersects(area))
            painter.fillRect(caret, palette().brush(QPalette::Text));
    }
}

// Lays out cells from the character at the left scroll column to one column past the right edge.
// It paints the selection backgrounds first and the text on top of them. Style bit 1 marks a link
// and bit 2 a selection. A run of Grid characters is drawn with one call until the style changes
// or a non-Grid character comes.
void TRichEditURL::PaintLine(QPainter &painter, qsizetype line, qreal top)
{
    struct TCell
    {
        qsizetype Pos;
        qsizetype Column;
        qsizetype Columns;
        char32_t Char;
    };
    const qsizetype left = horizontalScrollBar()->value();
    // One extra column for a character only partly visible at the right edge.
    const qsizetype right = left + VisibleColumns() + 1;
    const qsizetype end = FText.LineEnd(line);
    qsizetype column;
    // column receives the start column of the first character, which is left of `left` when a wide
    // character straddles the edge.
    qsizetype pos = FText.PositionAt(line, left, &column);
    const qsizetype from = pos;
    std::vector<TCell> cells;
    while (pos < end && column < right) {
        qsizetype next;
        const char32_t c = FText.CharAt(pos, &next);
        const qsizetype after = TAnswerText::ColumnAfter(column, c);
        cells.push_back({pos, column, after - column, c});
        column = after;
        pos = next;
    }
    // An empty list for the reference below to bind to when links are not searched.
    static const std::vector<std::pair<qsizetype, qsizetype>> NoLinks;
    // Links are searched only over the characters actually laid out, and only when there are any.
    const auto &links = FAutoURLDetect && from < pos ? LinksAround(line, from, pos).Links : NoLinks;

    const auto xOf = [&](qsizetype c) { return Margin + qreal(c - left) * FColumnWidth; };
    const qsizetype selFrom = SelectionStart();
    const qsizetype selTo = SelectionEnd();
    const QBrush highlight = palette().brush(QPalette::Highlight);
    for (const TCell &cell : cells)
        if (cell.Pos >= selFrom && cell.Pos < selTo)
            painter.fillRect(QRectF(xOf(cell.Column), top, qreal(cell.Columns) * FColumnWidth, FLineHeight),
                             highlight);
    // A selected line break shows as a column after the line.
    if (pos == end && end >= selFrom && end < selTo)
        painter.fillRect(QRectF(xOf(column), top, FColumnWidth, FLineHeight), highlight);

    QFont linkFont = font();
    linkFont.setUnderline(true);
    const qreal baseline = top + FAscent;
    int runStyle = 0;
    qreal runX = 0;
    QString run;
    const auto setStyle = [&](int style) {
        painter.setFont(style & 1 ? linkFont : font());
        painter.setPen(palette().color(style & 2 ? QPalette::HighlightedText
                                                 : style & 1 ? QPalette::Link
                                                             : QPalette::Text));
    };
    const auto flush = [&] {
        if (run.isEmpty())
            return;
        setStyle(runStyle);
        painter.drawText(QPointF(runX, baseline), run);
        run.clear();
    };
    // The index only moves forward as the cells go left to right, so this takes the links in order
    // of position.
    size_t link = 0;
    for (const TCell &cell : cells) {
        while (link < links.size() && links[link].second <= cell.Pos)
            ++link;
        const bool inLink = link < links.size() && links[link].first <= cell.Pos;
        const bool selected = cell.Pos >= selFrom && cell.Pos < selTo;
        // For example, a selected link is 3: underlined font with the highlighted-text colour.
        const int style = (inLink ? 1 : 0) | (selected ? 2 : 0);
        const TGlyph glyph = GlyphOf(cell.Char);
        if (glyph == TGlyph::Grid) {
            if (!run.isEmpty() && style != runStyle)
                flush();
            if (run.isEmpty()) {
                runX = xOf(cell.Column);
                runStyle = style;
            }
            run.append(QChar(char16_t(cell.Char)));
            continue;
        }
        // A Blank cell ends the current run and draws nothing.
        flush();
        const qreal x = xOf(cell.Column);
        if (glyph == TGlyph::Own) {
            setStyle(style);
            painter.drawText(QPointF(x, baseline), QString::fromUcs4(&cell.Char, 1));
        } else if (glyph == TGlyph::Hidden) {
            setStyle(style);
            painter.setBrush(Qt::NoBrush);
            // The box is inset from the cell, and its width is at least 1 for very narrow columns.
            painter.drawRect(QRectF(x + 1.5, top + 2.5, std::max<qreal>(1, FColumnWidth - 3), FLineHeight - 5));
        }
    }
    flush();
}

void TRichEditURL::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        Copy();
    } else if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
    } else if (!MoveByKey(event)) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Each row pairs a move key with its select key. The select key keeps the anchor through SetCaret.
// Row and page moves keep a goal column across shorter lines. FGoalColumn is set after SetCaret
// because Select resets it. From column 30, a move down to a 10-column line still leaves the goal
// at 30 for the next move.
bool TRichEditURL::MoveByKey(QKeyEvent *event)
{
    if (!FText.EncodingKnown())
        return false;
    enum TMove { Char, Word, Line, Document, Row, Page };
    struct TKey
    {
        QKeySequence::StandardKey Move;
        QKeySequence::StandardKey Select;
        TMove How;
        int Direction;
    };
    static const TKey Keys[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Char, 1},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Char, -1},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, Word, 1},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, Word, -1},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Line, 1},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Line, -1},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Document, 1},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, Document, -1},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Row, 1},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Row, -1},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, Page, 1},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, Page, -1},
    };
    for (const TKey &key : Keys) {
        const bool select = event->matches(key.Select);
        if (!select && !event->matches(key.Move))
            continue;
        const qsizetype line = FText.LineOf(FCaret);
        switch (key.How) {
        case Char:
            SetCaret(key.Direction > 0 ? FText.NextPosition(FCaret) : FText.PreviousPosition(FCaret), select);
            break;
        case Word:
            SetCaret(key.Direction > 0 ? NextWord(FCaret) : PreviousWord(FCaret), select);
            break;
        case Line:
            SetCaret(key.Direction > 0 ? FText.LineEnd(line) : FText.LineStart(line), select);
            break;
        case Document:
            // The end of the document is known only once indexing is finished.
            FText.Finish();
            SetCaret(key.Direction > 0 ? FText.Size() : 0, select);
            break;
        case Row:
        case Page: {
            const qsizetype rows = key.How == Row ? 1 : VisibleRows();
            const qsizetype goal = FGoalColumn >= 0 ? FGoalColumn : FText.ColumnOf(FCaret);
            qsizetype target = line + key.Direction * rows;
            // A target past the lines indexed so far needs the rest of the text.
            if (target >= FText.LineCount() && !FText.Done())
                FText.Finish();
            target = std::clamp(target, qsizetype(0), FText.LineCount() - 1);
            // A page move also scrolls by a page, so the caret stays on about the same screen row.
            if (key.How == Page)
                verticalScrollBar()->setValue(
                    ClampToInt(verticalScrollBar()->value() + key.Direction * rows));
            SetCaret(FText.PositionAt(target, goal), select);
            FGoalColumn = goal;
            break;
        }
        }
        return true;
    }
    return false;
}

// At a line end, this steps over the break. Otherwise it skips a run of word characters or one
// other non-space, then any spaces. In "foo, bar", from 'f' it stops at ','; from ',' it stops at
// 'b'.
qsizetype TRichEditURL::NextWord(qsizetype pos) const
{
    const qsizetype end = FText.LineEnd(FText.LineOf(pos));
    if (pos >= end)
        return FText.NextPosition(pos);
    qsizetype next;
    const char32_t c = FText.CharAt(pos, &next);
    if (IsWordChar(c)) {
        while (pos < end && IsWordChar(FText.CharAt(pos, &next)))
            pos = next;
    } else if (!QChar::isSpace(c)) {
        pos = next;
    }
    while (pos < end && QChar::isSpace(FText.CharAt(pos, &next)))
        pos = next;
    return pos;
}

// At a line start, this steps back over the break. Otherwise it skips spaces backward, then a run
// of word characters, or stops on one other character. In "foo, bar", from 'b' it stops on ',';
// from ',' it stops on 'f'.
qsizetype TRichEditURL::PreviousWord(qsizetype pos) const
{
    const qsizetype start = FText.LineStart(FText.LineOf(pos));
    if (pos <= start)
        return FText.PreviousPosition(pos);
    while (pos > start && QChar::isSpace(FText.CharAt(FText.PreviousPosition(pos))))
        pos = FText.PreviousPosition(pos);
    if (pos > start) {
        const qsizetype previous = FText.PreviousPosition(pos);
        if (!IsWordChar(FText.CharAt(previous)))
            return previous;
        while (pos > start && IsWordChar(FText.CharAt(FText.PreviousPosition(pos))))
            pos = FText.PreviousPosition(pos);
    }
    return pos;
}

// In "ab.cd", a position on 'b' gives {0, 2} and one on '.' gives {2, 3}.
std::pair<qsizetype, qsizetype> TRichEditURL::WordAt(qsizetype pos) const
{
    // A run of word characters, or any other single character; nothing at a
    // line's end.
    const qsizetype line = FText.LineOf(pos);
    const qsizetype start = FText.LineStart(line);
    const qsizetype end = FText.LineEnd(line);
    if (pos >= end)
        return {pos, pos};
    qsizetype next;
    const char32_t c = FText.CharAt(pos, &next);
    if (IsWordChar(c)) {
        while (pos > start && IsWordChar(FText.CharAt(FText.PreviousPosition(pos))))
            pos = FText.PreviousPosition(pos);
        while (next < end) {
            qsizetype after;
            if (!IsWordChar(FText.CharAt(next, &after)))
                break;
            next = after;
        }
    }
    return {pos, next};
}

qsizetype TRichEditURL::LineAtPoint(const QPoint &point) const
{
    return std::clamp(LineAtY(point.y()), qsizetype(0), FText.LineCount() - 1);
}

// The point is clamped to a line and the column is rounded down to at least 0, so there is always
// a position, unlike CharAtPoint.
qsizetype TRichEditURL::CharUnder(const QPoint &point) const
{
    const qreal column = horizontalScrollBar()->value() + (point.x() - Margin) / FColumnWidth;
    return FText.PositionAt(LineAtPoint(point), std::max<qsizetype>(0, qsizetype(std::floor(column))));
}

// The start of the next line, so the break is included. The last line has no break, so its end is
// used.
qsizetype TRichEditURL::LineEndWithBreak(qsizetype line) const
{
    return line + 1 < FText.LineCount() ? FText.LineStart(line + 1) : FText.LineEnd(line);
}

// A left press first follows any link under it. Exceptions from that are swallowed, and the
// QPointer catches a handler that deleted the view. Other buttons are ignored. The press then
// places the caret (Shift extends the selection) or, for a third click, selects the whole line.
void TRichEditURL::mousePressEvent(QMouseEvent *event)
{
    if (FAutoURLDetect && event->button() == Qt::LeftButton) {
        QPointer<TRichEditURL> self(this);
        try {
            const QString link = LinkAt(event->position().toPoint());
            if (!link.isEmpty())
                DoURLClick(link);
        } catch (...) {
            // A link that cannot be followed must not disturb the view.
        }
        if (!self)
            return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The press goes on as any other: it places the caret and starts a selection.
    const QPoint point = event->position().toPoint();
    FDragging = true;
    FDragPoint = point;
    // As the stock text views do: a third press soon after a double click and
    // close to it selects the line with its line break.
    const bool triple = FTripleClickArmed
                        && event->timestamp() - FDoubleClickTime
                               < quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval())
                        && (point - FDoubleClickPoint).manhattanLength() < QApplication::startDragDistance();
    FTripleClickArmed = false;
    if (triple && FText.EncodingKnown()) {
        const qsizetype line = LineAtPoint(point);
        FDragUnit = TDragUnit::Line;
        FUnitFrom = FText.LineStart(line);
        FUnitTo = LineEndWithBreak(line);
        // No scrolling: the line is where the user clicked.
        Select(FUnitFrom, FUnitTo, false);
        return;
    }
    FDragUnit = TDragUnit::Char;
    SetCaret(PositionAtPoint(point), event->modifiers() & Qt::ShiftModifier);
}

// In Char mode the anchor stays and the caret follows the pointer. Line mode keeps the first line:
// dragging below extends to the end of the line under the pointer with its break. Dragging above
// moves the anchor to the end of the first line and the caret to the start of the line under the
// pointer.
void TRichEditURL::DragTo(const QPoint &point)
{
    if (FDragUnit == TDragUnit::Char || !FText.EncodingKnown()) {
        Select(FAnchor, PositionAtPoint(point), true);
        return;
    }
    // Whole words or lines, always holding the first one; the far end of
    // the first one is the anchor.
    qsizetype anchor = FUnitFrom;
    qsizetype caret = FUnitTo;
    if (FDragUnit == TDragUnit::Line) {
        const qsizetype line = LineAtPoint(point);
        const qsizetype first = FText.LineOf(FUnitFrom);
        if (line > first) {
            caret = LineEndWithBreak(line);
        } else if (line < first) {
            anchor = FUnitTo;
            caret = FText.LineStart(line);
        }
    } else {
        const qsizetype under = CharUnder(point);
        // Inside the first word nothing changes; min and max keep the first word whole.
        if (under != FUnitFrom && (under < FUnitFrom || under >= FUnitTo)) {
            // To the nearer edge of the word under the pointer, as QTextEdit does.
            const auto [from, to] = WordAt(under);
            const int x = point.x();
            // For example, a word whose edges are at x 100 and 140 with the pointer at 125: 25 <
            // 15 is false, so the far edge is taken.
            const qsizetype edge = x - CursorRect(from).left() < CursorRect(to).left() - x ? from : to;
            if (under < FUnitFrom) {
                anchor = FUnitTo;
                caret = std::min(edge, FUnitFrom);
            } else {
                caret = std::max(edge, FUnitTo);
            }
        }
    }
    Select(anchor, caret, true);
}

void TRichEditURL::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (FDragging && (event->buttons() & Qt::LeftButton)) {
        // Kept for the FDragScroll timer, which repeats DragTo at this point.
        FDragPoint = point;
        DragTo(point);
        // Outside the view, the selection goes on growing as it scrolls.
        if (viewport()->rect().contains(point))
            FDragScroll.stop();
        else if (!FDragScroll.isActive())
            FDragScroll.start();
    }
    if (!FAutoURLDetect)
        return;
    // Only whether there is a link: its text may be megabytes long.
    const auto [first, last] = LinkRangeAt(point);
    const Qt::CursorShape shape = first == last ? Qt::IBeamCursor : Qt::PointingHandCursor;
    // The cursor is set only when its shape changes.
    if (viewport()->cursor().shape() != shape)
        viewport()->setCursor(shape);
}

void TRichEditURL::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !FDragging)
        return;
    FDragging = false;
    FDragScroll.stop();
    // The primary selection is set once, when the drag ends, not on every move.
    SetPrimarySelection();
}

void TRichEditURL::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Selects the word under the point and holds that word through a drag. It also records the
    // time and place that mousePressEvent compares to tell a third click.
    if (event->button() != Qt::LeftButton || !FText.EncodingKnown())
        return;
    const QPoint point = event->position().toPoint();
    const auto [from, to] = WordAt(CharUnder(point));
    Select(from, to, true);
    // Held down, the button goes on selecting word by word.
    FDragging = true;
    FDragPoint = point;
    FDragUnit = TDragUnit::Word;
    FUnitFrom = from;
    FUnitTo = to;
    FTripleClickArmed = true;
    FDoubleClickTime = event->timestamp();
    FDoubleClickPoint = point;
    SetPrimarySelection();
}

void TRichEditURL::contextMenuEvent(QContextMenuEvent *event)
{
    // popup does not block, so this returns at once. WA_DeleteOnClose deletes the menu when it
    // closes. Copy is enabled only when something is selected.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *copy = menu->addAction(tr("&Copy"), this, [this] { RunHandler([this] { Copy(); }); });
    copy->setObjectName(QStringLiteral("edit-copy"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(SelectionStart() != SelectionEnd());
    QAction *all = menu->addAction(tr("Select All"), this, [this] { RunHandler([this] { SelectAll(); }); });
    all->setObjectName(QStringLiteral("select-all"));
    all->setShortcut(QKeySequence::SelectAll);
    menu->popup(event->globalPos());
}
