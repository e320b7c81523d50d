#pragma once

#include "platform/AnswerText.h"
#include "result/LinkFinder.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

class QObject;
class QPainter;

// Fired with the control that saw the click and the link's text.
using TURLClickEvent = std::function<void(QObject *Sender, const QString &URL)>;

// A read-only view of an answer that shows the links in it (see FindLinks) as
// links and reports a left-button press on one.
//
// It keeps the answer's bytes and paints only the lines on screen, and of a
// long line only the part on screen: links are looked for there and up to the
// nearest characters that end a link on either side. So an answer of any size
// shows at once, and a line of many megabytes scrolls like a short one. The
// text is laid out on a fixed-pitch grid (see TAnswerText for the columns).
//
// Positions (caret, selection) are those of TAnswerText: byte offsets into
// the answer.
//
// Screen readers reach it through TRichEditURLAccessible (which the result
// window installs), in the offsets of TAnswerText::TextOffset.
// The most characters that one call hands a screen reader: text() of a longer
// range gives its first MaxAccessibleText characters, and a longer line is
// told as pieces of this length. A 100 MB answer in one D-Bus message would
// be more than the bus takes, and the whole answer as one string would cost
// twice its size; a reader asks for the rest piece by piece.
constexpr int MaxAccessibleText = 1 << 20;

class TRichEditURL : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit TRichEditURL(QWidget *parent = nullptr);

    TURLClickEvent OnURLClick;

    // Calls OnURLClick, if assigned, with this control as Sender.
    void DoURLClick(const QString &url);

    // Shows an answer as it came; what is left of checking and indexing a
    // large one goes on from the event loop in short pieces.
    void SetAnswer(const QByteArray &bytes);
    const TAnswerText &Answer() const { return FText; }

    // The whole text, each line break as one '\n', no character replaced.
    QString Text() const;
    QString toPlainText() const { return Text(); }

    bool AutoURLDetect() const { return FAutoURLDetect; }

    // The link under a point of the viewport; empty over anything else,
    // including the blank space after the end of a line.
    QString LinkAt(const QPoint &viewportPos) const;

    qsizetype CaretPosition() const { return FCaret; }
    qsizetype SelectionStart() const { return std::min(FCaret, FAnchor); }
    qsizetype SelectionEnd() const { return std::max(FCaret, FAnchor); }
    QString SelectedText() const;
    // Moves the caret, extending the selection when keepAnchor, and scrolls
    // it into view.
    void SetCaret(qsizetype pos, bool keepAnchor = false);
    // Selects from anchor to caret and scrolls the caret into view.
    void SetSelection(qsizetype anchor, qsizetype caret);
    void SelectAll();
    // Puts the selected text on the clipboard as plain text.
    void Copy() const;

    // Where the caret stands at a position, in viewport coordinates.
    QRect CursorRect(qsizetype pos) const;
    // The cell of the character (or line break) at a position, in viewport
    // coordinates.
    QRect CharRect(qsizetype pos) const;
    // The position of the character (or line break) under a point of the
    // viewport; -1 above the first line and below the last.
    qsizetype CharAtPoint(const QPoint &viewportPos) const;
    // Scrolls so that the part from `from` to `to` shows, its start first.
    void ScrollToRange(qsizetype from, qsizetype to);
    // Indexes what is left of the answer at once.
    void IndexAll();

    // What a double click selects, and what a drag after one extends by.
    static bool IsWordChar(char32_t c);

protected:
    // Switches link detection on; run once the control is made.
    void CreateWnd();

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    enum class TGlyph : quint8 { Grid, Own, Blank, Hidden };
    // What a drag extends the selection by: after a double click words,
    // after a triple click lines.
    enum class TDragUnit : quint8 { Char, Word, Line };

    void ContinueWork();
    void FontChanged();
    void UpdateScrollBars();
    void EnsureVisible(qsizetype pos);
    int VisibleRows() const;
    qsizetype VisibleColumns() const;
    qsizetype LineAtY(int y) const;
    qsizetype PositionAtPoint(const QPoint &pos) const;
    // The link under a point as positions (first, last + 1); empty if none.
    std::pair<qsizetype, qsizetype> LinkRangeAt(const QPoint &viewportPos) const;
    const TLinksAround &LinksAround(qsizetype line, qsizetype from, qsizetype to) const;
    TGlyph GlyphOf(char32_t c) const;
    void PaintLine(QPainter &painter, qsizetype line, qreal top);
    void DragTo(const QPoint &pos);
    // Sets the selection; the one place where it changes, but for a new answer.
    void Select(qsizetype anchor, qsizetype caret, bool scroll);
    void SelectionChanged(qsizetype oldAnchor, qsizetype oldCaret);
    int AccessibleOffset(qsizetype pos) const;
    // The line under a point, the first or last beyond them; the character
    // under it on that line, or the line's end past it.
    qsizetype LineAtPoint(const QPoint &point) const;
    qsizetype CharUnder(const QPoint &point) const;
    // The position after a line with its line break (the line's end on the last line).
    qsizetype LineEndWithBreak(qsizetype line) const;
    bool MoveByKey(QKeyEvent *event);
    qsizetype NextWord(qsizetype pos) const;
    qsizetype PreviousWord(qsizetype pos) const;
    std::pair<qsizetype, qsizetype> WordAt(qsizetype pos) const;
    void SetPrimarySelection() const;

    TAnswerText FText;
    QTimer FWork;
    QTimer FDragScroll;
    QPoint FDragPoint;
    bool FDragging = false;
    TDragUnit FDragUnit = TDragUnit::Char;
    // The word or line that the double or triple click selected.
    qsizetype FUnitFrom = 0;
    qsizetype FUnitTo = 0;
    // A press soon after a double click, near it, is a triple click.
    bool FTripleClickArmed = false;
    quint64 FDoubleClickTime = 0;
    QPoint FDoubleClickPoint;
    bool FAutoURLDetect = false;
    qsizetype FCaret = 0;
    qsizetype FAnchor = 0;
    qsizetype FGoalColumn = -1;

    qreal FColumnWidth = 8;
    int FLineHeight = 16;
    int FAscent = 12;
    bool FGridFont = true;
    mutable QHash<char32_t, TGlyph> FGlyphs;
    // The links found lately, by line.
    mutable QHash<qsizetype, TLinksAround> FLinkWindows;
};
