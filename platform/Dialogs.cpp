#include "platform/Dialogs.h"

#include "app/BuiltIns.h"

#include <QApplication>
#include <QMessageBox>

void ShowMessage(const QString &text, QWidget *parent)
{
    QMessageBox box(QMessageBox::NoIcon, BuiltIns::ApplicationTitle, text, QMessageBox::Ok,
                    parent);
    box.exec();
}

bool ConfirmYesNo(const QString &text, QWidget *parent)
{
    QMessageBox box(QMessageBox::Question, BuiltIns::ApplicationTitle, text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    return box.exec() == QMessageBox::Yes;
}
