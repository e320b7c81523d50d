// The end of the run: the windows still open go with the application, and
// what the toolkit made for them goes with them, once.

#include "MainWindowFixture.h"
#include "TestSupport.h"

#include "app/Unit1.h"
#include "platform/Controls.h"
#include "platform/ErrorReport.h"

#include <QAction>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>

class TestShutdown : public QObject
{
    Q_OBJECT

private slots:
    // Typing a name in the save dialog opens its completion list, a window
    // of its own that the dialog frees.
    void afterSavingAList()
    {
        QTemporaryDir dir;
        Fixture::WriteDataFolder(dir.path());
        auto *form = new TForm1(dir.path());
        form->show();
        form->Edit1->setText(QStringLiteral("64.0.0.1"));
        form->Button2->click();
        TestSupport::WhenModal([](QWidget *dialog) { dialog->close(); });
        form->SaveIPList1->trigger();
        QVERIFY(form->SaveDialog1);
        auto *name = form->SaveDialog1->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name && name->completer());
        QVERIFY(name->completer()->popup());

        TApplication::DestroyWindows();
        QVERIFY(TApplication::topLevelWidgets().isEmpty());
    }
};

QTEST_MAIN(TestShutdown)
#include "tst_shutdown.moc"
