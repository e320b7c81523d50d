// A long WHOIS answer must cost time linear in its size: through the
// window's client from a loopback server, through the shared exchange driven
// by poll() as varnoth-cli drives it, and through the referral search.

#include "app/Referral.h"
#include "core/whois/Chain.h"
#include "core/whois/Exchange.h"
#include "platform/Resolver.h"
#include "platform/WhoisClient.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

// Answers every query line with `answer` and closes.
class TAnswerServer : public QObject
{
public:
    // Holds one fixed answer and serves it on a loopback port that Port() reports, for as long as
    // the object lives and the thread's event loop runs.
    explicit TAnswerServer(QByteArray answer) : FAnswer(std::move(answer))
    {
        // Port 0 makes the kernel choose a free port, which serverPort() then returns.
        FServer.listen(QHostAddress::LocalHost, 0);
        connect(&FServer, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the loop
            // drains them all.
            while (QTcpSocket *socket = FServer.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // readAll() discards what it returns, so only the latest chunk is tested: the
                    // answer goes out once a chunk ends the query line with CRLF.
                    if (!socket->readAll().endsWith("\r\n"))
                        return;
                    socket->write(FAnswer);
                    // disconnectFromHost() first writes out any pending data, so the client gets
                    // the whole answer and then end of stream.
                    socket->disconnectFromHost();
                });
                // Each accepted socket is freed on disconnect, so repeated iterations do not pile
                // up sockets.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    quint16 Port() const { return FServer.serverPort(); }

private:
    QTcpServer FServer;
    QByteArray FAnswer;
};

// Builds exactly `size` bytes: whole 65-byte lines, then 'x' padding. For 1 MiB (1,048,576) that
// is 16,131 lines (1,048,515 bytes) and 61 'x'.
QByteArray TextAnswer(qsizetype size)
{
    const QByteArray line = "Registrant Organization: Example Holdings of Somewhere Far Away\r\n";
    QByteArray answer;
    answer.reserve(size);
    while (answer.size() + line.size() <= size)
        answer += line;
    answer.append(size - answer.size(), 'x');
    return answer;
}

void BM_WhoIsLongAnswer(benchmark::State &state)
{
    // The argument is in MiB: Arg(5) gives 5 << 20 = 5,242,880 bytes.
    const qsizetype size = state.range(0) << 20;
    TAnswerServer server(TextAnswer(size));
    TTableResolver resolver;
    TIdWhois client(&resolver);
    client.Host = QStringLiteral("127.0.0.1");
    client.Port = server.Port();
    for (auto _ : state) {
        const QByteArray answer = client.WhoIs(QStringLiteral("example.com"));
        // Only an answer of exactly `size` bytes counts as complete.
        if (answer.size() != size)
            state.SkipWithError("answer incomplete");
        benchmark::DoNotOptimize(answer.constData());
    }
    // Reporting bytes makes the output a throughput, which stays about flat from 5 to 100 MiB when
    // the cost is linear.
    state.SetBytesProcessed(state.iterations() * size);
}
// Wall time is measured, since most of each iteration is waiting on the socket, which CPU time
// would not count.
BENCHMARK(BM_WhoIsLongAnswer)->Arg(5)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same answer from a server on a thread of its own with blocking
// sockets: poll() in this thread leaves no event loop to serve it.
class TThreadServer
{
public:
    // The listener is bound and its port read back with getsockname() before the thread starts, so
    // Serve() and Port() see the final values.
    explicit TThreadServer(QByteArray answer) : FAnswer(std::move(answer))
    {
        FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(FListener, reinterpret_cast<sockaddr *>(&address), length);
        ::listen(FListener, 8);
        ::getsockname(FListener, reinterpret_cast<sockaddr *>(&address), &length);
        FPort = ntohs(address.sin_port);
        FThread = std::thread([this] { Serve(); });
    }

    // FStop is set before the listener is shut down, so whatever accept() returns afterwards ends
    // Serve(); the join comes before close() so the descriptor stays open while Serve() may still
    // use it.
    ~TThreadServer()
    {
        FStop = true;
        ::shutdown(FListener, SHUT_RDWR);
        FThread.join();
        ::close(FListener);
    }

    quint16 Port() const { return FPort; }

private:
    void Serve()
    {
        for (;;) {
            const int peer = ::accept(FListener, nullptr, nullptr);
            // A connection accepted after the stop request is closed unanswered.
            if (peer < 0 || FStop) {
                if (peer >= 0)
                    ::close(peer);
                return;
            }
            QByteArray query;
            char buffer[256];
            // Reads until the query ends in CRLF, or the peer closes or fails.
            for (ssize_t got; !query.endsWith("\r\n") && (got = ::recv(peer, buffer, sizeof buffer, 0)) > 0;)
                query.append(buffer, got);
            // send() may write only part of what it is given, so the loop resumes from `sent`;
            // MSG_NOSIGNAL turns a vanished peer into an error return instead of SIGPIPE.
            for (qsizetype sent = 0; sent < FAnswer.size();) {
                const ssize_t put = ::send(peer, FAnswer.constData() + sent, size_t(FAnswer.size() - sent), MSG_NOSIGNAL);
                if (put <= 0)
                    break;
                sent += put;
            }
            ::close(peer);
        }
    }

    QByteArray FAnswer;
    int FListener = -1;
    quint16 FPort = 0;
    // Atomic because the destructor writes it on the main thread while Serve() reads it on the
    // server thread.
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

void BM_ExchangeWithPoll(benchmark::State &state)
{
    using namespace varnoth::whois;
    const qsizetype size = state.range(0) << 20;
    TThreadServer server(TextAnswer(size));
    const std::vector<Endpoint> peer{*Endpoint::Parse("127.0.0.1", server.Port())};
    for (auto _ : state) {
        AnswerBuffer answer;
        // The query carries its own CRLF, which TThreadServer waits for before answering.
        Exchange exchange(answer, "example.com\r\n", Timeouts{});
        exchange.Start(peer);
        RunWithPoll(exchange);
        // Success needs both no failure and exactly `size` bytes in the buffer.
        if (exchange.Failed() != Failure::None || answer.View().size() != size_t(size))
            state.SkipWithError("answer incomplete");
        benchmark::DoNotOptimize(answer.View().data());
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_ExchangeWithPoll)->Arg(5)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// No pointer field at all: the whole answer is read line by line.
void BM_FindPointerNone(benchmark::State &state)
{
    const qsizetype size = state.range(0) << 20;
    const QByteArray answer = TextAnswer(size);
    for (auto _ : state)
        benchmark::DoNotOptimize(varnoth::whois::FindPointer({answer.constData(), size_t(answer.size())}));
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_FindPointerNone)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

// No "whois." at all: the whole answer is searched.
void BM_ExtractReferralNone(benchmark::State &state)
{
    const qsizetype size = state.range(0) << 20;
    const QByteArray answer = TextAnswer(size);
    QByteArray name;
    for (auto _ : state)
        benchmark::DoNotOptimize(ExtractReferral(answer, name));
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_ExtractReferralNone)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

} // namespace

// Nothing here needs widgets, so QCoreApplication is enough for the Qt sockets and no display
// platform is set.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
