#pragma once

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>

class QAction;
class QClipboard;
class QCloseEvent;
class QFileDialog;
class QMenu;
class QMenuBar;
class TRichEditURL;
class TStatusBar;

// A result window: one WHOIS answer with clickable links, Save As, and a copy
// command for the host name or address that the lookup resolved. Each window
// is independent and deletes itself when closed.
class TForm2 : public QMainWindow
{
    Q_OBJECT
public:
    // menuImages: the main window's menu pictures (0 Save As, 1 Close).
    // The window is centred over centerOver when first shown.
    explicit TForm2(const QList<QIcon> &menuImages = {}, QWidget *centerOver = nullptr);

    // What the lookups fill in before showing the window.
    void SetAnswer(const QByteArray &bytes);
    void SetStatusText(const QString &text);
    void SetCopyValue(const QString &copyCaption, const QString &hint, const QString &value);

    QString StatusText() const;
    // The file contents Save As writes: the answer's bytes as they came,
    // with every line break as CR LF.
    QByteArray SaveBytes() const;

    QMenuBar *MainMenu1;
    QMenu *File1;
    QAction *Save1;
    QFileDialog *SaveDialog1 = nullptr; // made by the first Save As
    TStatusBar *StatusBar1;
    TRichEditURL *Memo1;
    QAction *N1;
    QAction *Close1;
    QMenu *PopupMenu1;
    QAction *Copy1;

    void Save1Click();
    void Memo1URLClick(QObject *Sender, const QString &URL);
    void FormClose(QCloseEvent *event);
    void Close1Click();
    void Copy1Click();

    QString CopyText;
    QClipboard *ResultClipboard;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void CentreOnce();

    QPointer<QWidget> FCenterOver;
    bool FCentred = false;
};
