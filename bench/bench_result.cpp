// The result window against a plain text view, on a 20 MB WHOIS-like answer:
// the time from setting the answer to the window painted, the time to scroll
// and paint, and (with --peak=result|plain, one view per process run) the
// peak memory.
//
//   bench_result --benchmark_filter=.
//   bench_result --peak=plain ; bench_result --peak=result

#include "platform/AnswerText.h"
#include "result/RichEditURL.h"
#include "result/Unit2.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStandardPaths>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr qsizetype AnswerBytes = 20 * 1024 * 1024;

QByteArray WhoisLikeAnswer(qsizetype size = AnswerBytes)
{
    QByteArray text;
    text.reserve(size + 1024);
    for (int i = 0; text.size() < size; ++i) {
        const QByteArray n = QByteArray::number(i);
        text += "   Domain Name: EXAMPLE-" + n + ".COM\r\n"
                "   Registrar WHOIS Server: whois.registrar-" + n + ".example\r\n"
                "   Registrar URL: http://www.registrar-" + n + ".example/whois?d=example-" + n + "\r\n"
                "   Registrar Abuse Contact Email: mailto:abuse@registrar-" + n + ".example\r\n"
                "   Name Server: NS1.EXAMPLE-" + n + ".NET\r\n"
                "   Domain Status: clientTransferProhibited https://icann.org/epp#clientTransferProhibited\r\n"
                "NOTICE: The expiration date displayed in this record is the date the\r\n"
                "registrar's sponsorship of the domain name registration in the registry is\r\n"
                "currently set to expire (see www.registry.example/notice).\r\n\r\n";
    }
    return text;
}

// The view that a result window shows, or a plain one set up the same way.
struct TShownAnswer
{
    std::unique_ptr<TForm2> Form;
    std::unique_ptr<QPlainTextEdit> Plain;

    explicit TShownAnswer(bool result)
    {
        if (result) {
            Form = std::make_unique<TForm2>();
            Form->resize(800, 600);
            Form->show();
        } else {
            Plain = std::make_unique<QPlainTextEdit>();
            Plain->setReadOnly(true);
            Plain->setLineWrapMode(QPlainTextEdit::NoWrap);
            Plain->setUndoRedoEnabled(false);
            Plain->resize(800, 600);
            Plain->show();
        }
        QApplication::processEvents();
    }

    void SetAnswer(const QByteArray &bytes)
    {
        if (Form)
            Form->SetAnswer(bytes);
        else
            Plain->setPlainText(DecodeAnswer(bytes));
    }

    QPlainTextEdit *View() const { return Form ? static_cast<QPlainTextEdit *>(Form->Memo1) : Plain.get(); }

    void Paint()
    {
        QWidget *window = Form ? static_cast<QWidget *>(Form.get()) : Plain.get();
        benchmark::DoNotOptimize(window->grab());
    }

    // The text view alone, so that the result window's menu and status bar
    // do not count against it.
    void PaintView() { benchmark::DoNotOptimize(View()->grab()); }
};

void SetAndPaint(benchmark::State &state, bool result)
{
    const QByteArray answer = WhoisLikeAnswer();
    for (auto _ : state) {
        state.PauseTiming();
        auto shown = std::make_unique<TShownAnswer>(result);
        state.ResumeTiming();

        shown->SetAnswer(answer);
        shown->Paint();

        state.PauseTiming();
        shown.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * answer.size());
}

void BM_SetAndPaint_Plain(benchmark::State &state) { SetAndPaint(state, false); }
void BM_SetAndPaint_Result(benchmark::State &state) { SetAndPaint(state, true); }

// Jumping from the top to the end and back, on a 200 kB and a 20 MB answer:
// a cost per document would show as a difference between the two.
void ScrollAndPaint(benchmark::State &state, bool result)
{
    TShownAnswer shown(result);
    shown.SetAnswer(WhoisLikeAnswer(state.range(0)));
    shown.Paint();
    QScrollBar *bar = shown.View()->verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->maximum());
        shown.PaintView();
        bar->setValue(0);
        shown.PaintView();
    }
}

// Paging down through the answer: every paint shows lines not seen before.
void PageDownAndPaint(benchmark::State &state, bool result)
{
    TShownAnswer shown(result);
    shown.SetAnswer(WhoisLikeAnswer());
    shown.Paint();
    QScrollBar *bar = shown.View()->verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->value() + bar->pageStep());
        shown.PaintView();
    }
}

void BM_PageDownAndPaint_Plain(benchmark::State &state) { PageDownAndPaint(state, false); }
void BM_PageDownAndPaint_Result(benchmark::State &state) { PageDownAndPaint(state, true); }
BENCHMARK(BM_PageDownAndPaint_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageDownAndPaint_Result)->Unit(benchmark::kMillisecond);

void BM_ScrollToEndAndPaint_Plain(benchmark::State &state) { ScrollAndPaint(state, false); }
void BM_ScrollToEndAndPaint_Result(benchmark::State &state) { ScrollAndPaint(state, true); }

BENCHMARK(BM_SetAndPaint_Plain)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SetAndPaint_Result)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ScrollToEndAndPaint_Plain)->Unit(benchmark::kMillisecond)->Arg(200 * 1024)->Arg(AnswerBytes);
BENCHMARK(BM_ScrollToEndAndPaint_Result)->Unit(benchmark::kMillisecond)->Arg(200 * 1024)->Arg(AnswerBytes);

long PeakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

int PeakRun(bool result)
{
    const QByteArray answer = WhoisLikeAnswer();
    TShownAnswer shown(result);
    const long before = PeakKb();
    shown.SetAnswer(answer);
    shown.Paint();
    QScrollBar *bar = shown.View()->verticalScrollBar();
    bar->setValue(bar->maximum());
    shown.Paint();
    const long after = PeakKb();
    std::printf("%s: peak %ld kB, growth while setting and painting %ld kB (answer %lld bytes)\n",
                result ? "result window" : "plain view", after, after - before,
                static_cast<long long>(answer.size()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's file dialog keeps its own settings: keep the benchmark's apart.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--peak=result") == 0)
            return PeakRun(true);
        if (std::strcmp(argv[i], "--peak=plain") == 0)
            return PeakRun(false);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
