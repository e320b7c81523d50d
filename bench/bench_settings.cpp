// The server lists on settings files of 2 and 10,000 servers (lines of about
// 1 KB, so the larger file is 10 MB, the size of a hand-made file that froze
// the window): the main window built on it, which loads both boxes, and one
// Add of the IP list with its prompt answered at once. Each figure for 10,000
// servers should stay within 10 times the one for 2.
//
//   QT_QPA_PLATFORM=offscreen bench_settings --benchmark_repetitions=3

#include "app/Unit1.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QInputDialog>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Half of the servers in each list.
QByteArray SettingsWith(int servers)
{
    QByteArray bytes;
    for (const char *section : {"whoisip", "whoisdomain"}) {
        const int count = servers / 2;
        bytes += "[" + QByteArray(section) + "]\r\ncount=" + QByteArray::number(count) + "\r\n";
        for (int i = 0; i < count; ++i)
            bytes += QByteArray::number(i) + "=whois." + QByteArray(1000, 'a') + '.' + QByteArray::number(i)
                     + ".example\r\n";
    }
    return bytes;
}

bool WriteFile(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

void BM_StartUpLoad(benchmark::State &state)
{
    QTemporaryDir data;
    if (!WriteFile(data.filePath(QStringLiteral("Settings.ini")), SettingsWith(int(state.range(0))))) {
        state.SkipWithError("cannot write the settings file");
        return;
    }
    for (auto _ : state) {
        auto *window = new TForm1(data.path());
        benchmark::DoNotOptimize(window->ComboBox2->count());
        delete window;
    }
}
BENCHMARK(BM_StartUpLoad)->Arg(2)->Arg(10000)->Unit(benchmark::kMillisecond);

// Types `name` into the add prompt as soon as it shows, and presses OK.
void AnswerPrompt(const QString &name)
{
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, name] {
        if (auto *prompt = qobject_cast<QInputDialog *>(QApplication::activeModalWidget())) {
            timer->deleteLater();
            timer->stop();
            prompt->setTextValue(name);
            prompt->accept();
        }
    });
    timer->start(0);
}

void BM_Add(benchmark::State &state)
{
    QTemporaryDir data;
    const QString path = data.filePath(QStringLiteral("Settings.ini"));
    const QByteArray settings = SettingsWith(int(state.range(0)));
    if (!WriteFile(path, settings)) {
        state.SkipWithError("cannot write the settings file");
        return;
    }
    TForm1 window(data.path());
    int added = 0;
    for (auto _ : state) {
        // Every add starts from the same file.
        state.PauseTiming();
        WriteFile(path, settings);
        state.ResumeTiming();
        AnswerPrompt(QStringLiteral("whois.added%1.example").arg(++added));
        window.Button5Click(nullptr);
    }
    QFile file(path);
    const QByteArray last = QStringLiteral("=whois.added%1.example").arg(added).toUtf8();
    if (window.ComboBox2->count() != 1 + int(state.range(0)) / 2 + added || !file.open(QIODevice::ReadOnly)
        || !file.readAll().contains(last))
        state.SkipWithError("an add did not reach the box or the file");
}
BENCHMARK(BM_Add)->Arg(2)->Arg(10000)->Unit(benchmark::kMillisecond);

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
