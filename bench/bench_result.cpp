// The result window against a plain text view, side by side.
//
//   bench_result                 every size, both views, one process each, as a table
//   bench_result --case=20:lines:result     one measurement in this process
//   bench_result --benchmark_filter=.       scrolling, paging, reading (Google Benchmark)
//
// One measurement: the answer is made, then the time runs from setting it
// until its window has painted for the first time ("to window"). Meanwhile a
// 1 ms timer notes the longest time the event loop went without running
// ("longest gap"), from setting the answer until a second after the first
// paint, so that work left for later counts too. Then the view jumps to the
// end (the right end, for a single line) and paints, five times (the median
// counts), and the mouse moves over the lines on screen. Then a screen
// reader's questions through the view's accessible text: its length, then
// the line at 50 places spread over the answer. "Peak" is how far the process
// grew above its size just before the answer was set, against the answer's
// size, before the screen reader's questions; what they added comes apart.

#include "platform/AnswerText.h"
#include "result/LinkFinder.h"
#include "result/RichEditURL.h"
#include "result/Unit2.h"

#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr qsizetype MB = 1024 * 1024;

enum class TShape { Lines, OneLine, OneLink };

// A WHOIS-like answer of at least `size` bytes: records of labelled lines with
// web and mail links. On one line, its line breaks become spaces; as one
// link, nothing after the first link's start ends it.
QByteArray WhoisLikeAnswer(qsizetype size, TShape shape = TShape::Lines)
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
    if (shape == TShape::OneLine)
        text.replace("\r\n", "  ");
    if (shape == TShape::OneLink) {
        text.replace("\r\n", "");
        text.replace(' ', '(');
    }
    return text;
}

// A result window, or a plain text view set up as the old one was.
struct TShownAnswer
{
    std::unique_ptr<TForm2> Form;
    std::unique_ptr<QPlainTextEdit> Plain;

    explicit TShownAnswer(bool result)
    {
        if (result) {
            Form = std::make_unique<TForm2>();
            Form->resize(800, 600);
        } else {
            Plain = std::make_unique<QPlainTextEdit>();
            Plain->setReadOnly(true);
            Plain->setLineWrapMode(QPlainTextEdit::NoWrap);
            Plain->setUndoRedoEnabled(false);
            Plain->resize(800, 600);
        }
    }

    QWidget *Window() const { return Form ? static_cast<QWidget *>(Form.get()) : Plain.get(); }

    QAbstractScrollArea *View() const
    {
        return Form ? static_cast<QAbstractScrollArea *>(Form->Memo1) : Plain.get();
    }

    void SetAnswer(const QByteArray &bytes)
    {
        if (Form)
            Form->SetAnswer(bytes);
        else
            Plain->setPlainText(DecodeAnswer(bytes));
    }

    void Show()
    {
        Window()->show();
        QApplication::processEvents();
    }
};

long StatusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const qsizetype length = qsizetype(std::strlen(field));
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(length).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Lets the peak that the kernel keeps start again from the present size.
void ResetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Notes when a widget has finished its first paint that shows the answer.
class TPaintWatch : public QObject
{
public:
    TPaintWatch(QWidget *widget, std::function<bool()> showsAnswer)
        : FShowsAnswer(std::move(showsAnswer))
    {
        widget->installEventFilter(this);
    }
    qint64 FirstPaintDoneNs = -1;
    QElapsedTimer *Clock = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || FirstPaintDoneNs >= 0 || !FShowsAnswer())
            return false;
        // Paint now, inside the paint that is under way, to know when it ends.
        watched->removeEventFilter(this);
        watched->event(event);
        FirstPaintDoneNs = Clock->nsecsElapsed();
        return true;
    }

private:
    std::function<bool()> FShowsAnswer;
};

double Ms(qint64 ns) { return double(ns) / 1e6; }

