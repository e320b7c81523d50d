// Draws the program's pictures from the packaged icon sets and writes flags.dat
// in the same run, so that the flag table and the flag pictures always agree.
//
//   varnoth_mkpictures --flags-dat FILE --out DIR --flag-dir DIR --silk-dir DIR
//                      --globe SVG --binoculars SVG [--icon-sizes N,N,...]
//                      [--depfile FILE]
//
// DIR (--out) receives flags.png (the 245 flag pictures side by side), menu.png
// (the seven menu pictures side by side), button10001.png .. button10004.png,
// application.png and, for the desktop's icon theme, icon<N>.png for each size
// N given. The depfile names every input read, for the build's rebuilds.

#include "core/geoip/CountryTables.h"

#include <QColorSpace>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

constexpr int FlagCount = 245;   // pictures in the flag list, records in flags.dat
constexpr int QuestionMark = 111;
constexpr int FlagSide = 14;
constexpr int MenuSide = 16;

// Database codes whose flag the package keeps under another name.
const QHash<QByteArray, QString> FlagAliases = {
    {"EU", "europeanunion"},
    {"FX", "fr"}, // Metropolitan France
    {"TP", "tl"}, // East Timor, now Timor-Leste
    {"ZR", "cd"}, // Zaire, now the Democratic Republic of the Congo
    {"YU", "cs"}, // Serbia and Montenegro kept Yugoslavia's flag
};

// Countries younger than the database's code table. Their flags fill the list
// up to 244 flags, so that every picture has exactly one record.
const char *const LaterCountries[] = {"AX", "ME", "RS"};

// Black question mark, one character per pixel.
const char *const QuestionMarkPixels[FlagSide] = {
    "..............",
    ".....####.....",
    "....######....",
    "...##....##...",
    "...##....##...",
    ".........##...",
    "........##....",
    ".......##.....",
    "......##......",
    "......##......",
    "..............",
    "......##......",
    "......##......",
    "..............",
};

struct TFlag
{
    QByteArray Code;
    QImage Picture;
};

// Reads the input pictures and keeps their names for the depfile.
class TInputs
{
public:
    QImage Image(const QString &fileName)
    {
        QImage image(fileName);
        if (image.isNull())
            throw std::runtime_error("cannot read picture " + fileName.toStdString());
        FFiles.append(fileName);
        // Some icons carry a gamma; the program shows pixels as they are, and
        // a picture copied whole must equal the same picture in a strip.
        image.setColorSpace(QColorSpace());
        return image.convertToFormat(QImage::Format_ARGB32);
    }

    QImage Svg(const QString &fileName, int side)
    {
        QSvgRenderer renderer(fileName);
        if (!renderer.isValid())
            throw std::runtime_error("cannot read drawing " + fileName.toStdString());
        FFiles.append(fileName);
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        return image.convertToFormat(QImage::Format_ARGB32);
    }

    const QStringList &Files() const { return FFiles; }

private:
    QStringList FFiles;
};

// Copies pixels as they are, where painting would round the semi-transparent ones.
void Blit(QImage &target, int left, int top, const QImage &source)
{
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            target.setPixel(left + x, top + y, source.pixel(x, y));
}

QImage QuestionMarkPicture()
{
    QImage image(FlagSide, FlagSide, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < FlagSide; ++y)
        for (int x = 0; x < FlagSide; ++x)
            if (QuestionMarkPixels[y][x] == '#')
                image.setPixel(x, y, qRgba(0, 0, 0, 255));
    return image;
}

// A 16-pixel-wide flag loses the column next to each edge rather than being
// scaled: its pixels stay sharp and its frame stays whole. Centred, with
// transparency around.
QImage PlaceFlag(const QImage &flag)
{
    QImage source = flag;
    if (source.width() > FlagSide) {
        const int inner = FlagSide - 2;
        const int start = 1 + (source.width() - 2 - inner) / 2;
        QImage trimmed(FlagSide, source.height(), QImage::Format_ARGB32);
        for (int y = 0; y < source.height(); ++y) {
            trimmed.setPixel(0, y, source.pixel(0, y));
            for (int x = 0; x < inner; ++x)
                trimmed.setPixel(1 + x, y, source.pixel(start + x, y));
            trimmed.setPixel(FlagSide - 1, y, source.pixel(source.width() - 1, y));
        }
        source = trimmed;
    }
    if (source.height() > FlagSide)
        throw std::runtime_error("flag taller than the flag pictures");

    QImage picture(FlagSide, FlagSide, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    Blit(picture, (FlagSide - source.width()) / 2, (FlagSide - source.height()) / 2, source);
    return picture;
}

// Silk has a globe with a green arrow pointing right, none pointing down. The
// pixels that world_go.png changes against world.png are that arrow; mirrored
// on the main diagonal it points down and keeps its light from the top left.
QImage GlobeWithArrowDown(const QImage &globe, const QImage &globeArrowRight)
{
    QImage picture = globe;
    for (int y = 0; y < MenuSide; ++y)
        for (int x = 0; x < MenuSide; ++x)
            if (globeArrowRight.pixel(x, y) != globe.pixel(x, y))
                picture.setPixel(y, x, globeArrowRight.pixel(x, y));
    return picture;
}

QImage Strip(const QList<QImage> &pictures, int side)
{
    QImage strip(side * pictures.size(), side, QImage::Format_ARGB32);
    for (int i = 0; i < pictures.size(); ++i) {
        if (pictures[i].size() != QSize(side, side))
            throw std::runtime_error("picture of the wrong size in a strip");
        Blit(strip, i * side, 0, pictures[i]);
    }
    return strip;
}

// Table codes with a packaged flag, in table order, then later countries
// until the list holds one flag for every picture but the question mark.
QList<TFlag> CollectFlags(TInputs &inputs, const QDir &flagDir)
{
    QList<TFlag> flags;
    auto add = [&](const QByteArray &code) {
        const QString file = flagDir.filePath(FlagAliases.value(code, QString::fromLatin1(code).toLower()) + ".png");
        if (QFile::exists(file))
            flags.append({code, PlaceFlag(inputs.Image(file))});
    };
    for (int i = 1; i < varnoth::CountryCount; ++i) // 0 is the no-country entry
        add(varnoth::CountryCodes[i]);
    for (const char *code : LaterCountries)
        if (flags.size() < FlagCount - 1)
            add(code);
    if (flags.size() != FlagCount - 1)
        throw std::runtime_error("found " + std::to_string(flags.size()) + " flags, the list needs "
                                 + std::to_string(FlagCount - 1));
    return flags;
}

void Save(const QImage &image, const QString &fileName)
{
    // Qt writes ARGB32 as 8-bit RGBA, not interlaced.
    if (!image.save(fileName, "PNG"))
        throw std::runtime_error("cannot write " + fileName.toStdString());
}

void SaveBytes(const QByteArray &bytes, const QString &fileName)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("cannot write " + fileName.toStdString());
}

