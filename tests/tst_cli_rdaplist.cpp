// varnoth-cli rdap over a list, as users run it: the built program reading
// standard input, against loopback HTTPS servers that act like registries
// (networks that cover many addresses, limits with 429 and Retry-After, slow
// answers, closed connections). What the servers received is what is checked.
#include "RdapPeer.h"
#include "RegistryPeer.h"
#include "TerminalOutput.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The outcome of one run. Status stays -1, with Out and Err empty, when the process had to be
// killed after the wait or did not exit normally.
struct TRun
{
    int Status = -1;
    QByteArray Out, Err;
};

// Base addresses for the peers' networks: adding n << 8 selects the third octet, so Ten + (3 << 8)
// + 7 is 10.0.3.7.
constexpr quint32 Ten = 10u << 24;         // 10.0.0.0
constexpr quint32 OneSevenTwo = 0xAC100000; // 172.16.0.0

QString Ip(quint32 address)
{
    return QHostAddress(address).toString();
}

// The records of tsv output, by column, header left out.
QList<QList<QByteArray>> Records(const QByteArray &tsv)
{
    // Each non-empty line becomes one record, split on tabs; the empty piece after the final
    // newline, and any blank line, is dropped.
    QList<QList<QByteArray>> records;
    for (const QByteArray &line : tsv.split('\n')) {
        if (!line.isEmpty())
            records.append(line.split('\t'));
    }
    return records;
}

} // namespace

// Runs every test against one test CA and two registry peers that are built once in initTestCase
// and shared by all tests. Each test calls Reset through init, and again between runs, so the
// checks after a run concern that run alone.
class TestCliRdapList : public QObject
{
    Q_OBJECT

    std::unique_ptr<TTestCa> FCa;
    std::unique_ptr<TRegistryPeer> FAlpha, FBeta; // rdap.test, other.test
    // Holds the bootstrap files for the whole test case; the folder is removed when the test
    // object is destroyed.
    QTemporaryDir FWork;

    // Every run reads the bootstrap files from this folder, which initTestCase fills.
    QString Bootstrap() const { return FWork.filePath("bootstrap"); }

    // Arguments shared by every run. --cacert makes the program accept the peers' certificates
    // from the test CA, and each --resolve sends a name to a loopback address on the port its peer
    // listens on. It needs the peers, so it works only after initTestCase has made them.
    QStringList Common() const
    {
        return {"--cacert", FCa->CaFile(), "--bootstrap", Bootstrap(),
                "--resolve", "rdap.test:127.0.0.1:" + QString::number(FAlpha->Port()),
                "--resolve", "other.test:127.0.0.3:" + QString::number(FBeta->Port())};
    }

