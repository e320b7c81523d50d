// The result window and its link-aware answer view.

#include "TestSupport.h"

#include "platform/AnswerText.h"
#include "platform/ErrorReport.h"
#include "platform/StatusBar.h"
#include "result/LinkFinder.h"
#include "result/RichEditURL.h"
#include "result/Unit2.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyleHints>
#include <QUrl>

#include <stdexcept>

using namespace TestSupport;

// Stands in for the desktop's browser and mail program.
class TUrlCatcher : public QObject
{
    Q_OBJECT
public:
    // URLs that QDesktopServices handed over, in the order it handed them; cleanup empties the
    // list after every test.
    QList<QUrl> Opened;
public slots:
    // setUrlHandler names this slot by a string, so it must stay a slot that takes a const QUrl
    // reference.
    void OpenUrl(const QUrl &url) { Opened.append(url); }
};

namespace {

// "file" is caught too, so a file URL passed to QDesktopServices would be recorded in Opened
// rather than opened.
const QStringList CaughtSchemes = {"http", "https", "ftp", "mailto", "file"};

QString LinkTexts(QStringView line)
{
    QStringList texts;
    for (const TLinkSpan &link : FindLinks(line))
        texts << line.mid(link.Start, link.Length).toString();
    return texts.join(QLatin1Char('|'));
}

// The position of a character given by its line and its byte index there.
qsizetype PosOf(const TRichEditURL *view, qsizetype line, qsizetype index)
{
    // Line start plus index, so the index counts positions in the answer and not screen columns.
    return view->Answer().LineStart(line) + index;
}

// The middle of a character on screen, or a point well after the end of its
// line when index is the line's length.
QPoint CharPoint(const TRichEditURL *view, qsizetype line, qsizetype index)
{
    // The middle lies halfway between the caret's left edge before this character and before the
    // next one, found with NextPosition so that a character of several bytes is stepped over
    // whole.
    const qsizetype pos = PosOf(view, line, index);
    const QRect left = view->CursorRect(pos);
    // At the line's end there is no next character, so the point lands 40 pixels to the right of
    // the end caret, beyond any text on that line.
    if (pos >= view->Answer().LineEnd(line))
        return QPoint(left.left() + 40, left.center().y());
    const QRect right = view->CursorRect(view->Answer().NextPosition(pos));
    return QPoint((left.left() + right.left()) / 2, left.center().y());
}

// Just inside the left edge of a character: a press there puts the caret
// before it.
QPoint EdgePoint(const TRichEditURL *view, qsizetype line, qsizetype index)
{
    // One pixel to the right of the caret before the character, so a press lands on the
    // character's left half.
    const QRect rect = view->CursorRect(PosOf(view, line, index));
    return QPoint(rect.left() + 1, rect.center().y());
}

// The event's button stays NoButton because a move triggers none; buttons tells the view which
// buttons are held, so passing LeftButton turns the move into a drag.
void MouseMove(QWidget *widget, const QPoint &at, Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// Left-button events as the system delivers them, at a time in milliseconds.
void LeftButton(QWidget *widget, QEvent::Type type, const QPoint &at, quint64 time)
{
    // A release reports no button held. A press, double click or move reports the left button
    // held, and only a move has no triggering button.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      held, Qt::NoModifier);
    // The gaps between these timestamps decide whether presses join into double and triple clicks,
    // as the slow and far triple-click rows rely on.
    event.setTimestamp(time);
    QApplication::sendEvent(widget, &event);
}

// A double click at `at` that leaves the button down, and a clock well past
// any click before.
quint64 DoubleClickHeld(QWidget *widget, const QPoint &at)
{
    // The clock only grows, by 100000 ms a call, so no press from an earlier sequence falls within
    // the double-click interval of this one. The time returned is that of the second press.
    static quint64 clock = 1'000'000;
    clock += 100'000;
    LeftButton(widget, QEvent::MouseButtonPress, at, clock);
    LeftButton(widget, QEvent::MouseButtonRelease, at, clock + 40);
    // The second press and the double-click event share one time, in the order the system sends
    // them.
    LeftButton(widget, QEvent::MouseButtonPress, at, clock + 80);
    LeftButton(widget, QEvent::MouseButtonDblClick, at, clock + 80);
    return clock + 80;
}

void ShowAndWait(QWidget *widget)
{
    widget->show();
    // Waits until the window is exposed, so that caret rectangles, grabs and mouse positions refer
    // to a laid-out view.
    QVERIFY(QTest::qWaitForWindowExposed(widget));
}

// What the user types into an open file dialog's name box.
void TypeFileName(QFileDialog *dialog, const QString &fileName)
{
    // The name box is found by its object name, which needs the widget-based dialog rather than a
    // native one.
    auto *edit = dialog->findChild<QLineEdit *>("fileNameEdit");
    QVERIFY(edit);
    edit->setText(fileName);
}

// Chooses `fileName` in the next save dialog.
void ChooseFile(const QString &fileName)
{
    // Registered before the save starts. The callback receives the modal widget, types the name
    // and accepts, and the save then writes to that name.
    WhenModal([fileName](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QVERIFY(dialog);
        TypeFileName(dialog, fileName);
        // QFileDialog keeps accept protected; calling it through QDialog still runs the file
        // dialog's override, which takes the typed name.
        static_cast<QDialog *>(dialog)->accept();
    });
}

// Compares RGB only, so alpha is ignored. The area's edges are inclusive, and points outside the
// image are skipped, so the area may reach past it.
bool HasColour(const QImage &image, const QRect &area, QColor colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.valid(x, y) && image.pixelColor(x, y).rgb() == colour.rgb())
                return true;
    return false;
}

} // namespace

class TestResult : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void findLinks_data();
    void findLinks();
    void linkTarget_data();
    void linkTarget();

    void answerLines_data();
    void answerLines();
    void columns_data();
    void columns();

    void pressOnLink_data();
    void pressOnLink();
    void otherMouseEventsOnLink_data();
    void otherMouseEventsOnLink();
    void handCursorOnlyOverLinks();
    void throwingHandlerIsSwallowed();
    void linksAreShownAsLinks();
    void clickedLinkIsOpened();
    void selectionAndCopy_data();
    void selectionAndCopy();
    void contextMenuCopiesAndSelectsAll();
    void linkFarOutOnLongLine_data();
    void linkFarOutOnLongLine();
    void endOfHugeAnswer();

    void layoutAndFilling();
    void saveAs_data();
    void saveAs();
    void saveOverExistingFile_data();
    void saveOverExistingFile();
    void unwritableFileIsReported();
    void saveDialogProposesNames();
    void copyPutsExactlyCopyText_data();
    void copyPutsExactlyCopyText();
    void statusBarMenuOnlyWithCopy();
    void statusTextShownAsWritten();
    void closingOneWindowLeavesOthers();
    void centredOverGivenWindow();

