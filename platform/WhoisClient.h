#pragma once

#include <QObject>
#include <QString>

class TResolver;

// A WHOIS client on one TCP connection at a time (sketch: to be completed).
// WhoIs(query): fail at once if already connected; resolve Host through the
// resolver (blocking, no events); connect to Port while pumping events,
// giving up after ConnectTimeoutMs; send query + CR LF; read every byte until
// the peer closes, pumping events while waiting, failing after ReadTimeoutMs
// without a byte; close on every path; return the answer. Failures throw
// EWhoisError (an Exception).
class TIdWhois : public QObject
{
    Q_OBJECT
public:
    explicit TIdWhois(TResolver *resolver, QObject *parent = nullptr);

    QString Host;
    quint16 Port = 43;
    int ConnectTimeoutMs = 120000;
    int ReadTimeoutMs = 120000;

    void SetResolver(TResolver *resolver);
    bool Connected() const;
    QByteArray WhoIs(const QString &query);
};
