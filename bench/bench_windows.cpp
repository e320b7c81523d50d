// Building the windows, in-process and hidden: a result window as every
// online lookup makes one, and the main window on an empty data folder. The
// whole start of the program is timed by startup_time instead.
//
//   bench_windows --benchmark_repetitions=5

#include "app/Unit1.h"
#include "resources/Pictures.h"
#include "result/Unit2.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

namespace {

void BM_ResultWindowBuilt(benchmark::State &state)
{
    const QList<QIcon> menuImages = Pictures::MenuImages();
    for (auto _ : state) {
        auto *window = new TForm2(menuImages);
        delete window;
    }
}
BENCHMARK(BM_ResultWindowBuilt)->Unit(benchmark::kMillisecond);

void BM_MainWindowBuilt(benchmark::State &state)
{
    QTemporaryDir data;
    for (auto _ : state) {
        auto *window = new TForm1(data.path());
        delete window;
    }
}
BENCHMARK(BM_MainWindowBuilt)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
