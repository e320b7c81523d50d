#include "app/BuiltIns.h"
#include "app/Unit1.h"
#include "platform/AppPaths.h"
#include "platform/ErrorReport.h"

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    TApplication::setApplicationName(BuiltIns::ApplicationTitle);
    // Closing the main window ends the run even while result windows are open.
    TApplication::setQuitOnLastWindowClosed(false);

    try {
        // The About box and the dialogs are made when first asked for.
        auto *Form1 = new TForm1(ExeDir());
        Form1->show();
        TApplication::exec();
    } catch (...) {
        ShowCurrentException();
    }

    TApplication::DestroyWindows();
    return 0;
}
