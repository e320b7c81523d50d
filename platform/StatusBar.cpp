/*
 * Keeps one stretching plain-text label in the status bar. Tool tips show the hint only while it
 * is switched on and not empty. The context menu opens only when it has a visible action.
 */
#include "platform/StatusBar.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QToolTip>

TStatusBar::TStatusBar(QWidget *parent)
    : QStatusBar(parent), FText(new QLabel(this))
{
    FText->setObjectName(QStringLiteral("SimpleText"));
    // Status texts carry names from the network: never read them as markup.
    FText->setTextFormat(Qt::PlainText);
    addWidget(FText, 1);
}

QString TStatusBar::SimpleText() const
{
    return FText->text();
}

void TStatusBar::SetSimpleText(const QString &text)
{
    FText->setText(text);
}

bool TStatusBar::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (FShowHint && !FHint.isEmpty())
            QToolTip::showText(help->globalPos(), FHint, this);
        else
            QToolTip::hideText();
        // The tool tip event is consumed here, so the base class never shows a tip of its own.
        return true;
    }
    return QStatusBar::event(event);
}

void TStatusBar::contextMenuEvent(QContextMenuEvent *event)
{
    if (!FPopupMenu)
        return;
    // If every action is hidden, the menu would pop up empty, so it stays shut.
    for (QAction *action : FPopupMenu->actions()) {
        if (action->isVisible()) {
            FPopupMenu->popup(event->globalPos());
            return;
        }
    }
}
