// What a handler throws is shown by the error report at the edge of our own
// code and never unwinds through Qt's frames. This program runs on a plain
// QApplication with nothing that would catch an escaping exception, so one
// that escaped would end the case as an unhandled exception.

#include "MainWindowFixture.h"
#include "TestSupport.h"

#include "app/Unit1.h"
#include "platform/Controls.h"

#include <QAction>
#include <QLineEdit>
#include <QMessageBox>
#include <QTreeWidget>

using namespace TestSupport;

class TestHandlers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QApplication::setApplicationName(QStringLiteral("Varnoth"));
    }

    void errorReportShowsWhatAHandlerThrows_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("button") << "button";
        QTest::newRow("menu entry") << "menu";
        QTest::newRow("Enter key") << "key";
    }

    // Locating without GeoIP.dat throws "Cannot open file ...".
    void errorReportShowsWhatAHandlerThrows()
    {
        QFETCH(QString, way);
        QTemporaryDir dir;
        Fixture::WriteDataFolder(dir.path());
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("GeoIP.dat"))));
        TForm1 form(dir.path());
        form.show();

        QString shown;
        WhenModal([&](QWidget *modal) {
            if (auto *box = qobject_cast<QMessageBox *>(modal))
                shown = box->windowTitle() + QLatin1Char('|') + box->text();
            modal->close();
        });
        form.Edit1->setText(QStringLiteral("64.0.0.1"));
        if (way == "button")
            QTest::mouseClick(form.Button2, Qt::LeftButton);
        else if (way == "menu")
            form.LocateIP1->trigger();
        else
            QTest::keyClick(form.Edit1, Qt::Key_Return);
        QCOMPARE(shown, "Varnoth|Cannot open file " + dir.filePath(QStringLiteral("GeoIP.dat")) + ".");
        QCOMPARE(form.ListView1->topLevelItemCount(), 0);

        // The program goes on: with the database back, the same click works.
        Fixture::WriteDataFolder(dir.path());
        QTest::mouseClick(form.Button2, Qt::LeftButton);
        QCOMPARE(form.ListView1->topLevelItemCount(), 1);
    }
};

QTEST_MAIN(TestHandlers)
#include "tst_handlers.moc"
