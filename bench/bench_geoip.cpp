// Country lookups on the real database: one lookup on an open reader, and the
// reader work of one offline locate (open, detect the edition, look up, close).
#include "geoip/GeoIP.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <random>
#include <vector>

namespace {

const QString Database = QStringLiteral(GEOIP_REAL_DB);

const std::vector<QString> &Addresses()
{
    static const std::vector<QString> addresses = [] {
        std::mt19937 random(20240704);
        std::uniform_int_distribution<quint32> number(1, 0xFFFFFFFE);
        std::vector<QString> list;
        for (int i = 0; i < 4096; ++i) {
            const quint32 n = number(random);
            list.push_back(QStringLiteral("%1.%2.%3.%4").arg(n >> 24).arg((n >> 16) & 0xFF).arg((n >> 8) & 0xFF).arg(n & 0xFF));
        }
        return list;
    }();
    return addresses;
}

void BM_Lookup(benchmark::State &state)
{
    const std::vector<QString> &addresses = Addresses();
    TGeoIP reader(Database);
    size_t i = 0;
    for (auto _ : state) {
        TGeoIPCountry record;
        benchmark::DoNotOptimize(reader.GetCountry(addresses[i++ % addresses.size()], record));
    }
}
BENCHMARK(BM_Lookup);

void BM_Locate(benchmark::State &state)
{
    const std::vector<QString> &addresses = Addresses();
    size_t i = 0;
    for (auto _ : state) {
        TGeoIP reader(Database);
        TGeoIPCountry record;
        benchmark::DoNotOptimize(reader.GetCountry(addresses[i++ % addresses.size()], record));
    }
}
BENCHMARK(BM_Locate);

} // namespace

BENCHMARK_MAIN();