private:
    // Holds the files that the save tests write, and is removed together with the test object.
    QTemporaryDir FDir;
    TUrlCatcher FCatcher;
};

void TestResult::initTestCase()
{
    QVERIFY(FDir.isValid());
    // Every scheme that a link can open goes to FCatcher for the whole run, so no test starts a
    // browser or mail program.
    for (const QString &scheme : CaughtSchemes)
        QDesktopServices::setUrlHandler(scheme, &FCatcher, "OpenUrl");
}

void TestResult::cleanupTestCase()
{
    for (const QString &scheme : CaughtSchemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

void TestResult::cleanup()
{
    FCatcher.Opened.clear();
    // Windows a test left open; deleting one also deletes its dialogs.
    QList<QPointer<QWidget>> left;
    // QPointer turns null for a window that is already gone, and deleting null does nothing.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<TForm2 *>(w))
            left << w;
    for (const QPointer<QWidget> &w : left)
        delete w.data();
}

void TestResult::findLinks_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("links"); // link texts joined by '|'

    QTest::newRow("plain") << "Registrant Name: REDACTED" << "";
    QTest::newRow("whole line") << "http://example.com" << "http://example.com";
    QTest::newRow("after label") << "Registrar URL: http://www.markmonitor.com"
                                 << "http://www.markmonitor.com";
    // A trailing full stop is left out, while ?, &, = and # inside the link stay in it.
    QTest::newRow("query, fragment, full stop")
        << "see https://a.example/x?y=1&z=2#f." << "https://a.example/x?y=1&z=2#f";
    QTest::newRow("in parentheses") << "(http://a.example/b), next" << "http://a.example/b";
    // A closing parenthesis stays when it matches one inside the link, so only the second of the
    // two is cut.
    QTest::newRow("own parentheses") << "http://w.example/Foo_(bar))" << "http://w.example/Foo_(bar)";
    QTest::newRow("angle brackets") << "<http://a.example>" << "http://a.example";
    QTest::newRow("double quotes") << "\"www.example.com\"" << "www.example.com";
    QTest::newRow("single quotes") << "'ftp://ftp.example.net/pub'" << "ftp://ftp.example.net/pub";
    QTest::newRow("upper case") << "WWW.EXAMPLE.COM or HTTP://X.EXAMPLE;"
                                << "WWW.EXAMPLE.COM|HTTP://X.EXAMPLE";
    QTest::newRow("tab between") << "http://a.example\thttps://b.example" << "http://a.example|https://b.example";
    QTest::newRow("after equals") << "url=http://a.example" << "http://a.example";
    QTest::newRow("control character ends") << "http://a.example/\x01rest" << "http://a.example/";
    // A bidi control could make a link read differently from where it goes.
    QTest::newRow("right-to-left override ends")
        << QString::fromUtf8("http://a.example/\u202Egpj.exe") << "http://a.example/";
    QString everyBidiControl;
    QStringList bidiLinks;
    for (char16_t c : {u'\u202A', u'\u202B', u'\u202C', u'\u202D', u'\u202E', u'\u2066', u'\u2067',
                       u'\u2068', u'\u2069', u'\u200E', u'\u200F', u'\u061C'}) {
        const QString link = QStringLiteral("http://h%1.example/").arg(int(c), 0, 16);
        everyBidiControl += link + QChar(c) + QStringLiteral("x ");
        bidiLinks << link;
    }
    QTest::newRow("every bidi control ends") << everyBidiControl << bidiLinks.join(u'|');
    // Everything from the '?' on is dropped from a mailto link.
    QTest::newRow("mail headers cut") << "mailto:abuse@example.com?attach=/etc/passwd"
                                      << "mailto:abuse@example.com";
    QTest::newRow("bare mail address") << "Email: abuse@example.com" << "";
    QTest::newRow("inside a word") << "xhttp://a.example sftp://b.example" << "";
    QTest::newRow("inside a host name") << "sub.www.example.com user@www.example.com" << "";
    QTest::newRow("prefix only") << "http:// www. mailto: ftp://." << "";
    QTest::newRow("www then punctuation") << "www.-example.com" << "";
    // A file: URL is not found as a link.
    QTest::newRow("local file") << "file:///etc/passwd" << "";
    QTest::newRow("other schemes") << "javascript:alert(1) smb://host/share" << "";
}

void TestResult::findLinks()
{
    QFETCH(QString, line);
    QFETCH(QString, links);
    QCOMPARE(LinkTexts(line), links);
}

void TestResult::linkTarget_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("target");

    QTest::newRow("www") << "www.example.com" << "http://www.example.com";
    QTest::newRow("WWW") << "WWW.EXAMPLE.COM" << "http://WWW.EXAMPLE.COM";
    QTest::newRow("https") << "https://a.example/x" << "https://a.example/x";
    QTest::newRow("mailto") << "mailto:a@b.example" << "mailto:a@b.example";
    QTest::newRow("file") << "file:///etc/passwd" << "";
    QTest::newRow("program") << "/usr/bin/xterm" << "";
    QTest::newRow("more than a link") << "http://a.example b" << "";
    QTest::newRow("mail headers") << "mailto:a@b.example?attach=/etc/passwd" << "";
    QTest::newRow("empty") << "" << "";
}

void TestResult::linkTarget()
{
    QFETCH(QString, text);
    QFETCH(QString, target);
    QCOMPARE(LinkTarget(text), target);
}

void TestResult::answerLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<QStringList>("lines");

    // An empty answer still has one line, the empty one.
    QTest::newRow("empty") << QByteArray() << true << QStringList{""};
    // LF, CR LF and a lone CR each end one line. So "d\r\r\ne" is a CR and then a CR LF, with an
    // empty line between them, and "e\n\rf" is an LF and then a CR.
    QTest::newRow("every kind of break") << QByteArray("a\nb\r\nc\rd\r\r\ne\n\rf") << true
                                         << QStringList{"a", "b", "c", "d", "", "e", "", "f"};
    // A break at the end opens a last, empty line.
    QTest::newRow("break at the end") << QByteArray("a\r\n") << true << QStringList{"a", ""};
    QTest::newRow("CR at the end") << QByteArray("a\r") << true << QStringList{"a", ""};
    // The byte order mark stays as the first line's first character, and the line and paragraph
    // separators do not break lines.
    QTest::newRow("UTF-8 with its mark and separators")
        << QByteArray("\xef\xbb\xbf" "caf\xc3\xa9\n\xe2\x80\xa8x\xe2\x80\xa9y") << true
        << QStringList{QChar(0xFEFF) + QString::fromUtf8("caf\xc3\xa9"), QString::fromUtf8("\xe2\x80\xa8x\xe2\x80\xa9y")};
    // Bytes that are not valid UTF-8 make the answer Latin-1, with one character per byte.
    QTest::newRow("Latin-1") << QByteArray("caf\xe9\r\n\x85\xff") << false
                             << QStringList{QString::fromLatin1("caf\xe9"), QString::fromLatin1("\x85\xff")};
    // Long enough to be checked and indexed in several pieces: a character
    // and a CR LF across the edges of pieces, more lines than a block holds,
    // and a byte that is not UTF-8 far from the start.
    const QByteArray filler(4 * 1024 * 1024 - 1, 'a');
    // The filler is 4 MiB minus one byte, so the character's two bytes sit at offsets 4194303 and
    // 4194304, on either side of the 4 MiB mark.
    QTest::newRow("character across pieces") << filler + "\xc3\xa9\nz" << true
                                             << QStringList{QString(filler) + QChar(0xE9), "z"};
    // In the same way, the CR is the last byte before 1 MiB and the LF the first after it, and the
    // pair must still make a single break.
    const QByteArray cs(1024 * 1024 - 1, 'c');
    QTest::newRow("CR LF across pieces") << cs + "\r\nd" << true << QStringList{QString(cs), "d"};
    // 70000 lines ending in LF give 70000 "x" lines and a final empty one.
    QStringList many(70000, QStringLiteral("x"));
    many << "";
    QTest::newRow("many lines") << QByteArray("x\n").repeated(70000) << true << many;
    // The first 5 MiB are plain letters, so only the byte after the LF shows that the answer is
    // not UTF-8 and must be read as Latin-1.
    const QByteArray bs(5 * 1024 * 1024, 'b');
    QTest::newRow("Latin-1 byte far out") << bs + "\n\xff" << false
                                          << QStringList{QString(bs), QString(QChar(0xFF))};
}

