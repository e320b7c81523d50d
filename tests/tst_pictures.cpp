/*
 * Checks the pictures the program ships: the flag list and the flags.dat index that maps country
 * codes to it, the menu images, the button pictures and the application icon. flags.dat is read as
 * 8-byte records, each holding a zero-padded code and a little-endian index into
 * Pictures::FlagImages. The records are tested against the country table and against each other,
 * and the pictures are tested for size, transparency and colour. Colours are judged through
 * Classify, which sorts a pixel into a few coarse bins, at points chosen per picture. initTestCase
 * loads the records and the flag list once into FRecords and FFlags, and every later flag test
 * reads those fields, so the counts it checks also bound the later loops.
 */
#include "core/geoip/CountryTables.h"
#include "resources/Pictures.h"
#include "tests/TestSupport.h"

#include <QSet>
#include <QTest>
#include <QtEndian>

#include <algorithm>

namespace {

// Index of the question-mark picture in the flag list. recordsAreWellFormed requires that only the
// no-country record points here, questionMark tests it as black on transparent, and
// flagsArePictures skips it.
constexpr int QuestionMark = 111;

// Rough colour of a pixel, enough to tell the flags' colours apart through
// the icon set's shading.
enum class TColour { Transparent, White, Dark, Grey, Red, Gold, Green, Blue, Other };

// The tests run in a fixed order: transparency, then a low spread as white, dark or grey, then
// gold, red, green and blue. Gold comes before red, so (240,200,30) gives min(r,g) − b = 170 ≥ 80
// and |r − g| = 40 < 80, which makes it Gold. Pure red (200,30,40) fails gold because 30 − 40 <
// 80, and passes red because r − g = 170 ≥ 60. A tie between green and blue goes to Green, because
// green is checked first.
TColour Classify(QRgb pixel)
{
    // Pixels below alpha 128, such as antialiased edges, count as transparent, so they never get a
    // hue.
    if (qAlpha(pixel) < 128)
        return TColour::Transparent;
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    const int high = std::max({r, g, b}), low = std::min({r, g, b});
    // Spread is the highest channel minus the lowest. (210,205,220) spreads 15 with a high of 220,
    // so it is White, and 170 on every channel is Grey.
    if (high - low < 40)
        return high > 200 ? TColour::White : high < 150 ? TColour::Dark : TColour::Grey;
    if (std::min(r, g) - b >= 80 && std::abs(r - g) < 80)
        return TColour::Gold;
    if (r == high && r - g >= 60)
        return TColour::Red;
    if (g == high)
        return TColour::Green;
    if (b == high && b - r >= 40)
        return TColour::Blue;
    return TColour::Other;
}

// Converts to non-premultiplied ARGB32 so that pixel() gives alpha and colour values the checks
// can compare directly. QIcon may return a pixmap smaller than the size asked for, which is why
// the callers compare the size.
QImage ImageOf(const QIcon &icon, int side)
{
    return icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The flags.dat the build wrote beside the program.
QString FlagsDatPath()
{
    return QStringLiteral(VARNOTH_FLAGS_DAT);
}

// One 8-byte record of flags.dat: a zero-padded code in the first four bytes and a little-endian
// 32-bit picture index in the last four.
struct TRecord
{
    QByteArray RawCode; // all four bytes
    QByteArray Code;    // up to the first zero byte
    qint32 Index;
};

// Walks the bytes in steps of 8. The at + 8 <= size test drops a trailing partial record, so 1960
// bytes give exactly 245 records.
QList<TRecord> ReadRecords(const QByteArray &bytes)
{
    QList<TRecord> records;
    for (qsizetype at = 0; at + 8 <= bytes.size(); at += 8) {
        const QByteArray raw = bytes.mid(at, 4);
        // Code stops at the first zero byte, and recordsAreWellFormed's first check catches a raw
        // code that has none. qFromLittleEndian reads the index the same way on any host.
        records.append({raw, raw.left(raw.indexOf('\0')), qFromLittleEndian<qint32>(bytes.constData() + at + 4)});
    }
    return records;
}

// Requires an alpha of exactly 0 at each corner, not just a low one. The image must be at least
// 1×1 for the corner points to lie inside it.
bool AllCornersTransparent(const QImage &image)
{
    const int right = image.width() - 1, bottom = image.height() - 1;
    for (QPoint corner : {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom)})
        if (qAlpha(image.pixel(corner)) != 0)
            return false;
    return true;
}

} // namespace

