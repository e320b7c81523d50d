#pragma once

#include <QDialog>
#include <QPoint>

class QFrame;
class QLabel;
class QPushButton;
class QTabWidget;
class TLinkLabel;

// The About box: one instance, made on first use and shown modally on demand.
class TAboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent = nullptr);

    QPushButton *OKButton;
    QTabWidget *PageControl1;
    QWidget *TabSheet1;
    QFrame *Panel1;
    QLabel *Image1;
    QLabel *ProductName;
    QLabel *Version;
    QLabel *Label2;
    QLabel *Label3; // the country data's credit, which its licence asks for
    TLinkLabel *Comments;
    TLinkLabel *Label1;

    void CommentsClick(QObject *Sender);
    void Label1Click(QObject *Sender);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool FShownBefore = false;
    QPoint FLastPosition;
};