void TestResult::answerLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);
    QFETCH(QStringList, lines);

    TAnswerText text;
    text.SetBytes(bytes);
    // Piece by piece: the lines known so far are right, the last one so far.
    while (!text.Work(0)) {
        // Work returns true once the answer is fully read, which ends the loop. The lines found so
        // far are checked only once the encoding is known.
        if (!text.EncodingKnown())
            continue;
        // The last line found so far may still be growing, so it need only be a prefix of its
        // final text, while up to two lines before it must already be complete.
        const qsizetype last = text.LineCount() - 1;
        QVERIFY(last < lines.size());
        for (qsizetype i = std::max<qsizetype>(0, last - 2); i < last; ++i)
            QCOMPARE(text.Text(text.LineStart(i), text.LineEnd(i)), lines[i]);
        QVERIFY(lines[last].startsWith(text.Text(text.LineStart(last), text.LineEnd(last))));
    }
    QCOMPARE(text.Encoding() == TAnswerEncoding::Utf8, utf8);
    QStringList found;
    for (qsizetype i = 0; i < text.LineCount(); ++i) {
        found << text.Text(text.LineStart(i), text.LineEnd(i));
        // LineOf maps both a line's start and its end back to that line, so a position at a line
        // end is never taken for the start of the next line.
        QCOMPARE(text.LineOf(text.LineStart(i)), i);
        QCOMPARE(text.LineOf(text.LineEnd(i)), i);
    }
    QCOMPARE(found, lines);
    // Over the whole answer, Text joins the lines with LF, whatever breaks the bytes had.
    QCOMPARE(text.Text(0, text.Size()), lines.join(u'\n'));
}

void TestResult::columns_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("width"); // in columns

    QTest::newRow("plain") << QByteArray("abc def") << 7;
    // A tab moves to the next multiple of 8: a ends at column 1, the tab at 8, b and c at 10, the
    // two tabs at 16 and 24, and d at 25.
    QTest::newRow("tabs") << QByteArray("a\tbc\t\td") << 25;
    QTest::newRow("wide") << QByteArray("\xe5\x90\x8d\xe5\x89\x8d: \xe5\xb1\xb1\xe7\x94\xb0\tx") << 17;
    // Read as Latin-1, "caf" and the byte after it take 4 columns, the tab ends at 8 and the last
    // byte at 9.
    QTest::newRow("Latin-1") << QByteArray("caf\xe9\t\xff") << 9;
    QTest::newRow("bidi control, astral and wide")
        << QByteArray("a\xe2\x80\xae" "b\xf0\x9f\x8c\x8d\t\xe4\xb8\x80") << 10;
}

void TestResult::columns()
{
    QFETCH(QByteArray, line);
    QFETCH(int, width);

    TAnswerText one;
    one.SetBytes(line);
    one.Finish();
    QCOMPARE(one.WidestLine(), width);

    // Repeated well past the marks that a long line keeps: every character's
    // column and the character at every column agree with a plain count.
    TAnswerText text;
    // The "\nend" keeps the long line from being the last one, so the line ends at a break rather
    // than at the end of the answer.
    text.SetBytes(line.repeated(2000) + "\nend");
    text.Finish();
    const qsizetype end = text.LineEnd(0);
    qsizetype pos = 0;
    qsizetype column = 0;
    while (pos < end) {
        qsizetype next;
        const char32_t c = text.CharAt(pos, &next);
        // The column after this character: a tab rounds up to the next multiple of 8 and any other
        // character adds CharColumns, so a tab at column 1 ends at 8.
        const qsizetype after = c == U'\t' ? (column / 8 + 1) * 8 : column + CharColumns(c);
        QCOMPARE(text.ColumnOf(pos), column);
        qsizetype start;
        // Any column inside a character maps back to that character. Here the last of its columns
        // is asked for, and start reports its first column.
        QCOMPARE(text.PositionAt(0, after - 1, &start), pos);
        QCOMPARE(start, column);
        pos = next;
        column = after;
    }
    // The line's end comes after its last column, at the total width.
    QCOMPARE(text.ColumnOf(end), column);
    // A column beyond the line's end gives the line's end.
    QCOMPARE(text.PositionAt(0, column + 5), end);
    QCOMPARE(text.WidestLine(), column);
}

void TestResult::pressOnLink_data()
{
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("url");

    // Line 0: "Registrar URL: http://www.example.com/path."
    QTest::newRow("first character") << 0 << 15 << "http://www.example.com/path";
    // "Registrar URL: " takes 15 characters and the link 27, so 15 is the link's first character,
    // 41 its last, and 42 the full stop that is left out.
    QTest::newRow("last character") << 0 << 41 << "http://www.example.com/path";
    QTest::newRow("full stop after") << 0 << 42 << "";
    QTest::newRow("label before") << 0 << 3 << "";
    QTest::newRow("mail link") << 1 << 20 << "mailto:abuse@example.com";
    QTest::newRow("blank after a line ending in a link") << 1 << 33 << "";
    QTest::newRow("plain line") << 2 << 2 << "";
    QTest::newRow("www link") << 3 << 2 << "www.example.org";
}