void Run(const QCommandLineParser &options)
{
    TInputs inputs;
    const QDir out(options.value("out"));
    const QDir silk(options.value("silk-dir"));
    if (!out.mkpath(".") || !QDir().mkpath(QFileInfo(options.value("flags-dat")).path()))
        throw std::runtime_error("cannot make the output folders");

    // Record k of flags.dat names the country of picture k; the question mark's
    // record is the database's no-country code.
    QList<TFlag> flags = CollectFlags(inputs, QDir(options.value("flag-dir")));
    flags.insert(QuestionMark, {"--", QuestionMarkPicture()});
    QList<QImage> flagPictures;
    QByteArray table;
    for (int k = 0; k < flags.size(); ++k) {
        QByteArray record = flags[k].Code.leftJustified(4, '\0', true);
        const qint32 index = qToLittleEndian<qint32>(k);
        record.append(reinterpret_cast<const char *>(&index), 4);
        table.append(record);
        flagPictures.append(flags[k].Picture);
    }
    Save(Strip(flagPictures, FlagSide), out.filePath("flags.png"));

    const QImage binoculars16 = inputs.Svg(options.value("binoculars"), 16);
    const QImage add = inputs.Image(silk.filePath("add.png"));
    const QImage remove = inputs.Image(silk.filePath("delete.png"));
    Save(Strip({inputs.Image(silk.filePath("disk.png")),
                inputs.Image(silk.filePath("cross.png")),
                add,
                remove,
                binoculars16,
                GlobeWithArrowDown(inputs.Image(silk.filePath("world.png")),
                                   inputs.Image(silk.filePath("world_go.png"))),
                inputs.Image(silk.filePath("information.png"))},
               MenuSide),
         out.filePath("menu.png"));

    Save(inputs.Svg(options.value("binoculars"), 24), out.filePath("button10001.png"));
    Save(add, out.filePath("button10002.png"));
    Save(remove, out.filePath("button10003.png"));
    Save(binoculars16, out.filePath("button10004.png"));
    Save(inputs.Svg(options.value("globe"), 48), out.filePath("application.png"));
    for (const QString &size : options.value("icon-sizes").split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int side = size.toInt(&ok);
        if (!ok || side <= 0)
            throw std::runtime_error("bad icon size " + size.toStdString());
        Save(inputs.Svg(options.value("globe"), side), out.filePath(QStringLiteral("icon%1.png").arg(side)));
    }

    SaveBytes(table, options.value("flags-dat"));

    if (options.isSet("depfile")) {
        QByteArray rule = QFile::encodeName(options.value("flags-dat")) + ":";
        for (const QString &file : inputs.Files())
            rule += " \\\n  " + QFile::encodeName(file);
        SaveBytes(rule + "\n", options.value("depfile"));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    QCommandLineParser options;
    for (const char *name : {"flags-dat", "out", "flag-dir", "silk-dir", "globe", "binoculars", "icon-sizes", "depfile"})
        options.addOption(QCommandLineOption(name, name, "path"));
    if (!options.parse(arguments)) {
        std::fprintf(stderr, "varnoth_mkpictures: %s\n", qPrintable(options.errorText()));
        return 2;
    }
    if (!options.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "varnoth_mkpictures: unexpected argument %s\n",
                     qPrintable(options.positionalArguments().first()));
        return 2;
    }
    for (const char *required : {"flags-dat", "out", "flag-dir", "silk-dir", "globe", "binoculars"})
        if (!options.isSet(required)) {
            std::fprintf(stderr, "varnoth_mkpictures: --%s is missing\n", required);
            return 2;
        }

    try {
        Run(options);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "varnoth_mkpictures: %s\n", error.what());
        return 1;
    }
    return 0;
}
