/*
 * Builds the main window in code and carries its commands. The constructor makes the controls
 * before the menus, because the menus hook into the list and the status bar; it then loads the
 * flag table, the settings file and both server boxes. Offline locating reads GeoIP.dat for each
 * address and adds a row with a flag to the list, which the File menu can save. Enter in any of
 * the three fields reaches the eventFilter, which hands it to that field's KeyPress handler, and
 * that handler clicks the paired Locate button. Menu entries call the same handlers as the
 * buttons, with the entry as sender.
 */
#include "app/Unit1.h"

#include "about/Unit3.h"
#include "app/IPList.h"
#include "app/ServerLists.h"
#include "geoip/GeoIP.h"
#include "platform/AddressTest.h"
#include "platform/AppPaths.h"
#include "platform/BuiltIns.h"
#include "platform/Controls.h"
#include "platform/Dialogs.h"
#include "platform/ErrorReport.h"
#include "platform/IniFile.h"
#include "platform/Resolver.h"
#include "platform/SaveFile.h"
#include "platform/Shell.h"
#include "platform/StatusBar.h"
#include "platform/WhoisClient.h"
#include "resources/Pictures.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The window's text size. Liberation Sans at 10 pixels needs about the room
// the layout gives each text (11 pixels would cut "Give IP Address:").
constexpr int TextPixelSize = 10;

// Role under which a row keeps its flag picture's index.
constexpr int ImageIndexRole = Qt::UserRole;

// Every text in the window uses the one sans font at TextPixelSize; only the group captions are
// bold.
QFont WindowFont(bool bold = false)
{
    return SansFont(TextPixelSize, bold);
}

QLabel *MakeLabel(QWidget *parent, const char *name, const QString &text, int left, int top,
                  int width, int height)
{
    auto *label = Place(new QLabel(text, parent), name, left, top, width, height);
    // Labels grow with their text, as auto-sized labels do.
    label->resize(qMax(width, label->sizeHint().width()), height);
    return label;
}

TButton *MakeButton(QWidget *parent, const char *name, const QString &caption, int left, int top,
                    int width, int height, const QString &tooltip = QString())
{
    auto *button = Place(new TButton(caption, parent), name, left, top, width, height);
    button->setToolTip(tooltip);
    // Enter in a field is routed through the window's event filter rather than through a default
    // button.
    button->setAutoDefault(false);
    return button;
}

QLineEdit *MakeEdit(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    return Place(new QLineEdit(parent), name, left, top, width, height);
}

QComboBox *MakeServerBox(QWidget *parent, const char *name, int left, int top, int width,
                         int height)
{
    auto *box = Place(new QComboBox(parent), name, left, top, width, height);
    // Not editable: entries are chosen from the list, and new servers come only through the Add
    // commands.
    box->setEditable(false);
    return box;
}

QGroupBox *MakeGroup(QWidget *parent, const char *name, const QString &caption, int top,
                     int height)
{
    // Each group spans the page from its left edge at a fixed width; only its top and height
    // differ.
    auto *group = Place(new QGroupBox(caption, parent), name, 0, top, 377, height);
    group->setFont(WindowFont(true));
    return group;
}

// Its contents use the plain window font; only the caption is bold.
void SetContentFont(QGroupBox *group)
{
    // Only direct children are reset, which are all the controls each group holds; the caption
    // keeps its bold font.
    for (QWidget *child : group->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->setFont(WindowFont());
}

// Gives `widget` the colour that `from` has for `source` as its own `role`,
// in every colour group, so that disabled controls still look disabled.
void SetRole(QWidget *widget, QPalette::ColorRole role, const QPalette &from, QPalette::ColorRole source)
{
    QPalette palette = widget->palette();
    // Setting all three groups, not just the current one, keeps a widget's disabled look taken
    // from the source palette.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setBrush(group, role, from.brush(group, source));
    widget->setPalette(palette);
}

// Grid lines between the list's cells, and an IP column that shows every
// IPv4 address whole at its layout width.
class TGridDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // Only the IP column is painted by hand; the grid lines are drawn after either kind of
        // cell, so they lie on top of its contents.
        if (index.column() == 0)
            PaintAddress(painter, option, index);
        else
            QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(option.palette.color(QPalette::Midlight));
        // Each cell draws its own right and bottom edges, so neighbouring cells close up into a
        // grid without doubled lines.
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }

