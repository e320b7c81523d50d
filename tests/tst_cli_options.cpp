// varnoth-cli's command-line layer in process: the option scanner, the
// record writer's forms and the exit-status text the help texts end with.
#include "cli/ExitStatus.h"
#include "cli/Options.h"
#include "cli/RecordWriter.h"

#include <QTest>

namespace {

// The four entries cover the shapes the scanner must handle: a long option with a value and no
// letter, a flag with a letter, an option with both spellings and a value, and a letter-only
// option with a value. The third field being null marks a flag, as Scanned relies on.
const std::vector<cli::DeclaredOption> Declared{
    {"--format", 0, "FORMAT", "  --format FORMAT\n"},
    {"--quiet", 'q', nullptr, "  -q, --quiet\n"},
    {"--server", 'h', "HOST", "  --server HOST, -h HOST\n"},
    {nullptr, 'p', "PORT", "  -p PORT\n"},
};

// What the scanner read, one word each: "--format=json" for an option (as
// written, its value), "[x]" for an operand; or "error: ...".
QByteArray Scanned(const QStringList &args)
{
    // ScanOptions takes standard strings, so each Qt argument is converted first, in the same
    // order.
    std::vector<std::string> words;
    for (const QString &arg : args)
        words.push_back(arg.toStdString());
    std::string error;
    // On failure the result is empty and the message goes into error, which Scanned returns behind
    // "error: ", so a table row can state the scanner's exact text.
    const auto line = cli::ScanOptions(Declared, words, error);
    if (!line)
        return QByteArray::fromStdString("error: " + error);
    // Each word is one part and the parts are joined with single spaces, so an empty operand still
    // shows as "[]" and an empty value as "--format=".
    QByteArrayList parts;
    // Every option is listed before every operand, whatever their order on the command line: {"a",
    // "-q", "b", "--format", "tsv", "c"} gives "-q --format=tsv [a] [b] [c]". Each group keeps its
    // own order.
    for (const cli::GivenOption &option : line->Options)
        parts << QByteArray::fromStdString(option.Written + (option.Declared->Value ? "=" + option.Value : ""));
    for (const std::string &operand : line->Operands)
        parts << QByteArray::fromStdString("[" + operand + "]");
    return parts.join(' ');
}

} // namespace

class TstCliOptions : public QObject
{
    Q_OBJECT

private slots:
    void scan_data();
    void scan();
    void records_data();
    void records();
    void exitStatus();
};

// Each row gives the arguments and the one-line form Scanned makes of them. A row starting "error:
// " expects ScanOptions to fail with that message.
void TstCliOptions::scan_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("scanned");

    QTest::newRow("value after") << QStringList{"--format", "json", "x"} << QByteArray("--format=json [x]");
    // Only the first "=" splits name from value, so "--format=a=b" has the value "a=b".
    QTest::newRow("value with =") << QStringList{"--format=a=b"} << QByteArray("--format=a=b");
    QTest::newRow("empty value with =") << QStringList{"--format="} << QByteArray("--format=");
    // An option that needs a value takes the next word even when that word looks like an option.
    QTest::newRow("value that looks like an option") << QStringList{"--format", "--quiet"} << QByteArray("--format=--quiet");
    QTest::newRow("short flag and long") << QStringList{"-q", "--quiet"} << QByteArray("-q --quiet");
    QTest::newRow("short with value") << QStringList{"-h", "whois.example", "-p", "43"}
                                      << QByteArray("-h=whois.example -p=43");
    QTest::newRow("order kept") << QStringList{"a", "-q", "b", "--format", "tsv", "c"}
                                << QByteArray("-q --format=tsv [a] [b] [c]");
    // A lone "-" is an operand, not an option.
    QTest::newRow("dash is an operand") << QStringList{"-", "-q"} << QByteArray("-q [-]");
    QTest::newRow("empty is an operand") << QStringList{""} << QByteArray("[]");
    // After "--" every word is an operand, even one spelled like a declared option.
    QTest::newRow("double dash ends options") << QStringList{"-q", "--", "--format", "-"}
                                              << QByteArray("-q [--format] [-]");
    QTest::newRow("unknown long") << QStringList{"--fromat", "json"} << QByteArray(R"(error: unknown option "--fromat")");
    // An unknown option is quoted whole in the message, with any "=value" it carried.
    QTest::newRow("unknown with value") << QStringList{"--fromat=json"}
                                        << QByteArray(R"(error: unknown option "--fromat=json")");
    QTest::newRow("unknown short") << QStringList{"-x"} << QByteArray(R"(error: unknown option "-x")");
    // Letters are not combined, so "-qq" is one unknown option rather than two -q.
    QTest::newRow("short joined") << QStringList{"-qq"} << QByteArray(R"(error: unknown option "-qq")");
    // The "=" form is accepted only for long options; "-p=43" is unknown.
    QTest::newRow("short with =") << QStringList{"-p=43"} << QByteArray(R"(error: unknown option "-p=43")");
    // The argument holds a real ESC byte, while the expected text is a raw string with a
    // backslash, "x1b", in its place: the message shows the control byte as text instead of
    // writing it out.
    QTest::newRow("escaped") << QStringList{"--\x1b]0;x"} << QByteArray(R"(error: unknown option "--\x1b]0;x")");
    // An option that needs a value fails when it is the last word, even after an operand.
    QTest::newRow("missing value") << QStringList{"x", "--format"} << QByteArray("error: --format needs a value");
    QTest::newRow("missing short value") << QStringList{"-p"} << QByteArray("error: -p needs a value");
    QTest::newRow("flag with a value") << QStringList{"--quiet=1"} << QByteArray("error: --quiet takes no value");
}

