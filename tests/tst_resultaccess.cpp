// What a screen reader gets of the answer view through Qt's accessibility
// interfaces: the text, its units, the caret, the selection, the places of
// characters on screen.

#include "platform/AnswerText.h"
#include "platform/ErrorReport.h"
#include "result/RichEditURL.h"
#include "result/RichEditURLAccessible.h"
#include "result/Unit2.h"

#include <QAccessible>
#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <vector>

namespace {

// The view alone, shown to screen readers as the result window shows it.
QAccessibleTextInterface *TextOf(QWidget *view)
{
    QAccessible::installFactory(RichEditURLAccessibleFactory);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(view);
    return iface ? iface->textInterface() : nullptr;
}

using TSpan = std::pair<int, int>;

// The units of a text as a reader should see them, worked out on the decoded
// text itself: characters (surrogate pairs whole), words (runs of word or of
// other characters within a line; a line break alone) and lines (with their
// line breaks, and an empty last line after a final one).
std::vector<TSpan> Units(const QString &text, QAccessible::TextBoundaryType type)
{
    std::vector<TSpan> units;
    const int count = int(text.size());
    if (type == QAccessible::LineBoundary) {
        int start = 0;
        for (int i = 0; i < count; ++i)
            if (text[i] == u'\n') {
                units.push_back({start, i + 1});
                start = i + 1;
            }
        units.push_back({start, count});
        return units;
    }
    const auto codePoint = [&](int i) {
        return text[i].isHighSurrogate() && i + 1 < count ? QChar::surrogateToUcs4(text[i], text[i + 1])
                                                           : char32_t(text[i].unicode());
    };
    const auto width = [&](int i) { return codePoint(i) > 0xFFFF ? 2 : 1; };
    for (int i = 0; i < count;) {
        int end = i + width(i);
        if (type == QAccessible::WordBoundary && text[i] != u'\n') {
            const bool word = TRichEditURL::IsWordChar(codePoint(i));
            while (end < count && text[end] != u'\n' && TRichEditURL::IsWordChar(codePoint(end)) == word)
                end += width(end);
        }
        units.push_back({i, end});
        i = end;
    }
    return units;
}

// The index of the unit holding an offset: at the end, the last line of a
// list of lines, none (units.size()) of characters or words.
size_t UnitIndex(const std::vector<TSpan> &units, int offset, bool lines)
{
    const auto after = std::upper_bound(units.begin(), units.end(), offset,
                                        [](int o, const TSpan &unit) { return o < unit.first; });
    if (after != units.begin() && offset < std::prev(after)->second)
        return size_t(std::prev(after) - units.begin());
    return lines ? units.size() - 1 : units.size();
}

struct TUnitAnswer
{
    QString Text;
    int Start;
    int End;
    friend bool operator==(const TUnitAnswer &, const TUnitAnswer &) = default;
};

char *toString(const TUnitAnswer &a)
{
    return QTest::toString(QStringLiteral("\"%1\" %2..%3").arg(a.Text).arg(a.Start).arg(a.End));
}

TUnitAnswer Expected(const QString &text, const std::vector<TSpan> &units, long index)
{
    if (index < 0 || index >= long(units.size()))
        return {QString(), -1, -1};
    const TSpan span = units[size_t(index)];
    return {text.mid(span.first, span.second - span.first), span.first, span.second};
}

enum class TWhich { Before, At, After };

TUnitAnswer Ask(QAccessibleTextInterface *iface, TWhich which, int offset, QAccessible::TextBoundaryType type)
{
    TUnitAnswer a{QString(), 0, 0};
    if (which == TWhich::Before)
        a.Text = iface->textBeforeOffset(offset, type, &a.Start, &a.End);
    else if (which == TWhich::At)
        a.Text = iface->textAtOffset(offset, type, &a.Start, &a.End);
    else
        a.Text = iface->textAfterOffset(offset, type, &a.Start, &a.End);
    return a;
}

} // namespace

class TestResultAccess : public QObject
{
    Q_OBJECT

private slots:
    void resultWindowViewIsText();
    void units_data();
    void units();
    void unitsByHand();
    void longLineInPieces();
    void unindexedAnswerIsIndexedWhenAsked();
    void caretAndSelection();
    void placesOnScreen();
};

