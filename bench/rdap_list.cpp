// varnoth-cli rdap over a list, whole process, against four loopback HTTPS
// registries that add 20 ms to every answer, allow 5 requests a second each
// and answer 429 beyond it: 10,000 addresses of a log in 300 networks
// (120, 80, 60 and 40 on the four hosts). Prints, as measured:
// - requests per host and in all, against the distinct networks (goal: at
//   most the networks plus one retried 429 per host);
// - wall time against the bound the busiest host's limit sets, its networks
//   divided by its rate (goal: at most 1.2 times);
// - TLS handshakes (connections) per host (goal: a few);
// - a run killed (SIGKILL) at half its requests and run again: the two
//   runs' requests together against one run's (goal: no more);
// - the first run's peak memory, its high-water mark sampled every 5 ms
//   (goal: at most 64 MB).
//
//   build/bench/rdap_list_bench [ADDRESSES]
#include "RdapPeer.h"
#include "RegistryPeer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <random>

namespace {

const char *const Hosts[] = {"rdap.test", "registrar.test", "other.test", "iana.test"};
constexpr int Networks[] = {120, 80, 60, 40};
constexpr int Rate = 5; // a second, each host

struct Result
{
    long PeakKiB = 0; // the program's own high-water mark
    double Seconds = 0;
    int Status = -1;
    QList<int> Requests, Limited, Connections;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int addresses = argc > 1 ? std::atoi(argv[1]) : 10000;
    TTestCa ca;
    if (!ca.Made()) {
        std::fprintf(stderr, "openssl could not make the test CA\n");
        return 1;
    }
    QTemporaryDir work;
    std::vector<std::unique_ptr<TRegistryPeer>> peers;
    QStringList args{"rdap", "--cacert", ca.CaFile(), "--bootstrap", work.filePath("bootstrap"), "--format", "tsv",
                     "-q"};
    QByteArray services;
    for (int h = 0; h < 4; ++h) {
        auto peer = std::make_unique<TRegistryPeer>(QHostAddress("127.0.0.1"), ca.ServerConfiguration());
        for (quint32 n = 0; n < quint32(Networks[h]); ++n) {
            const quint32 first = (10u << 24) + (quint32(h) << 16) + (n << 8);
            peer->Networks.append({first, first + 255, "NET-" + QByteArray::number(h) + "-" + QByteArray::number(n)});
        }
        args << "--resolve" << QString("%1:127.0.0.1:%2").arg(Hosts[h]).arg(peer->Port()) << "--rate"
             << QString("%1=%2/1").arg(Hosts[h]).arg(Rate);
        services += QByteArray(h ? "," : "") + "[[\"10." + QByteArray::number(h) + ".0.0/16\"],[\"https://"
            + Hosts[h] + "/\"]]";
        peers.push_back(std::move(peer));
    }
    QDir().mkpath(work.filePath("bootstrap"));
    for (const char *name : {"ipv4.json", "ipv6.json", "asn.json", "dns.json"}) {
        QFile file(work.filePath("bootstrap/") + name);
        file.open(QIODevice::WriteOnly);
        file.write("{\"version\":\"1.0\",\"publication\":\"2026-01-01T00:00:00Z\",\"services\":["
                   + (QByteArray(name) == "ipv4.json" ? services : QByteArray()) + "]}");
    }
    // A log's addresses: each host's share as its share of the networks.
    std::mt19937 random(28);
    QByteArray log;
    for (int i = 0; i < addresses; ++i) {
        int pick = int(random() % 300), h = 0;
        while (pick >= Networks[h])
            pick -= Networks[h++];
        log += "10." + QByteArray::number(h) + "." + QByteArray::number(pick) + "."
            + QByteArray::number(random() % 256) + " - - [18/Dec/2026:03:00:00 +0000] \"GET / HTTP/1.1\" 200 512\n";
    }

    const auto run = [&](const QString &cache, int killAt) {
        for (auto &peer : peers) {
            peer->Reset();
            peer->Limit = Rate;
            peer->PeriodMs = 1000;
            peer->DelayMs = 20;
        }
        QProcess process;
        process.setProgram(QStringLiteral(VARNOTH_CLI));
        process.setArguments(args);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CACHE_HOME", cache);
        process.setProcessEnvironment(environment);
        process.setStandardOutputFile(QProcess::nullDevice());
        QSignalSpy finished(&process, &QProcess::finished);
        QElapsedTimer clock;
        clock.start();
        process.start();
        process.write(log);
        process.closeWriteChannel();
        QTimer poll;
        long peak = 0;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // The high-water mark of the program itself: getrusage's would
            // count this process's pages in the child before its exec.
            const QString proc = QString("/proc/%1/").arg(process.processId());
            if (QFile::symLinkTarget(proc + "exe").endsWith("varnoth-cli")) {
                QFile status(proc + "status");
                if (status.open(QIODevice::ReadOnly)) {
                    for (const QByteArray &line : status.readAll().split('\n')) {
                        if (line.startsWith("VmHWM:"))
                            peak = std::max(peak, line.mid(6).trimmed().split(' ').value(0).toLong());
                    }
                }
            }
            int asked = 0;
            for (auto &peer : peers)
                asked += peer->Requested.size();
            if (killAt > 0 && asked >= killAt)
                process.kill();
        });
        poll.start(5);
        finished.wait(600000);
        Result result;
        result.PeakKiB = peak;
        result.Seconds = clock.elapsed() / 1000.0;
        result.Status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -9;
        for (auto &peer : peers) {
            result.Requests << peer->Requested.size();
            result.Limited << peer->Limited;
            result.Connections << peer->Connections;
        }
        return result;
    };
    const auto sum = [](const QList<int> &list) {
        int total = 0;
        for (const int each : list)
            total += each;
        return total;
    };

    QTemporaryDir cacheA, cacheB;
    const Result one = run(cacheA.path(), 0);
    const double bound = double(Networks[0]) / Rate;
    std::printf("%d addresses in 300 networks on 4 hosts, 20 ms added, %d requests a second each, 429 beyond\n",
                addresses, Rate);
    std::printf("run: exit %d, %.2f s; bound of the busiest host %.1f s: %.2fx (goal <= 1.2x)\n", one.Status,
                one.Seconds, bound, one.Seconds / bound);
    for (int h = 0; h < 4; ++h)
        std::printf("  %-15s networks %3d  requests %3d  429s %d  connections %d\n", Hosts[h], Networks[h],
                    one.Requests[h], one.Limited[h], one.Connections[h]);
    std::printf("requests %d for 300 networks (goal <= 300 + one retried 429 per host)\n", sum(one.Requests));
    std::printf("peak memory %.1f MB, sampled every 5 ms (goal <= 64 MB)\n", one.PeakKiB / 1024.0);

    const Result killed = run(cacheB.path(), sum(one.Requests) / 2);
    const Result resumed = run(cacheB.path(), 0);
    std::printf("killed at half (exit %d): %d requests; run again (exit %d, %.2f s): %d requests; together %d "
                "against one run's %d\n",
                killed.Status, sum(killed.Requests), resumed.Status, resumed.Seconds, sum(resumed.Requests),
                sum(killed.Requests) + sum(resumed.Requests), sum(one.Requests));
    const Result again = run(cacheA.path(), 0);
    std::printf("a second run over the same list: %d requests, %.2f s\n", sum(again.Requests), again.Seconds);
    return 0;
}
