// The windows as a desktop shows them: readable with a light and a dark
// theme, and announced by a screen reader with names that say what each
// control does.

#include "MainWindowFixture.h"
#include "TestSupport.h"

#include "about/Unit3.h"
#include "app/Unit1.h"
#include "platform/Controls.h"
#include "platform/StatusBar.h"

#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QTreeWidget>

#include <cmath>
#include <functional>

namespace {

// WCAG's relative luminance and contrast ratio.
double Luminance(QRgb rgb)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

double Contrast(QRgb a, QRgb b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// WCAG AA for ordinary text. The group captions are bold but only 11 pixels
// high, which is ordinary text too.
constexpr double TextContrast = 4.5;

// A dark theme as a desktop gives it, its own colours readable on each other.
QPalette DarkPalette()
{
    QPalette palette(QColor(53, 53, 53), QColor(53, 53, 53));
    const QColor text(232, 232, 232);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Base, QColor(35, 35, 35));
    palette.setColor(QPalette::AlternateBase, QColor(53, 53, 53));
    palette.setColor(QPalette::Highlight, QColor(61, 174, 233));
    palette.setColor(QPalette::HighlightedText, QColor(20, 20, 20));
    palette.setColor(QPalette::Link, QColor(90, 170, 255));
    palette.setColor(QPalette::LinkVisited, QColor(170, 140, 255));
    palette.setColor(QPalette::ToolTipBase, QColor(35, 35, 35));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    return palette;
}

// A palette as qt6ct gives it from a colour scheme file: its three lines of
// colours, one for each role in QPalette's order.
QPalette Qt6ctPalette(const char *active, const char *disabled, const char *inactive)
{
    QPalette palette;
    const std::pair<QPalette::ColorGroup, const char *> groups[] = {
        {QPalette::Active, active}, {QPalette::Disabled, disabled}, {QPalette::Inactive, inactive}};
    for (const auto &[group, colours] : groups) {
        const QStringList names = QString::fromLatin1(colours).split(QStringLiteral(", "));
        for (int role = 0; role < names.size(); ++role)
            palette.setColor(group, QPalette::ColorRole(role), QColor::fromString(names[role]));
    }
    return palette;
}

// qt6ct's "darker" scheme (/usr/share/qt6ct/colors/darker.conf), the usual
// way to a dark Qt on Debian 12: its highlight on its window measures 2.37:1.
QPalette DarkerPalette()
{
    return Qt6ctPalette(
        "#ffffffff, #ff424245, #ff979797, #ff5e5c5b, #ff302f2e, #ff4a4947, #ffffffff, #ffffffff, #ffffffff, "
        "#ff3d3d3d, #ff222020, #ffe7e4e0, #ff12608a, #fff9f9f9, #ff0986d3, #ffa70b06, #ff5c5b5a, #ffffffff, "
        "#ff3f3f36, #ffffffff, #80ffffff",
        "#ff808080, #ff424245, #ff979797, #ff5e5c5b, #ff302f2e, #ff4a4947, #ff808080, #ffffffff, #ff808080, "
        "#ff3d3d3d, #ff222020, #ffe7e4e0, #ff12608a, #ff808080, #ff0986d3, #ffa70b06, #ff5c5b5a, #ffffffff, "
        "#ff3f3f36, #ffffffff, #80ffffff",
        "#ffffffff, #ff424245, #ff979797, #ff5e5c5b, #ff302f2e, #ff4a4947, #ffffffff, #ffffffff, #ffffffff, "
        "#ff3d3d3d, #ff222020, #ffe7e4e0, #ff12608a, #fff9f9f9, #ff0986d3, #ffa70b06, #ff5c5b5a, #ffffffff, "
        "#ff3f3f36, #ffffffff, #80ffffff");
}

// Shows (true) or hides (false) a control's text and nothing else. Buttons
// lose their pictures for good, so that only text changes.
std::function<void(bool)> TextSwitch(QWidget *widget)
{
    if (auto *group = qobject_cast<QGroupBox *>(widget)) {
        const QString text = group->title();
        return [group, text](bool on) { group->setTitle(on ? text : QString()); };
    }
    if (auto *bar = qobject_cast<TStatusBar *>(widget))
        return [bar](bool on) { bar->SetSimpleText(on ? QStringLiteral("Waiting for connection...") : QString()); };
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        const QString text = label->text();
        if (text.isEmpty()) // a picture
            return {};
        return [label, text](bool on) { label->setText(on ? text : QString()); };
    }
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        return [edit](bool on) { edit->setText(on ? QStringLiteral("192.0.2.1") : QString()); };
    if (auto *button = qobject_cast<QPushButton *>(widget)) {
        button->setIcon(QIcon());
        const QString text = button->text();
        return [button, text](bool on) { button->setText(on ? text : QString()); };
    }
    if (auto *box = qobject_cast<QComboBox *>(widget))
        return [box](bool on) { box->setCurrentIndex(on ? 0 : -1); };
    if (auto *list = qobject_cast<QTreeWidget *>(widget)) {
        list->clear();
        auto *row = new QTreeWidgetItem(list);
        return [row](bool on) {
            const QStringList texts = {"192.0.2.1", "US", "United States"};
            for (int c = 0; c < texts.size(); ++c)
                row->setText(c, on ? texts[c] : QString());
        };
    }
    return {};
}

