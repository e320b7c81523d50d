// The main window driven as a user drives it: keys, clicks, real dialogs.

#include "MainWindowFixture.h"
#include "TestSupport.h"

#include "about/Unit3.h"
#include "app/Unit1.h"
#include "platform/Controls.h"
#include "platform/ErrorReport.h"
#include "platform/StatusBar.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace TestSupport;

// Records the URLs the program asks the desktop to open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QStringList Opened;
public slots:
    // The desktop services call this slot by the name "Open" given to setUrlHandler, so renaming
    // it stops every URL from being recorded.
    void Open(const QUrl &url) { Opened.append(url.toString()); }
};

// A paint device that writes down every text drawn on it and where it goes,
// with the painter's transformation applied.
class TextRecorder : public QPaintDevice
{
public:
    // One text the painter drew, with its horizontal extent in device pixels.
    struct Text
    {
        QString text;
        // Both are x positions after the painter's transformation, and left is never greater than
        // right, even under a mirroring transform.
        qreal left, right;
    };
    // Filled in drawing order, one entry for each drawTextItem call, and never cleared by the
    // recorder itself.
    QList<Text> Texts;

    // Only the size is kept; no pixels are stored, so rendering onto the recorder leaves nothing
    // but the list of texts.
    explicit TextRecorder(QSize size) : FSize(size) {}
    // A const method must hand out a non-const engine, which is why FEngine is mutable.
    QPaintEngine *paintEngine() const override { return &FEngine; }

protected:
    // Fixed resolution, depth and pixel ratio, so what a painter lays out on this device does not
    // depend on the screen the tests run on.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return FSize.width();
        case PdmHeight: return FSize.height();
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        // This metric expects the ratio multiplied by devicePixelRatioFScale(); with a ratio of 1
        // that is the scale itself.
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    // Declaring every feature keeps the painter from emulating any of them, so each text reaches
    // drawTextItem as a text item.
    class Engine : public QPaintEngine
    {
    public:
        explicit Engine(TextRecorder *owner) : QPaintEngine(AllFeatures), FOwner(owner) {}
        // Beginning and ending always succeed, and the state, pixmaps and polygons are dropped:
        // only text is of interest.
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        // Maps both ends of the text's baseline through the painter's combined transform. For
        // example, an item at p = (4, 10) that is 60 wide, under a translation by (20, 0), is
        // recorded from 24 to 84.
        void drawTextItem(const QPointF &p, const QTextItem &item) override
        {
            // The transform includes any translation the view applies for each cell, so the
            // recorded positions are in viewport coordinates.
            const QTransform t = painter()->combinedTransform();
            const QPointF from = t.map(p);
            const QPointF to = t.map(p + QPointF(item.width(), 0));
            // min and max put the ends in order whatever the sign of the transform's x scale.
            FOwner->Texts.append({item.text(), std::min(from.x(), to.x()), std::max(from.x(), to.x())});
        }
        Type type() const override { return User; }

    private:
        // Back pointer to the device that holds this engine as a member, so the engine never
        // outlives it.
        TextRecorder *FOwner;
    };

    QSize FSize;
    // Constructed with this, so the engine writes into the recorder that contains it.
    mutable Engine FEngine{this};
};

// The window is driven through its own widgets. The test runner calls init before each test
// function or data row and cleanup after it, so every case starts with a fresh window over a
// freshly filled data folder.
class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    // Created once for the whole test object; init empties it and fills it again before every
    // case.
    QTemporaryDir FDir;
    // Recreated in init. Tests that reset it must build a new window before calling Form() again.
    std::unique_ptr<TForm1> FForm;

    // Dereferences without a check, so it is only valid while FForm holds a window.
    TForm1 &Form() { return *FForm; }

    // Goes through the Enter key in Edit1, the same path a user takes, rather than calling a
    // handler directly.
    void Locate(const QString &address)
    {
        Form().Edit1->setText(address);
        QTest::keyClick(Form().Edit1, Qt::Key_Return);
    }

    // Four fields for a row: the address, column 1, column 2, and the user-role data of column 0,
    // which locate_data compares as the picture index. An index past the end gives a null item
    // here.
    QStringList Row(int index)
    {
        QTreeWidgetItem *row = Form().ListView1->topLevelItem(index);
        return {row->text(0), row->text(1), row->text(2), row->data(0, Qt::UserRole).toString()};
    }

    // Column-0 texts of every row, top to bottom.
    QStringList Captions()
    {
        QStringList captions;
        for (int i = 0; i < Form().ListView1->topLevelItemCount(); ++i)
            captions.append(Form().ListView1->topLevelItem(i)->text(0));
        return captions;
    }

    // Returns -2 for more than one selected row, -1 for none, otherwise the index of the selected
    // row.
    int SelectedRow()
    {
        const auto selected = Form().ListView1->selectedItems();
        if (selected.size() > 1)
            return -2;
        return selected.isEmpty() ? -1 : Form().ListView1->indexOfTopLevelItem(selected.first());
    }

    // Answers the next message box with OK and returns its text.
    std::shared_ptr<QString> ExpectMessage()
    {
        // If no modal shows up, the placeholder text stays in place, so the comparison that
        // follows fails and shows why.
        auto text = std::make_shared<QString>(QStringLiteral("<no box>"));
        WhenModal([text](QWidget *modal) {
            // Recorded as "title|text", for example "Varnoth|Invalid IP Address".
            auto *box = qobject_cast<QMessageBox *>(modal);
            *text = box ? box->windowTitle() + QLatin1Char('|') + box->text() : QStringLiteral("<other>");
            // Other modals are closed instead of answered, so the test goes on and reports
            // "<other>".
            if (box)
                box->button(QMessageBox::Ok)->click();
            else
                modal->close();
        });
        // Shared with the handler, so the text outlives this call and is filled in whenever the
        // modal appears.
        return text;
    }

