// The build's conversion of the real range file into GeoIP.dat, timed as the
// build runs it: the whole tool process. Reports ranges per second, the tool's
// peak memory and the size of the database it wrote.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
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
bool Convert(const QByteArray &output, long &peakKb)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char tool[] = VARNOTH_MKGEOIP;
    char ranges[] = GEOIP_RANGE_FILE;
    QByteArray target = output;
    char *arguments[] = {tool, ranges, target.data(), nullptr};
    pid_t child;
    const int failed = posix_spawn(&child, tool, &actions, nullptr, arguments, environ);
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

void BM_Convert(benchmark::State &state)
{
    const qint64 ranges = CountRanges(QStringLiteral(GEOIP_RANGE_FILE));
    if (ranges <= 0) {
        state.SkipWithError("cannot read the range file " GEOIP_RANGE_FILE);
        return;
    }
    QTemporaryDir dir;
    const QByteArray output = QFile::encodeName(dir.filePath(QStringLiteral("GeoIP.dat")));
    long peakKb = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        long peak = 0;
        if (!Convert(output, peak)) {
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
BENCHMARK(BM_Convert)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
