#pragma once

#include <QStatusBar>

class QLabel;
class QMenu;

// A status bar that shows one simple text, a hint that can be switched on and
// off, and a context menu that opens only while it has a visible entry.
class TStatusBar : public QStatusBar
{
    Q_OBJECT
public:
    explicit TStatusBar(QWidget *parent = nullptr);

    QString SimpleText() const;
    void SetSimpleText(const QString &text);

    QString Hint() const { return FHint; }
    void SetHint(const QString &hint) { FHint = hint; }
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool on) { FShowHint = on; }

    QMenu *PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(QMenu *menu) { FPopupMenu = menu; }

protected:
    bool event(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QLabel *FText;
    QString FHint;
    bool FShowHint = false;
    QMenu *FPopupMenu = nullptr;
};