void TstCliOptions::scan()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, scanned);
    QCOMPARE(Scanned(args), scanned);
}

// The same four fields go through each format. Only the TSV row has no header line, so Header
// gives nothing there.
void TstCliOptions::records_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("written");

    // TSV writes the text as is, the unknown field's own text "--", the number's text "AS1" and an
    // empty unknown, with tabs between fields and a newline after the last.
    QTest::newRow("tsv") << int(cli::RecordFormat::Tsv) << QByteArray("a, \"b\"\t--\tAS1\t\n");
    // CSV quotes a field that holds a comma, a quote or a newline and doubles each inner quote. An
    // unknown field is written empty and the number as its text "AS1".
    QTest::newRow("csv") << int(cli::RecordFormat::Csv)
                         << QByteArray("one,two,three,four\n\"a, \"\"b\"\"\",,AS1,\"x\ny\"\n");
    // JSON Lines uses the header names as keys, writes an unknown as null, writes the number as 1
    // rather than "AS1", and escapes the newline in the text.
    QTest::newRow("json") << int(cli::RecordFormat::JsonLines)
                          << QByteArray(R"({"one":"a, \"b\"","two":null,"three":1,"four":"x\ny"})" "\n");
}

// One record of every kind of field: text to quote, unknown, a number.
void TstCliOptions::records()
{
    QFETCH(int, format);
    QFETCH(QByteArray, written);
    const cli::RecordWriter writer(cli::RecordFormat(format), {"one", "two", "three", "four"});
    std::string out = writer.Header();
    writer.Text(out, 0, "a, \"b\"");
    writer.Unknown(out, 1, "--");
    writer.Number(out, 2, "AS1", 1);
    // The fourth field is an empty unknown in TSV and a two-line text in the other formats, so the
    // TSV line ends with a tab before its newline.
    if (cli::RecordFormat(format) == cli::RecordFormat::Tsv)
        writer.Unknown(out, 3, "");
    else
        writer.Text(out, 3, "x\ny");
    writer.End(out);
    QCOMPARE(QByteArray::fromStdString(out), written);
}

void TstCliOptions::exitStatus()
{
    // Entries are written as "code text" joined by "; ", end with ".", and break between words
    // before 80 columns. The first line here holds 78 characters, because adding " database" would
    // make it 87.
    QCOMPARE(QByteArray::fromStdString(cli::ExitStatusHelp(
                 {{cli::ExitOk, "all answered"},
                  {cli::ExitPartial, "some input was not an address"},
                  {cli::ExitUsage, "bad usage or a database that cannot be used, or standard output that cannot be written"},
                  {cli::ExitNotFound, "no such object"}})),
             QByteArray("Exit status: 0 all answered; 1 some input was not an address; 2 bad usage or a\n"
                        "database that cannot be used, or standard output that cannot be written; 3 no\n"
                        "such object.\n"));
}

// Runs the test class with a core application and no GUI.
QTEST_GUILESS_MAIN(TstCliOptions)
#include "tst_cli_options.moc"