private:
    // The style's item margins leave "255.255.255.255" too little room beside
    // a flag, so the flag sits close to the edge and the text close to the
    // flag; an address that still does not fit is drawn a little narrower
    // rather than cut short.
    void PaintAddress(QPainter *painter, const QStyleOptionViewItem &option,
                      const QModelIndex &index) const
    {
        constexpr int Margin = 2;
        QStyleOptionViewItem item = option;
        // Fills the copy with the row's text, icon, font, state and decoration size from the
        // model, which the steps below split apart.
        initStyleOption(&item, index);
        const QWidget *widget = item.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();

        const QString text = item.text;
        const QIcon icon = item.icon;
        // The row's background, selection and focus, without icon and text.
        item.text.clear();
        item.icon = QIcon();
        // With the display and decoration flags cleared, the style reserves no room for them and
        // paints only the background, selection and focus.
        item.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

        const QRect cell = option.rect;
        const QSize iconSize = item.decorationSize;
        // Vertically centred: a cell 18 high with a 14-pixel icon puts the icon 2 pixels below the
        // cell's top.
        const QRect iconRect(cell.left() + Margin, cell.top() + (cell.height() - iconSize.height()) / 2,
                             iconSize.width(), iconSize.height());
        const bool selected = item.state & QStyle::State_Selected;
        // Disabled wins over selected, so a disabled list never shows a selected-looking flag.
        const QIcon::Mode mode = !(item.state & QStyle::State_Enabled) ? QIcon::Disabled
                                 : selected                           ? QIcon::Selected
                                                                      : QIcon::Normal;
        icon.paint(painter, iconRect, Qt::AlignCenter, mode);

        // The text starts Margin past the icon and ends Margin before the cell's right edge; for a
        // cell at x 0 with a 14-wide icon, the icon spans 2 to 15 and the text starts at 18.
        const QRect textRect = cell.adjusted(iconRect.right() + 1 + Margin - cell.left(), 0, -Margin, 0);
        const QPalette::ColorGroup group = !(item.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (item.state & QStyle::State_Active) ? QPalette::Active
                                                                                 : QPalette::Inactive;
        painter->save();
        painter->setFont(item.font);
        painter->setPen(item.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        // The clip keeps the text inside its cell even when the scaled text is wider than
        // textRect.
        painter->setClipRect(cell);
        const qreal width = QFontMetricsF(item.font).horizontalAdvance(text);
        painter->translate(textRect.left(), 0);
        if (width > textRect.width())
            painter->scale(textRect.width() / width, 1);
        painter->drawText(QRectF(0, textRect.top(), std::max<qreal>(width, textRect.width()), textRect.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        painter->restore();
    }
};

QAction *MakeAction(QMenu *menu, const char *name, const QString &caption,
                    const QList<QIcon> &images, int image)
{
    auto *action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    // An index outside the list, such as the -1 the popup entries pass, leaves the entry without a
    // picture.
    if (image >= 0 && image < images.size())
        action->setIcon(images.at(image));
    return action;
}

QAction *MakeSeparator(QMenu *menu, const char *name)
{
    auto *separator = menu->addSeparator();
    separator->setObjectName(QLatin1String(name));
    return separator;
}

QTreeWidgetItem *RowAt(QTreeWidget *list, int index)
{
    return list->topLevelItem(index);
}

} // namespace

// One directory holds both the data files and the settings file.
TForm1::TForm1(const QString &dataDir, TResolver *resolver)
    : TForm1(TFileLocations{dataDir, dataDir}, resolver)
{
}

TForm1::TForm1(const TFileLocations &files, TResolver *resolver)
    : FDataDir(files.DataDir)
{
    // Without a resolver passed in, the window makes and owns a system resolver, so FResolver is
    // never null afterwards.
    if (!resolver) {
        FOwnResolver = std::make_unique<TSystemResolver>();
        resolver = FOwnResolver.get();
    }
    FResolver = resolver;

    // 1. The window and its components.
    setObjectName(QStringLiteral("Form1"));
    TApplication::Own(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(WindowFont());
    // Loaded before CreateMenus, which takes the menu pictures from it.
    ImageList2 = Pictures::MenuImages();
    setWindowIcon(Pictures::ApplicationIcon());
    // Must come before CreateMenus, which attaches the list's popup and the status bar's popup
    // menu to controls made here.
    CreateControls();
    CreateMenus();
    // The WHOIS client uses the same resolver as the window's own lookups.
    IdWhois1 = new TIdWhois(FResolver, this);
    IdWhois1->setObjectName(QStringLiteral("IdWhois1"));

    // 2. The flag table.
    LoadFlagTable(FileInDir(FDataDir, QStringLiteral("flags.dat")), FlagList);
    // 3.
    MainClipboard = QGuiApplication::clipboard();
    // 4.
    setWindowTitle(BuiltIns::ApplicationTitle);
    // 5. and 6. The settings and the two server lists.
    SettingsFile = std::make_unique<TIniFile>(FileInDir(files.SettingsDir, QStringLiteral("Settings.ini")));
    // The IP box comes first in LoadServerBoxes: ComboBox2 holds the IP servers and ComboBox1 the
    // domain servers.
    LoadServerBoxes(ComboBox2, ComboBox1, *SettingsFile);
    // 7.
    PlaceButtonPictures();

    // Fixed size: the client area below the menu is the page.
    setFixedSize(PageControl1->width(), PageControl1->height() + MainMenu1->sizeHint().height());
}

TForm1::~TForm1() = default;

void TForm1::CreateControls()
{
    PageControl1 = new QTabWidget;
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // The page's fixed size is the window's client size below the menu bar, which the
    // constructor's setFixedSize relies on.
    PageControl1->setFixedSize(387, 340);
    PageControl1->tabBar()->hide();
    // The page only holds the controls: neither it nor its hidden tab bar
    // takes the focus, which starts in the first field.
    PageControl1->setFocusPolicy(Qt::NoFocus);
    PageControl1->tabBar()->setFocusPolicy(Qt::NoFocus);
    PageControl1->setDocumentMode(true);
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet1->setAutoFillBackground(true);
    PageControl1->addTab(TabSheet1, QString());
    setCentralWidget(PageControl1);

    GroupBox1 = MakeGroup(TabSheet1, "GroupBox1", QStringLiteral("Simple IP Locating"), 0, 105);
    GroupBox2 = MakeGroup(TabSheet1, "GroupBox2",
                          QStringLiteral("Advanced IP Locating (must be online)"), 112, 86);
    GroupBox3 = MakeGroup(TabSheet1, "GroupBox3", QStringLiteral("Domain Locating (must be online)"),
                          208, 86);

    // Simple IP Locating
    Label3 = MakeLabel(GroupBox1, "Label3", QStringLiteral("Give IP Address:"), 8, 16, 79, 13);
    Edit1 = MakeEdit(GroupBox1, "Edit1", 8, 32, 105, 21);
    Button2 = MakeButton(GroupBox1, "Button2", QStringLiteral("Locate"), 14, 54, 75, 43);
    ListView1 = Place(new QTreeWidget(GroupBox1), "ListView1", 128, 16, 241, 81);
    ListView1->setColumnCount(3);
    ListView1->setHeaderLabels({QStringLiteral("IP"), QStringLiteral("CC"), QStringLiteral("Country")});
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setIconSize(QSize(14, 14));
    // The delegate is parented to the list, so it goes when the list does.
    ListView1->setItemDelegate(new TGridDelegate(ListView1));
    ListView1->setMouseTracking(true);
    ListView1->header()->setSectionsClickable(false);
    ListView1->header()->setSectionsMovable(false);
    ListView1->header()->setStretchLastSection(false);
    static constexpr int Widths[] = {97, 33, 89};
    static constexpr int MinWidths[] = {50, 30, 40};
    for (int c = 0; c < 3; ++c)
        ListView1->header()->resizeSection(c, Widths[c]);
    // A floor for every column, the smallest of the per-column minima below.
    ListView1->header()->setMinimumSectionSize(30);
    connect(ListView1->header(), &QHeaderView::sectionResized, this,
            [this](int column, int, int size) {
                // Per-column floors, applied by snapping back after a drag: an IP column dragged
                // to 45 is set back to 50. The snap fires the signal once more, this time with 50,
                // which passes the test, so it ends there.
                if (column < 3 && size < MinWidths[column])
                    ListView1->header()->resizeSection(column, MinWidths[column]);
            });
    // Hot tracking: a hand over the rows.
    connect(ListView1, &QTreeWidget::itemEntered, this,
            [this] { ListView1->viewport()->setCursor(Qt::PointingHandCursor); });
    ListView1->viewport()->installEventFilter(this);
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        RunHandler([&] {
            // The handler attaches PopupMenu1 only while a row is selected and leaves handled
            // false, so the menu appears only then.
            bool handled = false;
            ListView1ContextPopup(ListView1, pos, handled);
            if (!handled && FListPopup)
                FListPopup->popup(ListView1->viewport()->mapToGlobal(pos));
        });
    });

    // Advanced IP Locating
    Label4 = MakeLabel(GroupBox2, "Label4", QStringLiteral("Give IP Address:"), 8, 16, 79, 13);
    Label7 = MakeLabel(GroupBox2, "Label7", QStringLiteral("Choose Server:"), 192, 16, 73, 13);
    Edit3 = MakeEdit(GroupBox2, "Edit3", 8, 32, 105, 21);
    ComboBox2 = MakeServerBox(GroupBox2, "ComboBox2", 192, 32, 169, 21);
    Button4 = MakeButton(GroupBox2, "Button4", QStringLiteral("Locate"), 14, 56, 67, 25);
    Button5 = MakeButton(GroupBox2, "Button5", QStringLiteral("Add"), 208, 56, 67, 25,
                         QStringLiteral("Add Whois Server"));
    Button7 = MakeButton(GroupBox2, "Button7", QStringLiteral("Delete"), 277, 56, 67, 25,
                         QStringLiteral("Remove Whois Server"));

    // Domain Locating
    Label5 = MakeLabel(GroupBox3, "Label5", QStringLiteral("Give Domain:"), 8, 16, 64, 13);
    Label6 = MakeLabel(GroupBox3, "Label6", QStringLiteral("Choose Server:"), 192, 16, 73, 13);
    Label1 = MakeLabel(GroupBox3, "Label1", QStringLiteral("www."), 8, 38, 27, 13);
    Edit2 = MakeEdit(GroupBox3, "Edit2", 38, 32, 147, 21);
    ComboBox1 = MakeServerBox(GroupBox3, "ComboBox1", 192, 32, 169, 21);
    // Creation order differs from screen order here, but the tab order below is set explicitly.
    Button8 = MakeButton(GroupBox3, "Button8", QStringLiteral("Delete"), 277, 56, 67, 25,
                         QStringLiteral("Remove Whois Server"));
    Button6 = MakeButton(GroupBox3, "Button6", QStringLiteral("Add"), 208, 56, 67, 25,
                         QStringLiteral("Add Whois Server"));
    Button1 = MakeButton(GroupBox3, "Button1", QStringLiteral("Locate"), 14, 56, 67, 25);

    // Runs after every control exists, because only the children present at that moment are
    // reached.
    for (QGroupBox *group : {GroupBox1, GroupBox2, GroupBox3})
        SetContentFont(group);
    // Called once the groups are filled, for the same reason; changeEvent calls it again on each
    // palette change.
    SetColours();

    // Created 0 wide and sized to its hint only after the underlined font is set, so the width
    // fits the text as it is drawn.
    Label2 = Place(new TLinkLabel(BuiltIns::MakerSiteHost, TabSheet1), "Label2", 8, 298, 0, 13);
    Label2->setFont([] { QFont f = WindowFont(); f.setUnderline(true); return f; }());
    Label2->resize(Label2->sizeHint().width(), 13);

    StatusBar1 = new TStatusBar(TabSheet1);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(19);
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->SetHint(QStringLiteral("Right Click to Copy Server"));
    // The other controls are placed at fixed positions outside any layout; the stretch pushes the
    // status bar to the bottom of the page at any height.
    auto *pageLayout = new QVBoxLayout(TabSheet1);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addStretch();
    pageLayout->addWidget(StatusBar1);

    SetAccessibleNames();

    // Tab order inside each group, groups in page order.
    QWidget *order[] = {Edit1,     Button2, ListView1, Button4, Edit3,   ComboBox2, Button5,
                        Button7,   ComboBox1, Edit2,   Button8, Button6, Button1};
    // Chains each control to the next, so the tab order runs through the list in order.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    Edit1->setFocus();

    // Handlers.
    Button2->OnClick = [this](QObject *s) { Button2Click(s); };
    Button4->OnClick = [this](QObject *s) { Button4Click(s); };
    Button1->OnClick = [this](QObject *s) { Button1Click(s); };
    Button5->OnClick = [this](QObject *s) { Button5Click(s); };
    Button6->OnClick = [this](QObject *s) { Button6Click(s); };
    Button7->OnClick = [this](QObject *s) { Button7Click(s); };
    Button8->OnClick = [this](QObject *s) { Button8Click(s); };
    Label2->OnClick = [this](QObject *s) { Label2Click(s); };
    // The filter catches Enter in these three fields and routes it to their KeyPress handlers.
    for (QLineEdit *edit : {Edit1, Edit3, Edit2})
        edit->installEventFilter(this);
    // changeEvent can arrive while the constructor is still running, before the controls exist;
    // SetColours waits for this flag.
    FHasControls = true;
}

// Colours come from the window's palette, so the window reads well with a
// light or a dark desktop theme, and follow it when it changes.
void TForm1::SetColours()
{
    // Read from the window itself, so a palette change reaching the window changes what is copied
    // here.
    const QPalette window = palette();
    // The captions in the highlight colour, made readable on the window's
    // background: many themes' highlight is a mid tone meant for light text
    // on it, not for text on the window.
    QPalette captions = window;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        captions.setColor(group, QPalette::WindowText,
                          Readable(window.color(group, QPalette::Highlight), window.color(group, QPalette::Window)));
    for (QGroupBox *group : {GroupBox1, GroupBox2, GroupBox3}) {
        // The contents keep the window's text colour rather than inheriting
        // the caption's.
        SetRole(group, QPalette::WindowText, captions, QPalette::WindowText);
        for (QWidget *child : group->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            SetRole(child, QPalette::WindowText, window, QPalette::WindowText);
    }
    // The "www." prefix has the menu-text colour, which Qt's palette keeps
    // as the window text.
    SetRole(Label1, QPalette::WindowText, QApplication::palette(), QPalette::WindowText);
    // The selection stays visible while the list has no focus.
    SetRole(ListView1, QPalette::Highlight, window, QPalette::Highlight);
    SetRole(ListView1, QPalette::HighlightedText, window, QPalette::HighlightedText);
    QPalette list = ListView1->palette();
    // Inactive now draws like Active, so leaving the list does not fade its selection.
    list.setBrush(QPalette::Inactive, QPalette::Highlight, list.brush(QPalette::Active, QPalette::Highlight));
    list.setBrush(QPalette::Inactive, QPalette::HighlightedText,
                  list.brush(QPalette::Active, QPalette::HighlightedText));
    ListView1->setPalette(list);
}

// What a screen reader announces: each control says what it does, and each
// field is labelled by the text above it.
void TForm1::SetAccessibleNames()
{
    const std::pair<QWidget *, const char *> names[] = {
        {Edit1, "IP address to locate offline"},
        {Button2, "Locate IP address offline"},
        {ListView1, "Located IP addresses"},
        {Edit3, "IP address to look up online"},
        {Button4, "Locate IP address online"},
        {Button5, "Add WHOIS server to the IP server list"},
        {Button7, "Delete the selected server from the IP server list"},
        {Edit2, "Domain to look up online"},
        {Button1, "Locate domain online"},
        {Button6, "Add WHOIS server to the domain server list"},
        {Button8, "Delete the selected server from the domain server list"},
        {StatusBar1, "Lookup status"},
    };
    for (const auto &[widget, name] : names)
        widget->setAccessibleName(QString::fromLatin1(name));
    Label2->setAccessibleName(QStringLiteral("Open the web site ") + BuiltIns::MakerSiteHost);
    // A drop-down list is announced by its selected entry; what it is for
    // goes in its description.
    ComboBox2->setAccessibleDescription(QStringLiteral("WHOIS server for IP addresses"));
    ComboBox1->setAccessibleDescription(QStringLiteral("WHOIS server for domains"));

    // Each buddy ties a label to the control below it, so assistive tools read the label as that
    // control's name.
    Label3->setBuddy(Edit1);
    Label4->setBuddy(Edit3);
    Label7->setBuddy(ComboBox2);
    Label5->setBuddy(Edit2);
    Label6->setBuddy(ComboBox1);
}

void TForm1::changeEvent(QEvent *event)
{
    // A new desktop palette: captions and contents take its colours again.
    const bool newPalette =
        event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange;
    // Both the window's own palette change and an application-wide one recolour the controls, but
    // only once they exist.
    if (newPalette && FHasControls)
        SetColours();
    QMainWindow::changeEvent(event);
}

void TForm1::CreateMenus()
{
    MainMenu1 = new QMenuBar;
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    setMenuBar(MainMenu1);
    // The picture numbers below index this list; a short list leaves entries without pictures
    // rather than failing.
    const QList<QIcon> &images = ImageList2;

    File1 = MainMenu1->addMenu(QStringLiteral("File"));
    File1->setObjectName(QStringLiteral("File1"));
    SaveIPList1 = MakeAction(File1, "SaveIPList1", QStringLiteral("Save IP List"), images, 0);
    SaveIPList1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    N1 = MakeSeparator(File1, "N1");
    Close1 = MakeAction(File1, "Close1", QStringLiteral("Exit"), images, 1);

    Add1 = MainMenu1->addMenu(QStringLiteral("Edit"));
    Add1->setObjectName(QStringLiteral("Add1"));
    AddWhoisServerIP1 =
        MakeAction(Add1, "AddWhoisServerIP1", QStringLiteral("Add Whois Server(IP)"), images, 2);
    DeleteSelectedServerIP1 = MakeAction(Add1, "DeleteSelectedServerIP1",
                                         QStringLiteral("Delete Selected Server(IP)"), images, 3);
    N2 = MakeSeparator(Add1, "N2");
    AddWhoisServerDomain1 = MakeAction(Add1, "AddWhoisServerDomain1",
                                       QStringLiteral("Add Whois Server(Domain)"), images, 2);
    DeleteSelectedServerDomain1 = MakeAction(
        Add1, "DeleteSelectedServerDomain1", QStringLiteral("Delete Selected Server(Domain)"), images, 3);

    Aciton1 = MainMenu1->addMenu(QStringLiteral("Action"));
    Aciton1->setObjectName(QStringLiteral("Aciton1"));
    LocateIP1 = MakeAction(Aciton1, "LocateIP1", QStringLiteral("Locate IP"), images, 4);
    LocateIPadvanced1 =
        MakeAction(Aciton1, "LocateIPadvanced1", QStringLiteral("Locate IP (Advanced)"), images, 4);
    LocateDomain1 = MakeAction(Aciton1, "LocateDomain1", QStringLiteral("Locate Domain"), images, 4);

    Help1 = MainMenu1->addMenu(QStringLiteral("Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    // value() gives a null icon when the list has no sixth entry.
    Help1->setIcon(images.value(5));
    ShowPicturesBesideText(MainMenu1);
    Checkforupdates1 =
        MakeAction(Help1, "Checkforupdates1", QStringLiteral("Check for Updates"), images, 5);
    About1 = MakeAction(Help1, "About1", QStringLiteral("About"), images, 6);

    // Menu entries share the buttons' handlers, with the entry as sender.
    const auto on = [this](QAction *action, void (TForm1::*handler)(QObject *)) {
        connect(action, &QAction::triggered, this,
                [this, action, handler] { RunHandler([&] { (this->*handler)(action); }); });
    };
    on(SaveIPList1, &TForm1::SaveIPList1Click);
    on(Close1, &TForm1::Close1Click);
    on(AddWhoisServerIP1, &TForm1::Button5Click);
    on(DeleteSelectedServerIP1, &TForm1::Button7Click);
    on(AddWhoisServerDomain1, &TForm1::Button6Click);
    on(DeleteSelectedServerDomain1, &TForm1::Button8Click);
    on(LocateIP1, &TForm1::Button2Click);
    on(LocateIPadvanced1, &TForm1::Button4Click);
    on(LocateDomain1, &TForm1::Button1Click);
    on(Checkforupdates1, &TForm1::Checkforupdates1Click);
    on(About1, &TForm1::About1Click);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Delete1 = MakeAction(PopupMenu1, "Delete1", QStringLiteral("Delete"), {}, -1);
    Delete1->setShortcut(QKeySequence(Qt::Key_Delete));
    // The shortcut works only while the list has the focus and the menu is attached.
    Delete1->setShortcutContext(Qt::WidgetShortcut);
    on(Delete1, &TForm1::Delete1Click);
    // Adding the popup's actions to the list is what makes the Delete key work there. It does from
    // the start, stops after a right-click with nothing selected, and works again after a
    // right-click on a selected row.
    AttachListPopup(PopupMenu1);

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    CopyS = MakeAction(PopupMenu2, "CopyS", QStringLiteral("Copy Server to Clipboard"), {}, -1);
    // Hidden until a lookup succeeds; SetServerCopy shows it again.
    CopyS->setVisible(false);
    on(CopyS, &TForm1::CopySClick);
    StatusBar1->SetPopupMenu(PopupMenu2);
}

void TForm1::PlaceButtonPictures()
{
    // The two Add buttons share a picture, as do the two Delete buttons and the two online Locate
    // buttons.
    const std::pair<TButton *, int> pictures[] = {
        {Button2, 10001}, {Button4, 10004}, {Button5, 10002}, {Button6, 10002},
        {Button7, 10003}, {Button8, 10003}, {Button1, 10004},
    };
    for (const auto &[button, id] : pictures) {
        const QPixmap picture = Pictures::ButtonPicture(id);
        button->setIcon(QIcon(picture));
        // The icon size is taken from the picture, so the picture is drawn at its own size.
        button->setIconSize(picture.size());
    }
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        if (keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter) {
            // Picks the handler for the field that has the key; every other watched object gets no
            // handler.
            void (TForm1::*handler)(QObject *, QChar &) = watched == Edit1   ? &TForm1::Edit1KeyPress
                                                          : watched == Edit3 ? &TForm1::Edit3KeyPress
                                                          : watched == Edit2 ? &TForm1::Edit2KeyPress
                                                                             : nullptr;
            if (!handler)
                return QMainWindow::eventFilter(watched, event);
            // The handler may replace the key with a null character; returning true then stops the
            // key there, so it goes no further.
            QChar key = QLatin1Char('\r');
            RunHandler([&] { (this->*handler)(watched, key); });
            // A key replaced by the null character goes no further.
            return key.isNull();
        }
    }
    // Resets the hand set by itemEntered once the mouse leaves the rows.
    if (watched == ListView1->viewport() && event->type() == QEvent::Leave)
        ListView1->viewport()->unsetCursor();
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::showEvent(QShowEvent *event)
{
    // Centred on the desktop the first time it is shown.
    if (!FCentred && screen()) {
        FCentred = true;
        move(screen()->availableGeometry().center() - rect().center());
    }
    QMainWindow::showEvent(event);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // Closing the main window ends the program like Exit, result windows
    // and all.
    event->accept();
    // Quits the event loop, so every other window closes with the main one.
    Close1Click(this);
}

// Enter clicks the paired Locate button; every other key passes unchanged.

void TForm1::Edit1KeyPress(QObject *, QChar &Key)
{
    if (Key == QLatin1Char('\r')) {
        // The key is nulled before the click so that the filter swallows it even if the click
        // throws.
        Key = QChar();
        Button2->click();
    }
}

void TForm1::Edit3KeyPress(QObject *, QChar &Key)
{
    if (Key == QLatin1Char('\r')) {
        Key = QChar();
        Button4->click();
    }
}

void TForm1::Edit2KeyPress(QObject *, QChar &Key)
{
    if (Key == QLatin1Char('\r')) {
        Key = QChar();
        Button1->click();
    }
}

// ---- The located-IP list ----

void TForm1::SelectRow(QTreeWidgetItem *item)
{
    // The row is made current, selected and scrolled into view; single selection means any earlier
    // selection goes.
    ListView1->setCurrentItem(item);
    item->setSelected(true);
    ListView1->scrollToItem(item, QAbstractItemView::EnsureVisible);
}

void TForm1::Button2Click(QObject *)
{
    const QString address = Edit1->text();
    if (address.isEmpty())
        return;
    ListView1->clearSelection();

    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = RowAt(ListView1, i);
        if (row->text(0) == address) {
            SelectRow(row);
            return;
        }
    }

    // The single-number form passes the stack's test; a locate wants dots.
    if (!IsIP(address) || !address.contains(QLatin1Char('.'))) {
        ShowMessage(QStringLiteral("Invalid IP Address"), this);
        return;
    }

    // The database file is opened afresh for every locate, so it is never held between clicks.
    TGeoIP reader(FileInDir(FDataDir, QStringLiteral("GeoIP.dat")));
    auto *row = new QTreeWidgetItem(ListView1);
    int image = QuestionMarkImage;
    TGeoIPCountry country;
    // A failed lookup still adds the row, with N/A in both columns and the question-mark flag.
    if (reader.GetCountry(address, country) != GEOIP_SUCCESS) {
        row->setText(0, address);
        row->setText(1, QStringLiteral("N/A"));
        row->setText(2, QStringLiteral("N/A"));
    } else {
        image = FindFlag(FlagList, country.CountryCode);
        row->setText(0, address);
        row->setText(1, country.CountryCode);
        row->setText(2, country.CountryName);
    }
    // The flag's index is kept with the row alongside its icon.
    row->setData(0, ImageIndexRole, image);
    row->setIcon(0, FlagImage(image));
    SelectRow(row);
}

QIcon TForm1::FlagImage(int index)
{
    // Decoding the strip is a good part of a start, so it waits for the
    // first row; a null icon shows no picture.
    if (ImageList1.isEmpty())
        ImageList1 = Pictures::FlagImages();
    // value() gives a null icon for an index outside the strip, so the row shows no picture.
    return ImageList1.value(index);
}

void TForm1::Delete1Click(QObject *)
{
    // With single selection, this holds at most one row.
    const QList<QTreeWidgetItem *> selected = ListView1->selectedItems();
    if (selected.isEmpty())
        return;
    const int index = ListView1->indexOfTopLevelItem(selected.first());
    delete selected.first();
    const int left = ListView1->topLevelItemCount();
    // The row that takes the deleted one's place is selected, or the new last row when the last
    // one went. With 3 rows, deleting index 2 selects 1 and deleting index 0 selects 0; deleting
    // the only row gives -1, and nothing is selected.
    const int next = index == left ? index - 1 : index;
    if (next >= 0)
        RowAt(ListView1, next)->setSelected(true);
}

void TForm1::AttachListPopup(QMenu *menu)
{
    // The old menu's actions are taken off the list first, so a shortcut is never attached twice.
    if (FListPopup)
        for (QAction *action : FListPopup->actions())
            ListView1->removeAction(action);
    FListPopup = menu;
    if (FListPopup)
        ListView1->addActions(FListPopup->actions());
}

void TForm1::ListView1ContextPopup(QObject *, QPoint, bool &)
{
    AttachListPopup(ListView1->selectedItems().isEmpty() ? nullptr : PopupMenu1);
}

void TForm1::SaveIPList1Click(QObject *)
{
    // Nothing is saved from an empty list, so no empty file is ever written.
    if (ListView1->topLevelItemCount() == 0) {
        ShowMessage(QStringLiteral("Nothing To Save"), this);
        return;
    }
    // Made on first use and kept, so it proposes the name chosen last.
    if (!SaveDialog1)
        SaveDialog1 = MakeTextSaveDialog(this, QStringLiteral("IPList"));
    if (SaveDialog1->exec() != QDialog::Accepted)
        return;
    const QStringList chosen = SaveDialog1->selectedFiles();
    // Guards against an accepted dialog that returns no file name.
    if (chosen.isEmpty())
        return;
    QList<TIPRow> rows;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = RowAt(ListView1, i);
        rows.append({row->text(0), row->text(1), row->text(2)});
    }
    WriteFileWhole(chosen.first(), FormatIPList(rows));
}

// ---- Server lists ----

void TForm1::Button5Click(QObject *)
{
    // The example host only fills the prompt's text; the section decides where the server is
    // stored.
    AddServer(this, ComboBox2, *SettingsFile, WhoisIpSection, BuiltIns::DefaultIpServer);
}

void TForm1::Button6Click(QObject *)
{
    AddServer(this, ComboBox1, *SettingsFile, WhoisDomainSection, BuiltIns::RegistryServer);
}

void TForm1::Button7Click(QObject *)
{
    // In the IP box the user servers start at entry 1; the domain delete uses 2, after the
    // automatic entry.
    DeleteIpServer(this, ComboBox2, *SettingsFile);
}

void TForm1::Button8Click(QObject *)
{
    DeleteDomainServer(this, ComboBox1, *SettingsFile);
}

// ---- Shell, links, About, Exit ----

void TForm1::Close1Click(QObject *)
{
    QCoreApplication::quit();
}

void TForm1::Label2Click(QObject *)
{
    // Opened in the desktop's browser through ShellOpen, like the update page below.
    ShellOpen(BuiltIns::MakerSite);
}

void TForm1::Checkforupdates1Click(QObject *)
{
    ShellOpen(BuiltIns::UpdatePage);
}

void TForm1::About1Click(QObject *)
{
    // One box, made on first use; the window owns it, so it goes at exit.
    if (!AboutBox)
        AboutBox = new TAboutBox(this);
    // Modal: the main window waits until the box is closed.
    AboutBox->exec();
}