// Registers TColour with the meta-type system so that it can be a QTest data column and be read
// back with QFETCH.
Q_DECLARE_METATYPE(TColour)

class TstPictures : public QObject
{
    Q_OBJECT

private:
    // Filled once in initTestCase and read by every flag test. FRecords keeps the file's order.
    QList<TRecord> FRecords;
    QList<QIcon> FFlags;

    // Searches linearly for the first record with the code and renders its picture at 14 pixels. A
    // code with no record returns a null image, which flagColours reports as "no record".
    QImage FlagOf(const QByteArray &code) const
    {
        for (const TRecord &record : FRecords)
            if (record.Code == code)
                return ImageOf(FFlags.value(record.Index), 14);
        return {};
    }

private slots:
    // If this function fails, QTest runs none of the other test functions. The two size checks fix
    // the counts the later tests use: 1960 bytes at 8 bytes per record is 245 records, one for
    // each of the 245 pictures.
    void initTestCase()
    {
        const QByteArray bytes = TestSupport::ReadAll(FlagsDatPath());
        QCOMPARE(bytes.size(), 1960);
        FRecords = ReadRecords(bytes);
        FFlags = Pictures::FlagImages();
        QCOMPARE(FFlags.size(), 245);
    }

    void recordsAreWellFormed()
    {
        // Countries younger than the database's code table, which fill the
        // flag list; the database never names them, so they cost nothing.
        const QSet<QByteArray> later = {"AX", "ME", "RS"};
        QSet<QByteArray> tableCodes;
        for (const char *code : varnoth::CountryCodes)
            tableCodes.insert(code);

        for (const TRecord &record : FRecords) {
            // Each raw code must hold a zero byte, so Code never takes all four bytes. The raw
            // code itself is the failure message.
            QVERIFY2(record.RawCode.contains('\0'), record.RawCode.constData());
            // Everything after the code must be zero. For "JP", both trailing bytes must be zero
            // (2 = 4 − 2), so no stray byte can hide behind the terminator.
            QVERIFY2(record.RawCode.mid(record.Code.size()).count('\0') == 4 - record.Code.size(),
                     "code not zero-padded");
            // Every code must be in the country table or in the later set above.
            QVERIFY2(tableCodes.contains(record.Code) || later.contains(record.Code), record.Code.constData());
            // An index must fall inside FFlags' 245 entries.
            QVERIFY(record.Index >= 0 && record.Index < 245);
            // The no-country code is the question mark's record, and only it points there.
            QCOMPARE(record.Code == "--", record.Index == QuestionMark);
        }
    }

    void everyPictureHasOneRecord()
    {
        // By design: one record per picture, so no picture is unreachable
        // and no two codes share one.
        QList<qint32> indexes;
        for (const TRecord &record : FRecords)
            indexes.append(record.Index);
        // After sorting, indexes[k] == k for every k proves the indexes are a permutation, because
        // any duplicate would leave a gap and push a value out of place. There are exactly 245
        // indexes because initTestCase fixed the file size.
        std::sort(indexes.begin(), indexes.end());
        for (int k = 0; k < 245; ++k)
            QCOMPARE(indexes[k], k);
    }

    void tableCodesWithoutFlag()
    {
        // Regions and special codes have no flag; every country has one,
        // renamed and dissolved ones included.
        QSet<QByteArray> withRecord;
        for (const TRecord &record : FRecords)
            withRecord.insert(record.Code);
        QSet<QByteArray> missing;
        for (const char *code : varnoth::CountryCodes)
            if (!withRecord.contains(code))
                missing.insert(code);
        // Comparing whole sets checks both ways: every listed code really lacks a record, and no
        // other table code does.
        QCOMPARE(missing, (QSet<QByteArray>{"AP", "AQ", "A1", "A2", "O1"}));
    }

