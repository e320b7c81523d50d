#include "about/Unit3.h"
#include "app/BuiltIns.h"
#include "app/Unit1.h"
#include "platform/AppPaths.h"
#include "platform/ErrorReport.h"

#include <QSettings>

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    // The application name also names the settings folder of an installed
    // copy (~/.config/Varnoth) and the windows' X11 class.
    TApplication::setApplicationName(BuiltIns::ApplicationTitle);
    // Task bars and Wayland match the windows to the installed desktop entry.
    TApplication::setDesktopFileName(QStringLiteral(VARNOTH_APP_ID));
    // Qt's file dialog keeps its state in a toolkit settings file
    // (~/.config/QtProject.conf) when it is freed; the program writes no file
    // but its own, so that store points where nothing can be written.
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
    // Closing the main window ends the run even while result windows are open.
    TApplication::setQuitOnLastWindowClosed(false);

    try {
        auto *Form1 = new TForm1(ProgramFileLocations());
        auto *AboutBox = new TAboutBox;
        Form1->AboutBox = AboutBox;
        Form1->show();
        TApplication::exec();
    } catch (...) {
        ShowCurrentException();
    }

    TApplication::DestroyWindows();
    return 0;
}
