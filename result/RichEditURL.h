#pragma once

#include <QPlainTextEdit>

#include <functional>

class QObject;

// Fired with the control that saw the click and the link's text.
using TURLClickEvent = std::function<void(QObject *Sender, const QString &URL)>;

// A read-only text view that shows the links in its text as links and reports
// a left-button press on one. Links (see FindLinks) are looked for only in
// lines as they come on screen and in the line under the mouse, so that
// answers of many megabytes load and scroll about as fast as in a plain view.
class TRichEditURL : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit TRichEditURL(QWidget *parent = nullptr);

    TURLClickEvent OnURLClick;

    // Calls OnURLClick, if assigned, with this control as Sender.
    void DoURLClick(const QString &url);

    // The text as the view holds it, each line break as one '\n'. Unlike
    // toPlainText() it replaces no character, so a save keeps every byte.
    QString Text() const;

    bool AutoURLDetect() const { return FAutoURLDetect; }

    // The link under a point of the viewport; empty over anything else,
    // including the blank space after the end of a line.
    QString LinkAt(const QPoint &viewportPos) const;

protected:
    // Switches link detection on; run once the control is made.
    void CreateWnd();

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void MarkVisibleLinks();

    bool FAutoURLDetect = false;
    Qt::CursorShape FTextCursorShape = Qt::IBeamCursor;
};