void TestResultAccess::resultWindowViewIsText()
{
    TForm2 form;
    form.SetAnswer("Domain Name: EXAMPLE.COM\r\n");
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(form.Memo1);
    QVERIFY(iface);
    // As a read-only QPlainTextEdit shows itself, so AT-SPI gives it the text role.
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QCOMPARE(iface->text(QAccessible::Name), QString("WHOIS answer"));
    QVERIFY(iface->state().readOnly);
    QVERIFY(!iface->state().editable);
    QVERIFY(iface->state().multiLine);
    QVERIFY(iface->state().focusable);
    QVERIFY(iface->textInterface());
    QCOMPARE(iface->textInterface()->text(0, 6), QString("Domain"));
    QCOMPARE(iface->textInterface()->characterCount(), 25);
}

void TestResultAccess::units_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text"); // as a reader gets it

    QTest::newRow("ASCII") << QByteArray("Domain Name: EXAMPLE.COM\nRegistrar: Foo, Inc.\n")
                           << "Domain Name: EXAMPLE.COM\nRegistrar: Foo, Inc.\n";
    QTest::newRow("multi-byte UTF-8")
        << QByteArray("caf\xc3\xa9 \xe5\x90\x8d\xe5\x89\x8d: \xf0\x9f\x8c\x8d x\xf0\x9d\x84\x9e\n\xc3\xbc")
        << QString::fromUtf16(u"caf\u00e9 \u540d\u524d: \U0001F30D x\U0001D11E\n\u00fc");
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf" "ab c") << QChar(0xFEFF) + QString("ab c");
    QTest::newRow("Latin-1") << QByteArray("caf\xe9\r\nM\xfcller \xff")
                             << QString::fromUtf16(u"caf\u00e9\nM\u00fcller \u00ff");
    QTest::newRow("CR LF line ends") << QByteArray("one two\r\n\r\nthree\r\n") << "one two\n\nthree\n";
    QTest::newRow("CR alone") << QByteArray("a\rb\r\r\n") << "a\nb\n\n";
    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("last line without LF") << QByteArray("first\nlast words") << "first\nlast words";
    QTest::newRow("tabs and punctuation") << QByteArray("key:\tvalue (x_1), y.\n") << "key:\tvalue (x_1), y.\n";
    // Long enough for three of the index's known offsets, which fall inside a
    // character, at a CR and between CR and LF; a record of an odd length,
    // so that the blocks counted between them end at every byte of it.
    QTest::newRow("across the index's marks")
        << "go\r\n" + QByteArray("caf\xc3\xa9 x\tw\xf0\x9f\x8c\x8d\r\n").repeated(830) + "end"
        << "go\n" + QString::fromUtf16(u"caf\u00e9 x\tw\U0001F30D\n").repeated(830) + "end";
    // Runs of plain bytes, indexed eight at a time, across those marks.
    QTest::newRow("plain runs across the index's marks")
        << "\xc3\xa9 Domain:" + QByteArray("Registrar URL: http://www.example.com/whois\r\n").repeated(230)
        << QChar(0xE9) + QString(" Domain:") + QString("Registrar URL: http://www.example.com/whois\n").repeated(230);
}

void TestResultAccess::units()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);

    TRichEditURL view;
    view.SetAnswer(bytes);
    QAccessibleTextInterface *iface = TextOf(&view);
    QVERIFY(iface);
    const int count = int(text.size());
    QCOMPARE(iface->characterCount(), count);
    QCOMPARE(iface->text(0, count), text);
    QCOMPARE(iface->text(0, -1), text);

    // In a long text every third offset, and the end: the records' lengths
    // are no multiples of three, so every place in a record comes up.
    QList<int> offsets;
    for (int offset = 0; offset < count; offset += count > 2000 ? 3 : 1)
        offsets << offset;
    offsets << count;
    for (const auto type : {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::LineBoundary}) {
        const std::vector<TSpan> units = Units(text, type);
        const bool lines = type == QAccessible::LineBoundary;
        for (const int offset : offsets) {
            const long index = long(UnitIndex(units, offset, lines));
            // Before: the unit that ends where the one at the offset starts.
            const int start = index < long(units.size()) ? units[size_t(index)].first : count;
            const long before = start == 0 ? -1 : long(UnitIndex(units, start - 1, lines));
            QCOMPARE(Ask(iface, TWhich::At, offset, type), Expected(text, units, index));
            QCOMPARE(Ask(iface, TWhich::Before, offset, type), Expected(text, units, before));
            QCOMPARE(Ask(iface, TWhich::After, offset, type), Expected(text, units, index + 1));
            if (lines) {
                QCOMPARE(Ask(iface, TWhich::At, offset, QAccessible::SentenceBoundary),
                         Expected(text, units, index));
                QCOMPARE(Ask(iface, TWhich::At, offset, QAccessible::ParagraphBoundary),
                         Expected(text, units, index));
            }
        }
        if (lines)
            QCOMPARE(Ask(iface, TWhich::At, -1, type), Expected(text, units, long(units.size()) - 1));
    }

    // Every piece, and the caret and selection at every character.
    for (const int from : offsets) {
        for (int to = from; to <= std::min(count, from + (count <= 64 ? count : 9)); ++to)
            QCOMPARE(iface->text(from, to), text.mid(from, to - from));
        if (from < count && text[from].isLowSurrogate())
            continue;
        iface->setCursorPosition(from);
        QCOMPARE(iface->cursorPosition(), from);
        int end = std::min(count, from + 5);
        if (end < count && text[end].isLowSurrogate())
            ++end;
        iface->setSelection(0, from, end);
        QCOMPARE(view.SelectedText(), text.mid(from, end - from));
    }
}

