#include "about/Unit3.h"
#include "app/BuiltIns.h"
#include "app/Unit1.h"
#include "platform/AppPaths.h"
#include "platform/ErrorReport.h"

#include <QPointer>

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    TApplication::setApplicationName(BuiltIns::ApplicationTitle);
    // Closing the main window ends the run even while result windows are open.
    TApplication::setQuitOnLastWindowClosed(false);

    try {
        auto *Form1 = new TForm1(ExeDir());
        auto *AboutBox = new TAboutBox;
        Form1->AboutBox = AboutBox;
        Form1->show();
        TApplication::exec();
    } catch (...) {
        ShowCurrentException();
    }

    // The application owns every window: those still open go with it.
    // Deleting one may delete others (its menus, its dialogs), hence QPointer.
    QList<QPointer<QWidget>> windows;
    for (QWidget *window : TApplication::topLevelWidgets())
        if (!window->parentWidget())
            windows.append(window);
    for (const QPointer<QWidget> &window : windows)
        delete window.data();
    return 0;
}
