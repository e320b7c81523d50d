#pragma once

// A raw pseudo-terminal as a child's standard output, for the tests of what
// varnoth-cli shows on a terminal.

#include <QByteArray>
#include <QObject>
#include <QProcess>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

class TTerminalOutput
{
public:
    TTerminalOutput()
    {
        if (::openpty(&FMaster, &FSlave, nullptr, nullptr, nullptr) != 0)
            return;
        // Raw, so that what the program writes arrives unchanged (no CR added).
        termios mode{};
        ::tcgetattr(FSlave, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(FSlave, TCSANOW, &mode);
    }
    ~TTerminalOutput()
    {
        CloseSlave();
        if (FMaster >= 0)
            ::close(FMaster);
    }
    TTerminalOutput(const TTerminalOutput &) = delete;
    TTerminalOutput &operator=(const TTerminalOutput &) = delete;

    bool IsOpen() const { return FMaster >= 0; }

    // Makes the terminal the process's standard output (or `stream`); our copy
    // of its side is closed once the process has it, so that reading ends with
    // the process.
    void Attach(QProcess &process, int stream = STDOUT_FILENO)
    {
        const int slave = FSlave;
        process.setChildProcessModifier([slave, stream] { ::dup2(slave, stream); });
        QObject::connect(&process, &QProcess::started, [this] { CloseSlave(); });
    }

    // All that the process wrote, once it has ended (the rest, then EIO).
    QByteArray ReadAll()
    {
        CloseSlave();
        QByteArray out;
        char buffer[4096];
        for (ssize_t got; (got = ::read(FMaster, buffer, sizeof buffer)) > 0;)
            out.append(buffer, got);
        return out;
    }

private:
    void CloseSlave()
    {
        if (FSlave >= 0)
            ::close(FSlave);
        FSlave = -1;
    }

    int FMaster = -1;
    int FSlave = -1;
};