void TestResultAccess::unitsByHand()
{
    TRichEditURL view;
    view.SetAnswer("Domain Name: EXAMPLE.COM\r\nURL: http://a.example/x?y=1\r\n\r\nlast");
    QAccessibleTextInterface *iface = TextOf(&view);
    QVERIFY(iface);
    const auto at = [&](int offset, QAccessible::TextBoundaryType type) {
        return Ask(iface, TWhich::At, offset, type);
    };
    QCOMPARE(at(3, QAccessible::WordBoundary), (TUnitAnswer{"Domain", 0, 6}));
    QCOMPARE(at(6, QAccessible::WordBoundary), (TUnitAnswer{" ", 6, 7}));
    QCOMPARE(at(11, QAccessible::WordBoundary), (TUnitAnswer{": ", 11, 13}));
    QCOMPARE(at(24, QAccessible::WordBoundary), (TUnitAnswer{"\n", 24, 25}));
    QCOMPARE(at(24, QAccessible::CharBoundary), (TUnitAnswer{"\n", 24, 25}));
    QCOMPARE(at(30, QAccessible::WordBoundary), (TUnitAnswer{"http", 30, 34}));
    QCOMPARE(at(30, QAccessible::LineBoundary), (TUnitAnswer{"URL: http://a.example/x?y=1\n", 25, 53}));
    QCOMPARE(Ask(iface, TWhich::After, 30, QAccessible::LineBoundary), (TUnitAnswer{"\n", 53, 54}));
    QCOMPARE(Ask(iface, TWhich::Before, 55, QAccessible::LineBoundary), (TUnitAnswer{"\n", 53, 54}));
    QCOMPARE(at(58, QAccessible::LineBoundary), (TUnitAnswer{"last", 54, 58}));
    QCOMPARE(Ask(iface, TWhich::After, 56, QAccessible::LineBoundary), (TUnitAnswer{"", -1, -1}));
    QCOMPARE(at(58, QAccessible::CharBoundary), (TUnitAnswer{"", -1, -1}));
    QCOMPARE(Ask(iface, TWhich::Before, 58, QAccessible::WordBoundary), (TUnitAnswer{"last", 54, 58}));
    QCOMPARE(at(59, QAccessible::LineBoundary), (TUnitAnswer{"", -1, -1}));
    QCOMPARE(at(-5, QAccessible::CharBoundary), (TUnitAnswer{"", -1, -1}));
    QCOMPARE(iface->text(54, 1000), QString("last"));
    QCOMPARE(iface->text(40, 30), QString());
    // -2 is the caret, as some callers pass it.
    view.SetCaret(view.Answer().LineStart(1) + 2);
    QCOMPARE(at(-2, QAccessible::WordBoundary), (TUnitAnswer{"URL", 25, 28}));
    int start = 0;
    int end = 0;
    QVERIFY(iface->attributes(5, &start, &end).isEmpty());
}

