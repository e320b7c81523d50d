#include "platform/ErrorReport.h"

#include "app/BuiltIns.h"
#include "platform/Errors.h"

#include <QMessageBox>
#include <QPointer>

QString ErrorReportText(const QString &message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ShowException(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, BuiltIns::ApplicationTitle,
                    ErrorReportText(message), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("ErrorReport"));
    box.exec();
}

void ShowCurrentException()
{
    try {
        throw;
    } catch (const Exception &e) {
        ShowException(e.Message());
    } catch (...) {
        // Not one of ours: nothing in it is meant for the user.
        ShowException(QString());
    }
}

TApplication::TApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

void TApplication::DestroyWindows()
{
    // Deleting one window may delete others (its menus, its dialogs).
    // Popups without a parent (a completion list) belong to the object that
    // made them, which frees them itself.
    QList<QPointer<QWidget>> windows;
    for (QWidget *window : topLevelWidgets())
        if (!window->parentWidget() && window->windowType() != Qt::Popup)
            windows.append(window);
    for (const QPointer<QWidget> &window : windows)
        delete window.data();
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowCurrentException();
        return false;
    }
}
