// Arbitrary bytes as a country database the ways varnoth-cli reads it (the
// whole file mapped, with single walks and with batched walks below the top
// table; small reads of the open file): no input may crash the reader or read
// outside the file, and all ways give the same answers.
#include "core/geoip/CountryDatabase.h"

#include "FuzzCheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::FILE *file = std::fopen(ScratchFile("fuzz_country_database").c_str(), "wb");
    Check(file && (size == 0 || std::fwrite(data, 1, size, file) == size) && std::fclose(file) == 0);

    using varnoth::geoip::CountryDatabase;
    CountryDatabase database, reads;
    if (!database.Open(ScratchFile("fuzz_country_database"), CountryDatabase::Access::Mapped).empty()
        || !reads.Open(ScratchFile("fuzz_country_database"), CountryDatabase::Access::Reads).empty())
        return 0;
    Check(database.Info() == reads.Info());

    uint32_t ipv4[8] = {Word(data, size, 0), Word(data, size, size >= 4 ? size - 4 : 0), 0x08080808, 0x80000000,
                        0x7FFFFFFF, 0, 0xFFFFFFFF, Word(data, size, size / 2)};
    varnoth::Ipv6Bytes ipv6[4] = {};
    for (size_t i = 0; i < 16; ++i) {
        ipv6[1][i] = 0xFF;
        ipv6[2][i] = i < size ? data[i] : 0;
        ipv6[3][i] = size > i ? data[size - 1 - i] : 0x20;
    }
    int single4[8], single6[4], batched4[8], batched6[4];
    for (int i = 0; i < 8; ++i) {
        single4[i] = database.Country(ipv4[i]).value_or(-1);
        Check(reads.Country(ipv4[i]).value_or(-1) == single4[i]);
    }
    for (int i = 0; i < 4; ++i) {
        single6[i] = database.Country(ipv6[i]).value_or(-1);
        Check(reads.Country(ipv6[i]).value_or(-1) == single6[i]);
    }
    database.LoadTop();
    database.Countries(ipv4, batched4, 8);
    database.Countries(ipv6, batched6, 4);
    for (int i = 0; i < 8; ++i)
        Check(single4[i] == batched4[i] && single4[i] >= -1);
    for (int i = 0; i < 4; ++i)
        Check(single6[i] == batched6[i] && single6[i] >= -1);
    return 0;
}
