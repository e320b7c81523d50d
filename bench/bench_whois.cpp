// A long WHOIS answer must cost time linear in its size: through the client
// from a loopback server, and through the referral search.

#include "app/Referral.h"
#include "platform/Resolver.h"
#include "platform/WhoisClient.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Answers every query line with `answer` and closes.
class TAnswerServer : public QObject
{
public:
    explicit TAnswerServer(QByteArray answer) : FAnswer(std::move(answer))
    {
        FServer.listen(QHostAddress::LocalHost, 0);
        connect(&FServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = FServer.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().endsWith("\r\n"))
                        return;
                    socket->write(FAnswer);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    quint16 Port() const { return FServer.serverPort(); }

private:
    QTcpServer FServer;
    QByteArray FAnswer;
};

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
    const qsizetype size = state.range(0) << 20;
    TAnswerServer server(TextAnswer(size));
    TTableResolver resolver;
    TIdWhois client(&resolver);
    client.Host = QStringLiteral("127.0.0.1");
    client.Port = server.Port();
    for (auto _ : state) {
        const QByteArray answer = client.WhoIs(QStringLiteral("example.com"));
        if (answer.size() != size)
            state.SkipWithError("answer incomplete");
        benchmark::DoNotOptimize(answer.constData());
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_WhoIsLongAnswer)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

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

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
