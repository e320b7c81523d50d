// The two online lookups through the main window, against WHOIS servers on
// loopback addresses and a table of names in place of the system resolver.

#include "MainWindowFixture.h"
#include "TestSupport.h"
#include "WhoisPeer.h"

#include "app/Unit1.h"
#include "platform/Controls.h"
#include "platform/ErrorReport.h"
#include "platform/Resolver.h"
#include "platform/StatusBar.h"
#include "platform/WhoisClient.h"
#include "result/RichEditURL.h"
#include "result/Unit2.h"

#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QTextLayout>
#include <QWindow>

using namespace TestSupport;

namespace {

// Registry and registrar are two peers on one port at two loopback addresses; the third address
// has no peer, and rows that need a failing server map names to it.
const QHostAddress Registry(QStringLiteral("127.0.0.1"));
const QHostAddress Registrar(QStringLiteral("127.0.0.2"));
const QString Unreachable = QStringLiteral("127.0.0.3");

// The "Registrar WHOIS Server" line is the referral that the domain lookup follows to the
// registrar peer.
const QByteArray RegistryAnswer =
    "   Domain Name: EXAMPLE.COM\r\n   Registrar WHOIS Server: whois.registrar.test\r\n"
    "   Registrar URL: http://www.registrar.test\r\n";
// It has no referral line, so a domain lookup stops at the registrar.
const QByteArray RegistrarAnswer = "Domain Name: example.com\r\nRegistrant Country: US\r\n";

// Searches all top-level widgets, so it finds every result window the form has opened.
QList<TForm2 *> ResultWindows()
{
    QList<TForm2 *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<TForm2 *>(widget))
            windows.append(window);
    return windows;
}

// The table resolver, telling `OnAsk` of each name or address it is asked for
// before it answers.
class TWatchingResolver : public TTableResolver
{
public:
    // Empty unless a case sets it; cleanup clears it so that a lambda capturing one case's locals
    // is never called after that case ends.
    std::function<void(const QString &asked)> OnAsk;

protected:
    // Called before the table answers, so the callback sees the window as it is just before the
    // blocking resolution.
    QString DoForward(const QString &name) override
    {
        if (OnAsk)
            OnAsk(name);
        return TTableResolver::DoForward(name);
    }

    // Reports the text form of the address, which is also the form the HostNames table is keyed
    // by.
    QString DoReverse(quint32 address, const QString &text) override
    {
        if (OnAsk)
            OnAsk(text);
        return TTableResolver::DoReverse(address, text);
    }
};

// Whether the widget shows on screen what it would draw now: the window's
// pixels as last painted against a fresh rendering of the same area.
bool PaintedAsItIs(QWidget *widget)
{
    QWidget *window = widget->window();
    const QRect area(widget->mapTo(window, QPoint()), widget->size());
    // What the screen actually shows for the widget's area of the window.
    const QImage onScreen = window->windowHandle()
                                ->screen()
                                ->grabWindow(window->winId(), area.x(), area.y(), area.width(), area.height())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
    // What the widget would draw now, rendered off screen over the same area.
    const QImage now = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    // A failed screen grab counts as not painted.
    return !onScreen.isNull() && onScreen == now;
}

// The parts of a text outside its isolates (U+2066..U+2068 to U+2069): the
// program's own words.
QStringList ProgramWords(const QString &text)
{
    // Starts with one empty word so that text before any isolate has somewhere to go; empty
    // entries are dropped at the end. Example: "a", U+2068, "x", U+2069, "b" gives "a"; the opener
    // starts an empty word, "x" is skipped at depth 1, and "b" fills the new word, giving ["a",
    // "b"].
    QStringList words{QString()};
    int depth = 0;
    for (const QChar c : text) {
        if (c.unicode() >= 0x2066 && c.unicode() <= 0x2068) {
            // Only an outermost opener starts a new word; nested openers just go deeper.
            if (depth++ == 0)
                words.append(QString());
        } else if (c.unicode() == 0x2069) {
            // A closer without an opener leaves depth at zero instead of going negative.
            depth = std::max(0, depth - 1);
        } else if (depth == 0) {
            words.last() += c;
        }
    }
    words.removeAll(QString());
    return words;
}

