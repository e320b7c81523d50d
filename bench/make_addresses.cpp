// Random public addresses, one a line, for bench/cli_locate.sh: 80 % IPv4
// (unicast, outside the private, shared, loopback and link-local blocks),
// 20 % IPv6 from the blocks the registries hand out, in their usual short
// form.
//
//   make_addresses [COUNT [SEED]] > addresses.txt
#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

bool PublicIPv4(uint32_t a)
{
    const uint32_t first = a >> 24;
    if (first == 0 || first == 10 || first == 127 || first >= 224)
        return false;
    if ((a & 0xFFC00000) == 0x64400000 // 100.64/10
        || (a & 0xFFFF0000) == 0xA9FE0000 // 169.254/16
        || (a & 0xFFF00000) == 0xAC100000 // 172.16/12
        || (a & 0xFFFF0000) == 0xC0A80000 // 192.168/16
        || (a & 0xFFFFFF00) == 0xC0000200 // 192.0.2/24
        || (a & 0xFFFE0000) == 0xC6120000) // 198.18/15
        return false;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const long count = argc > 1 ? std::atol(argv[1]) : 1000000;
    const unsigned seed = argc > 2 ? unsigned(std::atol(argv[2])) : 20240704u;
    std::mt19937_64 random(seed);
    // The first 16 bits of the IPv6 blocks in use: 2001::/16 to 2c0f::/16.
    static const uint16_t Blocks[] = {0x2001, 0x2003, 0x2400, 0x2401, 0x2403, 0x2404, 0x2405, 0x2406, 0x2407,
                                      0x2600, 0x2601, 0x2602, 0x2603, 0x2604, 0x2605, 0x2606, 0x2607, 0x2610,
                                      0x2620, 0x2800, 0x2801, 0x2803, 0x2804, 0x2a00, 0x2a01, 0x2a02, 0x2a03,
                                      0x2a04, 0x2a05, 0x2a06, 0x2a07, 0x2a09, 0x2a0a, 0x2a0b, 0x2a0c, 0x2a0d,
                                      0x2a0e, 0x2a0f, 0x2a10, 0x2c0f};
    char text[INET6_ADDRSTRLEN];
    for (long i = 0; i < count; ++i) {
        if (random() % 5 != 0) {
            uint32_t a;
            do
                a = uint32_t(random());
            while (!PublicIPv4(a));
            const uint32_t network = htonl(a);
            inet_ntop(AF_INET, &network, text, sizeof text);
        } else {
            unsigned char a[16];
            const uint16_t block = Blocks[random() % (sizeof Blocks / sizeof Blocks[0])];
            a[0] = uint8_t(block >> 8);
            a[1] = uint8_t(block);
            const uint64_t high = random(), low = random();
            for (int b = 0; b < 6; ++b)
                a[2 + b] = uint8_t(high >> (8 * b));
            for (int b = 0; b < 8; ++b)
                a[8 + b] = uint8_t(low >> (8 * b));
            // Most hosts sit low in their /64.
            if (random() % 2)
                for (int b = 8; b < 14; ++b)
                    a[b] = 0;
            inet_ntop(AF_INET6, a, text, sizeof text);
        }
        std::puts(text);
    }
    return 0;
}
