#pragma once

#include <QApplication>
#include <QString>

class QWidget;

// The text the error report shows: the message, with a full stop added when
// its last character sorts after '.'.
QString ErrorReportText(const QString &message);

// The modal error box titled with the application title.
void ShowException(const QString &message);

// Runs the error report for whatever exception is currently being handled.
// Call from a catch (...) block only.
void ShowCurrentException();

// The application object: every exception that escapes an event handler ends
// here and is shown by the error report; the event loop then goes on.
class TApplication : public QApplication
{
public:
    TApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

    // The application owns every window: those still open when the run ends
    // go with it.
    static void DestroyWindows();
};
