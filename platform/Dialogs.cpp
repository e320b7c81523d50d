#include "platform/Dialogs.h"


#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QValidator>

namespace {

class TSingleLineValidator : public QValidator
{
public:
    using QValidator::QValidator;

    State validate(QString &input, int &pos) const override
    {
        for (qsizetype i = input.size() - 1; i >= 0; --i) {
            if (input[i] == u'\r' || input[i] == u'\n') {
                input.remove(i, 1);
                if (i < pos)
                    --pos;
            }
        }
        return Acceptable;
    }
};

// Qt's file dialog reads its history, sidebar and view from the user's
// QtProject.conf and rewrites that file whenever a dialog is destroyed. The
// program writes no file but its own, so Qt's per-user store is pointed into
// the program's resources: read-only, empty, and never on disk. Writes to it
// fail quietly (QSettings::AccessError) before any file is touched.
void KeepQtPreferencesOffDisk()
{
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral(":/qt-preferences"));
}

// A kept dialog would go on watching its folder while hidden, and a busy
// folder would cost CPU for nothing. So the watch goes with the dialog, and
// the folder is read again when it comes back.
class TKeptFileDialog : public QFileDialog
{
public:
    TKeptFileDialog(QWidget *parent, const QString &initialName)
        : QFileDialog(parent), FLastChoice(initialName)
    {
    }

    // Each time it opens it proposes the file chosen last, as written: a
    // name typed as "list2" comes back as "list2.txt".
    int exec() override
    {
        selectFile(FLastChoice);
        const int result = QFileDialog::exec();
        if (result == Accepted && !selectedFiles().isEmpty())
            FLastChoice = selectedFiles().constFirst();
        return result;
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        if (QFileSystemModel *model = FolderModel(); model && FSleeping) {
            FSleeping = false;
            model->setOption(QFileSystemModel::DontWatchForChanges, false);
            // Leaving the folder and coming back makes the model list it
            // and watch it again; the dialog itself need not hear of it
            // (its history and its views stay as they are).
            const QSignalBlocker quiet(model);
            const QString folder = model->rootPath();
            model->setRootPath(QString());
            model->setRootPath(folder);
        }
        QFileDialog::showEvent(event);
    }

    void hideEvent(QHideEvent *event) override
    {
        QFileDialog::hideEvent(event);
        if (QFileSystemModel *model = FolderModel()) {
            FSleeping = true;
            model->setOption(QFileSystemModel::DontWatchForChanges, true);
        }
    }

private:
    QFileSystemModel *FolderModel() const { return findChild<QFileSystemModel *>(); }

    QString FLastChoice;
    bool FSleeping = false;
};

} // namespace

void ShowMessage(const QString &text, QWidget *parent)
{
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok,
                    parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QFileDialog *MakeTextSaveDialog(QWidget *parent, const QString &initialName)
{
    KeepQtPreferencesOffDisk();
    auto *dialog = new TKeptFileDialog(parent, initialName);
    dialog->setObjectName(QStringLiteral("SaveDialog1"));
    // Qt's own dialog, the same on every desktop, and one that tests can drive.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Listed as "Text Files"; the pattern stays out of sight.
    dialog->setNameFilter(QStringLiteral("Text Files (*.txt)"));
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    dialog->setSizeGripEnabled(true);
    return dialog;
}

void MakeSingleLine(QLineEdit *edit)
{
    edit->setValidator(new TSingleLineValidator(edit));
}

bool ConfirmYesNo(const QString &text, QWidget *parent)
{
    QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    // The text names a server from the settings file: never read it as markup.
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}
