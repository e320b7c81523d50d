#pragma once

#include "platform/Errors.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class TResolver;

// A failed WHOIS exchange. The lookups replace it by their own status texts;
// the message is for debugging.
class EWhoisError : public Exception
{
public:
    using Exception::Exception;
};

// The WHOIS client's time-outs, in milliseconds.
// Giving up on a connection attempt:
inline constexpr int WhoisConnectTimeoutMs = 120000;
// Giving up on a connected server that sends nothing for this long:
inline constexpr int WhoisReadTimeoutMs = 120000;
// Giving up on a whole exchange, counted from the start of the connection
// attempt, so that a server trickling a byte now and then cannot hold a
// lookup for ever:
inline constexpr int WhoisExchangeTimeoutMs = 600000;
// The longest answer the client holds: far above any real one (the window
// shows answers of a hundred megabytes), far below what would exhaust the
// machine when a server sends without end. A longer one fails the exchange.
inline constexpr qsizetype WhoisMaxAnswerBytes = qsizetype(256) * 1024 * 1024;

// A WHOIS client on one TCP connection at a time.
// WhoIs(query): fail at once if already connected; resolve Host through the
// resolver (blocking, no events); connect to Port while pumping events,
// giving up after ConnectTimeoutMs; send query + CR LF; read every byte until
// the peer closes in order, pumping events while waiting, failing after
// ReadTimeoutMs without a byte, after ExchangeTimeoutMs in all and once the
// answer is longer than MaxAnswerBytes; close on
// every path; return the answer. A connection reset or any other socket error
// fails the exchange, whatever arrived before it. Failures throw EWhoisError
// (an Exception). The time-outs never end a wait early.
//
// The exchange itself is the shared core's (core/whois/Exchange), the same
// that varnoth-cli runs. The waits run a nested QEventLoop, so other handlers
// run inside WhoIs. A wait that the application ends (quit/exit) fails the
// exchange at once, and so does every wait started while the application is
// quitting. The client may even be destroyed by a nested handler: WhoIs then
// fails without touching it again.
class TIdWhois : public QObject
{
    Q_OBJECT
public:
    // The resolver is not owned and must outlive the client's exchanges.
    explicit TIdWhois(TResolver *resolver, QObject *parent = nullptr);
    ~TIdWhois() override;

    QString Host;
    quint16 Port = 43;
    int ConnectTimeoutMs = WhoisConnectTimeoutMs;
    int ReadTimeoutMs = WhoisReadTimeoutMs; // without a single byte; each arrival restarts it
    int ExchangeTimeoutMs = WhoisExchangeTimeoutMs;
    qsizetype MaxAnswerBytes = WhoisMaxAnswerBytes;

    void SetResolver(TResolver *resolver);
    // True from the start of the connect attempt until the connection is
    // closed, so a nested second WhoIs fails at once.
    bool Connected() const;
    QByteArray WhoIs(const QString &query);

private:
    class TExchange;

    TResolver *FResolver;
    TExchange *FExchange = nullptr; // the exchange under way, told if the client goes away
};
