#include "platform/Dialogs.h"

#include "app/BuiltIns.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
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

} // namespace

void ShowMessage(const QString &text, QWidget *parent)
{
    QMessageBox box(QMessageBox::NoIcon, BuiltIns::ApplicationTitle, text, QMessageBox::Ok,
                    parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QFileDialog *MakeTextSaveDialog(QWidget *parent, const QString &initialName)
{
    auto *dialog = new QFileDialog(parent);
    dialog->setObjectName(QStringLiteral("SaveDialog1"));
    // Qt's own dialog, the same on every desktop, and one that tests can drive.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("Text Files (*.txt)"));
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    dialog->setSizeGripEnabled(true);
    dialog->selectFile(initialName);
    return dialog;
}

void MakeSingleLine(QLineEdit *edit)
{
    edit->setValidator(new TSingleLineValidator(edit));
}

bool ConfirmYesNo(const QString &text, QWidget *parent)
{
    QMessageBox box(QMessageBox::Question, BuiltIns::ApplicationTitle, text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    // The text names a server from the settings file: never read it as markup.
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}
