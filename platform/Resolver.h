#pragma once

#include <QString>

// Name resolution. Calls block without pumping events. Failures throw
// EResolveError (an Exception).
class TResolver
{
public:
    virtual ~TResolver() = default;

    // A dotted IPv4 address gives itself; any other name its first IPv4
    // address in dotted form.
    QString ForwardLookup(const QString &name);
    // The official host name of the address (parsed as inet_addr parses it).
    QString ReverseLookup(const QString &address);

protected:
    virtual QString DoForward(const QString &name) = 0;
    virtual QString DoReverse(quint32 addressNetworkOrder, const QString &address) = 0;
};

// The system resolver (getaddrinfo / gethostbyaddr).
class TSystemResolver : public TResolver { ... };

// A fixed table of names, for tests.
class TTableResolver : public TResolver { ... };
