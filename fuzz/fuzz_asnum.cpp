// Arbitrary bytes as a GeoIP ASNum database the ways varnoth-cli reads it
// (mapped with batched walks below the top table, mapped without it, small
// reads of the open file), and the records they lead to split into number and
// organisation: no input may crash the reader or read outside the file, every
// record stays within 300 bytes, and all ways give the same answers.
#include "core/geoip/AsnDatabase.h"
#include "core/Utf8.h"
#include "FuzzCheck.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

bool ValidUtf8(std::string_view text)
{
    char32_t code = 0;
    while (!text.empty()) {
        const size_t length = varnoth::Utf8Sequence(text, code);
        if (length == 0)
            return false;
        text.remove_prefix(length);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::FILE *file = std::fopen(ScratchFile("fuzz_asnum").c_str(), "wb");
    Check(file && (size == 0 || std::fwrite(data, 1, size, file) == size) && std::fclose(file) == 0);

    using varnoth::geoip::AsnDatabase;
    AsnDatabase mapped, top, reads;
    if (!mapped.Open(ScratchFile("fuzz_asnum"), AsnDatabase::Access::Mapped).empty()
        || !top.Open(ScratchFile("fuzz_asnum"), AsnDatabase::Access::Mapped).empty()
        || !reads.Open(ScratchFile("fuzz_asnum"), AsnDatabase::Access::Reads).empty())
        return 0;
    top.LoadTop();
    Check(mapped.Info() == reads.Info());

    const uint32_t ipv4[8] = {Word(data, size, 0), Word(data, size, size >= 4 ? size - 4 : 0), 0x08080808, 0x80000000,
                              0x7FFFFFFF, 0, 0xFFFFFFFF, Word(data, size, size / 2)};
    varnoth::Ipv6Bytes ipv6[4] = {};
    for (size_t i = 0; i < 16; ++i) {
        ipv6[1][i] = 0xFF;
        ipv6[2][i] = i < size ? data[i] : 0;
        ipv6[3][i] = size > i ? data[size - 1 - i] : 0x20;
    }
    uint64_t a4[8], b4[8], c4[8], a6[4], b6[4], c6[4];
    mapped.Records(ipv4, a4, 8);
    top.Records(ipv4, b4, 8);
    reads.Records(ipv4, c4, 8);
    mapped.Records(ipv6, a6, 4);
    top.Records(ipv6, b6, 4);
    reads.Records(ipv6, c6, 4);
    const auto same = [&](const uint64_t *a, const uint64_t *b, const uint64_t *c, int count, bool latin1) {
        for (int i = 0; i < count; ++i) {
            Check(a[i] == b[i] && a[i] == c[i]);
            if (a[i] == AsnDatabase::None || a[i] == AsnDatabase::Outside)
                continue;
            Check(a[i] < size);
            const std::string record = mapped.Record(a[i]);
            Check(record == reads.Record(a[i]));
            Check(record.size() <= AsnDatabase::MaxRecordSize && record.find('\0') == std::string::npos);
            const varnoth::geoip::AsRecord parsed = varnoth::geoip::ParseAsRecord(record, latin1);
            Check(ValidUtf8(parsed.Organisation));
        }
    };
    same(a4, b4, c4, 8, true);
    same(a6, b6, c6, 4, false);
    return 0;
}
