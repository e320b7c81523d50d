/*
 * Loads pictures from the Qt resource file. Picture lists are cut from horizontal strips, and
 * single pictures are loaded by path.
 */
#include "resources/Pictures.h"

namespace Pictures {

namespace {

// The build lays each picture list out as one row of square pictures.
QList<QIcon> SplitStrip(const QString &resource, int side)
{
    const QPixmap strip(resource);
    QList<QIcon> icons;
    // Only whole squares are taken, so a strip whose width is not a multiple of side loses the
    // partial square at its end. For example, width 30 with side 14 gives two icons.
    for (int x = 0; x + side <= strip.width(); x += side)
        icons.append(QIcon(strip.copy(x, 0, side, side)));
    return icons;
}

} // namespace

QList<QIcon> FlagImages()
{
    return SplitStrip(QStringLiteral(":/pictures/flags.png"), 14);
}

QList<QIcon> MenuImages()
{
    return SplitStrip(QStringLiteral(":/pictures/menu.png"), 16);
}

QPixmap ButtonPicture(int resourceId)
{
    if (resourceId < 10001 || resourceId > 10004)
        return {};
    return QPixmap(QStringLiteral(":/pictures/button%1.png").arg(resourceId));
}

QIcon ApplicationIcon()
{
    return QIcon(QStringLiteral(":/pictures/application.png"));
}

} // namespace Pictures
