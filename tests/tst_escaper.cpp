// The terminal escaper of the shared core: whole texts, and texts that
// arrive in pieces cut anywhere, as answers do.

#include "core/Terminal.h"

#include <QTest>

using namespace varnoth;

namespace {

// Copies by explicit length, so zero bytes inside the text survive the conversion to std::string.
std::string Std(const QByteArray &bytes)
{
    return std::string(bytes.constData(), size_t(bytes.size()));
}

} // namespace

// Checks two paths against the same table: the whole-text EscapeControls and the piecewise
// ControlEscaper.
class TestEscaper : public QObject
{
    Q_OBJECT

private slots:
    // Expected columns write each escaped byte as a backslash, x and two lowercase hex digits.
    // Layout keeps CR LF pairs and TAB, while None escapes them as well. A CR with no LF after it
    // is escaped in both. For example, in "\r\r\n" the first CR is escaped and the second,
    // followed by LF, passes.
    void escape_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("layout"); // ControlsKept::Layout
        QTest::addColumn<QByteArray>("none");   // ControlsKept::None

        QTest::newRow("plain") << QByteArray("whois.example: ok") << QByteArray("whois.example: ok")
                               << QByteArray("whois.example: ok");
        QTest::newRow("CR LF passes, lone CR does not")
            << QByteArray("a\r\nb\rc\r\r\n") << QByteArray("a\r\nb\\x0dc\\x0d\r\n")
            << QByteArray("a\\x0d\\x0ab\\x0dc\\x0d\\x0d\\x0a");
        // A trailing CR can only be judged once no more input can come, so the streaming escaper
        // must settle it in Finish.
        QTest::newRow("CR at the end") << QByteArray("a\r") << QByteArray("a\\x0d") << QByteArray("a\\x0d");
        QTest::newRow("bidi controls")
            << QByteArray("\xd8\x9c\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x80\xae\xe2\x81\xa6\xe2\x81\xa9")
            << QByteArray("\\xd8\\x9c\\xe2\\x80\\x8e\\xe2\\x80\\x8f\\xe2\\x80\\xaa\\xe2\\x80\\xae\\xe2\\x81\\xa6"
                          "\\xe2\\x81\\xa9")
            << QByteArray("\\xd8\\x9c\\xe2\\x80\\x8e\\xe2\\x80\\x8f\\xe2\\x80\\xaa\\xe2\\x80\\xae\\xe2\\x81\\xa6"
                          "\\xe2\\x81\\xa9");
        QTest::newRow("neighbours of the bidi controls pass")
            << QByteArray("\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa \xd7\xa9") // U+200D U+202F U+2065 U+206A
            << QByteArray("\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa \xd7\xa9")
            << QByteArray("\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa \xd7\xa9");
        // ESC, the two-byte form, the lone byte and 0xff are all escaped, but the complete
        // sequence c3 bc passes. The unfinished sequence e2 80 at the end is escaped byte by byte.
        QTest::newRow("ESC, C1, bad bytes, a cut sequence at the end")
            << QByteArray("\x1b[2J\xc2\x9b\x9b\xff\xc3\xbc\xe2\x80") << QByteArray("\\x1b[2J\\xc2\\x9b\\x9b\\xff\xc3\xbc\\xe2\\x80")
            << QByteArray("\\x1b[2J\\xc2\\x9b\\x9b\\xff\xc3\xbc\\xe2\\x80");
        QTest::newRow("TAB") << QByteArray("a\tb") << QByteArray("a\tb") << QByteArray("a\\x09b");
    }

    // Whole, and fed in pieces of every size from 1 to 4: the same text.
    void escape()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, layout);
        QFETCH(QByteArray, none);

        QCOMPARE(QByteArray::fromStdString(EscapeControls(Std(text), ControlsKept::Layout)), layout);
        QCOMPARE(QByteArray::fromStdString(EscapeControls(Std(text), ControlsKept::None)), none);
        // Streams both modes with piece sizes 1 to 4.
        for (const auto &[kept, expected] : {std::pair{ControlsKept::Layout, layout}, std::pair{ControlsKept::None, none}}) {
            for (qsizetype piece = 1; piece <= 4; ++piece) {
                // A fresh escaper for each size, because it carries state (a held CR, a partial
                // sequence) from one Feed call to the next.
                ControlEscaper escaper(kept);
                std::string out;
                // With pieces of 2, "a\r\nb" arrives as "a\r" and "\nb", so a CR cut off from its
                // LF must be held across calls.
                for (qsizetype at = 0; at < text.size(); at += piece)
                    escaper.Feed(Std(text.mid(at, piece)), out);
                // Without Finish, a held trailing CR or a cut sequence would never reach out.
                escaper.Finish(out);
                QCOMPARE(QByteArray::fromStdString(out), expected);
            }
        }
    }

    void ownLines()
    {
        // With false, the style is Plain whatever the second argument. With true, null and "" give
        // Coloured and only "1" gives Reverse.
        QCOMPARE(OwnLineStyleFor(false, nullptr), OwnLineStyle::Plain);
        QCOMPARE(OwnLineStyleFor(false, "1"), OwnLineStyle::Plain);
        QCOMPARE(OwnLineStyleFor(true, nullptr), OwnLineStyle::Coloured);
        QCOMPARE(OwnLineStyleFor(true, ""), OwnLineStyle::Coloured);
        QCOMPARE(OwnLineStyleFor(true, "1"), OwnLineStyle::Reverse);

        // Ends in a multibyte character and an ESC. Plain returns the text unchanged plus a
        // newline. Both styled forms escape the ESC, keep the character and wrap the line in
        // escape sequences.
        const std::string text = "% whois.example: b\xc3\xbc\x1b";
        QCOMPARE(OwnLine(text, OwnLineStyle::Plain), text + "\n");
        QCOMPARE(OwnLine(text, OwnLineStyle::Coloured), "\x1b[1;36m% whois.example: b\xc3\xbc\\x1b\x1b[0m\n");
        QCOMPARE(OwnLine(text, OwnLineStyle::Reverse), "\x1b[1;7m% whois.example: b\xc3\xbc\\x1b\x1b[0m\n");
    }
};

QTEST_GUILESS_MAIN(TestEscaper)
#include "tst_escaper.moc"