void TestResultAccess::longLineInPieces()
{
    // Lines longer than a call gives: one with a surrogate pair across the
    // place where its first piece would end, one word longer than a piece.
    const int most = MaxAccessibleText;
    const QByteArray head(most - 1, 'a');
    const QByteArray tail = QByteArray("b c ").repeated(most / 4) + "d";
    const QByteArray word(most + 10, 'x');
    TRichEditURL view;
    view.SetAnswer(head + "\xf0\x9f\x8c\x8d" + tail + "\n" + word + "\nnext");
    QAccessibleTextInterface *iface = TextOf(&view);
    QVERIFY(iface);
    const QString text =
        QString(head) + QString::fromUtf16(u"\U0001F30D") + QString(tail) + "\n" + QString(word) + "\nnext";
    QCOMPARE(iface->characterCount(), int(text.size()));
    // At most that much in one call, without cutting the pair.
    QVERIFY(iface->text(0, -1) == text.left(most));
    QVERIFY(iface->text(1, -1) == text.mid(1, most));

    // Line by line from the start gives the whole text, in pieces no longer
    // than a call gives (and one more where the pair would be cut).
    QString read;
    int start = 0;
    int end = 0;
    QList<qsizetype> pieces;
    QString piece = iface->textAtOffset(0, QAccessible::LineBoundary, &start, &end);
    while (start >= 0) {
        QCOMPARE(start, int(read.size()));
        QCOMPARE(end - start, int(piece.size()));
        QVERIFY(!piece.isEmpty() && !piece.front().isLowSurrogate());
        read += piece;
        pieces << piece.size();
        piece = iface->textAfterOffset(start, QAccessible::LineBoundary, &start, &end);
    }
    QVERIFY(read == text);
    QCOMPARE(pieces, (QList<qsizetype>{most - 1, most + 1, 3, most, 11, 4}));
    // Backwards alike.
    iface->textBeforeOffset(int(text.size()), QAccessible::LineBoundary, &start, &end);
    QCOMPARE(TSpan(start, end), TSpan(int(text.size()) - 15, int(text.size()) - 4));
    // The line at either half of the pair is the piece that starts with it.
    QCOMPARE(iface->textAtOffset(most, QAccessible::LineBoundary, &start, &end).size(), qsizetype(most + 1));
    QCOMPARE(TSpan(start, end), TSpan(most - 1, 2 * most));
    // A word ends where its piece does.
    const int second = int(text.indexOf(u'x'));
    iface->textAtOffset(second + 5, QAccessible::WordBoundary, &start, &end);
    QCOMPARE(TSpan(start, end), TSpan(second, second + most));
    iface->textAtOffset(second + most + 3, QAccessible::WordBoundary, &start, &end);
    QCOMPARE(TSpan(start, end), TSpan(second + most, second + most + 10));
}

void TestResultAccess::unindexedAnswerIsIndexedWhenAsked()
{
    // Too large to be indexed while the answer is set: the rest is indexed
    // when a reader asks, not left out.
    const qsizetype records = 3'000'000;
    const QByteArray answer = QByteArray("Name: caf\xc3\xa9\r\n").repeated(records) + "last \xf0\x9f\x8c\x8d";
    TRichEditURL view;
    view.SetAnswer(answer);
    QAccessibleTextInterface *iface = TextOf(&view);
    QVERIFY(iface);
    const int count = int(records * 11 + 7);
    QCOMPARE(iface->characterCount(), count);
    int start = 0;
    int end = 0;
    QCOMPARE(iface->textAtOffset(count - 1, QAccessible::LineBoundary, &start, &end),
             QString::fromUtf16(u"last \U0001F30D"));
    QCOMPARE(start, count - 7);
    QCOMPARE(iface->textBeforeOffset(count - 1, QAccessible::LineBoundary, &start, &end),
             QString::fromUtf16(u"Name: caf\u00e9\n"));
    QVERIFY(view.Answer().Done());
}