void TestResult::pressOnLink()
{
    QFETCH(int, block);
    QFETCH(int, index);
    QFETCH(QString, url);

    // The four lines end with LF, CR LF and a lone CR, so the positions of all three kinds of
    // break come into play.
    TRichEditURL view;
    view.resize(600, 200);
    view.SetAnswer("Registrar URL: http://www.example.com/path.\n"
                   "Contact: mailto:abuse@example.com\r\n"
                   "plain text here\r"
                   "www.example.org");
    QStringList fired;
    view.OnURLClick = [&](QObject *sender, const QString &u) {
        QCOMPARE(sender, &view);
        fired << u;
    };
    ShowAndWait(&view);

    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, CharPoint(&view, block, index));
    // A press alone fires the handler, once, with the link's text.
    QCOMPARE(fired, url.isEmpty() ? QStringList() : QStringList{url});
}

void TestResult::otherMouseEventsOnLink_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("fired");

    QTest::newRow("move") << "move" << 0;
    QTest::newRow("release") << "release" << 0;
    QTest::newRow("right press") << "right" << 0;
    // The press before the double click fires once, and the double-click event itself fires
    // nothing more.
    QTest::newRow("double click") << "double" << 1;
}

void TestResult::otherMouseEventsOnLink()
{
    QFETCH(QString, action);
    QFETCH(int, fired);

    TRichEditURL view;
    view.SetAnswer("see http://www.example.com/ now");
    int count = 0;
    view.OnURLClick = [&](QObject *, const QString &) { ++count; };
    ShowAndWait(&view);
    // Index 10 lies inside the link, which runs from index 4 to 26.
    const QPoint at = CharPoint(&view, 0, 10);

    if (action == "move") {
        MouseMove(view.viewport(), at);
    } else if (action == "release") {
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, at);
    } else if (action == "right") {
        QTest::mousePress(view.viewport(), Qt::RightButton, {}, at);
        QTest::mouseRelease(view.viewport(), Qt::RightButton, {}, at);
    } else {
        // As the system delivers it: the second press comes as a double click.
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, at);
        QMouseEvent dblClick(QEvent::MouseButtonDblClick, at, view.viewport()->mapToGlobal(at),
                             Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &dblClick);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, at);
    }
    QCOMPARE(count, fired);
}

void TestResult::handCursorOnlyOverLinks()
{
    TRichEditURL view;
    view.SetAnswer("see http://www.example.com/ now");
    ShowAndWait(&view);

    const auto moveTo = [&](int index) {
        MouseMove(view.viewport(), CharPoint(&view, 0, index));
        return view.viewport()->cursor().shape();
    };
    QCOMPARE(moveTo(10), Qt::PointingHandCursor);
    QCOMPARE(moveTo(1), Qt::IBeamCursor);
    QCOMPARE(moveTo(30), Qt::IBeamCursor); // past the end of the line
}

void TestResult::throwingHandlerIsSwallowed()
{
    TRichEditURL view;
    view.SetAnswer("see http://www.example.com/ now");
    int count = 0;
    view.OnURLClick = [&](QObject *, const QString &) {
        ++count;
        throw std::runtime_error("no browser");
    };
    ShowAndWait(&view);

    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, CharPoint(&view, 0, 10));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, CharPoint(&view, 0, 10));
    // The exception stops at the view: the test goes on, and the count shows one call.
    QCOMPARE(count, 1);
    // The press still reached the view: the caret is where it was pressed.
    QVERIFY(qAbs(view.CaretPosition() - 10) <= 1);

    // The 300 ms delay keeps this press apart from the earlier click, and the handler is still
    // called after it has thrown once.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, CharPoint(&view, 0, 20), 300);
    QCOMPARE(count, 2);
}

void TestResult::linksAreShownAsLinks()
{
    TRichEditURL view;
    view.resize(400, 200);
    QByteArray text;
    for (int i = 0; i < 1000; ++i)
        text += QStringLiteral("line %1 http://h%1.example\n").arg(i).toUtf8();
    text += "last words";
    view.SetAnswer(text);
    ShowAndWait(&view);

    // Drawn as a link: the link colour shows over the link's characters.
    const auto shownAsLink = [&](int line, int start, int end) {
        const QImage image = view.viewport()->grab().toImage();
        // The area reaches from the top left of the start caret to the bottom left of the end
        // caret, so it covers the characters between them.
        const QRect area(view.CursorRect(PosOf(&view, line, start)).topLeft(),
                         view.CursorRect(PosOf(&view, line, end)).bottomLeft());
        return HasColour(image, area, view.palette().color(QPalette::Link));
    };
    QVERIFY(shownAsLink(0, 7, 24));
    QVERIFY(!shownAsLink(0, 0, 6));

    // Lines that only come into view after scrolling must be drawn as links too.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    QVERIFY(shownAsLink(999, 9, 28));
    QVERIFY(!shownAsLink(999, 0, 8));
    QVERIFY(!shownAsLink(1000, 0, 10));

    // New text with other links on the same lines shows its own.
    view.SetAnswer(QByteArray("see www.other.example now\n").repeated(1000));
    QVERIFY(shownAsLink(0, 4, 21));
    QVERIFY(!shownAsLink(0, 22, 25));
}

void TestResult::clickedLinkIsOpened()
{
    TForm2 form;
    form.resize(600, 300);
    form.SetAnswer("Registrar URL: www.example.com\r\nabuse: mailto:abuse@example.com\r\n");
    ShowAndWait(&form);

    QTest::mousePress(form.Memo1->viewport(), Qt::LeftButton, {}, CharPoint(form.Memo1, 0, 20));
    QTest::mousePress(form.Memo1->viewport(), Qt::LeftButton, {}, CharPoint(form.Memo1, 1, 10), 300);
    QCOMPARE(FCatcher.Opened,
             (QList<QUrl>{QUrl("http://www.example.com"), QUrl("mailto:abuse@example.com")}));

    // The handler opens links only, whoever calls it.
    form.Memo1URLClick(form.Memo1, "file:///etc/passwd");
    form.Memo1URLClick(form.Memo1, "/usr/bin/xterm");
    // Neither call reaches QDesktopServices, so only the two clicks are recorded.
    QCOMPARE(FCatcher.Opened.size(), 2);
}

