#pragma once

#include "core/net/Endpoint.h"

#include <vector>

namespace varnoth::net {

// True for addresses of the user's own machine and networks: unspecified
// (0.0.0.0/8, ::), loopback (127.0.0.0/8, ::1), private (10.0.0.0/8,
// 172.16.0.0/12, 192.168.0.0/16, fc00::/7 unique local, fec0::/10 the old
// site-local), shared carrier space (100.64.0.0/10), link-local
// (169.254.0.0/16, fe80::/10), and the IPv6 forms of the IPv4 ones:
// IPv4-mapped (::ffff:a.b.c.d), IPv4-compatible (::a.b.c.d), NAT64
// (64:ff9b::a.b.c.d) and 6to4 (2002:AABB:CCDD::/48).
bool IsInternal(const Endpoint &address);

// Whether a chain (WHOIS referrals, RDAP redirects) may go on to `next`, the
// addresses of a server that an answer named, when that answer came from
// `namedBy`: an answer from the internet must not send us into the user's own
// network, while a chain that started on a local server may stay there.
// Gives the first internal address in `refused` when it may not.
bool MayFollow(const Endpoint &namedBy, const std::vector<Endpoint> &next, const Endpoint **refused = nullptr);

} // namespace varnoth::net
