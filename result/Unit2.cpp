/*
 * Builds a result window, with a File menu (Save As, Close), a status bar whose popup holds a Copy
 * command, and a TRichEditURL view in the middle. Lookups fill it through SetAnswer, SetStatusText
 * and SetCopyValue before it is shown. On first show it centres over the given widget, or over the
 * primary screen. Link clicks go through LinkTarget to ShellOpen, menu actions run through
 * RunHandler, and closing deletes the window.
 */
#include "result/Unit2.h"

#include "platform/AnswerText.h"
#include "platform/Dialogs.h"
#include "platform/ErrorReport.h"
#include "platform/SaveFile.h"
#include "platform/Shell.h"
#include "platform/StatusBar.h"
#include "result/LinkFinder.h"
#include "result/RichEditURL.h"
#include "result/RichEditURLAccessible.h"

#include <QAccessible>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

TForm2::TForm2(const QList<QIcon> &menuImages, QWidget *centerOver)
    : QMainWindow(nullptr), FCenterOver(centerOver)
{
    // Result windows belong to the application, not to the main window.
    TApplication::Own(this);
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));

    File1 = MainMenu1->addMenu(QStringLiteral("File"));
    File1->setObjectName(QStringLiteral("File1"));

    Save1 = new QAction(menuImages.value(0), QStringLiteral("Save As..."), this);
    Save1->setObjectName(QStringLiteral("Save1"));
    Save1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    File1->addAction(Save1);

    StatusBar1 = new TStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(19);
    setStatusBar(StatusBar1);

    // Screen readers get the answer's text from the view itself (Qt installs
    // a factory once).
    QAccessible::installFactory(RichEditURLAccessibleFactory);
    Memo1 = new TRichEditURL(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    // The name a screen reader announces for the view.
    Memo1->setAccessibleName(QStringLiteral("WHOIS answer"));
    setCentralWidget(Memo1);

    N1 = File1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));

    Close1 = new QAction(menuImages.value(1), QStringLiteral("Close"), this);
    Close1->setObjectName(QStringLiteral("Close1"));
    File1->addAction(Close1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Copy1 = new QAction(QStringLiteral("Copy"), this);
    Copy1->setObjectName(QStringLiteral("Copy1"));
    // Hidden until SetCopyValue gives the command a caption and a value to copy.
    Copy1->setVisible(false);
    PopupMenu1->addAction(Copy1);
    StatusBar1->SetPopupMenu(PopupMenu1);

    connect(Save1, &QAction::triggered, this, [this] { RunHandler([this] { Save1Click(); }); });
    connect(Close1, &QAction::triggered, this, [this] { RunHandler([this] { Close1Click(); }); });
    connect(Copy1, &QAction::triggered, this, [this] { RunHandler([this] { Copy1Click(); }); });
    // The view calls this on a left-button press on a link.
    Memo1->OnURLClick = [this](QObject *sender, const QString &url) { Memo1URLClick(sender, url); };

    ResultClipboard = QGuiApplication::clipboard();
    // Only the size: the position is set by CentreOnce on first show.
    resize(393, 290);
}

void TForm2::SetAnswer(const QByteArray &bytes)
{
    Memo1->SetAnswer(bytes);
}

void TForm2::SetStatusText(const QString &text)
{
    StatusBar1->SetSimpleText(text);
}

void TForm2::SetCopyValue(const QString &copyCaption, const QString &hint, const QString &value)
{
    Copy1->setVisible(true);
    Copy1->setText(copyCaption);
    StatusBar1->SetHint(hint);
    StatusBar1->SetShowHint(true);
    // The copied value is the one given here, not anything read from the view.
    CopyText = value;
}

QString TForm2::StatusText() const
{
    return StatusBar1->SimpleText();
}

QByteArray TForm2::SaveBytes() const
{
    // The view's bytes as they came, with each line break made CR LF by AnswerWithCrLf.
    return AnswerWithCrLf(Memo1->Answer().Bytes());
}

void TForm2::Save1Click()
{
    // Most windows are never saved: the dialog is made on first use and kept.
    if (!SaveDialog1)
        SaveDialog1 = MakeTextSaveDialog(this, QStringLiteral("IPInfo"));
    if (SaveDialog1->exec() != QDialog::Accepted)
        return;
    const QStringList files = SaveDialog1->selectedFiles();
    if (files.isEmpty())
        return;
    WriteFileWhole(files.first(), SaveBytes());
}

void TForm2::Memo1URLClick(QObject *, const QString &URL)
{
    // Only what the view shows as a link is ever opened.
    const QString target = LinkTarget(URL);
    // A link with no target opens nothing.
    if (!target.isEmpty())
        ShellOpen(target);
}

void TForm2::FormClose(QCloseEvent *event)
{
    // Qt checks WA_DeleteOnClose after an accepted close event, so setting it here deletes the
    // window whichever way it is closed: menu, shortcut or title bar.
    setAttribute(Qt::WA_DeleteOnClose);
    event->accept();
}

void TForm2::Close1Click()
{
    close();
}

void TForm2::Copy1Click()
{
    ResultClipboard->setText(CopyText);
}

void TForm2::closeEvent(QCloseEvent *event)
{
    FormClose(event);
}

void TForm2::showEvent(QShowEvent *event)
{
    // Runs before the base showEvent so the window is moved as it first appears.
    CentreOnce();
    QMainWindow::showEvent(event);
}

void TForm2::CentreOnce()
{
    if (FCentred)
        return;
    // Set first, so a window with no area to centre over is not tried again on a later show.
    FCentred = true;
    QRect area;
    // FCenterOver is a QPointer: once that widget is deleted it reads as null, and the primary
    // screen's free area is used instead.
    if (FCenterOver)
        area = FCenterOver->frameGeometry();
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // With neither a widget nor a screen, the window stays where the window system put it.
    if (area.isNull())
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(area.center());
    // move on a top-level window places its frame, so the frame's centre lands on the area's
    // centre.
    move(frame.topLeft());
}