void TestResult::selectionAndCopy_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("copied");

    // On: "first line http://a.example/x" LF "second" CR LF "third word here" CR "last"
    QTest::newRow("shift+right") << "key Shift+Right; key Shift+Right; key Shift+Right" << "fir";
    QTest::newRow("shift+down") << "click 0 6; key Shift+Down" << "line http://a.example/x\nsecond";
    // Selecting backwards over the break copies it as a single LF, even though the answer has CR
    // LF there.
    QTest::newRow("shift+left over a line break") << "click 1 0; key Shift+Left" << "\n";
    QTest::newRow("shift+end") << "click 2 6; key Shift+End" << "word here";
    QTest::newRow("shift+home on the last line") << "key Ctrl+End; key Shift+Home" << "last";
    // Ctrl+Shift+Right takes the word together with the space after it.
    QTest::newRow("ctrl+shift+right") << "click 2 0; key Ctrl+Shift+Right" << "third ";
    QTest::newRow("ctrl+shift+left") << "click 2 10; key Ctrl+Shift+Left" << "word";
    QTest::newRow("ctrl+shift+home")
        << "click 3 2; key Ctrl+Shift+Home" << "first line http://a.example/x\nsecond\nthird word here\nla";
    QTest::newRow("select all")
        << "key Ctrl+A" << "first line http://a.example/x\nsecond\nthird word here\nlast";
    QTest::newRow("drag over lines") << "drag 0 6 2 5" << "line http://a.example/x\nsecond\nthird";
    QTest::newRow("drag backwards") << "drag 2 5 0 6" << "line http://a.example/x\nsecond\nthird";
    QTest::newRow("shift+click") << "click 1 2; shiftclick 2 3" << "cond\nthi";
    QTest::newRow("double-click a word") << "dblclick 2 8" << "word";
    // After a double click the drag goes by words, to the nearer edge of the
    // word under the pointer; after a triple click by lines, with their line
    // breaks, as in QPlainTextEdit.
    QTest::newRow("double-click, drag to the end of a word") << "dbldrag 2 1 2 8" << "third word";
    // The pointer ends before index 7, one position from the start of "word" at 6 and three from
    // its end at 10, so the selection stops at 6.
    QTest::newRow("double-click, drag to the start of a word") << "dbldrag 2 1 2 7" << "third ";
    QTest::newRow("double-click, drag back") << "dbldrag 2 12 2 1" << "third word here";
    QTest::newRow("double-click, drag back over a line") << "dbldrag 2 7 1 2" << "second\nthird word";
    QTest::newRow("double-click, drag inside the word") << "dbldrag 2 7 2 9" << "word";
    // A triple click takes the line with its break, except on the last line, which has none.
    QTest::newRow("triple-click a line") << "triple 1 3" << "second\n";
    QTest::newRow("triple-click the last line") << "triple 3 1" << "last";
    QTest::newRow("triple-click after the end of a line") << "triple 1 6" << "second\n";
    QTest::newRow("triple-click, drag down") << "tripledrag 1 3 2 0" << "second\nthird word here\n";
    QTest::newRow("triple-click, drag to the last line") << "tripledrag 1 3 3 2" << "second\nthird word here\nlast";
    QTest::newRow("triple-click, drag up")
        << "tripledrag 2 5 0 9" << "first line http://a.example/x\nsecond\nthird word here\n";
    // A third press that comes later than the double-click interval, or lands three drag distances
    // away, is a new single click, so nothing ends up selected.
    QTest::newRow("third click too late") << "slowtriple 1 3" << "";
    QTest::newRow("third click elsewhere") << "fartriple 1 3" << "";
    // A drag that starts on a link still selects text.
    QTest::newRow("drag from a link") << "drag 0 11 0 15" << "http";
    QTest::newRow("click only") << "click 1 2" << "";
}

void TestResult::selectionAndCopy()
{
    QFETCH(QString, steps);
    QFETCH(QString, copied);

    TRichEditURL view;
    view.resize(500, 200);
    view.SetAnswer("first line http://a.example/x\nsecond\r\nthird word here\rlast");
    ShowAndWait(&view);
    QWidget *port = view.viewport();
    // Held text that copying must replace, or keep when nothing is selected.
    QGuiApplication::clipboard()->setText("held before");

    for (const QString &step : steps.split(u';')) {
        const QStringList words = step.simplified().split(u' ');
        // Each location in a step is a line and an index, turned into a point just inside the left
        // edge of that character.
        const auto at = [&](int first) { return EdgePoint(&view, words[first].toInt(), words[first + 1].toInt()); };
        if (words[0] == "key") {
            QTest::keySequence(&view, QKeySequence(words[1]));
        } else if (words[0] == "click" || words[0] == "shiftclick") {
            const Qt::KeyboardModifiers modifiers = words[0] == "click" ? Qt::NoModifier : Qt::ShiftModifier;
            QTest::mousePress(port, Qt::LeftButton, modifiers, at(1), 300);
            QTest::mouseRelease(port, Qt::LeftButton, modifiers, at(1));
        } else if (words[0] == "drag") {
            QTest::mousePress(port, Qt::LeftButton, {}, at(1), 300);
            MouseMove(port, at(3), Qt::LeftButton);
            QTest::mouseRelease(port, Qt::LeftButton, {}, at(3));
        } else if (words[0] == "dblclick") {
            // A double click aims at the middle of the character instead, so it lands inside the
            // word.
            QTest::mouseDClick(port, Qt::LeftButton, {}, CharPoint(&view, words[1].toInt(), words[2].toInt()));
        } else if (words[0] == "dbldrag") {
            const quint64 time = DoubleClickHeld(port, at(1));
            // Moves with the button still held from the double click, then releases.
            LeftButton(port, QEvent::MouseMove, at(3), time + 100);
            LeftButton(port, QEvent::MouseButtonRelease, at(3), time + 150);
        } else if (words[0].endsWith("triple")) {
            quint64 time = DoubleClickHeld(port, at(1));
            LeftButton(port, QEvent::MouseButtonRelease, at(1), time + 40);
            const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
            // The third press comes 80 ms after the second, inside the double-click interval, or
            // 20 ms past that interval for slowtriple.
            time += words[0] == "slowtriple" ? interval + 20 : 80;
            // A one-pixel shift still counts as the same place, while fartriple moves three drag
            // distances to the right.
            const QPoint third = words[0] == "fartriple" ? at(1) + QPoint(3 * QApplication::startDragDistance(), 0)
                                                          : at(1) + QPoint(1, 1);
            LeftButton(port, QEvent::MouseButtonPress, third, time);
            LeftButton(port, QEvent::MouseButtonRelease, third, time + 40);
        } else if (words[0] == "tripledrag") {
            const quint64 time = DoubleClickHeld(port, at(1));
            LeftButton(port, QEvent::MouseButtonRelease, at(1), time + 40);
            // The third press stays held, so the move that follows drags by lines.
            LeftButton(port, QEvent::MouseButtonPress, at(1), time + 80);
            LeftButton(port, QEvent::MouseMove, at(3), time + 120);
            LeftButton(port, QEvent::MouseButtonRelease, at(3), time + 160);
        } else {
            QFAIL(qPrintable("unknown step " + step));
        }
    }
    // The selection is compared before copying, and then again as it appears on the clipboard.
    QCOMPARE(view.SelectedText(), copied);
    QTest::keySequence(&view, QKeySequence::Copy);
    // An empty selection must leave the clipboard as it was.
    QCOMPARE(QGuiApplication::clipboard()->text(), copied.isEmpty() ? QString("held before") : copied);
}

