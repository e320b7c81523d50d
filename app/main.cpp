#include "app/Unit1.h"
#include "platform/AppPaths.h"
#include "platform/BuiltIns.h"
#include "platform/ErrorReport.h"

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    // The application name also names the settings folder of an installed
    // copy (~/.config/Varnoth) and the windows' X11 class.
    TApplication::setApplicationName(BuiltIns::ApplicationTitle);
    // Task bars and Wayland match the windows to the installed desktop entry.
    TApplication::setDesktopFileName(QStringLiteral(VARNOTH_APP_ID));
    // Closing the main window ends the run even while result windows are open.
    TApplication::setQuitOnLastWindowClosed(false);

    try {
        // The About box and the dialogs are made when first asked for.
        auto *Form1 = new TForm1(ProgramFileLocations());
        Form1->show();
        TApplication::exec();
    } catch (...) {
        ShowCurrentException();
    }

    TApplication::DestroyWindows();
    return 0;
}
