/*
 * Builds the About dialog in code: a page with a hidden tab bar holds a sunken panel with the
 * application icon, the product name, the version, two credit lines and two link labels, and an OK
 * button sits above the page. The link labels open the maker's site and a mail to the support
 * address through ShellOpen. OK accepts the dialog and is its default button, while a plain Escape
 * is swallowed. hideEvent stores the position that the next showEvent restores, so only the first
 * showing is centred on the screen.
 */
#include "about/Unit3.h"

#include "platform/BuiltIns.h"
#include "platform/Controls.h"
#include "platform/ErrorReport.h"
#include "platform/Shell.h"
#include "resources/Pictures.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>

TAboutBox::TAboutBox(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("AboutBox"));
    TApplication::Own(this);
    setWindowTitle(QStringLiteral("About Varnoth"));
    setFont(SansFont(10));
    setFixedSize(306, 213);

    // The tab widget covers the whole 306 by 213 dialog; with its tab bar hidden and a single
    // page, it serves only as the page background.
    PageControl1 = Place(new QTabWidget(this), "PageControl1", 0, 0, 306, 213);
    PageControl1->tabBar()->hide();
    PageControl1->setDocumentMode(true);
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    PageControl1->addTab(TabSheet1, QString());

    Panel1 = Place(new QFrame(TabSheet1), "Panel1", 8, 12, 281, 173);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(2);

    Image1 = Place(new QLabel(Panel1), "Image1", 8, 16, 57, 57);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A 48-pixel icon drawn at the top left of a 57-pixel label, which leaves a margin to its
    // right and below it.
    Image1->setPixmap(Pictures::ApplicationIcon().pixmap(48, 48));

    ProductName = Place(new QLabel(Panel1), "ProductName", 80, 16, 154, 24);
    ProductName->setFont(SansFont(20));
    Version = Place(new QLabel(QStringLiteral("Version 1.2"), Panel1), "Version", 120, 40, 80, 20);
    Version->setFont(SansFont(16));
    // In the free band between the icon and the authors' line, so that the
    // two credits read as one block and nothing else moves.
    Label3 = Place(new QLabel(BuiltIns::DataCredits, Panel1), "Label3", 8, 88, 200, 13);
    Label2 = Place(new QLabel(Panel1), "Label2", 8, 104, 200, 13);
    Comments = Place(new TLinkLabel(QStringLiteral("Website: ") + BuiltIns::MakerSiteHost, Panel1),
                     "Comments", 8, 128, 121, 13);
    Label1 = Place(new TLinkLabel(QStringLiteral("Support: ") + BuiltIns::SupportMail, Panel1),
                   "Label1", 8, 152, 138, 13);
    Comments->OnClick = [this](QObject *s) { CommentsClick(s); };
    Label1->OnClick = [this](QObject *s) { Label1Click(s); };

    // OK sits above the page and is the default button: Enter anywhere
    // presses it.
    OKButton = Place(new QPushButton(QStringLiteral("OK"), this), "OKButton", 111, 180, 75, 25);
    OKButton->setDefault(true);
    OKButton->raise();
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    setTabOrder(OKButton, PageControl1);

    ProductName->setText(QStringLiteral("Varnoth\u00AE"));
    Label2->setText(BuiltIns::Credits);
    // Each label is widened to its text's size hint when the laid-out width is too small, and is
    // never narrowed; its height is kept. A Version label laid out at 80 with a hint of 92 ends up
    // 92 wide.
    for (QLabel *label : {ProductName, Version, Label3, Label2, static_cast<QLabel *>(Comments),
                          static_cast<QLabel *>(Label1)})
        label->resize(qMax(label->width(), label->sizeHint().width()), label->height());
}

void TAboutBox::CommentsClick(QObject *)
{
    ShellOpen(BuiltIns::MakerSite);
}

void TAboutBox::Label1Click(QObject *)
{
    ShellOpen(QStringLiteral("mailto:") + BuiltIns::SupportMail);
}

void TAboutBox::keyPressEvent(QKeyEvent *event)
{
    // There is no Cancel button: Escape leaves the box open.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Accepting the key and returning keeps it from QDialog's own handler, which would reject
        // the dialog; Escape with a modifier is passed on.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TAboutBox::showEvent(QShowEvent *event)
{
    // Centred on the screen the first time (a dialog would centre itself on
    // its owner), then where the user left it.
    if (FShownBefore)
        move(FLastPosition);
    else if (QScreen *shownOn = screen())
        move(shownOn->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
    // Runs after the base class has shown the dialog, on every showing, so Enter or Space presses
    // OK at once.
    OKButton->setFocus();
}

void TAboutBox::hideEvent(QHideEvent *event)
{
    // Recorded on every hide, whether by OK or by the close button, for the next showEvent to
    // restore.
    FShownBefore = true;
    FLastPosition = pos();
    QDialog::hideEvent(event);
}
