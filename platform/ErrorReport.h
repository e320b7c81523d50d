#pragma once

#include <QApplication>
#include <QString>

#include <functional>

class QWidget;

// The text the error report shows: the message, with a full stop added when
// its last character sorts after '.'.
QString ErrorReportText(const QString &message);

// The modal error box titled with the application title.
void ShowException(const QString &message);

// Runs the error report for whatever exception is currently being handled.
// Call from a catch (...) block only.
void ShowCurrentException();

// The edge between Qt and a handler of ours: runs the handler and shows
// whatever it throws with the error report, after which the event loop goes
// on. Every button, menu entry and key handler runs through it, so that no
// exception unwinds through Qt's own frames, which Qt does not support.
void RunHandler(const std::function<void()> &handler);

// The application object, owner of the program's windows.
class TApplication : public QApplication
{
public:
    TApplication(int &argc, char **argv);

    // Makes the application the owner of one of the program's own windows
    // (the main window, the About box, a result window): those still open
    // when the run ends go with it.
    static void Own(QWidget *window);
    // Deletes the windows the application owns. Nothing else: a popup such
    // as a completer's list belongs to the object that made it, which frees
    // it itself.
    static void DestroyWindows();
};
