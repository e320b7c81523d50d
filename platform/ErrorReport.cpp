#include "platform/ErrorReport.h"

#include "platform/Errors.h"

#include <QCoreApplication>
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
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    ErrorReportText(message), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("ErrorReport"));
    // Messages name files and servers: never read them as markup.
    box.setTextFormat(Qt::PlainText);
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

void RunHandler(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (...) {
        ShowCurrentException();
    }
}

TApplication::TApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

namespace {

const char OwnedByApplication[] = "ownedByApplication";

} // namespace

void TApplication::Own(QWidget *window)
{
    window->setProperty(OwnedByApplication, true);
}

void TApplication::DestroyWindows()
{
    // Deleting one window may delete others (its dialogs, the About box).
    QList<QPointer<QWidget>> windows;
    for (QWidget *window : topLevelWidgets())
        if (window->property(OwnedByApplication).toBool())
            windows.append(window);
    for (const QPointer<QWidget> &window : windows)
        delete window.data();
}