// Whether the program's words of `text`, laid out as one line, read left to
// right on screen, each in itself and one after the other.
bool ProgramWordsInOrder(const QString &text)
{
    QTextLayout layout(text, QApplication::font());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Wide enough to keep the whole text on one line, so x positions can be compared directly.
    line.setLineWidth(100000);
    layout.endLayout();
    qsizetype from = 0;
    qreal previous = -1;
    for (const QString &word : ProgramWords(text)) {
        // Searching from the end of the previous word finds a repeated word at its own place.
        const qsizetype at = text.indexOf(word, from);
        // Each word must begin to the right of where the previous word's last character began.
        if (line.cursorToX(int(at)) <= previous)
            return false;
        // Within a word, each next character must lie further right; a reversed run would make x
        // fall.
        for (qsizetype i = at; i + 1 < at + word.size(); ++i)
            if (line.cursorToX(int(i)) >= line.cursorToX(int(i + 1)))
                return false;
        previous = line.cursorToX(int(at + word.size() - 1));
        from = at + word.size();
    }
    return true;
}

// Runs `step` once the peer holds a complete query, that is while the
// lookup waits for its answer.
void WhenWaiting(TWhoisPeer *peer, std::function<void()> step)
{
    // A heap timer that polls every 5 ms and deletes itself after it runs the step once.
    auto *poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, peer, step] {
        // The peer sets Waiting once it holds a complete query.
        if (!peer->Waiting)
            return;
        // Stopped before the step, so that a nested event loop inside the step cannot fire this
        // timer a second time.
        poll->stop();
        poll->deleteLater();
        step();
    });
    poll->start();
}

} // namespace

class TestLookups : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FDir;
    // One resolver for the whole run; init refills its tables for each case.
    TWatchingResolver FResolver;
    // Started once in initTestCase and kept across cases; init resets their answers and flags.
    std::unique_ptr<TWhoisPeer> FRegistry, FRegistrar;
    // Built by init and destroyed by cleanup, so each case gets a new main window.
    std::unique_ptr<TForm1> FForm;

    TForm1 &Form() { return *FForm; }

    // Null when there is no result window or more than one, so QVERIFY(result) also checks that
    // exactly one opened.
    TForm2 *OnlyResult()
    {
        const QList<TForm2 *> windows = ResultWindows();
        return windows.size() == 1 ? windows.first() : nullptr;
    }

    QString MainStatus() { return Form().StatusBar1->SimpleText(); }

    // Return in Edit3 starts the IP lookup.
    void LookUpAddress(const QString &address)
    {
        Form().Edit3->setText(address);
        QTest::keyClick(Form().Edit3, Qt::Key_Return);
    }

    // server is the index in ComboBox1: the cases show that 0 asks the registry and follows its
    // referral, while 1 asks whois.verisign-grs.com and shows its answer as it is.
    void LookUpDomain(const QString &domain, int server = 0)
    {
        Form().ComboBox1->setCurrentIndex(server);
        Form().Edit2->setText(domain);
        QTest::keyClick(Form().Edit2, Qt::Key_Return);
    }

