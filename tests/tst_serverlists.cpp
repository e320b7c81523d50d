/*
 * Tests for adding and deleting user whois servers. Each test writes the settings file's exact
 * bytes and opens a TIniFile on it. LoadServerBoxes then fills the IP and domain combo boxes, and
 * a command (AddServer, DeleteIpServer or DeleteDomainServer) runs while a Dialogs script answers
 * each modal prompt or message box it opens. The test then compares what the dialogs showed, the
 * file's bytes, the box entries and selection, and the global ServerInput. The boxes, the settings
 * path and ServerInput are shared by all test functions, and init resets them before each one.
 */
#include "app/ServerLists.h"
#include "platform/BuiltIns.h"
#include "platform/Errors.h"
#include "platform/IniFile.h"
#include "tests/TestSupport.h"

#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using TestSupport::ReadAll;
using TestSupport::WriteAll;

namespace {

// Tests compare ReadAll against this to show that a command or a load created no settings file at
// all, not even an empty one.
const QByteArray Missing = "<missing>"; // what ReadAll gives for no file

using Step = std::function<void(QWidget *)>;

// Answers the dialogs that one command opens, in order, and writes down what
// each showed. A dialog beyond the script is written down as unexpected and
// closed, so that the test fails instead of hanging. Lives for one command.
class Dialogs
{
public:
    // One line per dialog handled, in the order the dialogs appeared; Run returns it for
    // comparison with Prompt, Invalid, CannotDelete or Confirmation strings.
    QStringList Log;

    // Must be called before the command runs, because the command blocks in each dialog's own
    // event loop and only the timer, firing inside that nested loop, can reach the dialog; the
    // connection ends with FTimer, which dies with this object.
    void Start(QList<Step> steps)
    {
        FSteps = std::move(steps);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
        FTimer.start(10);
    }

    // The add prompt: note what it shows, type `text` and press OK (or Cancel
    // when `text` is null).
    Step Type(const QString &text)
    {
        // The step captures this, so it may only run while its Dialogs is alive, which Run
        // guarantees by keeping Dialogs on its stack around the command.
        return [this, text](QWidget *w) {
            auto *dialog = qobject_cast<QInputDialog *>(w);
            auto *edit = w->findChild<QLineEdit *>();
            // A wrong kind of dialog is logged and closed so that the command carries on and the
            // comparison of Log fails, rather than the test waiting forever.
            if (!dialog || !edit) {
                Log << "not the prompt: " + w->windowTitle();
                w->close();
                return;
            }
            // The first arg fills %1 to %4 and each later arg takes the lowest remaining marker,
            // %5 then %6; for example, an untouched prompt logs its text "whois." twice, as text
            // and as selection, which means it opened fully selected.
            Log << QString("%1 | %2 | %3 | selected: %4 | max %5 | %6")
                       .arg(w->windowTitle(), dialog->labelText(), edit->text(), edit->selectedText())
                       .arg(edit->maxLength())
                       .arg(w->objectName());
            // Buttons are found by their standard role, not their caption, so the step does not
            // depend on the language of the button text.
            auto *buttons = w->findChild<QDialogButtonBox *>();
            // Only a null QString cancels: an empty but non-null "" is typed and confirmed with
            // OK, which the "empty" row of invalidNameAsksAgain relies on.
            if (text.isNull()) {
                buttons->button(QDialogButtonBox::Cancel)->click();
            } else {
                edit->setText(text);
                buttons->button(QDialogButtonBox::Ok)->click();
            }
        };
    }

    // The add prompt: paste `clipboard` over its selected text with Ctrl+V, then OK.
    Step Paste(const QString &clipboard)
    {
        // Unlike Type, this does not check the dialog's class, only that it has a line edit and a
        // button box.
        return [this, clipboard](QWidget *w) {
            auto *edit = w->findChild<QLineEdit *>();
            auto *buttons = w->findChild<QDialogButtonBox *>();
            if (!edit || !buttons) {
                Log << "not the prompt: " + w->windowTitle();
                w->close();
                return;
            }
            // The text goes through the real clipboard and a Ctrl+V key press, so whatever the
            // prompt's line edit does to pasted text is exercised, not just setText; focus first
            // so the key reaches the edit.
            QGuiApplication::clipboard()->setText(clipboard);
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            // Logged after the paste and before OK, so the log shows exactly what the prompt kept
            // of the clipboard.
            Log << "pasted: " + edit->text();
            buttons->button(QDialogButtonBox::Ok)->click();
        };
    }

    // A message or confirmation box: note its title, text and buttons, press `button`.
    Step Press(QMessageBox::StandardButton button)
    {
        return [this, button](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box) {
                Log << "not a message box: " + w->windowTitle();
                w->close();
                return;
            }
            // The buttons are classed by exact sets: only Yes plus No gives "Yes/No" and only a
            // lone OK gives "OK", so any extra button logs "?" and fails the comparison.
            const bool yesNo = box->standardButtons() == (QMessageBox::Yes | QMessageBox::No);
            const bool ok = box->standardButtons() == QMessageBox::Ok;
            Log << QString("%1 | %2 | %3").arg(box->windowTitle(), box->text(), yesNo ? "Yes/No" : ok ? "OK" : "?");
            // If the box lacks the requested button it is closed instead, so a wrong script still
            // ends the command.
            if (QAbstractButton *b = box->button(button))
                b->click();
            else
                box->close();
        };
    }

private:
    // Runs every 10 ms; it does nothing until a modal widget is both active and visible, so a
    // dialog still being shown is not answered early.
    void Poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // A dialog with no step left is logged as unexpected, with a message box's text when there
        // is one, and closed.
        if (FSteps.isEmpty()) {
            const auto *box = qobject_cast<QMessageBox *>(modal);
            Log << "unexpected: " + modal->windowTitle() + (box ? " | " + box->text() : QString());
            modal->close();
            return;
        }
        // The step is removed before it runs, so each dialog consumes exactly one step and the
        // next poll after it closes moves on to the next.
        FSteps.takeFirst()(modal);
    }

    // Remaining answers, front first.
    QList<Step> FSteps;
    // Polling timer, started by Start and stopped when the Dialogs object is destroyed.
    QTimer FTimer;
};

