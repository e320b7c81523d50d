#include "platform/Controls.h"

#include "platform/ErrorReport.h"

#include <QApplication>
#include <QMouseEvent>

QFont SansFont(int pixelSize, bool bold)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

TButton::TButton(const QString &caption, QWidget *parent)
    : QPushButton(caption, parent)
{
    connect(this, &QPushButton::clicked, this, [this] {
        if (OnClick)
            RunHandler([this] { OnClick(this); });
    });
}

TLinkLabel::TLinkLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    // The theme's link colour, which stays readable on a dark theme too.
    setForegroundRole(QPalette::Link);
    setCursor(Qt::PointingHandCursor);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick)
        RunHandler([this] { OnClick(this); });
    QLabel::mouseReleaseEvent(event);
}
