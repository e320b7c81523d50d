#pragma once

#include <QString>

// The program's fixed names and addresses, each kept in this one place.
namespace BuiltIns {

inline const QString ApplicationTitle = QStringLiteral("Varnoth");

// Asked with IP addresses; first entry of the IP server box.
inline const QString DefaultIpServer = QStringLiteral("whois.arin.net");
// The .com/.net registry; answers a domain with a referral to the registrar.
inline const QString RegistryServer = QStringLiteral("whois.verisign-grs.com");

// Placeholders on a reserved domain until the product has a site of its own.
inline const QString MakerSiteHost = QStringLiteral("www.varnoth.example");
inline const QString MakerSite = QStringLiteral("https://www.varnoth.example/");
inline const QString UpdatePage = QStringLiteral("https://www.varnoth.example/update");
inline const QString SupportMail = QStringLiteral("support@varnoth.example");

// The About box's credit line.
inline const QString Credits =
    QStringLiteral("Icons by Mark James (CC BY 3.0) and Tango");
// Its line for the country data (IPFire Location, CC BY-SA 4.0).
inline const QString DataCredits = QStringLiteral("Country data: IPFire Location (CC BY-SA 4.0)");

} // namespace BuiltIns