private slots:
    void initTestCase()
    {
        // Both peers share one port on two loopback addresses, as the client
        // has one port for every server.
        FRegistry = std::make_unique<TWhoisPeer>(Registry);
        // If the registry peer cannot listen, the whole run fails here.
        QVERIFY(FRegistry->IsListening());
        // The second peer is asked for the first one's port number.
        FRegistrar = std::make_unique<TWhoisPeer>(Registrar, FRegistry->Port());
        if (!FRegistrar->IsListening())
            QSKIP("127.0.0.2 is not usable here");
    }

    void init()
    {
        // Puts back everything a case may have changed on the shared peers.
        FRegistry->Answer = RegistryAnswer;
        FRegistrar->Answer = RegistrarAnswer;
        for (TWhoisPeer *peer : {FRegistry.get(), FRegistrar.get()}) {
            peer->Received.clear();
            peer->Silent = peer->Hold = peer->Reset = false;
        }
        // whois.arin.net and whois.verisign-grs.com lead to the registry peer,
        // whois.registrar.test to the registrar peer, and whois.nowhere.test to the address with
        // no peer; example.com resolves to 192.0.2.7.
        FResolver.Addresses = {
            {QStringLiteral("whois.arin.net"), Registry.toString()},
            {QStringLiteral("whois.verisign-grs.com"), Registry.toString()},
            {QStringLiteral("whois.registrar.test"), Registrar.toString()},
            {QStringLiteral("whois.nowhere.test"), Unreachable},
            {QStringLiteral("example.com"), QStringLiteral("192.0.2.7")},
        };
        FResolver.HostNames = {{QStringLiteral("192.0.2.7"), QStringLiteral("host.example.com")}};

        Fixture::WriteDataFolder(FDir.path());
        // The form is given the data folder and the table resolver.
        FForm = std::make_unique<TForm1>(FDir.path(), &FResolver);
        // Every server name is reached on the registry peer's port; the 5 s timeouts keep a hung
        // exchange from stalling the run.
        Form().IdWhois1->Port = FRegistry->Port();
        Form().IdWhois1->ConnectTimeoutMs = 5000;
        Form().IdWhois1->ReadTimeoutMs = 5000;
        Form().show();
    }

    void cleanup()
    {
        FResolver.OnAsk = nullptr;
        // Result windows are deleted before the form, so the next case starts with none.
        qDeleteAll(ResultWindows());
        FForm.reset();
        // Removes settings the form may have saved, so the next form starts from the fixture's
        // data alone.
        QFile::remove(FDir.filePath(QStringLiteral("Settings.ini")));
    }

    // ---- IP lookup ----

    void ipLookupShowsTheAnswer()
    {
        // The URL in the answer checks that the text arrives in Memo1 unchanged.
        FRegistry->Answer = "NetRange: 192.0.2.0 - 192.0.2.255\nComment: see https://www.example.net/x\n";
        LookUpAddress(QStringLiteral("192.0.2.7"));

        // The query is the typed text followed by CR LF.
        QCOMPARE(FRegistry->Received, QList<QByteArray>({"192.0.2.7\r\n"}));
        TForm2 *result = OnlyResult();
        QVERIFY(result);
        QVERIFY(result->isVisible());
        QCOMPARE(result->windowTitle(), QStringLiteral("IP: 192.0.2.7, Server: whois.arin.net"));
        QCOMPARE(result->Memo1->toPlainText(),
                 QStringLiteral("NetRange: 192.0.2.0 - 192.0.2.255\nComment: see https://www.example.net/x\n"));
        // The status names the host name from the reverse table, in quotes.
        QCOMPARE(result->StatusText(), QStringLiteral("The Domain of 192.0.2.7 is \"host.example.com\""));
        QVERIFY(result->Copy1->isVisible());
        QCOMPARE(result->Copy1->text(), QStringLiteral("Copy Domain to Clipboard"));
        QCOMPARE(result->CopyText, QStringLiteral("host.example.com"));
        QCOMPARE(MainStatus(), QStringLiteral("Connection to \"whois.arin.net\" succeeded"));
        QVERIFY(Form().CopyS->isVisible());
        // ShowHint is on after a success; the failure cases check that it goes off again.
        QVERIFY(Form().StatusBar1->ShowHint());

        Form().CopyS->trigger();
        // CopyS copies the server's name, not the answer.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("whois.arin.net"));
    }

    void ipLookupSendsTheTextUnchanged()
    {
        // An empty answer and a failed reverse lookup still make a success.
        FRegistry->Answer.clear();
        // The trailing blank is sent as typed, and the quotes in the status show it kept there
        // too.
        LookUpAddress(QStringLiteral("1.2.3.4 "));
        QCOMPARE(FRegistry->Received, QList<QByteArray>({"1.2.3.4 \r\n"}));
        TForm2 *result = OnlyResult();
        QVERIFY(result);
        QCOMPARE(result->Memo1->toPlainText(), QString());
        QCOMPARE(result->StatusText(), QStringLiteral("The Domain of \"1.2.3.4 \" cannot be found"));
        QVERIFY(!result->Copy1->isVisible());
        QVERIFY(result->CopyText.isEmpty());
        QCOMPARE(MainStatus(), QStringLiteral("Connection to \"whois.arin.net\" succeeded"));
        QVERIFY(Form().CopyS->isVisible());
    }

    void emptyInputDoesNothing()
    {
        Form().StatusBar1->SetSimpleText(QStringLiteral("before"));
        LookUpAddress(QString());
        LookUpDomain(QString());
        // An unchanged status shows that neither lookup started.
        QCOMPARE(MainStatus(), QStringLiteral("before"));
        QVERIFY(FRegistry->Received.isEmpty());
        QVERIFY(ResultWindows().isEmpty());
    }

    void ipLookupFailure_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("reset");
        // whois.nowhere.test resolves to the address with no peer, whois.unknown.test is in no
        // table, Silent keeps the peer from answering, and Reset makes it reset after the answer's
        // two lines.
        QTest::newRow("refused") << "whois.nowhere.test" << false;
        QTest::newRow("name not resolved") << "whois.unknown.test" << false;
        QTest::newRow("server never answers") << "whois.arin.net" << false;
        QTest::newRow("server resets after two lines") << "whois.arin.net" << true;
    }

    void ipLookupFailure()
    {
        QFETCH(QString, server);
        QFETCH(bool, reset);
        // A success first: the failure must take its copy command away.
        LookUpAddress(QStringLiteral("192.0.2.7"));
        // Only the result window goes; CopyS stays visible from the success.
        qDeleteAll(ResultWindows());
        QVERIFY(Form().CopyS->isVisible());

        // The server is added to the IP box and chosen as its last entry.
        Form().ComboBox2->addItem(server);
        Form().ComboBox2->setCurrentIndex(Form().ComboBox2->count() - 1);
        FRegistry->Silent = !reset;
        FRegistry->Reset = reset;
        FRegistry->Answer = "NetRange: 192.0.2.0 - 192.0.2.255\nCIDR: 192.0.2.0/24\n";
        // A 100 ms read timeout makes the silent peer fail quickly.
        Form().IdWhois1->ReadTimeoutMs = 100;
        LookUpAddress(QStringLiteral("192.0.2.7"));

        QVERIFY(ResultWindows().isEmpty());
        QCOMPARE(MainStatus(), QStringLiteral("Connection to \"%1\" failed").arg(server));
        QVERIFY(!Form().CopyS->isVisible());
        QVERIFY(!Form().StatusBar1->ShowHint());
        // Both buttons still have a handler after the failure.
        QVERIFY(Form().Button4->OnClick);
        QVERIFY(Form().Button1->OnClick);
    }

    void guardDuringAnIpLookup()
    {
        // Hold keeps the query at the peer, without an answer, until Release.
        FRegistry->Hold = true;
        auto log = std::make_shared<QStringList>();
        // Runs inside the lookup's wait, after the query has arrived.
        WhenWaiting(FRegistry.get(), [this, log] {
            *log << MainStatus();
            // Neither online Locate button starts anything now.
            QTest::keyClick(Form().Edit3, Qt::Key_Return);
            QTest::keyClick(Form().Edit2, Qt::Key_Return);
            Form().Button4->click();
            Form().Button1->click();
            // The user edits the address: later texts use it, the query does not.
            Form().Edit3->setText(QStringLiteral("192.0.2.99"));
            // The release comes from a timer, after this step has returned.
            QTimer::singleShot(50, [this] { FRegistry->Release(); });
        });
        Form().Edit2->setText(QStringLiteral("example.com"));
        LookUpAddress(QStringLiteral("192.0.2.7"));

        QCOMPARE(*log, QStringList({"Waiting for connection..."}));
        // Only one query reached the registry: none of the four attempts made during the wait
        // started a lookup.
        QCOMPARE(FRegistry->Received, QList<QByteArray>({"192.0.2.7\r\n"}));
        TForm2 *result = OnlyResult();
        QVERIFY(result);
        QCOMPARE(result->windowTitle(), QStringLiteral("IP: 192.0.2.99, Server: whois.arin.net"));
        QCOMPARE(result->StatusText(), QStringLiteral("The Domain of \"192.0.2.99\" cannot be found"));

        // Afterwards both buttons work again.
        FRegistry->Hold = false;
        // With Hold off, each click gives one more query at the registry: the second here and the
        // third below.
        Form().Button4->click();
        QCOMPARE(FRegistry->Received.size(), 2);
        Form().Button1->click();
        QCOMPARE(FRegistry->Received.size(), 3);
    }

    void actionMenuDuringALookupFailsAlone()
    {
        FRegistry->Hold = true;
        auto during = std::make_shared<QString>();
        WhenWaiting(FRegistry.get(), [this, during] {
            // The advanced locate action fails at once while the lookup waits and sets a failed
            // status.
            Form().LocateIPadvanced1->trigger();
            *during = MainStatus();
            FRegistry->Release();
        });
        LookUpAddress(QStringLiteral("192.0.2.7"));

        QCOMPARE(*during, QStringLiteral("Connection to \"whois.arin.net\" failed"));
        QCOMPARE(FRegistry->Received.size(), 1);
        // The running lookup is unharmed: one query, one result window, and a success status at
        // the end.
        QCOMPARE(ResultWindows().size(), 1);
        QCOMPARE(MainStatus(), QStringLiteral("Connection to \"whois.arin.net\" succeeded"));
    }

    // ---- Domain lookup ----

    void referralIsFollowed()
    {
        // Index 0: the registry is asked first, and its referral leads to the registrar.
        LookUpDomain(QStringLiteral("example.com"));

        // Both servers get the same query, the registry first and then the registrar named in its
        // answer.
        QCOMPARE(FRegistry->Received, QList<QByteArray>({"example.com\r\n"}));
        QCOMPARE(FRegistrar->Received, QList<QByteArray>({"example.com\r\n"}));
        TForm2 *result = OnlyResult();
        QVERIFY(result);
        QVERIFY(result->isVisible());
        QCOMPARE(result->windowTitle(), QStringLiteral("Domain: example.com, Server: whois.registrar.test"));
        // The registrar's answer is shown with CR LF turned into LF.
        QCOMPARE(result->Memo1->toPlainText().toUtf8(), QByteArray(RegistrarAnswer).replace("\r\n", "\n"));
        // The address comes from resolving example.com in the table.
        QCOMPARE(result->StatusText(), QStringLiteral("The IP Address of \"example.com\" is 192.0.2.7"));
        QCOMPARE(result->Copy1->text(), QStringLiteral("Copy IP Address to Clipboard"));
        QCOMPARE(result->CopyText, QStringLiteral("192.0.2.7"));
        QCOMPARE(MainStatus(), QStringLiteral("Connection to \"whois.registrar.test\" succeeded"));
        QVERIFY(Form().CopyS->isVisible());
        QVERIFY(Form().StatusBar1->ShowHint());
        Form().CopyS->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("whois.registrar.test"));
    }

    void noReferralShowsTheRegistrysAnswer()
    {
        // The answer has no Registrar WHOIS Server line, so no referral follows.
        FRegistry->Answer = "No match for \"NOPE.COM\".\r\n>>> Last update: now <<<\r\nWHOIS.X.COM\r\n";
        LookUpDomain(QStringLiteral("nope.com"));

        QVERIFY(FRegistrar->Received.isEmpty());
        TForm2 *result = OnlyResult();
        QVERIFY(result);
        QCOMPARE(result->windowTitle(), QStringLiteral("Domain: nope.com, Server: whois.verisign-grs.com"));
        QVERIFY(result->Memo1->toPlainText().startsWith(QStringLiteral("No match for")));
        QCOMPARE(result->StatusText(), QStringLiteral("The IP Address of \"nope.com\" cannot be found"));
        QVERIFY(!result->Copy1->isVisible());
        QCOMPARE(MainStatus(), QStringLiteral("Connection to \"whois.verisign-grs.com\" succeded"));
        QVERIFY(Form().CopyS->isVisible());
        Form().CopyS->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("whois.verisign-grs.com"));
    }

    void domainLookupFailure_data()
    {
        QTest::addColumn<QString>("registry");
        QTest::addColumn<QByteArray>("registryAnswer");
        QTest::addColumn<QString>("registrar");
        QTest::addColumn<int>("server");
        QTest::addColumn<QString>("status");
        const QString registry = Registry.toString();
        const QString registrar = Registrar.toString();
        // Each row rebinds the registry and registrar names, and may replace the registry's answer
        // or pick server 1.
        QTest::newRow("registry unreachable")
            << Unreachable << RegistryAnswer << registrar << 0 << "Connection failed";
        // The answer ends inside the referral line, without a line end, and counts as a failure.
        QTest::newRow("answer ends inside the referral")
            << registry << QByteArray("Registrar WHOIS Server: whois.registrar.test") << registrar << 0
            << "Connection failed";
        QTest::newRow("referral server unreachable")
            << registry << RegistryAnswer << Unreachable << 0 << "Connection failed";
        // Only the chosen server's failure names the server; the other rows expect the plain
        // "Connection failed".
        QTest::newRow("chosen server unreachable")
            << Unreachable << RegistryAnswer << registrar << 1
            << "Connection to \"whois.verisign-grs.com\" failed";
    }

    void domainLookupFailure()
    {
        QFETCH(QString, registry);
        QFETCH(QByteArray, registryAnswer);
        QFETCH(QString, registrar);
        QFETCH(int, server);
        QFETCH(QString, status);
        // A success first: the failure must take its copy command away.
        LookUpDomain(QStringLiteral("example.com"));
        QVERIFY(Form().CopyS->isVisible());
        qDeleteAll(ResultWindows());

        // Set after the first success, so only the second lookup meets the row's addresses.
        FResolver.Addresses[QStringLiteral("whois.verisign-grs.com")] = registry;
        FResolver.Addresses[QStringLiteral("whois.registrar.test")] = registrar;
        FRegistry->Answer = registryAnswer;
        LookUpDomain(QStringLiteral("example.com"), server);
        QVERIFY(ResultWindows().isEmpty());
        QCOMPARE(MainStatus(), status);
        QVERIFY(!Form().CopyS->isVisible());
        QVERIFY(!Form().StatusBar1->ShowHint());
        QVERIFY(Form().Button1->OnClick);
        QVERIFY(Form().Button4->OnClick);
    }

    void chosenRegistryIsAskedLikeAnyServer()
    {
        // With server 1 the text is sent as is, although it is an address, and the registry's
        // referral is not followed.
        LookUpDomain(QStringLiteral("192.0.2.1"), 1);
        QCOMPARE(FRegistry->Received, QList<QByteArray>({"192.0.2.1\r\n"}));
        QVERIFY(FRegistrar->Received.isEmpty());
        TForm2 *result = OnlyResult();
        QVERIFY(result);
        QCOMPARE(result->windowTitle(), QStringLiteral("Domain: 192.0.2.1, Server: whois.verisign-grs.com"));
        QCOMPARE(result->Memo1->toPlainText().toUtf8(), QByteArray(RegistryAnswer).replace("\r\n", "\n"));
        // The status gives the input back as its own address.
        QCOMPARE(result->StatusText(), QStringLiteral("The IP Address of \"192.0.2.1\" is 192.0.2.1"));
        QCOMPARE(MainStatus(), QStringLiteral("Connection to \"whois.verisign-grs.com\" succeeded"));
    }

    void guardDuringBothDomainExchanges()
    {
        // Both peers hold their queries, so the case can act during each exchange.
        FRegistry->Hold = FRegistrar->Hold = true;
        auto log = std::make_shared<QStringList>();
        const auto tryBoth = [this, log](TWhoisPeer *peer) {
            *log << MainStatus();
            QTest::keyClick(Form().Edit3, Qt::Key_Return);
            QTest::keyClick(Form().Edit2, Qt::Key_Return);
            Form().Button1->click();
            Form().Button4->click();
            peer->Release();
        };
        // The registrar watch starts only once the registry has been released, so it fires during
        // the second exchange.
        WhenWaiting(FRegistry.get(), [this, tryBoth] {
            tryBoth(FRegistry.get());
            WhenWaiting(FRegistrar.get(), [this, tryBoth] { tryBoth(FRegistrar.get()); });
        });
        Form().Edit3->setText(QStringLiteral("192.0.2.7"));
        LookUpDomain(QStringLiteral("example.com"));

        // One query per peer: none of the eight attempts started anything, and both exchanges
        // showed "Waiting for connection...".
        QCOMPARE(*log, QStringList({"Waiting for connection...", "Waiting for connection..."}));
        QCOMPARE(FRegistry->Received.size(), 1);
        QCOMPARE(FRegistrar->Received.size(), 1);
        QCOMPARE(ResultWindows().size(), 1);
        QVERIFY(Form().Button1->OnClick);
        QVERIFY(Form().Button4->OnClick);
    }

    // Resolving a name blocks without painting: whatever the status bar is
    // to show meanwhile is on screen before the resolver is asked.
    void statusOnScreenWhileResolving_data()
    {
        // Each entry of `seen` is the name asked for, the status at that moment, and a suffix if
        // the status bar on screen does not show that status.
        QTest::addColumn<QString>("lookup");
        QTest::addColumn<QStringList>("seen");
        QTest::newRow("IP") << "ip"
                            << QStringList{"whois.arin.net: Waiting for connection...",
                                           "192.0.2.7: Connection to \"whois.arin.net\" succeeded"};
        QTest::newRow("domain, referral")
            << "domain"
            << QStringList{"whois.verisign-grs.com: Waiting for connection...",
                           "whois.registrar.test: Waiting for connection...",
                           "example.com: Connection to \"whois.registrar.test\" succeeded"};
    }

    void statusOnScreenWhileResolving()
    {
        QFETCH(QString, lookup);
        QFETCH(QStringList, seen);
        // Screen grabs need the window to be exposed first.
        QVERIFY(QTest::qWaitForWindowExposed(&Form()));
        Form().StatusBar1->SetSimpleText(QStringLiteral("An old status"));
        // Waits until the old status is on screen, so every later grab starts from a match.
        QTRY_VERIFY(PaintedAsItIs(Form().StatusBar1));

        QStringList log;
        FResolver.OnAsk = [&](const QString &asked) {
            log << asked + QStringLiteral(": ") + MainStatus()
                       + (PaintedAsItIs(Form().StatusBar1) ? QString() : QStringLiteral(" (not on screen)"));
        };
        if (lookup == "ip") {
            LookUpAddress(QStringLiteral("192.0.2.7"));
        } else {
            Form().Edit2->setText(QStringLiteral("example.com"));
            // Button1 starts the domain lookup.
            Form().Button1->click();
        }
        // Any " (not on screen)" suffix in the log fails the comparison.
        QCOMPARE(log, seen);
    }

    // Outside text (an address, a domain, a server name, a name from an
    // answer) that holds a bidi control or a right-to-left letter goes
    // between U+2068 and U+2069 in every status and caption, so that it
    // cannot turn the program's words around it; other text goes in as it is.
    void outsideTextIsIsolated_data()
    {
        QTest::addColumn<QString>("lookup");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("server"); // added to the box and chosen; empty: automatic
        QTest::addColumn<QByteArray>("registryAnswer");
        QTest::addColumn<QString>("mainStatus");
        QTest::addColumn<QString>("caption"); // of the result window; empty: none shown
        QTest::addColumn<QString>("resultStatus");
        // The server name holds U+202E; the table maps it to the registry peer.
        const QString evilServer = QStringLiteral("whois.\u202Etset.x");
        // The input holds an override, so it is wrapped in the caption and the result status; the
        // server is wrapped wherever it appears.
        QTest::newRow("IP lookup")
            << "ip" << "\u202E192.0.2.7" << evilServer << QByteArray()
            << "Connection to \"\u2068whois.\u202Etset.x\u2069\" succeeded"
            << "IP: \u2068\u202E192.0.2.7\u2069, Server: \u2068whois.\u202Etset.x\u2069"
            << "The Domain of \"\u2068\u202E192.0.2.7\u2069\" cannot be found";
        // The plain address stays bare, while the host name from the reverse table is wrapped.
        QTest::newRow("IP lookup, host name")
            << "ip" << "192.0.2.8" << evilServer << QByteArray()
            << "Connection to \"\u2068whois.\u202Etset.x\u2069\" succeeded"
            << "IP: 192.0.2.8, Server: \u2068whois.\u202Etset.x\u2069"
            << "The Domain of 192.0.2.8 is \"\u2068\u202Emoc.elpmaxe\u2069\"";
        // This server name is in no table, so the lookup fails; there is no result window, and
        // caption and result status are expected empty.
        QTest::newRow("IP lookup failed")
            << "ip" << "192.0.2.7" << "whois.\u202Eyawa" << QByteArray()
            << "Connection to \"\u2068whois.\u202Eyawa\u2069\" failed" << "" << "";
        QTest::newRow("domain lookup, chosen server")
            << "domain" << "\u202Eabc.exe" << evilServer << QByteArray()
            << "Connection to \"\u2068whois.\u202Etset.x\u2069\" succeeded"
            << "Domain: \u2068\u202Eabc.exe\u2069, Server: \u2068whois.\u202Etset.x\u2069"
            << "The IP Address of \"\u2068\u202Eabc.exe\u2069\" cannot be found";
        // The empty server means index 0, so the referral name taken from the registry's answer is
        // outside text and gets wrapped.
        QTest::newRow("domain lookup, referral named in the answer")
            << "domain" << "example.com" << "" << QByteArray("Registrar WHOIS Server: whois.\u202Eevil.test\r\n")
            << "Connection to \"\u2068whois.\u202Eevil.test\u2069\" succeeded"
            << "Domain: example.com, Server: \u2068whois.\u202Eevil.test\u2069"
            << "The IP Address of \"example.com\" is 192.0.2.7";
        QTest::newRow("domain lookup failed")
            << "domain" << "\u202Eabc.exe" << "whois.\u202Eyawa" << QByteArray()
            << "Connection to \"\u2068whois.\u202Eyawa\u2069\" failed" << "" << "";
        // A stray closer in the text would end the isolate early: it gets an
        // opener of its own.
        QTest::newRow("domain holding a stray U+2069")
            << "domain" << "a\u2069\u202Ebc" << evilServer << QByteArray()
            << "Connection to \"\u2068whois.\u202Etset.x\u2069\" succeeded"
            << "Domain: \u2068\u2068a\u2069\u202Ebc\u2069, Server: \u2068whois.\u202Etset.x\u2069"
            << "The IP Address of \"\u2068\u2068a\u2069\u202Ebc\u2069\" cannot be found";
        // Right-to-left letters without any control: Hebrew, Arabic.
        QTest::newRow("IP lookup, Hebrew server and host name")
            << "ip" << "192.0.2.9" << "whois.\u05E9\u05E8\u05EA.test" << QByteArray()
            << "Connection to \"\u2068whois.\u05E9\u05E8\u05EA.test\u2069\" succeeded"
            << "IP: 192.0.2.9, Server: \u2068whois.\u05E9\u05E8\u05EA.test\u2069"
            << "The Domain of 192.0.2.9 is \"\u2068\u05E9\u05DC\u05D5\u05DD.example\u2069\"";
        // The Arabic domain is wrapped for its right-to-left letters, while the plain registrar
        // name is not.
        QTest::newRow("domain lookup, Arabic domain")
            << "domain" << "\u0645\u062B\u0627\u0644.example" << "whois.registrar.test" << QByteArray()
            << "Connection to \"whois.registrar.test\" succeeded"
            << "Domain: \u2068\u0645\u062B\u0627\u0644.example\u2069, Server: whois.registrar.test"
            << "The IP Address of \"\u2068\u0645\u062B\u0627\u0644.example\u2069\" cannot be found";
        // Left-to-right text beyond ASCII goes in byte for byte.
        QTest::newRow("domain lookup, Latin and Japanese domain")
            << "domain" << "b\u00FCcher.\u4F8B\u3048.example" << "whois.registrar.test" << QByteArray()
            << "Connection to \"whois.registrar.test\" succeeded"
            << "Domain: b\u00FCcher.\u4F8B\u3048.example, Server: whois.registrar.test"
            << "The IP Address of \"b\u00FCcher.\u4F8B\u3048.example\" cannot be found";
    }

    void outsideTextIsIsolated()
    {
        QFETCH(QString, lookup);
        QFETCH(QString, input);
        QFETCH(QString, server);
        QFETCH(QByteArray, registryAnswer);
        QFETCH(QString, mainStatus);
        QFETCH(QString, caption);
        QFETCH(QString, resultStatus);
        // These names and host names are added to the tables for the rows that use them.
        FResolver.Addresses[QStringLiteral("whois.\u202Etset.x")] = Registry.toString();
        FResolver.Addresses[QStringLiteral("whois.\u202Eevil.test")] = Registrar.toString();
        FResolver.HostNames[QStringLiteral("192.0.2.8")] = QStringLiteral("\u202Emoc.elpmaxe");
        FResolver.Addresses[QStringLiteral("whois.\u05E9\u05E8\u05EA.test")] = Registry.toString();
        FResolver.HostNames[QStringLiteral("192.0.2.9")] = QStringLiteral("\u05E9\u05DC\u05D5\u05DD.example");
        if (!registryAnswer.isEmpty())
            FRegistry->Answer = registryAnswer;
        // IP lookups choose from ComboBox2, domain lookups from ComboBox1.
        QComboBox *box = lookup == "ip" ? Form().ComboBox2 : Form().ComboBox1;
        if (!server.isEmpty())
            box->addItem(server);
        // Index 0 when the row names no server.
        box->setCurrentIndex(server.isEmpty() ? 0 : box->count() - 1);
        if (lookup == "ip") {
            LookUpAddress(input);
        } else {
            Form().Edit2->setText(input);
            QTest::keyClick(Form().Edit2, Qt::Key_Return);
        }

        QCOMPARE(MainStatus(), mainStatus);
        TForm2 *result = OnlyResult();
        // Empty when no result window is open, which matches the failure rows.
        QCOMPARE(result ? result->windowTitle() : QString(), caption);
        QCOMPARE(result ? result->StatusText() : QString(), resultStatus);
        // Besides the exact strings, each text must lay out with the program's words reading left
        // to right.
        for (const QString &text : {mainStatus, caption, resultStatus})
            QVERIFY2(ProgramWordsInOrder(text), qPrintable(text));
    }
};

// A main of its own, so that TApplication, not a plain QApplication, is the application object.
int main(int argc, char *argv[])
{
    TApplication app(argc, argv);
    // The name is set before any case runs.
    TApplication::setApplicationName(QStringLiteral("Varnoth"));
    TestLookups test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lookups.moc"