    // Runs the program with `input` on standard input and `cache` as
    // XDG_CACHE_HOME; `started` runs once it runs (to kill it, say).
    TRun Run(const QStringList &args, const QByteArray &input, const QString &cache,
             const std::function<void(QProcess &)> &started = {},
             const std::function<void(QProcess &)> &setup = {})
    {
        // `setup` runs before the start, for example to attach a terminal to a channel. `started`
        // runs after the input is sent and may block or kill the process.
        QProcess process;
        process.setProgram(QStringLiteral(VARNOTH_CLI));
        process.setArguments(QStringList{"rdap"} + Common() + args);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CACHE_HOME", cache);
        // Proxy variables are removed so the program connects straight to the loopback peers.
        for (const char *proxy : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            environment.remove(proxy);
        process.setProcessEnvironment(environment);
        if (setup)
            setup(process);
        // The spy exists before start, so a program that finishes at once is still seen.
        QSignalSpy finished(&process, &QProcess::finished);
        process.start();
        process.write(input);
        // Closing standard input ends the list; without it the program would keep waiting for more
        // lines.
        process.closeWriteChannel();
        if (started)
            started(process);
        // `started` may already have ended the process, so the wait is only entered while no
        // finish has been seen.
        if (finished.isEmpty())
            finished.wait(120000);
        TRun run;
        // Still running after two minutes: the process is killed and an empty TRun with Status -1
        // is returned.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        // A crash or kill gives -1, the same value as the TRun default.
        run.Status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.Out = process.readAllStandardOutput();
        run.Err = process.readAllStandardError();
        return run;
    }

    void Reset()
    {
        // Clears what both peers recorded: requests, connections and 429 counts.
        for (TRegistryPeer *peer : {FAlpha.get(), FBeta.get()})
            peer->Reset();
    }

private slots:
    void initTestCase()
    {
        FCa = std::make_unique<TTestCa>();
        // Without the CA no peer can serve TLS, so the whole test case stops here.
        QVERIFY2(FCa->Made(), "openssl could not make the test CA");
        const QSslConfiguration config = FCa->ServerConfiguration();
        FAlpha = std::make_unique<TRegistryPeer>(QHostAddress("127.0.0.1"), config);
        FBeta = std::make_unique<TRegistryPeer>(QHostAddress("127.0.0.3"), config);
        // rdap.test: 10.0.N.0/24 for N below 16, and 10.1.0.0/16; other.test:
        // 172.16.N.0/24.
        for (quint32 n = 0; n < 16; ++n) {
            FAlpha->Networks.append({Ten + (n << 8), Ten + (n << 8) + 255, "NET-A" + QByteArray::number(n)});
            FBeta->Networks.append(
                {OneSevenTwo + (n << 8), OneSevenTwo + (n << 8) + 255, "NET-B" + QByteArray::number(n)});
        }
        FAlpha->Networks.append({Ten + (1u << 16), Ten + (2u << 16) - 1, "NET-WIDE"});

        QVERIFY(QDir().mkpath(Bootstrap()));
        const QList<QPair<QString, QByteArray>> files{
            {"ipv4.json", "[[[\"10.0.0.0/8\"],[\"https://rdap.test/\"]],[[\"172.16.0.0/12\"],[\"https://other.test/\"]]]"},
            {"ipv6.json", "[]"},
            {"asn.json", "[[[\"64496-64511\"],[\"https://rdap.test/\"]]]"},
            {"dns.json", "[]"}};
        for (const auto &[name, services] : files) {
            QFile file(Bootstrap() + '/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Each file wraps its services in the version and publication object of the RDAP
            // bootstrap layout.
            file.write("{\"version\":\"1.0\",\"publication\":\"2026-01-01T00:00:00Z\",\"services\":" + services + "}");
        }
    }

    // Runs before every test function and every data row, so peer settings and counts from one
    // test never reach the next.
    void init() { Reset(); }

    // Each network and AS range is asked once, however many of the list's
    // addresses fall in it; the answers come in input order; a second run
    // asks nothing, and --max-age 0 asks anew.
    void eachNetworkAskedOnce_data()
    {
        // closeEach makes the peers close the connection after each answer; delay slows each
        // answer by that many milliseconds.
        QTest::addColumn<bool>("closeEach");
        QTest::addColumn<int>("delay");
        QTest::newRow("connections kept") << false << 0;
        QTest::newRow("server closes each") << true << 0;
        QTest::newRow("slow server") << false << 300;
    }
    void eachNetworkAskedOnce()
    {
        QFETCH(bool, closeEach);
        QFETCH(int, delay);
        FAlpha->CloseEach = FBeta->CloseEach = closeEach;
        FAlpha->DelayMs = FBeta->DelayMs = delay;
        const QStringList queries{"10.0.0.1",  "10.0.0.2",   "172.16.0.5", "10.0.1.9",   "10.0.0.3", "172.16.0.6",
                                  "10.1.2.3",  "172.16.1.1", "10.0.1.10",  "10.1.200.1", "AS64500",  "AS64501"};
        const QByteArray input = queries.join('\n').toLatin1() + '\n';
        const QStringList args{"--format", "tsv", "--rate", "rdap.test=50/1", "--rate", "other.test=50/1"};
        QTemporaryDir cache;

        const TRun first = Run(args, input, cache.path());
        QCOMPARE(first.Status, 0);
        QCOMPARE(FAlpha->Requested,
                 (QList<QByteArray>{"/ip/10.0.0.1", "/ip/10.0.1.9", "/ip/10.1.2.3", "/autnum/64500"}));
        QCOMPARE(FBeta->Requested, (QList<QByteArray>{"/ip/172.16.0.5", "/ip/172.16.1.1"}));
        // One connection per host, reused, unless the server closes them.
        QCOMPARE(FAlpha->Connections, closeEach ? 4 : 1);
        QCOMPARE(FBeta->Connections, closeEach ? 2 : 1);
        const auto records = Records(first.Out);
        QCOMPARE(records.size(), queries.size());
        const QList<QByteArray> handles{"NET-A0", "NET-A0", "NET-B0",   "NET-A1",  "NET-A0",  "NET-B0",
                                        "NET-WIDE", "NET-B1", "NET-A1", "NET-WIDE", "AS64500", "AS64500"};
        for (int i = 0; i < records.size(); ++i) {
            QCOMPARE(records[i].value(0), queries[i].toLatin1());
            QCOMPARE(records[i].value(2), handles[i]);
            // Columns follow the csv header in badLines: 0 is the query, 2 the handle, 8
            // abuse_email, 17 source, 18 error, 19 in all.
            QCOMPARE(records[i].size(), 19);
        }
        QCOMPARE(records[1].value(8), QByteArray("abuse@net-a0.example"));
        QCOMPARE(records[0].value(17), QByteArray("asked"));
        // No progress line on a pipe.
        QVERIFY(!first.Err.contains('\r'));
        QCOMPARE(records[1].value(17), QByteArray("run"));

        Reset();
        // The same cache folder without Reset of the cache: every answer comes from disk, so
        // neither peer sees a request and the source column reads "cache".
        const TRun second = Run(args, input, cache.path());
        QCOMPARE(second.Status, 0);
        QCOMPARE(FAlpha->Requested, QList<QByteArray>());
        QCOMPARE(FBeta->Requested, QList<QByteArray>());
        QCOMPARE(Records(second.Out).size(), queries.size());
        QCOMPARE(Records(second.Out)[6].value(2), QByteArray("NET-WIDE"));
        QCOMPARE(Records(second.Out)[6].value(17), QByteArray("cache"));

        Reset();
        // --max-age 0 treats cached answers as too old, so the four rdap.test requests come again.
        Run(args + QStringList{"--max-age", "0"}, input, cache.path());
        QCOMPARE(FAlpha->Requested.size(), 4);
    }

    // A server that allows fewer requests than the client is told: one 429 is
    // waited out and asked again; after a second one the host is asked no
    // more in this run, and its queries left say when to try again. Told the
    // server's own limit, the client never sees a 429.
    void serverLimitsKept_data()
    {
        QTest::addColumn<QString>("rate");
        QTest::addColumn<bool>("limited");
        QTest::newRow("told too fast a rate") << "rdap.test=20/1" << true;
        QTest::newRow("told the server's rate") << "rdap.test=2/1" << false;
    }
    void serverLimitsKept()
    {
        QFETCH(QString, rate);
        QFETCH(bool, limited);
        // rdap.test accepts 2 requests per 1000 ms; the client's own rate comes from the data row.
        FAlpha->Limit = 2;
        FAlpha->PeriodMs = 1000;
        QByteArray input;
        for (quint32 n = 0; n < 6; ++n)
            input += Ip(Ten + (n << 8) + 7).toLatin1() + '\n';
        QTemporaryDir cache;
        const TRun run = Run({"--format", "tsv", "--rate", rate}, input, cache.path());
        const auto records = Records(run.Out);
        QCOMPARE(records.size(), 6);
        if (!limited) {
            QCOMPARE(run.Status, 0);
            QCOMPARE(FAlpha->Limited, 0);
            QCOMPARE(FAlpha->Requested.size(), 6);
            return;
        }
        // Trace with 20/1: queries one and two pass, three gets a 429 and is asked again, four
        // passes, five gets the second 429. That makes six requests; five and six end with the
        // stop message and status 1.
        QCOMPARE(run.Status, 1);
        QCOMPARE(FAlpha->Limited, 2);
        // The third asked twice, the fifth met the second 429; nothing after.
        QCOMPARE(FAlpha->Requested.size(), 6);
        QCOMPARE(FAlpha->Requested[2], FAlpha->Requested[3]);
        int stopped = 0;
        for (const auto &record : records)
            stopped += record.value(18).contains("not asked again in this run; try again after") ? 1 : 0;
        QCOMPARE(stopped, 2);
        QCOMPARE(records[4].value(2), QByteArray());
        QCOMPARE(records[3].value(2), QByteArray("NET-A3"));
    }

    // A long Retry-After ends asking that host; the other host goes on.
    void longWaitStopsOneHost()
    {
        // One request per minute, and a 429 that asks for an hour's wait.
        FAlpha->Limit = 1;
        FAlpha->PeriodMs = 60000;
        FAlpha->RetryAfter = "3600";
        const QByteArray input = "10.0.0.1\n172.16.0.1\n10.0.1.1\n172.16.1.1\n10.0.2.1\n";
        QTemporaryDir cache;
        const TRun run = Run({"--format", "tsv", "--rate", "rdap.test=50/1", "--rate", "other.test=50/1"}, input,
                             cache.path());
        QCOMPARE(run.Status, 1);
        QCOMPARE(FAlpha->Requested, (QList<QByteArray>{"/ip/10.0.0.1", "/ip/10.0.1.1"}));
        QCOMPARE(FBeta->Requested.size(), 2);
        const auto records = Records(run.Out);
        QCOMPARE(records.size(), 5);
        const QList<QByteArray> handles{"NET-A0", "NET-B0", "", "NET-B1", ""};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(records[i].value(2), handles[i]);
            // Exactly the rdap.test queries left without a handle carry the server's Retry-After
            // in their error.
            QCOMPARE(records[i].value(18).contains("Retry-After: 3600"), handles[i].isEmpty());
        }
        QVERIFY2(run.Err.contains("2 rate limited"), run.Err.constData());
    }

    // Killed at any moment, a run leaves whole answers only, and the next run
    // asks nothing that was answered.
    void killedRunResumes()
    {
        // Each answer takes 150 ms, so the kill lands while the list is still being asked.
        FAlpha->DelayMs = 150;
        QByteArray input;
        for (quint32 n = 0; n < 10; ++n)
            input += Ip(Ten + (n << 8) + 1).toLatin1() + '\n';
        QTemporaryDir cache;
        const QStringList args{"--format", "tsv", "--rate", "rdap.test=50/1"};
        // The callback waits up to 20 s for five requests, then kills the program mid-list.
        Run(args, input, cache.path(), [&](QProcess &process) {
            QTRY_VERIFY_WITH_TIMEOUT(FAlpha->Requested.size() >= 5, 20000);
            process.kill();
        });
        const int before = FAlpha->Requested.size();
        QVERIFY(before < 10);
        const QDir answers(cache.filePath("varnoth/rdap/answers"));
        // Hidden files are listed too, so a half-written file under any other name fails the
        // check. Each file must be a whole answer with the expected first line.
        const QStringList files = answers.entryList(QDir::Files | QDir::Hidden);
        QVERIFY(!files.isEmpty());
        for (const QString &name : files) {
            QVERIFY2(name.endsWith(".answer"), qPrintable(name));
            QFile file(answers.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll().startsWith("varnoth-rdap-answer 1\n"));
        }

        // Requests are not reset, so the checks below count both runs together.
        const TRun second = Run(args, input, cache.path());
        QCOMPARE(second.Status, 0);
        QCOMPARE(Records(second.Out).size(), 10);
        // The one under way when the kill came may be asked again.
        QVERIFY2(FAlpha->Requested.size() <= 11, qPrintable(QString::number(FAlpha->Requested.size())));
        // Ten distinct paths means every query was asked in one run or the other. Together with
        // the limit of 11, at most one was asked twice.
        QCOMPARE(QSet<QByteArray>(FAlpha->Requested.begin(), FAlpha->Requested.end()).size(), 10);
    }

    // Lines that are no query: named and skipped, or a record of their own
    // with --every-line; either way the status is 1.
    void badLines_data()
    {
        // Each row gives the extra arguments, the whole expected standard output and the whole
        // expected standard error.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        const QByteArray empty(13, ',');
        QTest::newRow("csv, every line")
            << QStringList{"--format", "csv", "--every-line", "-q"}
            << QByteArray("query,kind,handle,name,start,end,country,holder,abuse_email,abuse_phone,registrar,"
                          "registrar_iana_id,registered,last_changed,expires,status,server,source,error\n"
                          "10.0.0.1,ip network,NET-A0,NET-A0,10.0.0.0,10.0.0.255,ZZ,,abuse@net-a0.example,,,,,,,,"
                          "rdap.test,asked,\n"
                          "\"not,\",,,,,,,,,,,,,,,,,,\"no query: is neither a domain name, an address, an "
                          "address prefix, an AS number nor a handle\"\n"
                          ",,,,,,,,,,,,,,,,,,blank line\n"
                          "10.0.0.2,ip network,NET-A0,NET-A0,10.0.0.0,10.0.0.255,ZZ,,abuse@net-a0.example,,,,,,,,"
                          "rdap.test,run,\n")
            << QByteArray("varnoth-cli rdap: 1 line was no query; first at line 2\n");
        QTest::newRow("summary names the line")
            << QStringList{}
            << QByteArray("% regional registry rdap.test: 10.0.0.1\nHandle: NET-A0\nStart Address: 10.0.0.0\nEnd Address: "
                          "10.0.0.255\nName: NET-A0\nCountry: ZZ\nAbuse Email: abuse@net-a0.example\n\n"
                          "% regional registry rdap.test: 10.0.0.2\nHandle: NET-A0\nStart Address: 10.0.0.0\nEnd Address: "
                          "10.0.0.255\nName: NET-A0\nCountry: ZZ\nAbuse Email: abuse@net-a0.example\n")
            << QByteArray("varnoth-cli rdap: line 2: \"not,\" is neither a domain name, an address, an address "
                          "prefix, an AS number nor a handle\n"
                          "varnoth-cli rdap: 4 queries: 1 request, 0 from the cache, 1 from answers of this run, "
                          "1 failed (1 no query); 1 connection\n");
    }
    void badLines()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QTemporaryDir cache;
        // Four lines: a query, a bad line, a blank line, then a query in the same network as the
        // first. Only the first query makes a request.
        const TRun run = Run(args + QStringList{"--rate", "rdap.test=50/1"}, "10.0.0.1\nnot, a query\n\n10.0.0.2\n",
                             cache.path());
        QCOMPARE(run.Out, out);
        QCOMPARE(run.Err, err);
        QCOMPARE(run.Status, 1);
        QCOMPARE(FAlpha->Requested, QList<QByteArray>{"/ip/10.0.0.1"});
    }

