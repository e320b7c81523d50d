#pragma once

// A virtual X display (Xvfb) of the test's own, and xdotool on it, for the
// tests that drive the built program as a user would.

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xlib.h>

#include <csignal>
#include <sys/prctl.h>

class TVirtualDisplay
{
public:
    ~TVirtualDisplay()
    {
        FServer.kill();
        FServer.waitForFinished();
    }

    // Starts Xvfb on a free display; false, with the reason, when it cannot.
    bool Start(QString *why)
    {
        for (const char *tool : {"Xvfb", "xdotool"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
                *why = QStringLiteral("%1 is needed to run the program on a display").arg(tool);
                return false;
            }
        // The server goes with the test, even one that is killed.
        FServer.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        // Xvfb picks a free display and names it on its output when ready.
        // Without -noreset it starts afresh whenever its last client leaves,
        // and a program started just then finds no display.
        FServer.start(QStringLiteral("Xvfb"),
                      {"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
        if (!QTest::qWaitFor([this] { return FServer.canReadLine() || FServer.state() == QProcess::NotRunning; },
                             20000)) {
            *why = QStringLiteral("Xvfb did not start");
            return false;
        }
        const QByteArray number = FServer.readLine().trimmed();
        if (number.isEmpty()) {
            *why = QStringLiteral("Xvfb named no display");
            return false;
        }
        FName = QLatin1Char(':') + QString::fromLatin1(number);
        return true;
    }

    bool Running() const { return FServer.state() == QProcess::Running; }

    // The test's environment for a program on this display.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), FName);
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // A session bus address where no bus listens: without one, libdbus
        // has dbus-launch (dbus-x11) start a bus, which writes ~/.dbus into
        // the test's home and outlives the test.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), NoBusAddress());
        return env;
    }

    // Runs xdotool on the display; its output, trimmed.
    QString Xdotool(const QStringList &args) const
    {
        QProcess xdotool;
        xdotool.setProcessEnvironment(Environment());
        xdotool.start(QStringLiteral("xdotool"), args);
        xdotool.waitForFinished(20000);
        return QString::fromLocal8Bit(xdotool.readAllStandardOutput()).trimmed();
    }

    // The shown windows whose title is exactly `title` (any title when it is
    // null), of the process `pid` when it is not 0.
    QStringList Windows(const QString &title, qint64 pid = 0) const
    {
        QStringList args{"search", "--all", "--onlyvisible"};
        if (pid)
            args << "--pid" << QString::number(pid);
        // The pattern comes last.
        args << "--name" << (title.isNull() ? QString() : "^" + QRegularExpression::escape(title) + "$");
        const QString found = Xdotool(args);
        return found.isEmpty() ? QStringList() : found.split(QLatin1Char('\n'));
    }

    // The first of them once there is one, or empty after 20 seconds.
    QString WaitForWindow(const QString &title, qint64 pid = 0) const
    {
        QStringList found;
        return QTest::qWaitFor([&] { return !(found = Windows(title, pid)).isEmpty(); }, 20000) ? found.first()
                                                                                                : QString();
    }

    // Waits until the process shows `count` windows; how many it shows then.
    qsizetype WaitForWindowCount(qint64 pid, qsizetype count) const
    {
        qsizetype shown = -1;
        const bool reached = QTest::qWaitFor([&] { return (shown = Windows(QString(), pid).size()) == count; }, 20000);
        return reached ? count : shown;
    }

    // What a window's close box does: asks it to close (WM_DELETE_WINDOW).
    bool CloseWindow(const QString &window) const
    {
        Display *display = XOpenDisplay(FName.toLocal8Bit().constData());
        if (!display)
            return false;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window.toULong();
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        const bool sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event) != 0;
        XCloseDisplay(display);
        return sent;
    }

private:
    QString NoBusAddress() const
    {
        // Bytes outside D-Bus's plain set are escaped as %xx.
        QByteArray address = "unix:path=";
        for (char c : QFile::encodeName(FNoBusDir.filePath(QStringLiteral("no-bus")))) {
            if (QByteArrayView("-_/.\\*").contains(c) || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')
                || (c >= 'a' && c <= 'z'))
                address += c;
            else
                address += '%' + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
        }
        return QString::fromLatin1(address);
    }

    QProcess FServer;
    QString FName;
    QTemporaryDir FNoBusDir;
};
