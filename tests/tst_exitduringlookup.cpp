// Ending the program while a lookup waits for a silent server: the event loop
// ends at once and the waiting lookup touches no freed window. Each case runs
// the application's own event loop, so this is a program of its own.

#include "MainWindowFixture.h"
#include "TestSupport.h"
#include "WhoisPeer.h"

#include "app/Unit1.h"
#include "platform/Controls.h"
#include "platform/ErrorReport.h"
#include "platform/Resolver.h"
#include "platform/StatusBar.h"
#include "platform/WhoisClient.h"
#include "result/Unit2.h"

#include <QElapsedTimer>
#include <QLineEdit>

class TestExitDuringLookup : public QObject
{
    Q_OBJECT

private:
    // Starts an IP lookup on a server that never answers, runs `end` once
    // the lookup waits, and runs the application's loop until it ends.
    void RunAndEnd(const std::function<void(TForm1 *)> &end)
    {
        QTemporaryDir dir;
        Fixture::WriteDataFolder(dir.path());
        TWhoisPeer silent;
        silent.Silent = true;
        TTableResolver resolver;
        resolver.Addresses = {{QStringLiteral("whois.arin.net"), QStringLiteral("127.0.0.1")}};

        auto *form = new TForm1(dir.path(), &resolver);
        form->IdWhois1->Port = silent.Port();
        form->show();
        form->Edit3->setText(QStringLiteral("192.0.2.7"));

        QTimer::singleShot(0, form, [form] { form->Button4->click(); });
        QTimer waitForQuery;
        QObject::connect(&waitForQuery, &QTimer::timeout, [&] {
            if (!silent.Received.isEmpty() && silent.Received.first().endsWith("\r\n")) {
                waitForQuery.stop();
                end(form);
            }
        });
        waitForQuery.start(5);

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(TApplication::exec(), 0);
        // The two-minute read time-out played no part.
        QVERIFY(clock.elapsed() < 60000);
        QVERIFY(!form->IdWhois1->Connected());
        QCOMPARE(form->StatusBar1->SimpleText(), QStringLiteral("Connection to \"whois.arin.net\" failed"));

        TApplication::DestroyWindows();
        QVERIFY(TApplication::topLevelWidgets().isEmpty());
    }

private slots:
    void exitMenu()
    {
        RunAndEnd([](TForm1 *form) { form->Close1->trigger(); });
    }

    void closingTheMainWindow()
    {
        RunAndEnd([](TForm1 *form) { form->close(); });
    }
};

int main(int argc, char *argv[])
{
    TApplication app(argc, argv);
    TApplication::setApplicationName(QStringLiteral("Varnoth"));
    TApplication::setQuitOnLastWindowClosed(false);
    TestExitDuringLookup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_exitduringlookup.moc"