int RunCase(const QString &caseName)
{
    // "<MB>:lines|line|link:result|plain"
    const QStringList parts = caseName.split(u':');
    if (parts.size() != 3)
        return 2;
    const qsizetype size = parts[0].toLongLong() * MB;
    const TShape shape = parts[1] == u"line"       ? TShape::OneLine
                         : parts[1] == u"link"     ? TShape::OneLink
                                                   : TShape::Lines;
    const bool oneLine = shape != TShape::Lines;
    const bool result = parts[2] == u"result";

    const QByteArray answer = WhoisLikeAnswer(size, shape);
    {
        // Fonts, style and window system are loaded once per process: not here.
        TShownAnswer warmUp(result);
        warmUp.SetAnswer("warm-up http://warm.example/\r\n");
        warmUp.Show();
        warmUp.View()->viewport()->repaint();
    }
    TShownAnswer shown(result);
    QAbstractScrollArea *view = shown.View();

    QElapsedTimer clock;
    // The result view paints nothing until it knows the answer's encoding.
    TPaintWatch watch(view->viewport(),
                      [&] { return !shown.Form || shown.Form->Memo1->Answer().EncodingKnown(); });
    watch.Clock = &clock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });

    QApplication::processEvents();
    const long before = StatusKb("VmRSS:");
    ResetPeak();
    ticker.start();
    clock.start();
    shown.SetAnswer(answer);
    shown.Window()->show();
    while (watch.FirstPaintDoneNs < 0 && clock.elapsed() < 600'000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 toWindow = watch.FirstPaintDoneNs;
    const qint64 settleUntil = clock.nsecsElapsed() + 1'000'000'000;
    while (clock.nsecsElapsed() < settleUntil)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    longestGap = std::max(longestGap, clock.nsecsElapsed() - lastTick);
    ticker.stop();

    // To the end and back a few times: the last line, or the right end of
    // the single line.
    QScrollBar *bar = oneLine ? view->horizontalScrollBar() : view->verticalScrollBar();
    std::vector<qint64> jumps;
    for (int i = 0; i < 5; ++i) {
        bar->setValue(0);
        view->viewport()->repaint();
        QElapsedTimer scroll;
        scroll.start();
        bar->setValue(bar->maximum());
        view->viewport()->repaint();
        jumps.push_back(scroll.nsecsElapsed());
    }
    std::sort(jumps.begin(), jumps.end());
    const qint64 toEnd = jumps[jumps.size() / 2];
    const int reached = bar->maximum();

    // Moves along lines on screen: the first one only, on a single line.
    std::vector<qint64> moves;
    QWidget *port = view->viewport();
    for (int y = 8; y < (oneLine ? 9 : port->height()); y += 37)
        for (int x = 3; x < port->width(); x += oneLine ? 7 : 23) {
            const QPoint at(x, y);
            QMouseEvent move(QEvent::MouseMove, at, port->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QElapsedTimer one;
            one.start();
            QApplication::sendEvent(port, &move);
            moves.push_back(one.nsecsElapsed());
        }
    std::sort(moves.begin(), moves.end());
    const long peak = StatusKb("VmHWM:");

    QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(view)->textInterface();
    QElapsedTimer asked;
    asked.start();
    const int count = text->characterCount();
    const qint64 countNs = asked.nsecsElapsed();
    std::vector<qint64> lines;
    for (int i = 0; i < 50; ++i) {
        int start = 0;
        int end = 0;
        QElapsedTimer one;
        one.start();
        benchmark::DoNotOptimize(
            text->textAtOffset(int(qint64(count) * i / 50), QAccessible::LineBoundary, &start, &end));
        lines.push_back(one.nsecsElapsed());
    }
    std::sort(lines.begin(), lines.end());
    const long askedPeak = StatusKb("VmHWM:");
    std::printf("%s to_window_ms=%.1f longest_gap_ms=%.1f peak_growth_mb=%.1f peak_ratio=%.2f "
                "to_end_ms=%.2f end_range=%d move_median_ms=%.3f move_max_ms=%.3f "
                "a11y_count_ms=%.3f a11y_line_median_ms=%.3f a11y_line_max_ms=%.3f a11y_peak_growth_mb=%.1f\n",
                qPrintable(caseName), Ms(toWindow), Ms(longestGap), double(peak - before) / 1024.0,
                double(peak - before) * 1024.0 / double(answer.size()), Ms(toEnd), reached,
                Ms(moves[moves.size() / 2]), Ms(moves.back()), Ms(countNs), Ms(lines[lines.size() / 2]),
                Ms(lines.back()), double(askedPeak - peak) / 1024.0);
    std::fflush(stdout);
    return 0;
}

QString Field(const QString &line, const QString &name)
{
    for (const QString &part : line.split(u' '))
        if (part.startsWith(name + u'='))
            return part.mid(name.size() + 1);
    return QStringLiteral("?");
}

// Each case in a process of its own, so that one's memory is not another's peak.
int RunTable()
{
    const QStringList shapes = {QStringLiteral("1:lines"), QStringLiteral("20:lines"),
                                QStringLiteral("100:lines"), QStringLiteral("10:line"),
                                QStringLiteral("10:link")};
    std::printf("%-24s %-7s %12s %12s %10s %8s %11s %14s %12s %12s %12s %12s %8s\n", "answer", "view",
                "to window ms", "longest gap", "peak MB", "peak/x", "to end ms", "move median", "move max",
                "a11y count", "a11y line", "a11y max", "a11y MB");
    for (const QString &shape : shapes)
        for (const QString &view : {QStringLiteral("plain"), QStringLiteral("result")}) {
            QProcess run;
            run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            run.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--case=") + shape + u':' + view});
            run.waitForFinished(-1);
            const QString line = QString::fromUtf8(run.readAllStandardOutput()).trimmed();
            const QString kind = shape.section(u':', 1);
            const QString answer = shape.section(u':', 0, 0)
                                   + (kind == u"line"       ? " MB, 1 line"
                                      : kind == u"link"     ? " MB, 1 line, 1 link"
                                                            : " MB");
            std::printf("%-24s %-7s %12s %12s %10s %8s %11s %14s %12s %12s %12s %12s %8s\n", qPrintable(answer),
                        qPrintable(view), qPrintable(Field(line, "to_window_ms")),
                        qPrintable(Field(line, "longest_gap_ms")),
                        qPrintable(Field(line, "peak_growth_mb")), qPrintable(Field(line, "peak_ratio")),
                        qPrintable(Field(line, "to_end_ms")), qPrintable(Field(line, "move_median_ms")),
                        qPrintable(Field(line, "move_max_ms")), qPrintable(Field(line, "a11y_count_ms")),
                        qPrintable(Field(line, "a11y_line_median_ms")), qPrintable(Field(line, "a11y_line_max_ms")),
                        qPrintable(Field(line, "a11y_peak_growth_mb")));
            std::fflush(stdout);
        }
    return 0;
}

// Jumping from the top to the end and back, on a 200 kB and a 20 MB answer:
// a cost per document would show as a difference between the two.
void ScrollAndPaint(benchmark::State &state, bool result)
{
    TShownAnswer shown(result);
    shown.SetAnswer(WhoisLikeAnswer(state.range(0)));
    shown.Show();
    QScrollBar *bar = shown.View()->verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->maximum());
        shown.View()->viewport()->repaint();
        bar->setValue(0);
        shown.View()->viewport()->repaint();
    }
}