// Every item text in order, built-in entries included, so comparisons also check what comes before
// the user servers.
QStringList Entries(const QComboBox &box)
{
    QStringList entries;
    for (int i = 0; i < box.count(); ++i)
        entries << box.itemText(i);
    return entries;
}

// The log line of an untouched add prompt: `example` appears in the label, and `shown` is both the
// edit's text and its selection.
QString Prompt(const QString &example, const QString &shown)
{
    return QString("Add \"Whois\" Server | Add a Server (e.g %1): | %2 | selected: %2 | max 255 | ServerPrompt")
        .arg(example, shown);
}

// Message box lines as Press logs them; the title "Varnoth" is the application name that
// initTestCase sets from BuiltIns::ApplicationTitle.
const QString Invalid = "Varnoth | Invalid \"Whois\" Server | OK";
const QString CannotDelete = "Varnoth | Cannot delete this Server | OK";

// The delete confirmation for `name`, offered with Yes and No only.
QString Confirmation(const QString &name)
{
    return "Varnoth | Delete Server \"" + name + "\"? | Yes/No";
}

} // namespace

// Test fixture; its temporary folder, settings path and the two boxes are reused by every test
// function, with init clearing them in between.
class TestServerLists : public QObject
{
    Q_OBJECT

private:
    // Lives for the whole run, so files other than Settings.ini (such as "blocker" or "other.ini")
    // remain from earlier tests.
    QTemporaryDir FDir;
    // Settings.ini inside FDir; init removes it so each test starts without a file.
    QString FPath;
    // The IP box, shared by every test; it is the "A" window in twoWindowsOnOneFile.
    QComboBox FIpBox;
    // The domain box, shared the same way as FIpBox.
    QComboBox FDomainBox;

    // Runs one command with its dialogs scripted; gives what they showed.
    template <typename Command>
    QStringList Run(Command command, const std::function<QList<Step>(Dialogs &)> &script)
    {
        // Local to one command, so a step left over from one Run can never answer a dialog of the
        // next.
        Dialogs dialogs;
        // The script is built from this Dialogs so its steps log into it; started before the
        // command, which only returns once all its dialogs have closed.
        dialogs.Start(script(dialogs));
        command();
        return dialogs.Log;
    }

    // Adds to the IP box and section; the prompt's example is the default IP server.
    QStringList AddIp(TIniFile &ini, const QList<QString> &typed)
    {
        return AddTo(ini, &FIpBox, WhoisIpSection, BuiltIns::DefaultIpServer, typed);
    }

    // Adds to the domain box and section; the prompt's example is the registry server.
    QStringList AddDomain(TIniFile &ini, const QList<QString> &typed)
    {
        return AddTo(ini, &FDomainBox, WhoisDomainSection, BuiltIns::RegistryServer, typed);
    }

    // One add command; each typed text answers a prompt, an invalid one's
    // message is answered with OK. A null text cancels.
    QStringList AddTo(TIniFile &ini, QComboBox *box, const QString &section, const QString &example,
                      const QList<QString> &typed)
    {
        // Between two typed texts an OK press is inserted, because each text after the first
        // answers the prompt shown again after the "Invalid" message. For example, {typed,
        // QString()} becomes Type(typed), Press(Ok), Type(null).
        return Run([&] { AddServer(nullptr, box, ini, section, example); },
                   [&](Dialogs &d) {
                       QList<Step> steps;
                       for (const QString &text : typed) {
                           if (!steps.isEmpty())
                               steps << d.Press(QMessageBox::Ok);
                           steps << d.Type(text);
                       }
                       return steps;
                   });
    }

private slots:
    // The boxes take their title from the application's name, as the
    // program sets it at start.
    void initTestCase() { QApplication::setApplicationName(BuiltIns::ApplicationTitle); }

    // Runs before each test function: removes the settings file, resets ServerInput (the text the
    // add prompt opens with) to "whois.", and empties both boxes.
    void init()
    {
        FPath = FDir.filePath("Settings.ini");
        QFile::remove(FPath);
        ServerInput = "whois.";
        FIpBox.clear();
        FDomainBox.clear();
    }

    // The "stale" item shows that loading clears the box first; the final check shows that reading
    // alone creates no file.
    void noFileGivesFixedEntries()
    {
        TIniFile ini(FPath);
        FIpBox.addItem("stale");
        LoadServerBoxes(&FIpBox, &FDomainBox, ini);
        QCOMPARE(Entries(FIpBox), QStringList{"whois.arin.net"});
        QCOMPARE(Entries(FDomainBox), (QStringList{"<Automatically detect best>", "whois.verisign-grs.com"}));
        QCOMPARE(FIpBox.currentIndex(), 0);
        QCOMPARE(FDomainBox.currentIndex(), 0);
        QCOMPARE(ReadAll(FPath), Missing);
    }

