/*
 * Gives GeoIP legacy edition numbers the names the legacy tools print, and gives BlockReads its
 * cache of one block of the open file, which serves repeated nearby reads without a new read.
 */
#include "core/geoip/Reader.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <unistd.h>

namespace varnoth::geoip {

// Looks the name up by edition number; numbers with a null entry have no name.
const char *EditionName(int edition)
{
    // The edition names of the GeoIP legacy C library, by edition number.
    static constexpr const char *Names[] = {
        nullptr,
        "GeoIP Country Edition",
        "GeoIP City Edition, Rev 1",
        "GeoIP Region Edition, Rev 1",
        "GeoIP ISP Edition",
        "GeoIP Organization Edition",
        "GeoIP City Edition, Rev 0",
        "GeoIP Region Edition, Rev 0",
        "GeoIP Proxy Edition",
        "GeoIP ASNum Edition",
        "GeoIP Netspeed Edition",
        "GeoIP Domain Name Edition",
        "GeoIP Country V6 Edition",
        "GeoIP LocationID ASCII Edition",
        "GeoIP Accuracy Radius Edition",
        nullptr,
        nullptr,
        "GeoIP Large Country Edition",
        "GeoIP Large Country V6 Edition",
        nullptr,
        "GeoIP CCM Edition",
        "GeoIP ASNum V6 Edition",
        "GeoIP ISP V6 Edition",
        "GeoIP Organization V6 Edition",
        "GeoIP Domain Name V6 Edition",
        "GeoIP LocationID ASCII V6 Edition",
        "GeoIP Registrar Edition",
        "GeoIP Registrar V6 Edition",
        "GeoIP UserType Edition",
        "GeoIP UserType V6 Edition",
        "GeoIP City Edition V6, Rev 1",
        "GeoIP City Edition V6, Rev 0",
        "GeoIP Netspeed Edition, Rev 1",
        "GeoIP Netspeed Edition V6, Rev1",
        "GeoIP Country Confidence Edition",
        "GeoIP City Confidence Edition",
        "GeoIP Region Confidence Edition",
        "GeoIP Postal Confidence Edition",
        "GeoIP Accuracy Radius Edition V6",
    };
    // A negative edition or one past the table, such as 200, gives nullptr.
    if (edition < 0 || size_t(edition) >= std::size(Names))
        return nullptr;
    return Names[edition];
}

std::span<const uint8_t> BlockReads::Bytes(uint64_t offset, size_t count)
{
    // Clamps the request to one block, and a request for zero bytes returns empty without reading
    // anything.
    count = std::min(count, BlockSize);
    if (count == 0)
        return {};
    // A new block is read only when the request does not lie wholly within the block read last. An
    // error leaves nothing held, so the result is empty.
    if (offset < FStart || offset + count > FStart + FRead) {
        ssize_t got;
        do
            got = ::pread(FFd, FBlock, BlockSize, off_t(offset));
        while (got < 0 && errno == EINTR);
        FStart = offset;
        FRead = got < 0 ? 0 : size_t(got);
    }
    // With a block read at 5200 that got 100 bytes because the file ends there, a request for 200
    // bytes returns 100; callers see the short span as the end of the file.
    const size_t held = size_t(FStart + FRead - offset);
    return {FBlock + (offset - FStart), std::min(count, held)};
}

} // namespace varnoth::geoip