void TestResult::contextMenuCopiesAndSelectsAll()
{
    TRichEditURL view;
    view.SetAnswer("one\r\ntwo http://a.example/\r\n");
    ShowAndWait(&view);
    QGuiApplication::clipboard()->setText("held before");
    const auto openMenu = [&]() -> QMenu * {
        const QPoint at = EdgePoint(&view, 0, 1);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view.viewport()->mapToGlobal(at));
        QApplication::sendEvent(view.viewport(), &event);
        // The menu is looked up after sendEvent returns, so the view must open it without
        // blocking.
        return qobject_cast<QMenu *>(QApplication::activePopupWidget());
    };
    QMenu *menu = openMenu();
    QVERIFY(menu);
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << action->text();
    // The menu holds exactly these two entries, reached below by the object names edit-copy and
    // select-all.
    QCOMPARE(texts, (QStringList{"&Copy", "Select All"}));
    auto *copy = menu->findChild<QAction *>("edit-copy");
    QVERIFY(copy && !copy->isEnabled()); // nothing selected yet
    menu->findChild<QAction *>("select-all")->trigger();
    menu->close();
    // The answer ends in CR LF, so selecting all copies the final LF and the empty last line.
    QCOMPARE(view.SelectedText(), QString("one\ntwo http://a.example/\n"));

    menu = openMenu();
    QVERIFY(menu);
    copy = menu->findChild<QAction *>("edit-copy");
    // With everything selected, Copy is enabled.
    QVERIFY(copy && copy->isEnabled());
    copy->trigger();
    menu->close();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("one\ntwo http://a.example/\n"));
}

void TestResult::linkFarOutOnLongLine_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("link");
    QTest::addColumn<QByteArray>("after");

    // 600000 copies of "word " put the link 3,000,000 bytes into the line.
    QTest::newRow("after many words") << QByteArray("word ").repeated(600000)
                                      << QByteArray("http://far.example/end") << QByteArray(" tail");
    // Nothing that ends a link between the line's start and the link.
    QTest::newRow("after a long stretch without a space")
        << QByteArray("(").repeated(3000000) << QByteArray("http://far.example/end") << QByteArray(") tail");
    // Here the link alone, with 100000 'p's, is wider than the view, so its start is off screen
    // while its end is shown.
    QTest::newRow("longer than the view") << QByteArray("x ").repeated(1500000)
                                          << "http://long.example/" + QByteArray("p").repeated(100000)
                                          << QByteArray(" tail");
}

void TestResult::linkFarOutOnLongLine()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, link);
    QFETCH(QByteArray, after);

    TRichEditURL view;
    view.resize(500, 200);
    view.SetAnswer(before + link + after);
    // Positions this far into the line are used only once the answer has been fully read.
    QTRY_VERIFY(view.Answer().Done());
    ShowAndWait(&view);
    QStringList fired;
    view.OnURLClick = [&](QObject *, const QString &url) { fired << url; };
    QWidget *port = view.viewport();

    // Scrolled there: the link's last character is on screen, its start may not be.
    const qsizetype last = before.size() + link.size() - 1;
    view.SetCaret(last);
    const QPoint at = CharPoint(&view, 0, last);
    QVERIFY(port->rect().contains(at));
    MouseMove(port, at);
    // The pointer turns into a hand even though the link starts far off screen.
    QCOMPARE(port->cursor().shape(), Qt::PointingHandCursor);
    QTest::mousePress(port, Qt::LeftButton, {}, at, 300);
    QTest::mouseRelease(port, Qt::LeftButton, {}, at);
    QCOMPARE(fired, QStringList{QString(link)});

    // The scroll range reaches the line's end.
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    // After scrolling fully right, the caret at the line's end lies inside the viewport, so the
    // scroll range covers the whole line.
    QVERIFY(port->rect().contains(view.CursorRect(view.Answer().LineEnd(0)).topLeft()));

    // Selections across the line, with the keyboard and with the mouse.
    QTest::keyClick(&view, Qt::Key_End);
    QTest::keyClick(&view, Qt::Key_Home, Qt::ShiftModifier);
    // End and then Shift+Home select the whole line of millions of bytes, and the selected text
    // must match it exactly.
    QCOMPARE(view.SelectedText(), QString(before + link + after));
    QTest::keyClick(&view, Qt::Key_Home);
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    view.SetCaret(last, true); // scrolls back to the link
    view.SetCaret(0);
    view.SetCaret(last, true);
    // A Shift press at the left edge of the last character extends the selection from the line's
    // start to just before that character, hence the link minus its last byte.
    QTest::mousePress(port, Qt::LeftButton, Qt::ShiftModifier, EdgePoint(&view, 0, last), 300);
    QCOMPARE(view.SelectedText(), QString(before + link.chopped(1)));
}

void TestResult::endOfHugeAnswer()
{
    const QByteArray record = "Domain Name: EXAMPLE.COM\r\n"
                              "Registrar URL: http://www.registrar.example/whois\r\n"
                              "NOTICE: The expiration date displayed in this record is the date the\r\n"
                              "\r\n";
    // Enough copies of the four-line record to make about 100 MiB. Each copy adds four lines, and
    // the two lines after them bring the count to records * 4 + 2.
    const qsizetype records = 100 * 1024 * 1024 / record.size();
    const QByteArray answer = record.repeated(records) + "second last http://end.example/x\r\nthe very last line";
    TForm2 form;
    form.resize(600, 400);
    form.SetAnswer(answer);
    ShowAndWait(&form);
    TRichEditURL *view = form.Memo1;
    // Positions near the end of the answer are used only once it has been fully read.
    QTRY_VERIFY(view->Answer().Done());
    const qsizetype lines = view->Answer().LineCount();
    QCOMPARE(lines, records * 4 + 2);

    view->setFocus();
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    // Caret positions count bytes of the answer, so after Ctrl+End the caret equals the answer's
    // size.
    QCOMPARE(view->CaretPosition(), answer.size());
    QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    QTest::keyClick(view, Qt::Key_Home, Qt::ShiftModifier);
    QCOMPARE(view->SelectedText(), QString("the very last line"));
    // The line above, with the mouse.
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, EdgePoint(view, lines - 2, 7), 300);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, EdgePoint(view, lines - 2, 7));
    // Index 7 on the line above is the start of "last", after "second ", so the Shift press
    // extends the selection back to it, across the break.
    QCOMPARE(view->SelectedText(), QString("last http://end.example/x\nthe very last line"));
    QTest::keySequence(view, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("last http://end.example/x\nthe very last line"));

    // Index 15 lies inside the link, which starts at 12, and Opened must hold only this one URL.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, CharPoint(view, lines - 2, 15), 300);
    QCOMPARE(FCatcher.Opened, QList<QUrl>{QUrl("http://end.example/x")});
}