    // Rows on count parsing: keys are read by index 0 to count-1 whatever their order in the file,
    // and section names match in any case. "0x2" reads as 2, so key 2 is ignored, and a trailing
    // comment is dropped. "1junk" still reads as 1, while "two" and "-1" give no entries.
    void load_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("ipUsers");
        QTest::addColumn<QStringList>("domainUsers");
        QTest::newRow("both sections")
            << QByteArray("[whoisdomain]\r\ncount=1\r\n0=whois.d\r\n[whoisip]\r\ncount=2\r\n1=whois.b\r\n0=whois.a\r\n")
            << QStringList{"whois.a", "whois.b"} << QStringList{"whois.d"};
        QTest::newRow("count beyond the keys gives empty entries")
            << QByteArray("[whoisip]\ncount=3\n1=whois.b\n") << QStringList{"", "whois.b", ""} << QStringList{};
        QTest::newRow("hex count") << QByteArray("[WHOISIP]\ncount=0x2\n0=whois.a\n1=whois.b\n2=whois.c\n")
                                   << QStringList{"whois.a", "whois.b"} << QStringList{};
        QTest::newRow("count with a comment after it")
            << QByteArray("[whoisip]\ncount=2 ; two servers\n0=whois.a\n1=whois.b\n")
            << QStringList{"whois.a", "whois.b"} << QStringList{};
        QTest::newRow("count with text stuck to it") << QByteArray("[whoisdomain]\ncount=1junk\n0=whois.d\n")
                                                     << QStringList{} << QStringList{"whois.d"};
        QTest::newRow("count that is no number") << QByteArray("[whoisip]\ncount=two\n0=whois.a\n")
                                                 << QStringList{} << QStringList{};
        QTest::newRow("negative count") << QByteArray("[whoisip]\ncount=-1\n0=whois.a\n")
                                        << QStringList{} << QStringList{};
    }

    // A temporary TIniFile is enough for loading; the built-in entries always come first and stay
    // selected.
    void load()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, ipUsers);
        QFETCH(QStringList, domainUsers);
        QVERIFY(WriteAll(FPath, file));
        LoadServerBoxes(&FIpBox, &FDomainBox, TIniFile(FPath));
        QCOMPARE(Entries(FIpBox), QStringList{"whois.arin.net"} + ipUsers);
        QCOMPARE(Entries(FDomainBox), (QStringList{"<Automatically detect best>", "whois.verisign-grs.com"} + domainUsers));
        QCOMPARE(FIpBox.currentIndex(), 0);
        QCOMPARE(FDomainBox.currentIndex(), 0);
    }

    // A huge count loads only 10000 user entries: item 1 is key 0 and item 10000 (key 9999,
    // absent) is empty.
    void hugeCountLoadsTenThousand()
    {
        QVERIFY(WriteAll(FPath, "[whoisip]\r\ncount=0x7fffffff\r\n0=whois.a\r\n"));
        TIniFile ini(FPath);
        LoadServerBoxes(&FIpBox, &FDomainBox, ini);
        QCOMPARE(FIpBox.count(), 1 + 10000);
        QCOMPARE(FIpBox.itemText(1), QString("whois.a"));
        QCOMPARE(FIpBox.itemText(10000), QString());
        // An add goes to the key behind the loaded entries, so box and file stay in step.
        AppendUserServer(ini, WhoisIpSection, "whois.new");
        QCOMPARE(ReadAll(FPath), QByteArray("[whoisip]\r\ncount=10001\r\n0=whois.a\r\n10000=whois.new\r\n"));
    }

    // Each add opens the prompt with "whois." fully selected, creates the file with CRLF line
    // ends, and selects the new entry (index 2 after two adds).
    void twoAdds()
    {
        TIniFile ini(FPath);
        LoadServerBoxes(&FIpBox, &FDomainBox, ini);
        QCOMPARE(AddIp(ini, {"whois.one.example"}), QStringList{Prompt("whois.arin.net", "whois.")});
        QCOMPARE(ServerInput, QString("whois."));
        QCOMPARE(AddIp(ini, {"whois.two.example"}), QStringList{Prompt("whois.arin.net", "whois.")});
        QCOMPARE(ReadAll(FPath),
                 QByteArray("[whoisip]\r\ncount=2\r\n0=whois.one.example\r\n1=whois.two.example\r\n"));
        QCOMPARE(Entries(FIpBox), (QStringList{"whois.arin.net", "whois.one.example", "whois.two.example"}));
        QCOMPARE(FIpBox.currentIndex(), 2);
        QCOMPARE(ServerInput, QString("whois."));

        // The boxes of the next start agree.
        QComboBox ipBox, domainBox;
        // Fresh boxes loaded from the same TIniFile stand for the next start of the program.
        LoadServerBoxes(&ipBox, &domainBox, ini);
        QCOMPARE(Entries(ipBox), Entries(FIpBox));
    }

    // The key comes from the file's count, not from the box.
    void addUsesTheFilesCount()
    {
        // The file counts one domain server, while the boxes are loaded from other.ini, which does
        // not exist, so the box holds only the built-in entries.
        QVERIFY(WriteAll(FPath, "[whoisdomain]\r\ncount=1\r\n0=whois.d\r\n"));
        TIniFile ini(FPath);
        LoadServerBoxes(&FIpBox, &FDomainBox, TIniFile(FDir.filePath("other.ini")));
        QCOMPARE(AddDomain(ini, {"whois.e"}), QStringList{Prompt("whois.verisign-grs.com", "whois.")});
        // The new key is 1, taken from the file's count, even though the box had no user entries.
        QCOMPARE(ReadAll(FPath), QByteArray("[whoisdomain]\r\ncount=2\r\n0=whois.d\r\n1=whois.e\r\n"));
        QCOMPARE(Entries(FDomainBox).last(), QString("whois.e"));
        // Index 2 is the new entry, right after the automatic entry and the registry server.
        QCOMPARE(FDomainBox.currentIndex(), 2);
    }

    // Together the rows show that a valid name must begin with lowercase "whois." and have
    // something after it.
    void invalidNameAsksAgain_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("prefix alone") << "whois.";
        QTest::newRow("prefix in other case") << "Whois.x";
        QTest::newRow("no dot") << "whoisx.example";
        QTest::newRow("prefix not first") << "my.whois.example";
        QTest::newRow("empty") << "";
    }

    // Invalid: message, then the prompt again with the rejected text; Cancel
    // there leaves everything as it was.
    void invalidNameAsksAgain()
    {
        QFETCH(QString, typed);
        TIniFile ini(FPath);
        LoadServerBoxes(&FIpBox, &FDomainBox, ini);
        // Three answers: the invalid text, OK on the message, then Cancel on the second prompt.
        const QStringList log = AddIp(ini, {typed, QString()});
        // The second prompt opens with the rejected text, fully selected, not with "whois.".
        QCOMPARE(log, (QStringList{Prompt("whois.arin.net", "whois."), Invalid, Prompt("whois.arin.net", typed)}));
        QCOMPARE(Entries(FIpBox), QStringList{"whois.arin.net"});
        QCOMPARE(ReadAll(FPath), Missing);
        QCOMPARE(ServerInput, QString("whois."));
    }

    // "whois" has no dot after the prefix and is rejected; "whois.ok" is then accepted, with no
    // further message in the log.
    void validAfterInvalid()
    {
        TIniFile ini(FPath);
        LoadServerBoxes(&FIpBox, &FDomainBox, ini);
        QCOMPARE(AddDomain(ini, {"whois", "whois.ok"}),
                 (QStringList{Prompt("whois.verisign-grs.com", "whois."), Invalid,
                              Prompt("whois.verisign-grs.com", "whois")}));
        QCOMPARE(ReadAll(FPath), QByteArray("[whoisdomain]\r\ncount=1\r\n0=whois.ok\r\n"));
        QCOMPARE(FDomainBox.currentText(), QString("whois.ok"));
        QCOMPARE(ServerInput, QString("whois."));
    }

    // "myserver" would be invalid, yet it is ignored silently because it is already listed. The
    // last row's domain section has count=1 but no key 0, and typing "undefined" is treated as
    // already listed.
    void knownNameIgnored_data()
    {
        QTest::addColumn<bool>("ip");
        QTest::addColumn<QString>("typed");
        QTest::newRow("default IP server") << true << "whois.arin.net";
        QTest::newRow("registry server") << false << "whois.verisign-grs.com";
        QTest::newRow("listed server") << true << "whois.listed";
        QTest::newRow("listed without the prefix") << true << "myserver";
        QTest::newRow("missing key within count reads 'undefined'") << false << "undefined";
    }

    // No message, no change, selection kept.
    void knownNameIgnored()
    {
        QFETCH(bool, ip);
        QFETCH(QString, typed);
        const QByteArray file = "[whoisip]\r\ncount=2\r\n0=whois.listed\r\n1=myserver\r\n[whoisdomain]\r\ncount=1\r\n";
        QVERIFY(WriteAll(FPath, file));
        TIniFile ini(FPath);
        LoadServerBoxes(&FIpBox, &FDomainBox, ini);
        QComboBox *box = ip ? &FIpBox : &FDomainBox;
        // Selecting entry 1 first shows that an ignored add leaves the selection where it was.
        box->setCurrentIndex(1);
        const QStringList before = Entries(*box);

        const QStringList log = ip ? AddIp(ini, {typed}) : AddDomain(ini, {typed});
        // One line: only the prompt, with no message box.
        QCOMPARE(log.size(), 1);
        QCOMPARE(Entries(*box), before);
        QCOMPARE(box->currentIndex(), 1);
        QCOMPARE(ReadAll(FPath), file);
        QCOMPARE(ServerInput, QString("whois."));
    }

    // A name is known only in its own list; the default IP server is a
    // domain server like any other.
    void nameGoesToOtherList()
    {
        // Each add logs just its prompt; the domain section is created after the IP section, as
        // the expected bytes show.
        TIniFile ini(FPath);
        LoadServerBoxes(&FIpBox, &FDomainBox, ini);
        AddIp(ini, {"whois.both"});
        QCOMPARE(AddDomain(ini, {"whois.both"}).size(), 1);
        QCOMPARE(AddDomain(ini, {"whois.arin.net"}).size(), 1);
        QCOMPARE(ReadAll(FPath), QByteArray("[whoisip]\r\ncount=1\r\n0=whois.both\r\n"
                                            "[whoisdomain]\r\ncount=2\r\n0=whois.both\r\n1=whois.arin.net\r\n"));
        QCOMPARE(Entries(FDomainBox).mid(2), (QStringList{"whois.both", "whois.arin.net"}));
    }

    void cancelKeepsEverything()
    {
        QVERIFY(WriteAll(FPath, "[whoisip]\r\ncount=1\r\n0=whois.a\r\n"));
        TIniFile ini(FPath);
        LoadServerBoxes(&FIpBox, &FDomainBox, ini);
        // A leftover ServerInput is what the prompt opens with; Cancel resets it to "whois." and
        // leaves the selection at 0.
        ServerInput = "whois.half";
        QCOMPARE(AddIp(ini, {QString()}), QStringList{Prompt("whois.arin.net", "whois.half")});
        QCOMPARE(Entries(FIpBox), (QStringList{"whois.arin.net", "whois.a"}));
        QCOMPARE(FIpBox.currentIndex(), 0);
        QCOMPARE(ReadAll(FPath), QByteArray("[whoisip]\r\ncount=1\r\n0=whois.a\r\n"));
        QCOMPARE(ServerInput, QString("whois."));
    }

    // IP row: index 2 is whois.b, because key 5 lies beyond the count of 3 and is not loaded. The
    // IP section is rewritten at the end of the file without key 5, while "; mine" and the domain
    // section keep their bytes. Domain row: index 2 is whois.d, the first user server.
    void deleteRewritesSection_data()
    {
        QTest::addColumn<bool>("ip");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("IP, middle") << true << 2
            << QByteArray("; mine\r\n[whoisdomain]\r\ncount=2\r\n0=whois.d\r\n1=whois.e\r\n"
                          "[whoisip]\r\ncount=2\r\n0=whois.a\r\n1=whois.c\r\n")
            << QStringList{"whois.arin.net", "whois.a", "whois.c"};
        QTest::newRow("domain, first user server") << false << 2
            << QByteArray("[whoisip]\r\ncount=3\r\n0=whois.a\r\n1=whois.b\r\n5=whois.stale\r\n2=whois.c\r\n; mine\r\n"
                          "[whoisdomain]\r\ncount=1\r\n0=whois.e\r\n")
            << QStringList{"<Automatically detect best>", "whois.verisign-grs.com", "whois.e"};
    }

    // Keys renumbered from 0 in box order, no stale keys, the section at the
    // end and the rest of the file as it was.
    void deleteRewritesSection()
    {
        QFETCH(bool, ip);
        QFETCH(int, selected);
        QFETCH(QByteArray, after);
        QFETCH(QStringList, entries);
        QVERIFY(WriteAll(FPath, "[whoisip]\r\ncount=3\r\n0=whois.a\r\n1=whois.b\r\n5=whois.stale\r\n2=whois.c\r\n; mine\r\n"
                                "[whoisdomain]\r\ncount=2\r\n0=whois.d\r\n1=whois.e\r\n"));
        TIniFile ini(FPath);
        LoadServerBoxes(&FIpBox, &FDomainBox, ini);
        QComboBox *box = ip ? &FIpBox : &FDomainBox;
        box->setCurrentIndex(selected);
        // Captured before the delete so it can be compared with the name in the confirmation.
        const QString name = box->currentText();

        const QStringList log = Run([&] { ip ? DeleteIpServer(nullptr, box, ini) : DeleteDomainServer(nullptr, box, ini); },
                                    [&](Dialogs &d) { return QList<Step>{d.Press(QMessageBox::Yes)}; });
        QCOMPARE(log, QStringList{Confirmation(name)});
        QCOMPARE(ReadAll(FPath), after);
        QCOMPARE(Entries(*box), entries);
        QCOMPARE(box->currentIndex(), 0);
    }

    // In the two-section rows, only the first section named whoisip in any case is loaded and
    // changed; the blank line and the [WHOISIP] section keep their bytes. The LF rows show that
    // new lines follow the file's own line ends.
    void commandsKeepOtherBytes_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("added"); // null: delete entry 1
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QStringList>("entries");
        const QByteArray twoSections = "[whoisip]\r\ncount=2\r\n0=whois.a\r\n1=whois.b\r\n\r\n"
                                       "[WHOISIP]\r\ncount=1\r\n0=whois.hidden\r\n";
        const QByteArray lf = "; by hand\n[whoisip]\ncount=1\n0=whois.a\n\n[whoisdomain]\ncount=0\n";
        QTest::newRow("delete keeps a second section of the name")
            << twoSections << QString()
            << QByteArray("[whoisip]\r\ncount=1\r\n0=whois.b\r\n\r\n[WHOISIP]\r\ncount=1\r\n0=whois.hidden\r\n")
            << QStringList{"whois.arin.net", "whois.b"};
        QTest::newRow("add goes to the first section of the name")
            << twoSections << "whois.n"
            << QByteArray("[whoisip]\r\ncount=3\r\n0=whois.a\r\n1=whois.b\r\n2=whois.n\r\n\r\n"
                          "[WHOISIP]\r\ncount=1\r\n0=whois.hidden\r\n")
            << QStringList{"whois.arin.net", "whois.a", "whois.b", "whois.n"};
        QTest::newRow("add to an LF file writes LF")
            << lf << "whois.n" << QByteArray("; by hand\n[whoisip]\ncount=2\n0=whois.a\n1=whois.n\n\n[whoisdomain]\ncount=0\n")
            << QStringList{"whois.arin.net", "whois.a", "whois.n"};
        QTest::newRow("delete in an LF file writes LF")
            << lf << QString() << QByteArray("; by hand\n\n[whoisdomain]\ncount=0\n[whoisip]\ncount=0\n")
            << QStringList{"whois.arin.net"};
    }

    // What a command does not change keeps its bytes, line ends included.
    void commandsKeepOtherBytes()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, added);
        QFETCH(QByteArray, after);
        QFETCH(QStringList, entries);
        QVERIFY(WriteAll(FPath, before));
        TIniFile ini(FPath);
        LoadServerBoxes(&FIpBox, &FDomainBox, ini);
        // Entry 1 is the first user server, just after the default IP server.
        if (added.isNull()) {
            FIpBox.setCurrentIndex(1);
            Run([&] { DeleteIpServer(nullptr, &FIpBox, ini); },
                [&](Dialogs &d) { return QList<Step>{d.Press(QMessageBox::Yes)}; });
        } else {
            QCOMPARE(AddIp(ini, {added}).size(), 1);
        }
        QCOMPARE(ReadAll(FPath), after);
        QCOMPARE(Entries(FIpBox), entries);
    }

    // For example, in "each adds, each deletes its own": A adds x, then B adds y after it. A
    // deletes its entry 3 (x), leaving a, b, y, and its box reloads that. B then deletes its entry
    // 3 (y), leaving a, b in the file, while A's box still lists a, b, y.
    void twoWindowsOnOneFile_data()
    {
        QTest::addColumn<QStringList>("steps"); // "A" or "B", then "+name" (add) or "-entry" (delete)
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QStringList>("entriesA"); // the user servers of A's box afterwards
        const QByteArray ab = "[whoisip]\r\ncount=2\r\n0=whois.a\r\n1=whois.b\r\n";
        // B's add gives a, b, c in the file; A's entry 1 is still whois.a, so the file keeps b and
        // c, which A's box then lists.
        QTest::newRow("B adds, A deletes")
            << QStringList{"B+whois.c", "A-1"} << QByteArray("[whoisip]\r\ncount=2\r\n0=whois.b\r\n1=whois.c\r\n")
            << QStringList{"whois.b", "whois.c"};
        QTest::newRow("B adds two, A deletes the last it knows")
            << QStringList{"B+whois.c", "B+whois.d", "A-2"}
            << QByteArray("[whoisip]\r\ncount=3\r\n0=whois.a\r\n1=whois.c\r\n2=whois.d\r\n")
            << QStringList{"whois.a", "whois.c", "whois.d"};
        QTest::newRow("B deletes before it, A deletes")
            << QStringList{"B-1", "A-2"} << QByteArray("[whoisip]\r\ncount=0\r\n") << QStringList{};
        QTest::newRow("B deletes and adds, A deletes")
            << QStringList{"B-1", "B+whois.c", "A-2"} << QByteArray("[whoisip]\r\ncount=1\r\n0=whois.c\r\n")
            << QStringList{"whois.c"};
        // B removes whois.a first; A's delete of the same name then finds it gone, and the file
        // keeps whois.b.
        QTest::newRow("both delete the same")
            << QStringList{"B-1", "A-1"} << QByteArray("[whoisip]\r\ncount=1\r\n0=whois.b\r\n")
            << QStringList{"whois.b"};
        QTest::newRow("each adds, each deletes its own")
            << QStringList{"A+whois.x", "B+whois.y", "A-3", "B-3"} << ab
            << QStringList{"whois.a", "whois.b", "whois.y"};
        QTest::newRow("A adds after B's add, then deletes its own")
            << QStringList{"B+whois.c", "A+whois.d", "A-3"}
            << QByteArray("[whoisip]\r\ncount=3\r\n0=whois.a\r\n1=whois.b\r\n2=whois.c\r\n")
            << QStringList{"whois.a", "whois.b", "whois.c"};
    }

    // Two copies of the program on one settings file: a delete in one takes
    // only its server from the file, whatever the other added or deleted
    // since, and its box then lists what the file holds.
    void twoWindowsOnOneFile()
    {
        QFETCH(QStringList, steps);
        QFETCH(QByteArray, after);
        QFETCH(QStringList, entriesA);
        QVERIFY(WriteAll(FPath, "[whoisip]\r\ncount=2\r\n0=whois.a\r\n1=whois.b\r\n"));
        // Two TIniFile objects on one path stand for two running copies, each with its own boxes.
        TIniFile iniA(FPath), iniB(FPath);
        QComboBox domainB, ipB;
        LoadServerBoxes(&FIpBox, &FDomainBox, iniA);
        LoadServerBoxes(&ipB, &domainB, iniB);
        for (const QString &step : steps) {
            const bool a = step.startsWith('A');
            QComboBox *box = a ? &FIpBox : &ipB;
            TIniFile &ini = a ? iniA : iniB;
            // The character after A or B selects the command, and the rest of the step is the
            // typed name or the entry index.
            if (step.at(1) == '+') {
                Run([&] { AddServer(nullptr, box, ini, WhoisIpSection, BuiltIns::DefaultIpServer); },
                    [&](Dialogs &d) { return QList<Step>{d.Type(step.mid(2))}; });
            } else {
                box->setCurrentIndex(step.mid(2).toInt());
                const QStringList log = Run([&] { DeleteIpServer(nullptr, box, ini); },
                                            [&](Dialogs &d) { return QList<Step>{d.Press(QMessageBox::Yes)}; });
                // One line only: the confirmation, answered Yes; the selection afterwards returns
                // to 0.
                QCOMPARE(log.size(), 1);
                QCOMPARE(box->currentIndex(), 0);
            }
        }
        QCOMPARE(ReadAll(FPath), after);
        QCOMPARE(Entries(FIpBox).mid(1), entriesA);
    }

    // The domain list alike, where the user servers start at entry 2.
    void twoWindowsDeleteDomainServer()
    {
        QVERIFY(WriteAll(FPath, "[whoisdomain]\r\ncount=2\r\n0=whois.a\r\n1=whois.b\r\n"));
        TIniFile ini(FPath);
        LoadServerBoxes(&FIpBox, &FDomainBox, ini);
        // The other copy deletes whois.a and adds whois.c.
        RewriteUserServers(ini, WhoisDomainSection, {"whois.b"});
        AppendUserServer(ini, WhoisDomainSection, "whois.c");
        // Index 3 is whois.b, after the automatic entry, the registry server and whois.a.
        FDomainBox.setCurrentIndex(3);
        Run([&] { DeleteDomainServer(nullptr, &FDomainBox, ini); },
            [&](Dialogs &d) { return QList<Step>{d.Press(QMessageBox::Yes)}; });
        QCOMPARE(ReadAll(FPath), QByteArray("[whoisdomain]\r\ncount=1\r\n0=whois.c\r\n"));
        QCOMPARE(Entries(FDomainBox), (QStringList{"<Automatically detect best>", "whois.verisign-grs.com", "whois.c"}));
        QCOMPARE(FDomainBox.currentIndex(), 0);
    }

    // Deleting the only user server leaves the section header and count=0 in place rather than
    // removing the section.
    void deleteLastLeavesCountZero()
    {
        QVERIFY(WriteAll(FPath, "[whoisip]\r\ncount=1\r\n0=whois.a\r\n"));
        TIniFile ini(FPath);
        LoadServerBoxes(&FIpBox, &FDomainBox, ini);
        FIpBox.setCurrentIndex(1);
        Run([&] { DeleteIpServer(nullptr, &FIpBox, ini); },
            [&](Dialogs &d) { return QList<Step>{d.Press(QMessageBox::Yes)}; });
        QCOMPARE(ReadAll(FPath), QByteArray("[whoisip]\r\ncount=0\r\n"));
        QCOMPARE(Entries(FIpBox), QStringList{"whois.arin.net"});
    }

    // The built-in entries are refused. The default IP server and the registry server get a
    // "cannot delete" message and no confirmation. The automatic entry gets no dialog at all, so
    // the Ok step in its script is never used.
    void deleteRefused_data()
    {
        QTest::addColumn<bool>("ip");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("asked");       // the confirmation shows, answered No
        QTest::addColumn<QStringList>("log");
        QTest::newRow("IP, answer No") << true << 1 << true << QStringList{Confirmation("whois.a")};
        QTest::newRow("domain, answer No") << false << 2 << true << QStringList{Confirmation("whois.d")};
        QTest::newRow("IP, default server") << true << 0 << false << QStringList{CannotDelete};
        QTest::newRow("domain, registry server") << false << 1 << false << QStringList{CannotDelete};
        QTest::newRow("domain, automatic entry") << false << 0 << false << QStringList{};
    }

    void deleteRefused()
    {
        QFETCH(bool, ip);
        QFETCH(int, selected);
        QFETCH(bool, asked);
        QFETCH(QStringList, log);
        const QByteArray file = "[whoisip]\r\ncount=1\r\n0=whois.a\r\n[whoisdomain]\r\ncount=1\r\n0=whois.d\r\n";
        QVERIFY(WriteAll(FPath, file));
        TIniFile ini(FPath);
        LoadServerBoxes(&FIpBox, &FDomainBox, ini);
        QComboBox *box = ip ? &FIpBox : &FDomainBox;
        box->setCurrentIndex(selected);
        const QStringList before = Entries(*box);

        // Answers No to a confirmation and OK to a refusal message; for the automatic entry
        // nothing shows and the log stays empty.
        const QStringList shown = Run(
            [&] { ip ? DeleteIpServer(nullptr, box, ini) : DeleteDomainServer(nullptr, box, ini); },
            [&](Dialogs &d) { return QList<Step>{d.Press(asked ? QMessageBox::No : QMessageBox::Ok)}; });
        QCOMPARE(shown, log);
        QCOMPARE(Entries(*box), before);
        QCOMPARE(box->currentIndex(), selected);
        QCOMPARE(ReadAll(FPath), file);
    }

    // The write fails at once (the settings folder's parent is a plain file).
    // The box keeps the new server, ServerInput the typed text, so that the
    // next prompt opens with it.
    void failedAddKeepsBoxAndInput()
    {
        // A plain file named "blocker" stands where the settings folder's parent would be, so any
        // write to blocker/Settings.ini fails.
        QVERIFY(WriteAll(FDir.filePath("blocker"), "not a folder"));
        const QString path = FDir.filePath("blocker/Settings.ini");
        TIniFile ini(path);
        LoadServerBoxes(&FIpBox, &FDomainBox, ini);

        QString message;
        // The exception is caught inside the command, so Run still returns normally and the
        // message can be compared afterwards.
        Run([&] {
                try {
                    AddServer(nullptr, &FIpBox, ini, WhoisIpSection, BuiltIns::DefaultIpServer);
                } catch (const EWriteError &e) {
                    message = e.Message();
                }
            },
            [&](Dialogs &d) { return QList<Step>{d.Type("whois.new")}; });
        QCOMPARE(message, "Unable to write to " + path);
        // The box was already changed before the write failed, and it keeps the new entry
        // selected.
        QCOMPARE(Entries(FIpBox), (QStringList{"whois.arin.net", "whois.new"}));
        QCOMPARE(FIpBox.currentIndex(), 1);
        QCOMPARE(ServerInput, QString("whois.new"));

        // The next prompt opens with "whois.new"; cancelling it resets ServerInput.
        QCOMPARE(AddIp(ini, {QString()}), QStringList{Prompt("whois.arin.net", "whois.new")});
        QCOMPARE(ServerInput, QString("whois."));
    }

    // A name holding markup shows as the characters it is made of: no
    // heading, no picture loaded from a path in it.
    void namesShowAsPlainText()
    {
        // The name is stored as is in the file and loaded as entry 1.
        const QString name = "whois.<h1>big</h1><img src=\"/etc/x.png\">";
        QVERIFY(WriteAll(FPath, ("[whoisip]\r\ncount=1\r\n0=" + name + "\r\n").toUtf8()));
        TIniFile ini(FPath);
        LoadServerBoxes(&FIpBox, &FDomainBox, ini);
        FIpBox.setCurrentIndex(1);

        QStringList shown;
        // Logs each non-empty label of a dialog with its text format, so any rich or automatic
        // format shows up in the log.
        const auto plainLabels = [&](QWidget *w) {
            for (QLabel *label : w->findChildren<QLabel *>())
                if (!label->text().isEmpty())
                    shown << QString("%1 %2").arg(label->textFormat() == Qt::PlainText ? "plain:" : "rich:",
                                                  label->text());
        };
        // The confirmation is closed without an answer; only its label is inspected.
        Run([&] { DeleteIpServer(nullptr, &FIpBox, ini); },
            [&](Dialogs &) { return QList<Step>{[&](QWidget *w) { plainLabels(w); w->close(); }}; });
        // The markup goes in as the example server, to check the prompt's label.
        Run([&] { AddServer(nullptr, &FIpBox, ini, WhoisIpSection, "<b>host</b>"); },
            [&](Dialogs &) { return QList<Step>{[&](QWidget *w) { plainLabels(w); w->close(); }}; });
        QCOMPARE(shown, (QStringList{"plain: Delete Server \"" + name + "\"?",
                                     "plain: Add a Server (e.g <b>host</b>):"}));
    }

    // A line break in the clipboard cannot reach the file: the prompt drops it.
    void pastedLineBreaksAreDropped()
    {
        TIniFile ini(FPath);
        LoadServerBoxes(&FIpBox, &FDomainBox, ini);
        // The clipboard holds an LF break and a trailing CRLF; after pasting, only the joined text
        // should remain.
        const QStringList log = Run([&] { AddServer(nullptr, &FIpBox, ini, WhoisIpSection, BuiltIns::DefaultIpServer); },
                                    [&](Dialogs &d) { return QList<Step>{d.Paste("whois.line1\nline2.test\r\n")}; });
        QCOMPARE(log, QStringList{"pasted: whois.line1line2.test"});
        QCOMPARE(Entries(FIpBox), (QStringList{"whois.arin.net", "whois.line1line2.test"}));
        QCOMPARE(ReadAll(FPath), QByteArray("[whoisip]\r\ncount=1\r\n0=whois.line1line2.test\r\n"));
    }

    // Whatever a command cannot write, it writes nothing: never a count
    // without its key, never a section erased and left half-written.
    void refusedNameChangesNothing()
    {
        // The helpers are called directly, without the prompt that would drop the break, to test
        // their own refusal.
        const QByteArray before = "[whoisip]\r\ncount=2\r\n0=whois.a\r\n1=whois.b\r\n";
        QVERIFY(WriteAll(FPath, before));
        TIniFile ini(FPath);
        // A name containing a line break throws before anything is written, so no count is raised
        // without its key.
        QVERIFY_THROWS_EXCEPTION(EWriteError, AppendUserServer(ini, WhoisIpSection, "whois.line1\nline2.test"));
        QCOMPARE(ReadAll(FPath), before);
        // An embedded CRLF followed by a section header is refused as a whole, so the section is
        // not rewritten even with the valid "whois.a".
        QVERIFY_THROWS_EXCEPTION(EWriteError,
                                 RewriteUserServers(ini, WhoisIpSection, {"whois.a", "whois.x\r\n[whoisip]"}));
        QCOMPARE(ReadAll(FPath), before);
    }

    // A server written by another editor in Latin-1 is shown right and keeps
    // its bytes when another server of its list is deleted.
    void deleteKeepsOtherServersBytes()
    {
        // The server's name holds a single non-UTF-8 byte, 0xFC.
        QVERIFY(WriteAll(FPath, "[whoisip]\r\ncount=2\r\n0=whois.gone\r\n1=whois.m\xFCller.test\r\n"));
        TIniFile ini(FPath);
        LoadServerBoxes(&FIpBox, &FDomainBox, ini);
        // Shown as the same character as the two-byte UTF-8 sequence in the comparison.
        QCOMPARE(FIpBox.itemText(2), QString::fromUtf8("whois.m\xC3\xBCller.test"));
        FIpBox.setCurrentIndex(1);
        Run([&] { DeleteIpServer(nullptr, &FIpBox, ini); },
            [&](Dialogs &d) { return QList<Step>{d.Press(QMessageBox::Yes)}; });
        // The remaining server is rewritten with its original single byte, not converted to UTF-8.
        QCOMPARE(ReadAll(FPath), QByteArray("[whoisip]\r\ncount=1\r\n0=whois.m\xFCller.test\r\n"));
    }

    // On a full disk an add fails as any failed write does, and the file
    // keeps both servers.
    void addOnFullDiskKeepsTheFile()
    {
        // Needs a small file system that can be filled; when it cannot be mounted the test is
        // skipped with the reason given.
        TestSupport::TFullDisk disk;
        if (!disk.Mounted())
            QSKIP(qPrintable(disk.Why()));
        const QString path = disk.FilePath("Settings.ini");
        const QByteArray before = "[whoisip]\r\ncount=2\r\n0=whois.a\r\n1=whois.b\r\n";
        QVERIFY(WriteAll(path, before));
        // The file is written before the disk is filled, so the starting bytes are known.
        QVERIFY(disk.Fill());
        TIniFile ini(path);
        try {
            AppendUserServer(ini, WhoisIpSection, "whois.c");
            QFAIL("no error on a full disk");
        } catch (const EWriteError &e) {
            // The same message as for an unwritable folder in failedAddKeepsBoxAndInput.
            QCOMPARE(e.Message(), "Unable to write to " + path);
        }
        QCOMPARE(ReadAll(path), before);
    }

    void failedDeleteKeepsBoxChange()
    {
        QVERIFY(WriteAll(FDir.filePath("blocker"), "not a folder"));
        const QString path = FDir.filePath("blocker/Settings.ini");
        TIniFile ini(path);
        LoadServerBoxes(&FIpBox, &FDomainBox, ini);
        // The user entries are added straight to the box; the file cannot exist under "blocker",
        // and index 2 selects whois.d.
        FDomainBox.addItems({"whois.d", "whois.e"});
        FDomainBox.setCurrentIndex(2);

        QString message;
        Run([&] {
                try {
                    DeleteDomainServer(nullptr, &FDomainBox, ini);
                } catch (const EWriteError &e) {
                    message = e.Message();
                }
            },
            [&](Dialogs &d) { return QList<Step>{d.Press(QMessageBox::Yes)}; });
        QCOMPARE(message, "Unable to write to " + path);
        // The write failed, but whois.d is already gone from the box and whois.e remains.
        QCOMPARE(Entries(FDomainBox).mid(2), QStringList{"whois.e"});
    }
};

// Creates the application object the widgets need and runs every test slot in declaration order.
QTEST_MAIN(TestServerLists)
#include "tst_serverlists.moc"