void TestResultAccess::caretAndSelection()
{
    // The view's caret and selection, read and set through the interface.
    // (Whether the view tells of their moves cannot be seen here: Qt passes
    // events on only while the platform's accessibility is on, and only the
    // platform can turn it on.)
    TRichEditURL view;
    // Offsets: a0 b1 é2 LF3 c4 d5 space6 pair7-8 space9 e10.
    view.SetAnswer("ab\xc3\xa9\r\ncd \xf0\x9f\x8c\x8d e");
    QAccessibleTextInterface *iface = TextOf(&view);
    QVERIFY(iface);
    QCOMPARE(iface->cursorPosition(), 0);
    QCOMPARE(iface->selectionCount(), 0);

    view.SetCaret(view.Answer().LineStart(1));
    QCOMPARE(iface->cursorPosition(), 4);
    QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(iface->selectionCount(), 1);
    int start = 0;
    int end = 0;
    iface->selection(0, &start, &end);
    QCOMPARE(TSpan(start, end), TSpan(4, 11));
    QCOMPARE(iface->cursorPosition(), 11);
    iface->selection(1, &start, &end);
    QCOMPARE(TSpan(start, end), TSpan(-1, -1));

    iface->setSelection(0, 7, 9);
    QCOMPARE(view.SelectedText(), QString::fromUtf16(u"\U0001F30D"));
    QCOMPARE(iface->cursorPosition(), 9);
    iface->removeSelection(0);
    QCOMPARE(iface->selectionCount(), 0);
    QVERIFY(view.SelectedText().isEmpty());
    QCOMPARE(iface->cursorPosition(), 9);
    iface->selection(0, &start, &end);
    QCOMPARE(TSpan(start, end), TSpan(-1, -1));

    iface->setCursorPosition(2);
    QCOMPARE(view.CaretPosition(), 2);
    // Backwards, and a second selection takes the place of the first.
    iface->addSelection(3, 0);
    QCOMPARE(view.SelectedText(), QString::fromUtf16(u"ab\u00e9"));
    QCOMPARE(view.CaretPosition(), 0);
    iface->addSelection(4, 6);
    QCOMPARE(view.SelectedText(), QString("cd"));
    QCOMPARE(iface->selectionCount(), 1);
    // Out of range: to the nearest end.
    iface->setCursorPosition(99);
    QCOMPARE(iface->cursorPosition(), 11);
}

void TestResultAccess::placesOnScreen()
{
    TRichEditURL view;
    view.resize(260, 90);
    QByteArray answer = "ab\t\xe5\x90\x8d \xf0\x9f\x8c\x8d z\n";
    for (int i = 1; i < 40; ++i)
        answer += "line " + QByteArray::number(i) + "\n";
    view.SetAnswer(answer);
    QAccessibleTextInterface *iface = TextOf(&view);
    QVERIFY(iface);
    QCOMPARE(iface->characterRect(0), QRect()); // not shown yet
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // Each character of the first line: a place on screen that leads back to it.
    const QString first = iface->text(0, 10);
    QCOMPARE(first, QString::fromUtf16(u"ab\t\u540d \U0001F30D z\n"));
    int right = 0;
    for (int offset = 0; offset < int(first.size()); ++offset) {
        const QRect rect = iface->characterRect(offset);
        QVERIFY2(!rect.isEmpty(), qPrintable(QString::number(offset)));
        QCOMPARE(iface->offsetAtPoint(rect.center()), first[offset].isLowSurrogate() ? offset - 1 : offset);
        if (!first[offset].isLowSurrogate()) {
            QVERIFY(rect.left() >= right - 1); // left to right, no overlap
            right = rect.right();
        }
    }
    // The tab and the wide character take more room than a letter.
    QVERIFY(iface->characterRect(2).width() > iface->characterRect(1).width() * 3);
    QVERIFY(iface->characterRect(3).width() > iface->characterRect(1).width() * 3 / 2);

    // A line off screen has no place, until it is scrolled to.
    int start = 0;
    int end = 0;
    iface->textAtOffset(iface->characterCount() - 1, QAccessible::LineBoundary, &start, &end);
    QCOMPARE(iface->characterRect(start), QRect());
    iface->scrollToSubstring(start, end);
    QVERIFY(!iface->characterRect(start).isEmpty());
    QCOMPARE(iface->characterRect(0), QRect());
    QVERIFY(view.CursorRect(0).bottom() < 0); // nor does the caret there show
    QCOMPARE(iface->offsetAtPoint(iface->characterRect(start + 1).center()), start + 1);
    // Outside the view, and beyond the last line.
    QCOMPARE(iface->offsetAtPoint(view.mapToGlobal(QPoint(-5, 10))), -1);
    view.SetAnswer("one line");
    QCOMPARE(iface->offsetAtPoint(view.viewport()->mapToGlobal(QPoint(10, view.viewport()->height() - 2))), -1);
    QCOMPARE(iface->offsetAtPoint(view.viewport()->mapToGlobal(QPoint(200, 6))), 8); // after its end
}

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TestResultAccess test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_resultaccess.moc"
