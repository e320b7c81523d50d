// The kept save dialog: nothing of Qt's own written to disk, no watch on a
// folder while it is hidden, and the name it proposes in both windows.

#include "MainWindowFixture.h"
#include "TestSupport.h"

#include "app/Unit1.h"
#include "platform/Controls.h"
#include "platform/Dialogs.h"
#include "result/Unit2.h"

#include <QAction>
#include <QComboBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTreeWidget>

using namespace TestSupport;

namespace {

// Points HOME and the configuration folder at an empty folder before the
// application starts, where Qt would keep its per-user files.
QTemporaryDir *Home;

QStringList FilesUnder(const QString &dir)
{
    QStringList found;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

// Folders this process watches for changes, as the kernel reports them.
int WatchedFolders()
{
    int watches = 0;
    const QString fdinfo = QStringLiteral("/proc/self/fdinfo");
    for (const QString &fd : QDir(fdinfo).entryList(QDir::Files)) {
        QFile file(fdinfo + QLatin1Char('/') + fd);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n'))
            watches += line.startsWith("inotify wd:");
    }
    return watches;
}

QStringList Listed(QFileDialog *dialog)
{
    auto *model = dialog->findChild<QFileSystemModel *>();
    const QModelIndex folder = model->index(model->rootPath());
    QStringList names;
    for (int row = 0; row < model->rowCount(folder); ++row)
        names << model->index(row, 0, folder).data().toString();
    names.sort();
    return names;
}

} // namespace

class TestSaveDialog : public QObject
{
    Q_OBJECT

    // A main window with one located address, or a result window with an
    // answer: what each saves. Gives its save command.
    static QAction *WindowToSave(bool mainWindow, const QString &dataFolder, std::unique_ptr<TForm1> &main,
                                 std::unique_ptr<TForm2> &result)
    {
        if (!mainWindow) {
            result = std::make_unique<TForm2>();
            result->SetAnswer("Domain Name: example.com\n");
            return result->Save1;
        }
        Fixture::WriteDataFolder(dataFolder);
        main = std::make_unique<TForm1>(dataFolder);
        main->Edit1->setText(QStringLiteral("64.1.2.3"));
        main->Button2->click();
        return main->ListView1->topLevelItemCount() == 1 ? main->SaveIPList1 : nullptr;
    }

private slots:
    void qtPreferencesStayOffDisk()
    {
        // Qt's dialog writes its history and view when destroyed: shown and
        // used, or never shown at all.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("chosen.txt"));
        auto *used = MakeTextSaveDialog(nullptr, QStringLiteral("IPList"));
        WhenModal([path](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(path);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        QCOMPARE(used->exec(), int(QDialog::Accepted));
        QCOMPARE(used->selectedFiles(), QStringList({path}));
        delete used;
        delete MakeTextSaveDialog(nullptr, QStringLiteral("IPInfo"));
        QCOMPARE(FilesUnder(Home->path()), QStringList());
    }

    void hiddenDialogWatchesNothing()
    {
        QTemporaryDir folder;
        QVERIFY(WriteAll(folder.filePath(QStringLiteral("before.txt")), "x"));
        std::unique_ptr<QFileDialog> dialog(MakeTextSaveDialog(nullptr, QStringLiteral("IPList")));
        dialog->setDirectory(folder.path());

        int watchedWhileShown = 0;
        WhenModal([&](QWidget *) {
            watchedWhileShown = WatchedFolders();
            dialog->reject();
        });
        dialog->exec();
        QVERIFY(watchedWhileShown > 0);
        const QStringList history = dialog->history();
        QCOMPARE(WatchedFolders(), 0);

        // Shown again it watches again, and lists what came while it was away.
        QVERIFY(WriteAll(folder.filePath(QStringLiteral("while-hidden.txt")), "x"));
        QStringList listed;
        WhenModal([&](QWidget *) {
            (void)QTest::qWaitFor([&] { return Listed(dialog.get()).size() == 2; });
            listed = Listed(dialog.get());
            watchedWhileShown = WatchedFolders();
            dialog->reject();
        });
        dialog->exec();
        QCOMPARE(listed, QStringList({"before.txt", "while-hidden.txt"}));
        QVERIFY(watchedWhileShown > 0);
        QCOMPARE(dialog->history(), history);
        QCOMPARE(WatchedFolders(), 0);
    }

    // A name typed without extension is written with ".txt", and the next
    // save proposes that file, extension included, in the IP list's dialog
    // and in a result window's alike.
    void nextSaveProposesTheFileWritten_data()
    {
        QTest::addColumn<bool>("mainWindow");
        QTest::newRow("Save IP List") << true;
        QTest::newRow("result window's Save As") << false;
    }

    void nextSaveProposesTheFileWritten()
    {
        QFETCH(bool, mainWindow);
        QTemporaryDir folder;
        std::unique_ptr<TForm1> main;
        std::unique_ptr<TForm2> result;
        QAction *save = WindowToSave(mainWindow, folder.path(), main, result);
        QVERIFY(save);

        WhenModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(folder.filePath("list2"));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        save->trigger();
        QVERIFY(QFile::exists(folder.filePath("list2.txt")));
        QVERIFY(!QFile::exists(folder.filePath("list2")));

        QString proposed;
        WhenModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            proposed = dialog->directory().filePath(
                dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text());
            dialog->reject();
        });
        save->trigger();
        QCOMPARE(proposed, folder.filePath("list2.txt"));
    }

    void filterShowsAsTextFiles_data() { nextSaveProposesTheFileWritten_data(); }

    // One filter, shown by its name alone, that lists the text files only.
    void filterShowsAsTextFiles()
    {
        QFETCH(bool, mainWindow);
        QTemporaryDir data;
        std::unique_ptr<TForm1> main;
        std::unique_ptr<TForm2> result;
        QAction *save = WindowToSave(mainWindow, data.path(), main, result);
        QVERIFY(save);
        QTemporaryDir folder;
        QVERIFY(WriteAll(folder.filePath("answer.txt"), "x") && WriteAll(folder.filePath("access.log"), "x")
                && WriteAll(folder.filePath("notes.TXT.bak"), "x"));

        QStringList filters, listed;
        WhenModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            dialog->setDirectory(folder.path());
            (void)QTest::qWaitFor([&] { return !Listed(dialog).isEmpty(); });
            listed = Listed(dialog);
            auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
            QVERIFY(combo);
            for (int i = 0; i < combo->count(); ++i)
                filters << combo->itemText(i);
            dialog->reject();
        });
        save->trigger();
        QCOMPARE(filters, QStringList{"Text Files"});
        QCOMPARE(listed, QStringList{"answer.txt"});
    }
};

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    Home = &home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toLocal8Bit());
    QApplication app(argc, argv);
    TestSaveDialog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_savedialog.moc"