void TestResult::layoutAndFilling()
{
    QPixmap red(16, 16), blue(16, 16);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    const QList<QIcon> images{QIcon(red), QIcon(blue)};
    // The icon list gives Save As its first picture and Close its second, as the red and blue
    // checks below show.
    TForm2 form(images);

    // A new form has a fixed size, no title and no parent.
    QCOMPARE(form.size(), QSize(393, 290));
    QVERIFY(form.windowTitle().isEmpty());
    QVERIFY(form.parent() == nullptr);
    QCOMPARE(form.menuBar(), form.findChild<QMenuBar *>("MainMenu1"));
    auto *file = form.findChild<QMenu *>("File1");
    QVERIFY(file);
    QCOMPARE(file->title(), QString("File"));
    // File holds Save As, a separator and Close, in that order.
    QCOMPARE(file->actions(), (QList<QAction *>{form.findChild<QAction *>("Save1"),
                                                form.findChild<QAction *>("N1"),
                                                form.findChild<QAction *>("Close1")}));
    QCOMPARE(form.Save1->text(), QString("Save As..."));
    QCOMPARE(form.Save1->shortcut(), QKeySequence("Ctrl+S"));
    QCOMPARE(form.Save1->icon().pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::red));
    QVERIFY(form.N1->isSeparator());
    QCOMPARE(form.Close1->text(), QString("Close"));
    QCOMPARE(form.Close1->icon().pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::blue));
    QCOMPARE(form.findChild<TRichEditURL *>("Memo1"), form.Memo1);
    QVERIFY(form.Memo1->Text().isEmpty());
    QCOMPARE(form.findChild<TStatusBar *>("StatusBar1"), form.StatusBar1);
    // The Copy entry and the status bar's hint stay hidden until SetCopyValue gives them text.
    QVERIFY(!form.Copy1->isVisible());
    QVERIFY(!form.StatusBar1->ShowHint());
    QVERIFY(form.CopyText.isEmpty());
    QCOMPARE(form.ResultClipboard, QGuiApplication::clipboard());

    form.setWindowTitle("IP: 192.0.2.1, Server: whois.example");
    form.SetAnswer("line one\r\nline two\r\n");
    form.SetStatusText("The Domain of 192.0.2.1 is \"host.example\"");
    // SetCopyValue sets the menu text, the status bar hint and the text that Copy puts on the
    // clipboard, in that order.
    form.SetCopyValue("Copy Domain to Clipboard", "Right Click to Copy Domain", "host.example");
    // The view shows the lines joined by LF, while SaveBytes gives them back with CR LF.
    QCOMPARE(form.Memo1->Text(), QString("line one\nline two\n"));
    // Read-only: typing, deleting and pasting change nothing.
    QGuiApplication::clipboard()->setText("pasted");
    // The caret sits inside the text, so any typing or editing that got through would show in
    // Text.
    form.Memo1->SetCaret(4);
    QTest::keyClicks(form.Memo1, "typed");
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::Key_Delete),
                                    QKeySequence(Qt::Key_Return), QKeySequence(QKeySequence::Paste),
                                    QKeySequence(QKeySequence::Cut)})
        QTest::keySequence(form.Memo1, key);
    QCOMPARE(form.Memo1->Text(), QString("line one\nline two\n"));
    QCOMPARE(form.SaveBytes(), QByteArray("line one\r\nline two\r\n"));
    QCOMPARE(form.StatusText(), QString("The Domain of 192.0.2.1 is \"host.example\""));
    QVERIFY(form.Copy1->isVisible());
    QCOMPARE(form.Copy1->text(), QString("Copy Domain to Clipboard"));
    QCOMPARE(form.StatusBar1->Hint(), QString("Right Click to Copy Domain"));
    QVERIFY(form.StatusBar1->ShowHint());
    QCOMPARE(form.CopyText, QString("host.example"));

    TForm2 noImages; // an empty picture list is fine
    QVERIFY(noImages.Save1->icon().isNull());
}

void TestResult::saveAs_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("file");

    // Every break is written as CR LF, and all other bytes go out unchanged.
    QTest::newRow("LF") << QByteArray("a\nb") << QByteArray("a\r\nb");
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n\r\n") << QByteArray("a\r\nb\r\n\r\n");
    QTest::newRow("CR") << QByteArray("a\rb") << QByteArray("a\r\nb");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    const QByteArray latin1("caf\xe9 \xa0no-break\tTab\r\n\xff\x85\r\n");
    QTest::newRow("Latin-1 byte for byte") << latin1 << latin1;
    const QByteArray utf8("\xef\xbb\xbf" "caf\xc3\xa9 \xc2\xa0 \xe2\x80\xa8 \xf0\x9f\x8c\x8d\r\n");
    QTest::newRow("UTF-8 byte for byte") << utf8 << utf8;
    // Separators that a text document would have taken for line breaks.
    const QByteArray separators("a\xe2\x80\xa8" "b\xe2\x80\xa9" "c");
    QTest::newRow("line and paragraph separators") << separators << separators;
    // "a\r\r\nb\n\rc\n" is a, empty, b, empty, c and a last empty line, and each break is written
    // as CR LF.
    QTest::newRow("breaks of every kind") << QByteArray("a\r\r\nb\n\rc\n") << QByteArray("a\r\n\r\nb\r\n\r\nc\r\n");
}

void TestResult::saveAs()
{
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, file);

    TForm2 form;
    form.SetAnswer(answer);
    // Each file is named after its data row, so rows do not overwrite each other's files.
    const QString path = FDir.filePath(QString("save-%1.txt").arg(QTest::currentDataTag()));
    ChooseFile(path);
    form.Save1Click();
    QCOMPARE(ReadAll(path), file);
}

void TestResult::saveOverExistingFile_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("replaced");

    QTest::newRow("confirmed") << "yes" << true;
    QTest::newRow("declined") << "no" << false;
    // Cancelling the save dialog asks nothing and writes nothing.
    QTest::newRow("dialog cancelled") << "cancel" << false;
}

void TestResult::saveOverExistingFile()
{
    QFETCH(QString, answer);
    QFETCH(bool, replaced);

    const QString path = FDir.filePath("existing.txt");
    // The old contents are longer than the new, so a replaced file that was not cut short would
    // still show the old tail.
    QVERIFY(WriteAll(path, "old contents that are longer than the new\r\n"));
    TForm2 form;
    form.SetAnswer("new\n");

    WhenModal([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QVERIFY(dialog);
        if (answer == "cancel") {
            dialog->reject();
            return;
        }
        TypeFileName(dialog, path);
        // The overwrite question opens while the dialog is being accepted, so its handler must be
        // registered before accept.
        WhenModal([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            box->button(answer == "yes" ? QMessageBox::Yes : QMessageBox::No)->click();
            // Declining leaves the save dialog open.
            if (answer == "no")
                WhenModal([](QWidget *w) { qobject_cast<QDialog *>(w)->reject(); });
        });
        static_cast<QDialog *>(dialog)->accept();
    });
    form.Save1Click();
    QCOMPARE(ReadAll(path), replaced ? QByteArray("new\r\n")
                                     : QByteArray("old contents that are longer than the new\r\n"));
}

