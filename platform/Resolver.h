#pragma once

#include "platform/Errors.h"

#include <QHash>
#include <QString>

// A name or address the resolver could not turn into the other.
class EResolveError : public Exception
{
public:
    using Exception::Exception;
};

// Name resolution. Calls block without pumping events. Failures throw
// EResolveError (an Exception).
class TResolver
{
public:
    virtual ~TResolver() = default;

    // Strictly four decimal parts 0..255 without leading zeros or any other
    // character (what inet_pton(AF_INET) accepts), e.g. "192.0.2.1". Short
    // or octal forms such as "127.1" are names here and go to the resolver.
    static bool IsDottedIPv4(const QString &text);

    // A dotted IPv4 address gives itself without asking; any other name its
    // first IPv4 address in dotted form.
    QString ForwardLookup(const QString &name);
    // The official host name of the address, parsed as inet_addr parses it
    // (so "255.255.255.255", being INADDR_NONE, always fails).
    QString ReverseLookup(const QString &address);

protected:
    virtual QString DoForward(const QString &name) = 0;
    virtual QString DoReverse(quint32 addressNetworkOrder, const QString &address) = 0;
};

// The system resolver: getaddrinfo for names, getnameinfo for addresses.
class TSystemResolver : public TResolver
{
protected:
    QString DoForward(const QString &name) override;
    QString DoReverse(quint32 addressNetworkOrder, const QString &address) override;
};

// A fixed table of names, for tests. Reverse keys are the canonical dotted
// form, so "127.1" finds the entry of "127.0.0.1".
class TTableResolver : public TResolver
{
public:
    QHash<QString, QString> Addresses; // name -> dotted address
    QHash<QString, QString> HostNames; // dotted address -> host name

protected:
    QString DoForward(const QString &name) override;
    QString DoReverse(quint32 addressNetworkOrder, const QString &address) override;
};

// The dotted form of an address in network byte order.
QString DottedAddress(quint32 addressNetworkOrder);
