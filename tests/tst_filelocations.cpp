// Where the program finds its data and keeps Settings.ini: beside the
// executable in the build tree and in portable copies, in share/varnoth/ and
// the user's configuration folder when installed.

#include "MainWindowFixture.h"
#include "TestSupport.h"

#include "app/Unit1.h"
#include "platform/AppPaths.h"
#include "platform/Controls.h"

#include <QComboBox>
#include <QDirIterator>
#include <QInputDialog>
#include <QLineEdit>
#include <QTreeWidget>

using namespace TestSupport;

// Each case lays out a fake tree under a temporary root and checks which folders FindFileLocations
// picks.
class TestFileLocations : public QObject
{
    Q_OBJECT

private:
    // Shared by every case. init empties it before each case and each data row.
    QTemporaryDir FRoot;

    QString Path(const QString &relative) const { return FRoot.filePath(relative); }

    // Creates the parent folders, then a one-byte file. Only the file's presence matters, not its
    // contents.
    void Put(const QString &relative)
    {
        QVERIFY(QDir().mkpath(QFileInfo(Path(relative)).path()));
        QVERIFY(WriteAll(Path(relative), "x"));
    }

    // Every file below the root, relative to it, sorted.
    QStringList Files() const
    {
        QStringList files;
        // Hidden lets the listing reach files under home/.config, whose name begins with a dot.
        QDirIterator it(FRoot.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(FRoot.path()).relativeFilePath(it.next()));
        // Sorting makes the comparisons independent of the iterator's order.
        files.sort();
        return files;
    }

private slots:
    void init()
    {
        QVERIFY(FRoot.isValid());
        // removeRecursively deletes the root itself, so the mkpath that follows recreates it
        // together with prefix/bin.
        QDir(FRoot.path()).removeRecursively();
        QVERIFY(QDir().mkpath(Path("prefix/bin")));
    }

    void lookup_data()
    {
        QTest::addColumn<QStringList>("files");
        // Both expected folders are given relative to the root and resolved with Path before
        // comparing.
        QTest::addColumn<QString>("dataDir");
        QTest::addColumn<QString>("settingsDir");
        const QString bin = "prefix/bin", share = "prefix/share/varnoth", config = "home/.config/Varnoth";
        // The rows imply this rule. Either data file beside the executable makes that folder both
        // data and settings folder. Otherwise either data file in share/varnoth selects it, with
        // settings in the configuration folder. With neither, both fall back to the executable's
        // folder.
        QTest::newRow("build tree or portable copy")
            << QStringList{"prefix/bin/GeoIP.dat", "prefix/bin/flags.dat"} << bin << bin;
        QTest::newRow("beside the executable wins over an install")
            << QStringList{"prefix/bin/GeoIP.dat", "prefix/bin/flags.dat", "prefix/share/varnoth/GeoIP.dat",
                           "prefix/share/varnoth/flags.dat"}
            << bin << bin;
        QTest::newRow("portable copy that lost its database")
            << QStringList{"prefix/bin/flags.dat", "prefix/share/varnoth/GeoIP.dat"} << bin << bin;
        QTest::newRow("installed")
            << QStringList{"prefix/share/varnoth/GeoIP.dat", "prefix/share/varnoth/flags.dat"} << share
            << config;
        QTest::newRow("installed, flag table only")
            << QStringList{"prefix/share/varnoth/flags.dat"} << share << config;
        QTest::newRow("data nowhere: looked for beside the executable") << QStringList{} << bin << bin;
        // Only GeoIP.dat or flags.dat directly in share/varnoth counts. Settings.ini there, or a
        // database in a sibling folder, leaves both folders at bin.
        QTest::newRow("other files in share do not count")
            << QStringList{"prefix/share/varnoth/Settings.ini", "prefix/share/other/GeoIP.dat"} << bin << bin;
    }

    void lookup()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, dataDir);
        QFETCH(QString, settingsDir);
        for (const QString &file : files)
            Put(file);

        // The first argument is the executable's folder and the second the configuration folder.
        // The latter is not created here.
        const TFileLocations found = FindFileLocations(Path("prefix/bin"), Path("home/.config/Varnoth"));
        QCOMPARE(found.DataDir, Path(dataDir));
        QCOMPARE(found.SettingsDir, Path(settingsDir));
    }

    // The main window of an installed copy: countries from share/varnoth, the
    // first add creates the configuration folder and Settings.ini in it, and
    // nothing is written beside the executable or the data.
    void installedWindowReadsShareWritesConfig()
    {
        QVERIFY(QDir().mkpath(Path("prefix/share/varnoth")));
        Fixture::WriteDataFolder(Path("prefix/share/varnoth"));
        // A snapshot taken before the window exists, so a later comparison can show that the
        // lookup wrote nothing.
        const QStringList installed = Files();

        TForm1 form(FindFileLocations(Path("prefix/bin"), Path("home/.config/Varnoth")));
        form.Edit1->setText("64.0.0.1");
        QTest::keyClick(form.Edit1, Qt::Key_Return);
        QCOMPARE(form.ListView1->topLevelItemCount(), 1);
        QCOMPARE(form.ListView1->topLevelItem(0)->text(2), QStringLiteral("Germany"));
        // The flag table's picture for DE, not the question mark.
        QCOMPARE(form.ListView1->topLevelItem(0)->data(0, Qt::UserRole).toInt(), 5);
        QCOMPARE(Files(), installed);

        // The add opens a modal input dialog, so its answer is arranged before the click that
        // opens it.
        WhenModal([](QWidget *modal) {
            auto *dialog = qobject_cast<QInputDialog *>(modal);
            QVERIFY(dialog);
            dialog->setTextValue("whois.new.test");
            dialog->accept();
        });
        form.Button6->click();
        QCOMPARE(form.ComboBox1->currentText(), QStringLiteral("whois.new.test"));
        // The only new file is Settings.ini in the configuration folder, which does not exist
        // until this add.
        QStringList expected = QStringList(installed) << "home/.config/Varnoth/Settings.ini";
        expected.sort();
        QCOMPARE(Files(), expected);
        // CR LF line endings, the section name, a count, then one numbered entry per server.
        QCOMPARE(ReadAll(Path("home/.config/Varnoth/Settings.ini")),
                 QByteArray("[whoisdomain]\r\ncount=1\r\n0=whois.new.test\r\n"));
    }
};

QTEST_MAIN(TestFileLocations)
#include "tst_filelocations.moc"
