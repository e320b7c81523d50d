/*
 * Turns host names into dotted IPv4 text and addresses back into host names. TResolver's public
 * lookups check and parse their input, then pass the work to DoForward or DoReverse.
 * TSystemResolver answers those through getaddrinfo and getnameinfo, and TTableResolver answers
 * them from its two hashes. Every failure throws EResolveError, including text that holds a NUL.
 * DottedAddress gives the canonical text form that both resolvers use.
 */
#include "platform/Resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace {

// The C calls stop at a NUL, so "1.2.3.4\0junk" would pass as "1.2.3.4".
bool ToCString(const QString &text, QByteArray &bytes)
{
    if (text.contains(QChar(0)))
        return false;
    bytes = text.toUtf8();
    return true;
}

} // namespace

QString DottedAddress(quint32 addressNetworkOrder)
{
    in_addr address{};
    address.s_addr = addressNetworkOrder;
    char text[INET_ADDRSTRLEN] = {};
    // INET_ADDRSTRLEN is enough room for the longest dotted form, so inet_ntop always has space
    // for the whole address.
    inet_ntop(AF_INET, &address, text, sizeof text);
    return QString::fromLatin1(text);
}

bool TResolver::IsDottedIPv4(const QString &text)
{
    QByteArray bytes;
    in_addr address{};
    return ToCString(text, bytes) && inet_pton(AF_INET, bytes.constData(), &address) == 1;
}

QString TResolver::ForwardLookup(const QString &name)
{
    // A literal address comes back as it was given and never reaches DoForward.
    if (IsDottedIPv4(name))
        return name;
    return DoForward(name);
}

QString TResolver::ReverseLookup(const QString &address)
{
    QByteArray bytes;
    if (!ToCString(address, bytes))
        throw EResolveError(QStringLiteral("Not an IPv4 address: \"%1\"").arg(address));
    // Unlike IsDottedIPv4, inet_addr accepts short and octal forms, so "127.1" parses here as
    // 127.0.0.1.
    const in_addr_t parsed = inet_addr(bytes.constData());
    if (parsed == INADDR_NONE)
        throw EResolveError(QStringLiteral("Not an IPv4 address: \"%1\"").arg(address));
    return DoReverse(parsed, address);
}

QString TSystemResolver::DoForward(const QString &name)
{
    QByteArray bytes;
    if (name.isEmpty() || !ToCString(name, bytes))
        throw EResolveError(QStringLiteral("Cannot resolve \"%1\"").arg(name));

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int rc = getaddrinfo(bytes.constData(), nullptr, &hints, &found);
    if (rc != 0 || !found)
        throw EResolveError(QStringLiteral("Cannot resolve \"%1\": %2")
                                .arg(name, QString::fromLocal8Bit(gai_strerror(rc))));
    // With the AF_INET hint the first entry holds a sockaddr_in. Only its address is copied out
    // before the list is freed.
    const auto *inet = reinterpret_cast<const sockaddr_in *>(found->ai_addr);
    const quint32 address = inet->sin_addr.s_addr;
    freeaddrinfo(found);
    return DottedAddress(address);
}

QString TSystemResolver::DoReverse(quint32 addressNetworkOrder, const QString &address)
{
    sockaddr_in inet{};
    inet.sin_family = AF_INET;
    inet.sin_addr.s_addr = addressNetworkOrder;
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD: no name is a failure, never the address given back as text.
    const int rc = getnameinfo(reinterpret_cast<const sockaddr *>(&inet), sizeof inet,
                               host, sizeof host, nullptr, 0, NI_NAMEREQD);
    if (rc != 0)
        throw EResolveError(QStringLiteral("No host name for %1: %2")
                                .arg(address, QString::fromLocal8Bit(gai_strerror(rc))));
    return QString::fromUtf8(host);
}

QString TTableResolver::DoForward(const QString &name)
{
    const auto it = Addresses.constFind(name);
    if (it == Addresses.constEnd())
        throw EResolveError(QStringLiteral("Cannot resolve \"%1\"").arg(name));
    return *it;
}

QString TTableResolver::DoReverse(quint32 addressNetworkOrder, const QString &address)
{
    // The key is the dotted text rebuilt from the parsed value, while the error message keeps the
    // caller's own text.
    const auto it = HostNames.constFind(DottedAddress(addressNetworkOrder));
    if (it == HostNames.constEnd())
        throw EResolveError(QStringLiteral("No host name for %1").arg(address));
    return *it;
}
