// The build's conversions of the real range files into GeoIP.dat,
// GeoIPCountry.dat and GeoIPv6Country.dat, timed as the build runs them: the
// whole tool process. Reports ranges per second, the tool's peak memory and
// the size of the database it wrote.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

namespace {

qint64 CountRanges(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    qint64 ranges = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (!line.isEmpty() && !line.startsWith('#'))
            ++ranges;
    }
    return ranges;
}

// Runs the tool with its output thrown away; the child's peak resident size in KB.
bool Convert(std::vector<std::string> arguments, long &peakKb)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char tool[] = VARNOTH_MKGEOIP;
    std::vector<char *> argv{tool};
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child;
    const int failed = posix_spawn(&child, tool, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        return false;
    int status = 0;
    struct rusage usage;
    if (::wait4(child, &status, 0, &usage) != child)
        return false;
    peakKb = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// options: the converter's options before the range files; v6: the IPv6
// ranges come first, the IPv4 ones as --mapped.
void BM_Convert(benchmark::State &state, std::vector<std::string> options, bool v6)
{
    qint64 ranges = CountRanges(QStringLiteral(GEOIP_RANGE_FILE));
    const qint64 ranges6 = v6 ? CountRanges(QStringLiteral(GEOIP6_RANGE_FILE)) : 0;
    if (ranges <= 0 || ranges6 < 0) {
        state.SkipWithError("cannot read the range files " GEOIP_RANGE_FILE " " GEOIP6_RANGE_FILE);
        return;
    }
    ranges += ranges6;
    QTemporaryDir dir;
    const QByteArray output = QFile::encodeName(dir.filePath(QStringLiteral("out.dat")));
    std::vector<std::string> arguments = options;
    if (v6)
        arguments.insert(arguments.end(), {"--mapped", GEOIP_RANGE_FILE, GEOIP6_RANGE_FILE});
    else
        arguments.push_back(GEOIP_RANGE_FILE);
    arguments.push_back(output.toStdString());
    long peakKb = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        long peak = 0;
        if (!Convert(arguments, peak)) {
            state.SkipWithError("the conversion failed");
            return;
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        peakKb = std::max(peakKb, peak);
    }
    // Counted by hand: the library's rates divide by this process's CPU time,
    // which waiting for the tool does not use.
    state.counters["ranges/s"] = double(ranges) * double(state.iterations()) / seconds;
    state.counters["ranges"] = double(ranges);
    state.counters["peak_MB"] = double(peakKb) / 1024;
    state.counters["output_bytes"] = double(QFileInfo(QFile::decodeName(output)).size());
}
BENCHMARK_CAPTURE(BM_Convert, window, std::vector<std::string>{}, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, legacy, std::vector<std::string>{"--index", "legacy"}, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, v6, std::vector<std::string>{"--v6"}, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