// The strongest contrast between a pixel of the control's text and what lies
// under it, as the window is drawn: the control rendered with and without its
// text, the pixels that differ are the text's. Antialiasing only lowers it.
double MeasuredContrast(QWidget *window, QWidget *widget)
{
    const std::function<void(bool)> show = TextSwitch(widget);
    if (!show)
        return -1;
    const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
    show(true);
    const QImage with = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    show(false);
    const QImage without = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    show(true);
    double best = 0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y))
                best = std::max(best, Contrast(with.pixel(x, y), without.pixel(x, y)));
    return best;
}

// Every control of the window that shows text and is too faint, with its
// measured contrast.
QStringList Unreadable(QWidget *window)
{
    QStringList faint;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(window) || !TextSwitch(widget) || widget->objectName().isEmpty())
            continue;
        const double contrast = MeasuredContrast(window, widget);
        if (contrast < TextContrast)
            faint.append(QStringLiteral("%1 %2:1").arg(widget->objectName()).arg(contrast, 0, 'f', 2));
    }
    return faint;
}

QString AccessibleName(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QStringLiteral("<none>");
}

} // namespace

using namespace TestSupport;

class TestDesktopLook : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FDir;
    QPalette FStandard;

private slots:
    void initTestCase()
    {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        FStandard = QApplication::style()->standardPalette();
        QVERIFY(FDir.isValid());
        Fixture::WriteDataFolder(FDir.path());
    }

    void cleanup() { QApplication::setPalette(FStandard); }

    void readable_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<bool>("switchedLater");
        for (const char *window : {"main", "about"}) {
            QTest::addRow("%s window, light", window) << window << FStandard << false;
            QTest::addRow("%s window, dark", window) << window << DarkPalette() << false;
            QTest::addRow("%s window, qt6ct darker", window) << window << DarkerPalette() << false;
            // The desktop changes its theme while the program runs.
            QTest::addRow("%s window, dark after start", window) << window << DarkPalette() << true;
            QTest::addRow("%s window, qt6ct darker after start", window) << window << DarkerPalette() << true;
        }
    }

    void readable()
    {
        QFETCH(QString, window);
        QFETCH(QPalette, palette);
        QFETCH(bool, switchedLater);
        if (!switchedLater)
            QApplication::setPalette(palette);

        std::unique_ptr<QWidget> shown;
        if (window == "main")
            shown = std::make_unique<TForm1>(FDir.path());
        else
            shown = std::make_unique<TAboutBox>();
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
        if (switchedLater) {
            QApplication::setPalette(palette);
            // The windows hear of it through the event loop.
            QApplication::processEvents();
        }

        const QStringList faint = Unreadable(shown.get());
        QVERIFY2(faint.isEmpty(), qPrintable(faint.join(QStringLiteral(", "))));
    }

    void accessibleNames_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        const auto row = [](const char *control, const char *name) { QTest::newRow(control) << control << name; };
        row("Edit1", "IP address to locate offline");
        row("Button2", "Locate IP address offline");
        row("ListView1", "Located IP addresses");
        row("Edit3", "IP address to look up online");
        row("Button4", "Locate IP address online");
        row("Button5", "Add WHOIS server to the IP server list");
        row("Button7", "Delete the selected server from the IP server list");
        row("Edit2", "Domain to look up online");
        row("Button1", "Locate domain online");
        row("Button6", "Add WHOIS server to the domain server list");
        row("Button8", "Delete the selected server from the domain server list");
        row("StatusBar1", "Lookup status");
        row("Label2", "Open the web site www.varnoth.example");
    }

    void accessibleNames()
    {
        QFETCH(QString, control);
        QFETCH(QString, name);
        TForm1 form(FDir.path());
        auto *widget = form.findChild<QWidget *>(control);
        QVERIFY(widget);
        QCOMPARE(AccessibleName(widget), name);
    }

    // A drop-down list is announced by its selected entry; what it is for is
    // its description.
    void serverBoxesDescribed_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("description");
        QTest::newRow("ComboBox2") << "ComboBox2" << "WHOIS server for IP addresses";
        QTest::newRow("ComboBox1") << "ComboBox1" << "WHOIS server for domains";
    }

    void serverBoxesDescribed()
    {
        QFETCH(QString, control);
        QFETCH(QString, description);
        TForm1 form(FDir.path());
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(form.findChild<QWidget *>(control));
        QVERIFY(face);
        QCOMPARE(face->text(QAccessible::Description), description);
    }

    // A screen reader reads each field together with the text above it and
    // its group's caption.
    void labelsNameTheirFields_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("group");
        QTest::newRow("Label3") << "Label3" << "Edit1" << "GroupBox1";
        QTest::newRow("Label4") << "Label4" << "Edit3" << "GroupBox2";
        QTest::newRow("Label5") << "Label5" << "Edit2" << "GroupBox3";
        QTest::newRow("Label7") << "Label7" << "ComboBox2" << "GroupBox2";
        QTest::newRow("Label6") << "Label6" << "ComboBox1" << "GroupBox3";
    }

    void labelsNameTheirFields()
    {
        QFETCH(QString, label);
        QFETCH(QString, field);
        QFETCH(QString, group);
        TForm1 form(FDir.path());
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(form.findChild<QWidget *>(field));
        QVERIFY(face);
        QStringList labels;
        for (const auto &[other, relation] : face->relations(QAccessible::Label))
            labels.append(other->object()->objectName());
        QCOMPARE(labels, (QStringList{label, group}));
    }
};

QTEST_MAIN(TestDesktopLook)
#include "tst_desktoplook.moc"
