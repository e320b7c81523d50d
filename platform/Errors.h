#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// Base of the program's own exceptions. Whatever escapes an event handler is
// shown by the error report with this message.
class Exception : public std::exception
{
public:
    explicit Exception(const QString &message)
        : FMessage(message), FUtf8(message.toUtf8()) {}

    const QString &Message() const { return FMessage; }
    const char *what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// A file could not be opened ("Cannot open file <name>").
class EFOpenError : public Exception
{
public:
    using Exception::Exception;
};

// A file could not be written ("Unable to write to <name>").
class EWriteError : public Exception
{
public:
    using Exception::Exception;
};
