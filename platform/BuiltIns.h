#pragma once

#include <QLatin1StringView>

// The program's fixed names and addresses, each kept in this one place: plain
// constants, below every floor of the window that shows them.
namespace BuiltIns {

inline constexpr QLatin1StringView ApplicationTitle{"Varnoth"};

// Asked with IP addresses; first entry of the IP server box.
inline constexpr QLatin1StringView DefaultIpServer{"whois.arin.net"};
// The .com/.net registry; answers a domain with a referral to the registrar.
inline constexpr QLatin1StringView RegistryServer{"whois.verisign-grs.com"};

// Placeholders on a reserved domain until the product has a site of its own.
inline constexpr QLatin1StringView MakerSiteHost{"www.varnoth.example"};
inline constexpr QLatin1StringView MakerSite{"https://www.varnoth.example/"};
inline constexpr QLatin1StringView UpdatePage{"https://www.varnoth.example/update"};
inline constexpr QLatin1StringView SupportMail{"support@varnoth.example"};

// The About box's credit line.
inline constexpr QLatin1StringView Credits{"Icons by Mark James (CC BY 3.0) and Tango"};
// Its line for the country data (IPFire Location, CC BY-SA 4.0).
inline constexpr QLatin1StringView DataCredits{"Country data: IPFire Location (CC BY-SA 4.0)"};

} // namespace BuiltIns
