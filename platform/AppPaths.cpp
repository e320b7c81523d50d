#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

// The installed data folder seen from the installed executable's folder; the
// build sets it from the install layout.
#ifndef VARNOTH_INSTALLED_DATA_DIR
#define VARNOTH_INSTALLED_DATA_DIR "../share/varnoth"
#endif

namespace {

bool HoldsData(const QString &dir)
{
    return QFileInfo::exists(FileInDir(dir, QStringLiteral("GeoIP.dat")))
        || QFileInfo::exists(FileInDir(dir, QStringLiteral("flags.dat")));
}

} // namespace

QString ExeDir()
{
    return QCoreApplication::applicationDirPath();
}

QString FileInDir(const QString &dir, const QString &name)
{
    return dir + QLatin1Char('/') + name;
}

TFileLocations FindFileLocations(const QString &exeDir, const QString &userConfigDir)
{
    if (!HoldsData(exeDir)) {
        const QString installed =
            QDir::cleanPath(FileInDir(exeDir, QStringLiteral(VARNOTH_INSTALLED_DATA_DIR)));
        if (HoldsData(installed))
            return {installed, userConfigDir};
    }
    return {exeDir, exeDir};
}

TFileLocations ProgramFileLocations()
{
    return FindFileLocations(ExeDir(),
                             QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
}