private slots:
    void init()
    {
        // Removing the directory recursively deletes it as well, hence mkpath afterwards. The data
        // files are then written and the window is built on that folder.
        QVERIFY(FDir.isValid());
        QDir(FDir.path()).removeRecursively();
        QDir().mkpath(FDir.path());
        Fixture::WriteDataFolder(FDir.path());
        FForm = std::make_unique<TForm1>(FDir.path());
        FForm->show();
        // Waits until the window is exposed, so sizes, focus and painting are real before the case
        // runs.
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    }

    // Destroying the window also destroys the children it owns, such as the dialogs it has made.
    void cleanup() { FForm.reset(); }

    // Each row gives an object name, the expected geometry relative to the widget's parent, and
    // the text the widget shows.
    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        // Labels may grow with their text; everything else is exact.
        const auto row = [](const char *name, int x, int y, int w, int h, const char *text) {
            // The row name doubles as the object name that findChild looks up.
            QTest::newRow(name) << QString::fromLatin1(name) << QRect(x, y, w, h) << QString::fromUtf8(text);
        };
        row("GroupBox1", 0, 0, 377, 105, "Simple IP Locating");
        row("GroupBox2", 0, 112, 377, 86, "Advanced IP Locating (must be online)");
        row("GroupBox3", 0, 208, 377, 86, "Domain Locating (must be online)");
        row("Label3", 8, 16, 79, 13, "Give IP Address:");
        row("Edit1", 8, 32, 105, 21, "");
        row("Button2", 14, 54, 75, 43, "Locate");
        row("ListView1", 128, 16, 241, 81, "");
        row("Label4", 8, 16, 79, 13, "Give IP Address:");
        row("Label7", 192, 16, 73, 13, "Choose Server:");
        row("Edit3", 8, 32, 105, 21, "");
        row("ComboBox2", 192, 32, 169, 21, "");
        row("Button4", 14, 56, 67, 25, "Locate");
        row("Button5", 208, 56, 67, 25, "Add");
        row("Button7", 277, 56, 67, 25, "Delete");
        row("Label5", 8, 16, 64, 13, "Give Domain:");
        row("Label6", 192, 16, 73, 13, "Choose Server:");
        row("Label1", 8, 38, 27, 13, "www.");
        row("Edit2", 38, 32, 147, 21, "");
        row("ComboBox1", 192, 32, 169, 21, "");
        row("Button8", 277, 56, 67, 25, "Delete");
        row("Button6", 208, 56, 67, 25, "Add");
        row("Button1", 14, 56, 67, 25, "Locate");
        // A width of 0 sets no lower bound for this label, so its own text decides its width;
        // textsFitTheirBoxes skips it for the same reason.
        row("Label2", 8, 298, 0, 13, "www.varnoth.example");
    }

    // Position and height must be exact for every widget. Width must be exact for everything
    // except labels, which may be wider but never narrower than their text.
    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        auto *widget = Form().findChild<QWidget *>(name);
        QVERIFY2(widget, qPrintable(name));
        QCOMPARE(widget->pos(), geometry.topLeft());
        QCOMPARE(widget->height(), geometry.height());
        if (qobject_cast<QLabel *>(widget)) {
            QVERIFY(widget->width() >= geometry.width());
            // sizeHint is the width the label's text needs, so a smaller width means clipped text.
            QVERIFY2(widget->width() >= widget->sizeHint().width(), "label text cut off");
            QCOMPARE(static_cast<QLabel *>(widget)->text(), text);
        } else {
            // Text is only compared for buttons and group boxes; edits, combo boxes and the list
            // carry an empty text in the table.
            QCOMPARE(widget->width(), geometry.width());
            if (auto *button = qobject_cast<QPushButton *>(widget))
                QCOMPARE(button->text(), text);
            if (auto *group = qobject_cast<QGroupBox *>(widget))
                QCOMPARE(group->title(), text);
        }
    }

    // At the default scale every text shows whole in its box of the layout:
    // what the style leaves for the text against what the text needs.
    void textsFitTheirBoxes_data() { layout_data(); }

    // Room is worked out from the layout's geometry, not from the widget's current size, so the
    // layout's numbers themselves are checked against the widget's own font.
    void textsFitTheirBoxes()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        auto *widget = Form().findChild<QWidget *>(name);
        QVERIFY2(widget, qPrintable(name));
        const QFontMetrics metrics = widget->fontMetrics();
        QStyle *style = widget->style();
        // Each text that the box shows, with the room it has for it.
        QList<std::pair<QString, int>> texts;
        if (auto *group = qobject_cast<QGroupBox *>(widget)) {
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.subControls = QStyle::SC_GroupBoxLabel;
            // The style places the title label. The room is measured from the label's left edge to
            // the layout width: a label starting at 8 in a box 377 wide has 369 pixels.
            const QRect label = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
            texts.append({text, geometry.width() - label.left()});
        } else if (qobject_cast<QLabel *>(widget)) {
            // The zero-width entry has no room of its own to check.
            if (geometry.width() > 0) // the link's width is its text's
                texts.append({text, geometry.width()});
        } else if (auto *button = qobject_cast<QPushButton *>(widget)) {
            QStyleOptionButton option;
            option.initFrom(button);
            // The option takes the layout size, so the style computes the contents area for
            // exactly that size.
            option.rect = QRect(QPoint(), geometry.size());
            const QRect contents = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            // The picture, a gap of 4 and the text, as the style lays them out.
            texts.append({text, contents.width() - button->iconSize().width() - 4});
        } else if (auto *box = qobject_cast<QComboBox *>(widget)) {
            QStyleOptionComboBox option;
            option.initFrom(box);
            option.rect = QRect(QPoint(), geometry.size());
            // Each item must fit the edit field less 2 pixels, whichever item happens to be
            // current.
            const QRect field = style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
            for (int i = 0; i < box->count(); ++i)
                texts.append({box->itemText(i), field.width() - 2});
        } else if (auto *list = qobject_cast<QTreeWidget *>(widget)) {
            // The header draws in the list's font.
            const int margin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, list->header());
            // Each header caption gets its section width less the margin on both sides.
            for (int c = 0; c < list->columnCount(); ++c)
                texts.append({list->headerItem()->text(c), list->header()->sectionSize(c) - 2 * margin});
        }
        // The failure message names the font family and pixel size; the size reads -1 when the
        // font is set in points.
        for (const auto &[shown, room] : texts)
            QVERIFY2(metrics.horizontalAdvance(shown) <= room,
                     qPrintable(QStringLiteral("\"%1\" needs %2 pixels, has %3 (%4 %5 px)")
                                    .arg(shown).arg(metrics.horizontalAdvance(shown)).arg(room)
                                    .arg(widget->font().family()).arg(widget->font().pixelSize())));
    }

    // "Help" shows its picture, the globe with the green arrow, left of its
    // text, in a bar no higher than one of text alone.
    void helpMenuShowsPictureAndText()
    {
        // Checks both that the picture is drawn and that the text follows it, using pixels from a
        // real grab of the bar.
        QMenuBar *bar = Form().MainMenu1;
        QAction *help = Form().Help1->menuAction();
        const QIcon picture = help->icon();
        QVERIFY(!picture.isNull());
        // Geometry and grab are taken while the picture is still set; the picture is restored
        // before any later comparison.
        const QRect item = bar->actionGeometry(help);
        const QImage shown = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The bar's height with the picture, which must stay the same without it and match the
        // real height.
        const int height = bar->sizeHint().height();

        // The same bar with text alone.
        help->setIcon(QIcon());
        const QRect textItem = bar->actionGeometry(help);
        QCOMPARE(bar->sizeHint().height(), height);
        help->setIcon(picture);
        QCOMPARE(bar->sizeHint().height(), height);
        QCOMPARE(bar->height(), height);
        // The picture must add at least its 16 pixels of width to the item.
        QVERIFY2(item.width() >= textItem.width() + 16,
                 qPrintable(QStringLiteral("%1 wide, text alone %2").arg(item.width()).arg(textItem.width())));

        // The picture's opaque pixels, exactly, somewhere in the item.
        const QImage globe = Form().ImageList2.value(5).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        // Compares only fully opaque pixels, because the others blend with the bar's background
        // and vary with it.
        const auto pictureAt = [&](QPoint at) {
            for (int y = 0; y < globe.height(); ++y)
                for (int x = 0; x < globe.width(); ++x)
                    if (qAlpha(globe.pixel(x, y)) == 255 && shown.pixel(at.x() + x, at.y() + y) != globe.pixel(x, y))
                        return false;
            return true;
        };
        QPoint picturePlace(-1, -1);
        // Scans rows, then columns, and stops at the first match. The +1 is needed because
        // bottom() and right() are inclusive: in an item spanning rows 0 to 21, a 16-high picture
        // can start on rows 0 to 6.
        for (int y = item.top(); y + globe.height() <= item.bottom() + 1 && picturePlace.x() < 0; ++y)
            for (int x = item.left(); x + globe.width() <= item.right() + 1 && picturePlace.x() < 0; ++x)
                if (pictureAt(QPoint(x, y)))
                    picturePlace = QPoint(x, y);
        // Later searches for the text start right of this place.
        QVERIFY2(picturePlace.x() >= 0, "the picture is not in the item");

        // The text right of the picture: "Help" drawn in the bar's font and
        // text colour on the bar's background, found there pixel for pixel.
        QImage text(item.size(), QImage::Format_RGB32);
        // Fills every row with the colour of the item's rightmost pixel in that row, so the
        // background matches even where it changes from top to bottom.
        for (int y = 0; y < text.height(); ++y)
            for (int x = 0; x < text.width(); ++x)
                text.setPixel(x, y, shown.pixel(item.right(), item.top() + y));
        QPainter painter(&text);
        painter.setFont(bar->font());
        painter.setPen(bar->palette().color(QPalette::ButtonText));
        // The baseline sits 2 pixels below the ascent, and the text starts 2 pixels in, so no
        // letter is clipped at the image's edge.
        painter.drawText(QPoint(2, bar->fontMetrics().ascent() + 2), help->text());
        painter.end();
        QRect ink;
        // The ink is the bounding box of every pixel that differs from the untouched last column
        // of its row.
        for (int y = 0; y < text.height(); ++y)
            for (int x = 0; x < text.width(); ++x)
                if (text.pixel(x, y) != text.pixel(item.width() - 1, y))
                    ink |= QRect(x, y, 1, 1);
        QVERIFY(!ink.isEmpty());
        const QImage letters = text.copy(ink);
        bool found = false;
        // Searches for an exact copy of the letters, starting just past the picture's right edge,
        // so text found elsewhere does not count.
        for (int y = item.top(); y + letters.height() <= item.bottom() + 1 && !found; ++y)
            for (int x = picturePlace.x() + globe.width(); x + letters.width() <= item.right() + 1 && !found; ++x)
                found = shown.copy(QRect(QPoint(x, y), letters.size())) == letters;
        QVERIFY2(found, "the text is not right of the picture");
    }

    void window()
    {
        // Equal minimum and maximum sizes make the window fixed, which fits the missing maximize
        // button.
        QCOMPARE(Form().windowTitle(), QStringLiteral("Varnoth"));
        QCOMPARE(Form().centralWidget()->size(), QSize(387, 340));
        QCOMPARE(Form().minimumSize(), Form().maximumSize());
        QVERIFY(!(Form().windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(Form().Button5->toolTip(), QStringLiteral("Add Whois Server"));
        QCOMPARE(Form().Button8->toolTip(), QStringLiteral("Remove Whois Server"));
        QVERIFY(Form().Button2->toolTip().isEmpty());
        QCOMPARE(Form().Button2->iconSize(), QSize(24, 24));
        QCOMPARE(Form().Button1->iconSize(), QSize(16, 16));
        QVERIFY(!Form().CopyS->isVisible());
        QVERIFY(!Form().StatusBar1->ShowHint());
        QCOMPARE(Form().StatusBar1->Hint(), QStringLiteral("Right Click to Copy Server"));
        QCOMPARE(Form().StatusBar1->height(), 19);
        // The status bar's bottom edge is the last pixel row of TabSheet1.
        QCOMPARE(Form().StatusBar1->geometry().bottom(), Form().TabSheet1->height() - 1);
        QStringList menus;
        for (QAction *action : Form().MainMenu1->actions())
            menus.append(action->text());
        QCOMPARE(menus, QStringList({"File", "Edit", "Action", "Help"}));
        QCOMPARE(Form().SaveIPList1->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
        QCOMPARE(Form().ComboBox2->itemText(0), QStringLiteral("whois.arin.net"));
        QCOMPARE(Form().ComboBox1->itemText(0), QStringLiteral("<Automatically detect best>"));
    }

    void tabOrder()
    {
        // The focus chain's expected order, starting from Edit1.
        const QStringList expected = {"Edit1",   "Button2", "ListView1", "Button4", "Edit3",
                                      "ComboBox2", "Button5", "Button7", "ComboBox1", "Edit2",
                                      "Button8", "Button6", "Button1"};
        QWidget *widget = Form().Edit1;
        for (const QString &name : expected) {
            QCOMPARE(widget->objectName(), name);
            widget = widget->nextInFocusChain();
            // Skips widgets that take no Tab focus or are hidden, such as inner parts of compound
            // controls.
            while (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible())
                widget = widget->nextInFocusChain();
        }
    }

    // With the keyboard alone: at start the first field has the focus, and
    // Tab goes through every control in the layout's order and back to it.
    void keyboardReachesEveryControl()
    {
        TForm1 &form = Form();
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QStringList reached;
        // Fourteen presses: thirteen controls, then the wrap back to Edit1. With no focus widget,
        // the key goes to the window.
        for (int i = 0; i < 14; ++i) {
            QWidget *focus = QApplication::focusWidget();
            reached << (focus ? focus->objectName() : QStringLiteral("<none>"));
            QTest::keyClick(focus ? focus : static_cast<QWidget *>(&form), Qt::Key_Tab);
        }
        QCOMPARE(reached, (QStringList{"Edit1", "Button2", "ListView1", "Button4", "Edit3", "ComboBox2",
                                       "Button5", "Button7", "ComboBox1", "Edit2", "Button8", "Button6",
                                       "Button1", "Edit1"}));
    }

    void enterClicksItsButtonOnce_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("button");
        QTest::newRow("Edit1") << "Edit1" << "Button2";
        QTest::newRow("Edit3") << "Edit3" << "Button4";
        QTest::newRow("Edit2") << "Edit2" << "Button1";
    }

    void enterClicksItsButtonOnce()
    {
        QFETCH(QString, edit);
        QFETCH(QString, button);
        auto *field = Form().findChild<QLineEdit *>(edit);
        auto *target = Form().findChild<TButton *>(button);
        QList<QObject *> senders;
        // Records each sender, so both the number of clicks and the sender can be checked.
        target->OnClick = [&senders](QObject *sender) { senders.append(sender); };

        QTest::keyClicks(field, QStringLiteral("a.b"));
        // Return must click the button exactly once, with the button itself as the sender.
        QTest::keyClick(field, Qt::Key_Return);
        // Backspace still edits ("a.b" becomes "a."), showing that Return neither changed the text
        // nor took the focus away.
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(senders, QList<QObject *>({target}));
        QCOMPARE(field->text(), QStringLiteral("a."));

        // A detached handler: Enter does nothing at all.
        target->OnClick = nullptr;
        QTest::keyClick(field, Qt::Key_Enter);
        QCOMPARE(senders.size(), 1);
        QCOMPARE(field->text(), QStringLiteral("a."));
    }

    void locate_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("row");
        QTest::newRow("small-letter flag record first") << "64.1.2.3"
                                                       << QStringList{"64.1.2.3", "DE", "Germany", "5"};
        QTest::newRow("capital record") << "200.1.1.1" << QStringList{"200.1.1.1", "US", "United States", "9"};
        QTest::newRow("no flag record") << "96.0.0.1"
                                        << QStringList{"96.0.0.1", "A1", "Anonymous Proxy", "111"};
        QTest::newRow("no country") << "10.0.0.1" << QStringList{"10.0.0.1", "N/A", "N/A", "111"};
        QTest::newRow("zero address") << "0.0.0.0" << QStringList{"0.0.0.0", "N/A", "N/A", "111"};
        QTest::newRow("all ones") << "255.255.255.255"
                                  << QStringList{"255.255.255.255", "N/A", "N/A", "111"};
        QTest::newRow("short form") << "200.65793" << QStringList{"200.65793", "US", "United States", "9"};
    }

    // Each address gives exactly one row, which is both selected and current.
    void locate()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, row);
        Locate(address);
        QCOMPARE(Form().ListView1->topLevelItemCount(), 1);
        QCOMPARE(Row(0), row);
        QCOMPARE(SelectedRow(), 0);
        QCOMPARE(Form().ListView1->currentItem(), Form().ListView1->topLevelItem(0));
    }

    void flagPictureShown()
    {
        Locate(QStringLiteral("64.0.0.1"));
        const QIcon shown = Form().ListView1->topLevelItem(0)->icon(0);
        // The row's icon must match entry 5 of ImageList1, compared as images at 14×14.
        QCOMPARE(shown.pixmap(14, 14).toImage(), Form().ImageList1.at(5).pixmap(14, 14).toImage());
    }

    void duplicateIsReselected()
    {
        Locate(QStringLiteral("64.0.0.1"));
        Locate(QStringLiteral("200.0.0.1"));
        // Equality is exact text: a leading zero makes another row.
        Locate(QStringLiteral("064.0.0.1"));
        // Three rows, in the order they were added.
        QCOMPARE(Captions(), QStringList({"64.0.0.1", "200.0.0.1", "064.0.0.1"}));

        // The database is not even opened for a known row.
        QVERIFY(QFile::remove(FDir.filePath(QStringLiteral("GeoIP.dat"))));
        Locate(QStringLiteral("64.0.0.1"));
        QCOMPARE(Captions().size(), 3);
        QCOMPARE(SelectedRow(), 0);
        QCOMPARE(Form().ListView1->currentItem(), Form().ListView1->topLevelItem(0));
    }

    void newRowScrolledIntoView()
    {
        // Twelve rows, more than the list shows at once; each new row must be scrolled into view.
        for (int i = 1; i <= 12; ++i)
            Locate(QStringLiteral("64.0.0.%1").arg(i));
        const QRect last = Form().ListView1->visualItemRect(Form().ListView1->topLevelItem(11));
        QVERIFY(Form().ListView1->viewport()->rect().contains(last));
        // Reselecting an existing row must scroll back to it.
        Locate(QStringLiteral("64.0.0.1"));
        const QRect first = Form().ListView1->visualItemRect(Form().ListView1->topLevelItem(0));
        QVERIFY(Form().ListView1->viewport()->rect().contains(first));
    }

    void invalidAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("no dot") << "123";
        QTest::newRow("part too large") << "300.1.1.1";
        QTest::newRow("five parts") << "1.2.3.4.5";
        QTest::newRow("letters") << "a.b.c.d";
        QTest::newRow("trailing blank") << "1.2.3.4 ";
    }

    void invalidAddress()
    {
        QFETCH(QString, address);
        // A row is selected first, so clearing the selection on invalid input can be observed.
        Locate(QStringLiteral("64.0.0.1"));
        QCOMPARE(SelectedRow(), 0);
        auto message = ExpectMessage();
        Locate(address);
        // The message box's title and text, answered with OK.
        QCOMPARE(*message, QStringLiteral("Varnoth|Invalid IP Address"));
        QCOMPARE(Captions(), QStringList({"64.0.0.1"}));
        // The list is unchanged, but the selection is cleared.
        QCOMPARE(SelectedRow(), -1);
    }

    void emptyInputChangesNothing()
    {
        Locate(QStringLiteral("64.0.0.1"));
        // No message handler is set here: empty input must leave the rows and the selection as
        // they were.
        Locate(QString());
        QCOMPARE(Captions().size(), 1);
        QCOMPARE(SelectedRow(), 0);
    }

    void missingDatabaseIsReported()
    {
        Locate(QStringLiteral("64.0.0.1"));
        QVERIFY(QFile::remove(FDir.filePath(QStringLiteral("GeoIP.dat"))));
        auto message = ExpectMessage();
        Locate(QStringLiteral("200.0.0.1"));
        // The message carries the full path of the missing file.
        QCOMPARE(*message, QStringLiteral("Varnoth|Cannot open file %1.")
                               .arg(FDir.filePath(QStringLiteral("GeoIP.dat"))));
        QCOMPARE(Captions(), QStringList({"64.0.0.1"}));
        QCOMPARE(SelectedRow(), -1);
    }

    void deleteRow_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<int>("selectedAfter");
        // Deleting the last of three selects the new last row (1); deleting the middle row selects
        // the row that moved up into its place (1); deleting the first selects the new first (0);
        // the only row leaves none; and with no selection nothing is deleted.
        QTest::newRow("last") << 3 << 2 << QStringList{"64.0.0.1", "64.0.0.2"} << 1;
        QTest::newRow("middle") << 3 << 1 << QStringList{"64.0.0.1", "64.0.0.3"} << 1;
        QTest::newRow("first") << 3 << 0 << QStringList{"64.0.0.2", "64.0.0.3"} << 0;
        QTest::newRow("only") << 1 << 0 << QStringList{} << -1;
        QTest::newRow("none selected") << 2 << -1 << QStringList{"64.0.0.1", "64.0.0.2"} << -1;
    }

    void deleteRow()
    {
        QFETCH(int, rows);
        QFETCH(int, selected);
        QFETCH(QStringList, left);
        QFETCH(int, selectedAfter);
        for (int i = 1; i <= rows; ++i)
            Locate(QStringLiteral("64.0.0.%1").arg(i));
        // Locate leaves its row selected, so the selection is cleared before the one under test is
        // set.
        Form().ListView1->clearSelection();
        if (selected >= 0)
            Form().ListView1->topLevelItem(selected)->setSelected(true);

        // Through the Delete key, as the list's shortcut.
        Form().ListView1->setFocus();
        QTest::keyClick(Form().ListView1, Qt::Key_Delete);
        QCOMPARE(Captions(), left);
        QCOMPARE(SelectedRow(), selectedAfter);
    }

    void contextMenuGuard()
    {
        Locate(QStringLiteral("64.0.0.1"));
        Locate(QStringLiteral("64.0.0.2"));
        QTreeWidget *list = Form().ListView1;
        list->setFocus();

        // No row selected: no menu opens, and Delete stops working.
        list->clearSelection();
        // Emitting the signal stands in for a right click at (5, 5) without a real mouse.
        emit list->customContextMenuRequested(QPoint(5, 5));
        QVERIFY(!Form().PopupMenu1->isVisible());
        // No selection detaches the menu from the list.
        QCOMPARE(Form().ListView1PopupMenu(), nullptr);
        list->topLevelItem(0)->setSelected(true);
        // While the menu is detached, Delete removes nothing, even with a row selected.
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(Captions().size(), 2);

        // A later request with a row selected attaches the menu again.
        emit list->customContextMenuRequested(QPoint(5, 5));
        // Polls, since the popup shows through the event loop.
        QTRY_VERIFY(Form().PopupMenu1->isVisible());
        Form().PopupMenu1->close();
        QCOMPARE(Form().ListView1PopupMenu(), Form().PopupMenu1);
        // The popup took the focus, so it is given back to the list before Delete.
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(Captions(), QStringList({"64.0.0.2"}));

        // Del is an ordinary editing key in the fields.
        Form().Edit1->setText(QStringLiteral("12"));
        Form().Edit1->setFocus();
        Form().Edit1->setCursorPosition(0);
        QTest::keyClick(Form().Edit1, Qt::Key_Delete);
        QCOMPARE(Form().Edit1->text(), QStringLiteral("2"));
        QCOMPARE(Captions().size(), 1);
    }

    void saveIPList()
    {
        // The exact file: one block per row, CR LF CR LF after each.
        Locate(QStringLiteral("64.1.2.3"));
        Locate(QStringLiteral("0.0.0.0"));
        const QString path = FDir.filePath(QStringLiteral("list.txt"));
        // The name the dialog proposes, read before the test types its own.
        auto proposed = std::make_shared<QString>();
        WhenModal([path, proposed](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            *proposed = dialog->selectedFiles().value(0);
            // Typed into the name field, as a user would.
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(path);
            // Invoked by name, as an ordinary slot call, so accepting goes through the dialog's
            // own accept.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        Form().Edit3->setFocus();
        // Ctrl+S pressed in a field shows that the shortcut works from anywhere in the window.
        QTest::keyClick(Form().Edit3, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(QFileInfo(*proposed).fileName(), QStringLiteral("IPList.txt"));
        // Tab-separated fields, with CR LF CR LF after every row, N/A included.
        QCOMPARE(ReadAll(path), QByteArray("IP Address: 64.1.2.3\tCC: DE\tCountry: Germany\r\n\r\n"
                                           "IP Address: 0.0.0.0\tCC: N/A\tCountry: N/A\r\n\r\n"));
    }

    void saveDialogKeptWithLastName()
    {
        // Built on the first save, then one dialog for the window's life:
        // the next save proposes the name chosen last, even after a cancelled one.
        QCOMPARE(Form().findChild<QFileDialog *>(), nullptr);
        Locate(QStringLiteral("64.1.2.3"));
        const QString path = FDir.filePath(QStringLiteral("first.txt"));
        QStringList proposed;
        QList<QFileDialog *> dialogs;
        // The first round saves to path; the two empty choices cancel.
        for (const QString &choice : {path, QString(), QString()}) {
            WhenModal([&proposed, &dialogs, choice](QWidget *modal) {
                auto *dialog = qobject_cast<QFileDialog *>(modal);
                QVERIFY(dialog);
                dialogs.append(dialog);
                proposed.append(dialog->selectedFiles().value(0));
                if (choice.isEmpty()) {
                    dialog->reject();
                    return;
                }
                dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(choice);
                QMetaObject::invokeMethod(dialog, "accept");
            });
            Form().SaveIPList1->trigger();
        }
        QCOMPARE(proposed.size(), 3);
        QCOMPARE(QFileInfo(proposed.at(0)).fileName(), QStringLiteral("IPList.txt"));
        // Both later rounds propose path, the second even after the first cancel.
        QCOMPARE(proposed.mid(1), QStringList({path, path}));
        QCOMPARE(dialogs.size(), 3);
        QCOMPARE(dialogs.at(1), dialogs.at(0));
        QCOMPARE(dialogs.at(2), dialogs.at(0));
        // Parented to the window, so it is destroyed along with it.
        QCOMPARE(dialogs.at(0)->parent(), static_cast<QObject *>(&Form()));
        QCOMPARE(ReadAll(path), QByteArray("IP Address: 64.1.2.3\tCC: DE\tCountry: Germany\r\n\r\n"));
    }

    void saveCancelledWritesNothing()
    {
        Locate(QStringLiteral("64.1.2.3"));
        // Cancels whatever modal appears.
        WhenModal([](QWidget *modal) { static_cast<QDialog *>(modal)->reject(); });
        Form().SaveIPList1->trigger();
        // The folder still holds just the two files it had before: nothing was written.
        QCOMPARE(QDir(FDir.path()).entryList(QDir::Files).size(), 2);
    }

    void nothingToSave()
    {
        // The list is empty in a fresh window.
        auto message = ExpectMessage();
        Form().SaveIPList1->trigger();
        QCOMPARE(*message, QStringLiteral("Varnoth|Nothing To Save"));
    }

    void linksOpenTheMakersPages()
    {
        UrlRecorder recorder;
        // Routes https URLs to recorder.Open; unset right after, so that later cases open nothing.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "Open");
        // The label click opens the website; the update action opens the update page.
        QTest::mouseClick(Form().Label2, Qt::LeftButton);
        Form().Checkforupdates1->trigger();
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(recorder.Opened, QStringList({"https://www.varnoth.example/",
                                               "https://www.varnoth.example/update"}));
    }

    void dataFilesComeFromTheGivenFolder()
    {
        // The flag table is read from the data folder, whatever the working
        // directory: a changed directory without the files changes nothing.
        const QString previous = QDir::currentPath();
        QTemporaryDir elsewhere;
        QDir::setCurrent(elsewhere.path());
        TForm1 form(FDir.path());
        QDir::setCurrent(previous);
        // Three records come from the data folder's flag table.
        QCOMPARE(form.FlagList.size(), 3);
    }

    // The IP column keeps its layout width, and every IPv4 address still
    // shows whole beside its flag, never cut to "193.99.144.…": what the list
    // really draws is recorded, text by text, with where it lands.
    void addressesFitTheIpColumn()
    {
        Form().show();
        // Among the widest IPv4 texts, so a column that is too narrow would show here.
        const QStringList addresses = {"255.255.255.255", "193.99.144.85", "100.100.100.100", "64.0.0.1"};
        for (const QString &address : addresses)
            Locate(address);
        QTreeWidget *list = Form().ListView1;
        // Column 0 keeps its layout width of 97.
        QCOMPARE(list->header()->sectionSize(0), 97);

        // Where column 0 ends in viewport coordinates: at position 0, that is 0 + 97 = 97.
        const int columnEnd = list->header()->sectionViewportPosition(0) + list->header()->sectionSize(0);
        for (int i = 0; i < addresses.size(); ++i) {
            // Scrolled first, so the row is among those the viewport paints.
            list->scrollToItem(list->topLevelItem(i));
            TextRecorder drawn(list->viewport()->size());
            // Renders the viewport onto the recorder, so every text the list draws lands in
            // drawn.Texts.
            list->viewport()->render(&drawn);
            const QString &address = addresses[i];
            // Exact match: an elided text is a different string and is not found.
            const auto found = std::find_if(drawn.Texts.begin(), drawn.Texts.end(),
                                            [&](const TextRecorder::Text &t) { return t.text == address; });
            QVERIFY2(found != drawn.Texts.end(), qPrintable(address + " is not drawn whole"));
            // The text must start at 14 or beyond, clear of the flag, and end inside the column.
            QVERIFY2(found->left >= 14 && found->right <= columnEnd,
                     qPrintable(QStringLiteral("%1 drawn from %2 to %3, beside the flag in 0..%4")
                                    .arg(address).arg(found->left).arg(found->right).arg(columnEnd)));
        }
    }

    void brokenFlagTableStillStarts_data()
    {
        QTest::addColumn<QByteArray>("flags");
        QTest::addColumn<QString>("image");
        QTest::newRow("missing") << QByteArray("<none>") << "111";
        QTest::newRow("torn record") << QByteArray("DE\0\0\x05\0", 6) << "111";
        QTest::newRow("index out of range") << Fixture::FlagRecord("DE\0\0", 245) << "111";
        QTest::newRow("negative index") << Fixture::FlagRecord("DE\0\0", -1) << "111";
        QTest::newRow("no zero byte") << Fixture::FlagRecord("DEXY", 5) << "111";
        QTest::newRow("good") << Fixture::FlagRecord("DE\0\0", 5) << "5";
        QTest::newRow("a FIFO, not a file") << QByteArray("<fifo>") << "111";
    }

    void brokenFlagTableStillStarts()
    {
        QFETCH(QByteArray, flags);
        QFETCH(QString, image);
        // The window is destroyed first, so flags.dat can be replaced before the next window reads
        // it.
        FForm.reset();
        QFile::remove(FDir.filePath(QStringLiteral("flags.dat")));
        const QByteArray path = QFile::encodeName(FDir.filePath(QStringLiteral("flags.dat")));
        // A FIFO with owner read and write only.
        if (flags == "<fifo>")
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        else if (flags != "<none>")
            WriteAll(path, flags);

        // Should the start wait on the FIFO for a writer, one comes after a
        // few seconds so that the case fails instead of hanging.
        std::atomic<bool> started = false, waited = false;
        std::thread writer;
        if (flags == "<fifo>")
            writer = std::thread([&] {
                // Waits up to 300 × 10 ms, that is 3 seconds, for construction to finish.
                for (int i = 0; i < 300 && !started; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (started)
                    return;
                waited = true;
                // A non-blocking write open succeeds only while a reader is opening or has opened
                // the FIFO, and closing it at once ends that read. With no reader it fails and
                // nothing happens.
                const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            });
        FForm = std::make_unique<TForm1>(FDir.path());
        // Set only after the constructor returns, so a constructor blocked on the FIFO lets the
        // writer time out.
        started = true;
        if (writer.joinable())
            writer.join();
        // waited is true only if construction took longer than the writer's wait.
        QVERIFY2(!waited, "the start waited for a writer of flags.dat");
        Locate(QStringLiteral("64.0.0.1"));
        // Value 3 of Row is the picture index of the row.
        QCOMPARE(Row(0).value(3), image);
    }

    void aboutBox()
    {
        TAboutBox box;
        // The window shows this box instead of making its own; the pointer is cleared at the end,
        // because the box dies with this function.
        Form().AboutBox = &box;
        QCOMPARE(box.windowTitle(), QStringLiteral("About Varnoth"));
        QCOMPARE(box.ProductName->text(), QStringLiteral("Varnoth\u00AE"));
        QCOMPARE(box.Version->text(), QStringLiteral("Version 1.2"));
        QCOMPARE(box.Comments->text(), QStringLiteral("Website: www.varnoth.example"));
        QCOMPARE(box.Label1->text(), QStringLiteral("Support: support@varnoth.example"));
        QCOMPARE(box.Label2->text(), QStringLiteral("Icons by Mark James (CC BY 3.0) and Tango"));
        QCOMPARE(box.Label3->text(), QStringLiteral("Country data: IPFire Location (CC BY-SA 4.0)"));
        QCOMPARE(box.size(), QSize(306, 213));
        // Every text whole at the default font: inside the panel, clear of
        // the other texts and of the OK button.
        const QRect okButton(box.Panel1->mapFrom(&box, box.OKButton->pos()), box.OKButton->size());
        const QList<QLabel *> labels = box.Panel1->findChildren<QLabel *>();
        for (QLabel *label : labels) {
            // Takes the larger of the size hint and the actual size, so text that needs more room
            // than it has still counts as the size it needs.
            const QRect text(label->pos(), label->sizeHint().expandedTo(label->size()));
            QVERIFY2(box.Panel1->contentsRect().contains(text),
                     qPrintable(label->objectName() + QStringLiteral(" does not fit")));
            QVERIFY2(!text.intersects(okButton), qPrintable(label->objectName() + QStringLiteral(" meets OK")));
            // Every pair of labels is checked, in both orders.
            for (QLabel *other : labels)
                if (other != label)
                    QVERIFY2(!text.intersects(QRect(other->pos(), other->sizeHint().expandedTo(other->size()))),
                             qPrintable(label->objectName() + QStringLiteral(" meets ") + other->objectName()));
        }

        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "Open");
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &recorder, "Open");
        auto steps = std::make_shared<QStringList>();
        // Runs while the box is modal. It records whether the modal is this box, then whether the
        // box is still open after two link clicks and Escape.
        WhenModal([&box, steps](QWidget *modal) {
            *steps << QString::number(modal == &box);
            // Links leave the box open; Escape too; Enter on any control closes it.
            QTest::mouseClick(box.Comments, Qt::LeftButton);
            QTest::mouseClick(box.Label1, Qt::LeftButton);
            QTest::keyClick(&box, Qt::Key_Escape);
            *steps << QString::number(box.isVisible());
            // The box is moved before closing, so the second opening can show that the position is
            // kept.
            box.PageControl1->setFocus();
            box.move(box.pos() + QPoint(37, 21));
            // Return on PageControl1 accepts the box, as Enter on any control does.
            QTest::keyClick(box.PageControl1, Qt::Key_Return);
        });
        Form().About1->trigger();
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
        // "1" "1": the modal was this box, and it stayed open after the links and Escape.
        QCOMPARE(*steps, QStringList({"1", "1"}));
        QCOMPARE(box.result(), int(QDialog::Accepted));
        // Website and mail links, in click order.
        QCOMPARE(recorder.Opened, QStringList({"https://www.varnoth.example/",
                                               "mailto:support@varnoth.example"}));

        // Opened again, it stands where the user left it.
        const QPoint left = box.pos();
        auto again = std::make_shared<QPoint>();
        // Reads the position as soon as the box is shown again, then closes it with OK.
        WhenModal([&box, again](QWidget *) {
            *again = box.pos();
            box.OKButton->click();
        });
        Form().About1->trigger();
        QCOMPARE(*again, left);
        Form().AboutBox = nullptr;
    }

    void aboutBoxMadeOnceOnFirstUse()
    {
        // Made by the first Help > About and kept by the main window: the same
        // box every time, centred on the screen (not on the window) at first.
        QCOMPARE(Form().findChild<TAboutBox *>(), nullptr);
        // Window at the corner, so its centre is far from the screen's.
        Form().move(0, 0);
        QList<QWidget *> shown;
        QPoint centre;
        for (int i = 0; i < 2; ++i) {
            WhenModal([&shown, &centre](QWidget *modal) {
                if (shown.isEmpty())
                    centre = modal->frameGeometry().center();
                shown << modal;
                // Accepting closes each modal, so trigger returns and the loop goes on.
                static_cast<QDialog *>(modal)->accept();
            });
            Form().About1->trigger();
        }
        QCOMPARE(shown.size(), 2);
        QVERIFY(qobject_cast<TAboutBox *>(shown.at(0)));
        QCOMPARE(shown.at(1), shown.at(0));
        // Exactly one about box among the window's children.
        QCOMPARE(Form().findChildren<TAboutBox *>().size(), 1);
        const QPoint screenCentre = Form().screen()->availableGeometry().center();
        // Within the frame's few pixels; the window's own centre is far off.
        QVERIFY2((centre - screenCentre).manhattanLength() <= 8,
                 qPrintable(QStringLiteral("centre %1,%2").arg(centre.x()).arg(centre.y())));

        // It goes with the main window.
        QPointer<QWidget> box = shown.at(0);
        FForm.reset();
        QVERIFY(box.isNull());
    }

    void serverListsThroughTheWindow()
    {
        // The settings file is read while the window is built.
        FForm.reset();
        const QString settings = FDir.filePath(QStringLiteral("Settings.ini"));
        // Domain section only, with CR LF line ends.
        WriteAll(settings, "[whoisdomain]\r\ncount=1\r\n0=whois.one.test\r\n");
        FForm = std::make_unique<TForm1>(FDir.path());
        // The automatic entry stays first and current, and the file's server is added at index 2.
        QCOMPARE(Form().ComboBox1->count(), 3);
        QCOMPARE(Form().ComboBox1->itemText(2), QStringLiteral("whois.one.test"));
        QCOMPARE(Form().ComboBox1->currentIndex(), 0);

        auto prompt = std::make_shared<QString>();
        WhenModal([prompt](QWidget *modal) {
            auto *dialog = qobject_cast<QInputDialog *>(modal);
            QVERIFY(dialog);
            *prompt = dialog->windowTitle() + QLatin1Char('|') + dialog->labelText() + QLatin1Char('|')
                    + dialog->textValue();
            dialog->setTextValue(QStringLiteral("whois.two.test"));
            dialog->accept();
        });
        Form().Button5->click();
        // The dialog starts with "whois." filled in.
        QCOMPARE(*prompt, QStringLiteral("Add \"Whois\" Server|Add a Server (e.g whois.arin.net):|whois."));
        QCOMPARE(Form().ComboBox2->currentText(), QStringLiteral("whois.two.test"));
        // The new IP server is written in its own section after the domain section, with the same
        // CR LF line ends.
        QCOMPARE(ReadAll(settings), QByteArray("[whoisdomain]\r\ncount=1\r\n0=whois.one.test\r\n"
                                               "[whoisip]\r\ncount=1\r\n0=whois.two.test\r\n"));

        // The automatic entry is not deleted, and nothing is asked.
        Form().DeleteSelectedServerDomain1->trigger();
        QCOMPARE(Form().ComboBox1->count(), 3);
    }

    void failedSettingsWriteIsReported()
    {
        // A folder in place of the settings file: the write cannot happen.
        QVERIFY(QDir(FDir.path()).mkdir(QStringLiteral("Settings.ini")));
        std::shared_ptr<QString> message;
        // Inside the input dialog's handler, the message handler is set before accept, so the
        // message box that follows is answered.
        WhenModal([this, &message](QWidget *modal) {
            auto *dialog = qobject_cast<QInputDialog *>(modal);
            dialog->setTextValue(QStringLiteral("whois.two.test"));
            message = ExpectMessage();
            dialog->accept();
        });
        // Through the button's click, as the event loop delivers it.
        QTest::mouseClick(Form().Button6, Qt::LeftButton);
        // message is set only if the input dialog appeared.
        QVERIFY(message);
        // Polls, since the message box may appear only after the click returns.
        QTRY_COMPARE(*message, QStringLiteral("Varnoth|Unable to write to %1.")
                                   .arg(FDir.filePath(QStringLiteral("Settings.ini"))));
        // The new server is still current in the combo box, though the write failed.
        QCOMPARE(Form().ComboBox1->currentText(), QStringLiteral("whois.two.test"));
    }

    void errorReportText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // A full stop is added only when the last character comes after '.' in code order: '!'
        // (0x21) and ')' (0x29) sort before '.' (0x2E) and are kept as they are, while '/' (0x2F)
        // sorts after it and gets one. Empty text stays empty.
        QTest::newRow("letter") << "Disk full" << "Disk full.";
        QTest::newRow("full stop") << "Disk full." << "Disk full.";
        QTest::newRow("exclamation sorts before") << "Disk full!" << "Disk full!";
        QTest::newRow("parenthesis sorts before") << "Disk (full)" << "Disk (full)";
        QTest::newRow("slash sorts after") << "a/" << "a/.";
        QTest::newRow("empty") << "" << "";
    }

    void errorReportText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ErrorReportText(message), shown);
    }
};

int main(int argc, char *argv[])
{
    // TApplication is the program's own application type; the name is set before qExec, so every
    // case runs with it.
    TApplication app(argc, argv);
    TApplication::setApplicationName(QStringLiteral("Varnoth"));
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
