#include "result/RichEditURL.h"

#include "result/LinkFinder.h"

#include <QMouseEvent>
#include <QPointer>
#include <QTextBlock>
#include <QTextLayout>

namespace {

// The user state of a line whose links have been given their look.
constexpr int LinksMarked = 1;

} // namespace

TRichEditURL::TRichEditURL(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Answers come in lines meant to be read whole; long ones scroll sideways.
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setUndoRedoEnabled(false);
    FTextCursorShape = viewport()->cursor().shape();
    // Marking on a scroll, before the paint, saves a second paint for the marks.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect &, int dy) {
        if (dy != 0)
            MarkVisibleLinks();
    });
    CreateWnd();
}

void TRichEditURL::CreateWnd()
{
    FAutoURLDetect = true;
    // The hand cursor over a link needs moves without a button pressed.
    viewport()->setMouseTracking(true);
    viewport()->update();
}

void TRichEditURL::DoURLClick(const QString &url)
{
    if (OnURLClick)
        OnURLClick(this, url);
}

QString TRichEditURL::Text() const
{
    // The document keeps a paragraph separator between lines; CR, LF and
    // CR LF in the text set all became one.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

QString TRichEditURL::LinkAt(const QPoint &viewportPos) const
{
    const QTextBlock block = cursorForPosition(viewportPos).block();
    if (!block.isValid())
        return {};
    const QRectF blockRect = blockBoundingGeometry(block).translated(contentOffset());
    if (!blockRect.contains(viewportPos))
        return {};
    const QTextLayout *layout = block.layout();
    const QPointF local = QPointF(viewportPos) - blockRect.topLeft() - layout->position();
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        if (local.y() < line.y() || local.y() >= line.y() + line.height())
            continue;
        if (local.x() < line.x() || local.x() >= line.x() + line.naturalTextWidth())
            return {};
        const int index = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
        const QString text = block.text();
        for (const TLinkSpan &link : FindLinks(text))
            if (index >= link.Start && index < link.Start + link.Length)
                return text.mid(link.Start, link.Length);
        return {};
    }
    return {};
}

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
    // The press goes on as any other: it places the caret and starts a selection.
    QPlainTextEdit::mousePressEvent(event);
}

void TRichEditURL::mouseMoveEvent(QMouseEvent *event)
{
    QPlainTextEdit::mouseMoveEvent(event);
    if (!FAutoURLDetect)
        return;
    const Qt::CursorShape shape = LinkAt(event->position().toPoint()).isEmpty()
                                      ? FTextCursorShape
                                      : Qt::PointingHandCursor;
    if (viewport()->cursor().shape() != shape)
        viewport()->setCursor(shape);
}

void TRichEditURL::paintEvent(QPaintEvent *event)
{
    MarkVisibleLinks();
    QPlainTextEdit::paintEvent(event);
}

void TRichEditURL::MarkVisibleLinks()
{
    if (!FAutoURLDetect)
        return;
    // A line's links become formats of its layout when the line first comes
    // on screen: lines never shown are never searched, and a marked line
    // paints as fast as plain text. The view's text is only ever set whole,
    // which makes new lines, so a mark stays right while its line exists.
    QTextCharFormat format;
    format.setForeground(palette().brush(QPalette::Link));
    format.setFontUnderline(true);
    const int height = viewport()->height();
    QTextBlock block = firstVisibleBlock();
    qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
    for (; block.isValid() && top <= height; block = block.next()) {
        if (block.userState() != LinksMarked) {
            block.setUserState(LinksMarked);
            QList<QTextLayout::FormatRange> ranges;
            for (const TLinkSpan &link : FindLinks(block.text()))
                ranges.append({int(link.Start), int(link.Length), format});
            if (!ranges.isEmpty()) {
                block.layout()->setFormats(ranges);
                // Lays the line out again with its formats; unlike an edit,
                // this changes no text and fires no change signal.
                document()->markContentsDirty(block.position(), block.length());
            }
        }
        top += blockBoundingRect(block).height();
    }
}
