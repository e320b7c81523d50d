#pragma once

#include <QLabel>
#include <QPushButton>

#include <functional>

class QMenuBar;

// The windows' sans serif at the given pixel size.
QFont SansFont(int pixelSize, bool bold = false);

// WCAG's contrast ratio of two colours as the screen shows them (8 bits a
// channel), from 1 to 21.
double Contrast(const QColor &a, const QColor &b);

// WCAG's bound for ordinary text, which includes bold text 11 pixels high.
constexpr double TextContrast = 4.5;

// `colour` with its hue and saturation kept and its lightness moved only as
// far as it takes to stand out from `background` by `ratio`: darker on a
// light background, lighter on a dark one. Unchanged when it already does.
QColor Readable(const QColor &colour, const QColor &background, double ratio = TextContrast);

// Qt's menu bar draws a top-level item's picture in place of its text; after
// this the bar draws the picture left of the text, at the height the bar has
// with text alone.
void ShowPicturesBesideText(QMenuBar *bar);

// Gives a control its layout name and puts it at its layout place.
template <typename W>
W *Place(W *widget, const char *name, int left, int top, int width, int height)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

// A click handler that can be detached and attached again while the program
// runs; a click with no handler attached does nothing.
using TNotifyEvent = std::function<void(QObject *sender)>;

// A push button whose click goes through its attached handler, if any.
class TButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TButton(const QString &caption, QWidget *parent = nullptr);

    TNotifyEvent OnClick;
};

// A label that looks and acts like a web link, in the theme's link colour
// made readable on the window's background.
class TLinkLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TLinkLabel(const QString &text, QWidget *parent = nullptr);

    TNotifyEvent OnClick;

protected:
    void changeEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void SetColour();
};
