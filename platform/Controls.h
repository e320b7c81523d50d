#pragma once

#include <QLabel>
#include <QPushButton>

#include <functional>

// The desktop's sans serif at the given pixel size.
QFont SansFont(int pixelSize, bool bold = false);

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

// A label that looks and acts like a web link.
class TLinkLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TLinkLabel(const QString &text, QWidget *parent = nullptr);

    TNotifyEvent OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};