    void questionMark()
    {
        const QImage image = ImageOf(FFlags.value(QuestionMark), 14);
        QCOMPARE(image.size(), QSize(14, 14));
        int transparent = 0, black = 0;
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 14; ++x) {
                const TColour colour = Classify(image.pixel(x, y));
                // Grey and White fail as well, so a lightened mark would not pass.
                QVERIFY2(colour == TColour::Transparent || colour == TColour::Dark, "not black on transparent");
                (colour == TColour::Transparent ? transparent : black)++;
            }
        // 14 × 14 is 196 pixels, and in integer arithmetic 196 * 2 / 3 is 130, so more than 130
        // must be transparent. At least 20 must be dark so that the mark is not empty.
        QVERIFY(transparent > 196 * 2 / 3);
        QVERIFY(black >= 20);
    }

    void flagsArePictures()
    {
        for (int k = 0; k < 245; ++k) {
            if (k == QuestionMark)
                continue;
            const QImage image = ImageOf(FFlags[k], 14);
            QCOMPARE(image.size(), QSize(14, 14));
            int opaque = 0;
            for (int y = 0; y < 14; ++y)
                for (int x = 0; x < 14; ++x)
                    opaque += qAlpha(image.pixel(x, y)) == 255;
            // Nepal's pennant is the smallest flag.
            QVERIFY2(opaque >= 60, qPrintable(QString("picture %1 is nearly empty").arg(k)));
            // Flags are wider than tall: a transparent row above each.
            for (int x = 0; x < 14; ++x)
                QCOMPARE(qAlpha(image.pixel(x, 0)), 0);
        }
    }

    // The points are coordinates in the 14-pixel image that FlagOf renders. The JP rows at y 0 and
    // 13 check the clear bands above and below that flag.
    void flagColours_data()
    {
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<TColour>("colour");
        QTest::newRow("JP red disc") << QByteArray("JP") << QPoint(7, 6) << TColour::Red;
        QTest::newRow("JP white field") << QByteArray("JP") << QPoint(2, 6) << TColour::White;
        QTest::newRow("JP clear above") << QByteArray("JP") << QPoint(7, 0) << TColour::Transparent;
        QTest::newRow("JP clear below") << QByteArray("JP") << QPoint(7, 13) << TColour::Transparent;
        QTest::newRow("DE black top") << QByteArray("DE") << QPoint(7, 3) << TColour::Dark;
        QTest::newRow("DE red middle") << QByteArray("DE") << QPoint(7, 6) << TColour::Red;
        QTest::newRow("DE gold bottom") << QByteArray("DE") << QPoint(7, 9) << TColour::Gold;
        QTest::newRow("US red stripe") << QByteArray("US") << QPoint(10, 3) << TColour::Red;
        QTest::newRow("US white stripe") << QByteArray("US") << QPoint(10, 4) << TColour::White;
        QTest::newRow("US next red stripe") << QByteArray("US") << QPoint(10, 5) << TColour::Red;
        QTest::newRow("US blue canton") << QByteArray("US") << QPoint(3, 5) << TColour::Blue;
        QTest::newRow("FX blue hoist") << QByteArray("FX") << QPoint(2, 9) << TColour::Blue;
        QTest::newRow("FX white middle") << QByteArray("FX") << QPoint(7, 6) << TColour::White;
        QTest::newRow("FX red fly") << QByteArray("FX") << QPoint(11, 6) << TColour::Red;
        QTest::newRow("YU blue top") << QByteArray("YU") << QPoint(7, 2) << TColour::Blue;
        QTest::newRow("YU white middle") << QByteArray("YU") << QPoint(7, 6) << TColour::White;
        QTest::newRow("YU red bottom") << QByteArray("YU") << QPoint(7, 10) << TColour::Red;
    }

    // Runs once per row of flagColours_data, failing first if the code has no record.
    void flagColours()
    {
        QFETCH(QByteArray, code);
        QFETCH(QPoint, point);
        QFETCH(TColour, colour);
        const QImage image = FlagOf(code);
        QVERIFY2(!image.isNull(), "no record");
        QCOMPARE(Classify(image.pixel(point)), colour);
    }

    void menuImages_data()
    {
        // The index is a position in Pictures::MenuImages, rendered at 16 pixels. Images 4 and 5
        // have no colour row, though menuImages still checks their size and alpha channel.
        QTest::addColumn<int>("index");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<TColour>("colour");
        QTest::newRow("disk") << 0 << QPoint(8, 8) << TColour::Blue;
        QTest::newRow("cross") << 1 << QPoint(7, 7) << TColour::Red;
        QTest::newRow("plus: white plus") << 2 << QPoint(7, 8) << TColour::White;
        QTest::newRow("plus: green disc") << 2 << QPoint(3, 8) << TColour::Green;
        QTest::newRow("bar: white bar") << 3 << QPoint(7, 7) << TColour::White;
        QTest::newRow("bar: red disc") << 3 << QPoint(3, 9) << TColour::Red;
        QTest::newRow("info: white i") << 6 << QPoint(7, 7) << TColour::White;
        QTest::newRow("info: blue disc") << 6 << QPoint(3, 8) << TColour::Blue;
    }

    void menuImages()
    {
        QFETCH(int, index);
        QFETCH(QPoint, point);
        QFETCH(TColour, colour);
        const QList<QIcon> menu = Pictures::MenuImages();
        QCOMPARE(menu.size(), 7);
        // Each row checks all seven icons again for size and alpha channel, then checks the one
        // point that row names.
        for (const QIcon &icon : menu) {
            const QImage image = ImageOf(icon, 16);
            QCOMPARE(image.size(), QSize(16, 16));
            QVERIFY(image.hasAlphaChannel());
        }
        QCOMPARE(Classify(ImageOf(menu[index], 16).pixel(point)), colour);
    }

    void buttonPictures_data()
    {
        // A side of 0 means ButtonPicture must return a null pixmap for that id. A sameAsMenuImage
        // of −1 skips the comparison; otherwise the picture must equal that menu image pixel for
        // pixel.
        QTest::addColumn<int>("resourceId");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("sameAsMenuImage");
        QTest::newRow("10001 binoculars") << 10001 << 24 << -1;
        QTest::newRow("10002 plus") << 10002 << 16 << 2;
        QTest::newRow("10003 bar") << 10003 << 16 << 3;
        QTest::newRow("10004 binoculars") << 10004 << 16 << 4;
        QTest::newRow("10000") << 10000 << 0 << -1;
        QTest::newRow("10005") << 10005 << 0 << -1;
    }

    void buttonPictures()
    {
        QFETCH(int, resourceId);
        QFETCH(int, side);
        QFETCH(int, sameAsMenuImage);
        const QPixmap picture = Pictures::ButtonPicture(resourceId);
        if (side == 0) {
            QVERIFY(picture.isNull());
            return;
        }
        // Converted to ARGB32 like ImageOf, so the image comparison below cannot fail on format
        // alone.
        const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(side, side));
        QVERIFY(AllCornersTransparent(image));
        if (sameAsMenuImage >= 0)
            QCOMPARE(image, ImageOf(Pictures::MenuImages().value(sameAsMenuImage), 16));
    }

    void binocularsHaveBlueLenses()
    {
        // The points are in the 24-pixel picture; the two lens points lie on the same row.
        const QImage image = Pictures::ButtonPicture(10001).toImage();
        QCOMPARE(Classify(image.pixel(6, 16)), TColour::Blue);
        QCOMPARE(Classify(image.pixel(18, 16)), TColour::Blue);
        QCOMPARE(Classify(image.pixel(2, 12)), TColour::Dark);
    }

    void applicationIcon()
    {
        const QIcon icon = Pictures::ApplicationIcon();
        QVERIFY(!icon.isNull());
        const QImage image = ImageOf(icon, 48);
        QCOMPARE(image.size(), QSize(48, 48));
        QVERIFY(AllCornersTransparent(image));
        // A pale blue globe with white land: bluish or neutral, nothing warm.
        int opaque = 0, bluish = 0, warm = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (qAlpha(pixel) < 128)
                    continue;
                const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
                ++opaque;
                // bluish needs blue at least 20 above red and not below green; warm means red or
                // green at least 20 above blue. (150,180,230) is bluish, while white (250,250,250)
                // is neither, so neutral pixels pass but cannot make up the required half.
                bluish += b >= r + 20 && b >= g;
                warm += r >= b + 20 || g >= b + 20;
            }
        // 48 × 48 is 2304 pixels, so more than 768 must be opaque. Pixels under alpha 128 were
        // skipped before counting.
        QVERIFY(opaque > 48 * 48 / 3);
        QVERIFY2(bluish > opaque / 2, "not a blue globe");
        QCOMPARE(warm, 0);
    }
};

// QTEST_MAIN starts a GUI application, which rendering QIcon and QPixmap needs.
QTEST_MAIN(TstPictures)
#include "tst_pictures.moc"