// Paging down through the answer: every paint shows lines not seen before.
void PageDownAndPaint(benchmark::State &state, bool result)
{
    TShownAnswer shown(result);
    shown.SetAnswer(WhoisLikeAnswer(20 * MB));
    shown.Show();
    QScrollBar *bar = shown.View()->verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->value() + bar->pageStep());
        shown.View()->viewport()->repaint();
    }
}

void BM_PageDownAndPaint_Plain(benchmark::State &state) { PageDownAndPaint(state, false); }
void BM_PageDownAndPaint_Result(benchmark::State &state) { PageDownAndPaint(state, true); }
BENCHMARK(BM_PageDownAndPaint_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageDownAndPaint_Result)->Unit(benchmark::kMillisecond);

void BM_ScrollToEndAndPaint_Plain(benchmark::State &state) { ScrollAndPaint(state, false); }
void BM_ScrollToEndAndPaint_Result(benchmark::State &state) { ScrollAndPaint(state, true); }
BENCHMARK(BM_ScrollToEndAndPaint_Plain)->Unit(benchmark::kMillisecond)->Arg(200 * 1024)->Arg(20 * MB);
BENCHMARK(BM_ScrollToEndAndPaint_Result)->Unit(benchmark::kMillisecond)->Arg(200 * 1024)->Arg(20 * MB);

// A screen reader reading on line by line, from the middle of a 20 MB answer.
void ReadLineByLine(benchmark::State &state, bool result)
{
    TShownAnswer shown(result);
    shown.SetAnswer(WhoisLikeAnswer(20 * MB));
    shown.Show();
    QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(shown.View())->textInterface();
    const int count = text->characterCount();
    int offset = count / 2;
    for (auto _ : state) {
        int start = 0;
        int end = 0;
        benchmark::DoNotOptimize(text->textAfterOffset(offset, QAccessible::LineBoundary, &start, &end));
        offset = start >= 0 ? start : count / 2;
    }
}

void BM_AccessibleReadLineByLine_Plain(benchmark::State &state) { ReadLineByLine(state, false); }
void BM_AccessibleReadLineByLine_Result(benchmark::State &state) { ReadLineByLine(state, true); }
BENCHMARK(BM_AccessibleReadLineByLine_Plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AccessibleReadLineByLine_Result)->Unit(benchmark::kMicrosecond);

// Finding the links of one line of 64 kB and of 256 kB: the time should grow
// with the length, on the hostile lines as on a plain one.
void FindLinksInLine(benchmark::State &state, const QByteArray &head, const QByteArray &piece)
{
    const QString line = QString::fromLatin1(head + piece.repeated(state.range(0) / piece.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(FindLinks(line));
    state.SetBytesProcessed(state.iterations() * line.size());
}

void BM_FindLinks_WhoisLike(benchmark::State &state)
{
    FindLinksInLine(state, "", "Registrar URL: http://www.registrar.example/whois?d=x ");
}
// Many starts of links that turn out to be none.
void BM_FindLinks_ManyFalseStarts(benchmark::State &state) { FindLinksInLine(state, "", "www.("); }
// A link followed by many closing parentheses that it drops one by one.
void BM_FindLinks_ManyClosingParentheses(benchmark::State &state)
{
    FindLinksInLine(state, "http://a.example/", ")");
}
BENCHMARK(BM_FindLinks_WhoisLike)->Arg(64 * 1024)->Arg(256 * 1024);
BENCHMARK(BM_FindLinks_ManyFalseStarts)->Arg(64 * 1024)->Arg(256 * 1024);
BENCHMARK(BM_FindLinks_ManyClosingParentheses)->Arg(64 * 1024)->Arg(256 * 1024);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's file dialog keeps its own settings: keep the benchmark's apart.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    bool googleBenchmark = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--case=", 7) == 0)
            return RunCase(QString::fromLocal8Bit(argv[i] + 7));
        if (std::strncmp(argv[i], "--benchmark", 11) == 0)
            googleBenchmark = true;
    }
    if (!googleBenchmark)
        return RunTable();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