void TestResult::unwritableFileIsReported()
{
    const QString path = FDir.filePath("no-such-folder/answer.txt");
    TForm2 form;
    form.SetAnswer("answer");
    ShowAndWait(&form);
    // The window must be active for the Ctrl+S sent below to reach Save As.
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    QString report;
    WhenModal([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QVERIFY(dialog);
        TypeFileName(dialog, path);
        static_cast<QDialog *>(dialog)->accept();
        // The error report opens once the save dialog has closed.
        WhenModal([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            report = box->text();
            box->accept();
        });
    });
    QTest::keyClick(&form, Qt::Key_S, Qt::ControlModifier); // through the event loop's error report
    // The report names the full path and ends with a full stop, and no file may be left behind.
    QCOMPARE(report, "Unable to write to " + path + ".");
    QVERIFY(!QFile::exists(path));
}

void TestResult::saveDialogProposesNames()
{
    TForm2 first;
    TForm2 second;
    // Built on the first Save As, then kept by its window.
    QCOMPARE(first.findChild<QFileDialog *>(), nullptr);
    QStringList proposed;
    QList<QFileDialog *> dialogs;
    // accept and fileName are copied into the callback because look returns before the dialog
    // opens, and its parameters are gone by then.
    const auto look = [&](bool accept, const QString &fileName = {}) {
        WhenModal([&, accept, fileName](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            QVERIFY(dialog);
            dialogs << dialog;
            QCOMPARE(dialog->objectName(), QString("SaveDialog1"));
            // A save dialog for .txt files that asks before overwriting a file.
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
            QCOMPARE(dialog->nameFilters(), QStringList{"Text Files (*.txt)"});
            QCOMPARE(dialog->defaultSuffix(), QString("txt"));
            QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
            auto *edit = dialog->findChild<QLineEdit *>("fileNameEdit");
            QVERIFY(edit);
            // Records the file name that the dialog proposes and the text of its name box, joined
            // by '|'.
            proposed << QFileInfo(dialog->selectedFiles().value(0)).fileName() + "|" + edit->text();
            if (accept) {
                TypeFileName(dialog, fileName);
                static_cast<QDialog *>(dialog)->accept();
            } else {
                dialog->reject();
            }
        });
    };
    // The first form's dialog is accepted once and then rejected, and the second form's dialog is
    // rejected.
    look(true, FDir.filePath("chosen.txt"));
    first.Save1Click();
    look(false);
    first.Save1Click();
    look(false);
    second.Save1Click();
    // The first form proposes IPInfo, and then the name chosen in it; the second form starts again
    // from IPInfo.
    QCOMPARE(proposed, (QStringList{"IPInfo.txt|IPInfo", "chosen.txt|chosen.txt", "IPInfo.txt|IPInfo"}));
    QCOMPARE(dialogs.size(), 3);
    // A form reuses the same dialog each time, and each form owns a dialog of its own.
    QCOMPARE(dialogs.at(1), dialogs.at(0));
    QCOMPARE(dialogs.at(0)->parent(), static_cast<QObject *>(&first));
    QCOMPARE(dialogs.at(2)->parent(), static_cast<QObject *>(&second));
}

void TestResult::copyPutsExactlyCopyText_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("address") << "192.0.2.1";
    QTest::newRow("host name") << "host-1.example.net";
    QTest::newRow("empty") << "";
}

void TestResult::copyPutsExactlyCopyText()
{
    QFETCH(QString, value);
    TForm2 form;
    QGuiApplication::clipboard()->setText("held before");
    form.SetCopyValue("Copy IP Address to Clipboard", "Right Click to Copy IP", value);
    form.Copy1->trigger();

    QCOMPARE(QGuiApplication::clipboard()->text(), value);
    // Only plain text goes on the clipboard, even for an empty value, which replaces the held
    // text.
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{"text/plain"});
}

void TestResult::statusBarMenuOnlyWithCopy()
{
    TForm2 form;
    ShowAndWait(&form);
    const auto rightClick = [&] {
        const QPoint at = form.StatusBar1->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, form.StatusBar1->mapToGlobal(at));
        QApplication::sendEvent(form.StatusBar1, &event);
        return QApplication::activePopupWidget();
    };
    // Without a copy value, a right click opens no menu.
    QCOMPARE(rightClick(), nullptr);

    form.SetCopyValue("Copy IP Address to Clipboard", "Right Click to Copy IP", "192.0.2.1");
    QCOMPARE(rightClick(), form.PopupMenu1);
    // The status bar menu holds the Copy entry alone.
    QCOMPARE(form.PopupMenu1->actions(), QList<QAction *>{form.Copy1});
    form.PopupMenu1->close();
}

void TestResult::statusTextShownAsWritten()
{
    TForm2 form;
    // A name from a hostile DNS server must show as it is, not as markup.
    const QString text = "The Domain of 192.0.2.1 is \"<i></i>\"";
    form.SetStatusText(text);
    auto *label = form.StatusBar1->findChild<QLabel *>("SimpleText");
    QVERIFY(label);
    // If the label read the text as markup, the tags would not be shown, and its width would fall
    // short of the full text's.
    QVERIFY(label->sizeHint().width() >= label->fontMetrics().horizontalAdvance(text));
}

void TestResult::closingOneWindowLeavesOthers()
{
    // A QPointer turns null when its form is deleted, which is how the test sees that closing a
    // form deleted it.
    QPointer<TForm2> byMenu = new TForm2;
    QPointer<TForm2> byTitleBar = new TForm2;
    QPointer<TForm2> stays = new TForm2;
    QPointer<TForm2> unseen = new TForm2;
    for (TForm2 *form : {byMenu.data(), byTitleBar.data(), stays.data()})
        ShowAndWait(form);

    // Closing by the menu or by the title bar deletes the window. The deletion may come later,
    // hence QTRY_VERIFY.
    byMenu->Close1->trigger();
    QTRY_VERIFY(byMenu.isNull());
    byTitleBar->close();
    QTRY_VERIFY(byTitleBar.isNull());
    QVERIFY(stays && stays->isVisible());
    // A window that was never shown is left alone; the two forms still alive are deleted here.
    QVERIFY(unseen && !unseen->isVisible());
    delete unseen.data();
    delete stays.data();
}

void TestResult::centredOverGivenWindow()
{
    QWidget main;
    main.setGeometry(100, 120, 700, 500);
    ShowAndWait(&main);
    // An empty icon list, with the main window as the window to centre over.
    TForm2 form({}, &main);
    ShowAndWait(&form);
    // The form's frame centre lies within 2 pixels, counted along both axes, of the given window's
    // centre.
    QVERIFY((form.frameGeometry().center() - main.frameGeometry().center()).manhattanLength() <= 2);
}

int main(int argc, char **argv)
{
    // Qt's file dialog keeps its own settings: keep them out of the user's.
    QStandardPaths::setTestModeEnabled(true);
    // The hand-written main builds a TApplication rather than the plain application that
    // QTEST_MAIN would make.
    TApplication app(argc, argv);
    TestResult test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_result.moc"