    // On a terminal, standard error shows a progress line that updates and is
    // cleared, then the account; -q shows neither.
    void progressOnATerminal_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::newRow("terminal") << false;
        QTest::newRow("-q") << true;
    }
    void progressOnATerminal()
    {
        QFETCH(bool, quiet);
        // Slow answers keep the program running long enough for the progress line to show.
        FAlpha->DelayMs = 300;
        TTerminalOutput terminal;
        QVERIFY(terminal.IsOpen());
        QTemporaryDir cache;
        QStringList args{"--format", "tsv", "--rate", "rdap.test=50/1"};
        if (quiet)
            args << "-q";
        const TRun run = Run(args, "10.0.0.1\n10.0.1.1\n10.0.2.1\n", cache.path(), {},
                             [&](QProcess &process) { terminal.Attach(process, STDERR_FILENO); });
        const QByteArray err = terminal.ReadAll();
        QCOMPARE(run.Status, 0);
        QCOMPARE(Records(run.Out).size(), 3);
        if (quiet) {
            QCOMPARE(err, QByteArray());
            return;
        }
        // "\r\x1b[K" returns to the line start and erases the line (the ANSI erase-line sequence)
        // before each progress update.
        QVERIFY2(err.contains("\r\x1b[K0 of 3 done, 0 from the cache, 1 asked"), err.constData());
        // The last progress line is erased the same way before the closing account, so the account
        // stands alone on its line.
        QVERIFY2(err.endsWith("\r\x1b[Kvarnoth-cli rdap: 3 queries: 3 requests, 0 from the cache, 0 from answers "
                              "of this run, 0 failed; 1 connection\n"),
                 err.constData());
    }

    // JSON Lines name the query and the role of each response; with
    // --every-line each input line has its line, an error where no response.
    void jsonLinesPairWithInput()
    {
        QTemporaryDir cache;
        const TRun run = Run({"--json", "--every-line", "-q", "--rate", "rdap.test=50/1"},
                             "10.0.0.1\nnot,\n\n10.0.0.2\n10.9.0.1\n", cache.path());
        QCOMPARE(run.Status, 1);
        const QList<QByteArray> lines = run.Out.split('\n');
        // Five input lines give five JSON lines; the final newline leaves an empty sixth piece.
        QCOMPARE(lines.size(), 6);
        QList<QJsonObject> objects;
        for (int i = 0; i < 5; ++i)
            objects.append(QJsonDocument::fromJson(lines[i]).object());
        QCOMPARE(objects[0]["query"].toString(), "10.0.0.1");
        QCOMPARE(objects[0]["role"].toString(), "regional registry");
        QCOMPARE(objects[0]["url"].toString(), "https://rdap.test/ip/10.0.0.1");
        QCOMPARE(objects[0]["status"].toInt(), 200);
        QCOMPARE(objects[0]["source"].toString(), "asked");
        QCOMPARE(objects[0]["response"].toObject()["handle"].toString(), "NET-A0");
        QCOMPARE(objects[1]["query"].toString(), "not,");
        QVERIFY(objects[1]["error"].toString().startsWith("no query: "));
        QCOMPARE(objects[2]["error"].toString(), "blank line");
        QCOMPARE(objects[3]["query"].toString(), "10.0.0.2");
        QCOMPARE(objects[3]["source"].toString(), "cache");
        QCOMPARE(objects[3]["response"].toObject()["handle"].toString(), "NET-A0");
        // No network holds it: a 404 without a body gives no response to print.
        QCOMPARE(objects[4]["query"].toString(), "10.9.0.1");
        QCOMPARE(objects[4]["error"].toString(), "HTTP 404");
        QCOMPARE(FAlpha->Requested, (QList<QByteArray>{"/ip/10.0.0.1", "/ip/10.9.0.1"}));
    }

    // A cache folder that is a link to elsewhere is not used, with a message;
    // the answers still come.
    void linkedCacheFolderIsNotUsed()
    {
        QTemporaryDir cache;
        QVERIFY(QDir(cache.path()).mkpath("elsewhere"));
        QVERIFY(QDir(cache.path()).mkpath("varnoth"));
        // Makes cache/varnoth/rdap a symbolic link to cache/elsewhere; QFile::link takes the
        // target first, then the link's name.
        QVERIFY(QFile::link(cache.filePath("elsewhere"), cache.filePath("varnoth/rdap")));
        const TRun run = Run({"--format", "tsv", "--rate", "rdap.test=50/1"}, "10.0.0.1\n", cache.path());
        QCOMPARE(run.Status, 0);
        QCOMPARE(Records(run.Out).value(0).value(2), QByteArray("NET-A0"));
        QVERIFY2(run.Err.contains("the answers are not cached: ") && run.Err.contains("is a symbolic link"),
                 run.Err.constData());
        // Nothing was written through the link, so the linked-to folder stays empty.
        QCOMPARE(QDir(cache.filePath("elsewhere")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }
};

// Runs the tests under a QCoreApplication, whose event loop the peers and QSignalSpy waits need.
// The moc include is required because a Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestCliRdapList)
#include "tst_cli_rdaplist.moc"
