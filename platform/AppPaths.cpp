/*
 * Works out where the program's data files and settings live, and which country database to read.
 * FindFileLocations tests the executable's folder for either data file, then a folder relative to
 * it. CountryDataFile takes the shipped GeoIP.dat unless another data folder also holds one; only
 * then does it ask the geoip code for the newest set.
 */
#include "platform/AppPaths.h"

#include "core/geoip/DataSets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

// The installed data folder seen from the installed executable's folder; the
// build sets it from the install layout.
#ifndef VARNOTH_INSTALLED_DATA_DIR
#define VARNOTH_INSTALLED_DATA_DIR "../share/varnoth"
#endif

namespace {

// Either file alone is enough for the folder to count as holding data.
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
        // cleanPath folds the "..", so /opt/v/bin gives /opt/v/share/varnoth.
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

QString CountryDataFile(const QString &dataDir, QString *skipped)
{
    const QString name = QStringLiteral("GeoIP.dat");
    // Paths reach the geoip code in the file system's 8-bit encoding and come back through
    // decodeName.
    const std::string shipped = QFile::encodeName(dataDir).toStdString();
    const std::vector<varnoth::geoip::DataFolder> folders = varnoth::geoip::DataFolders(shipped);
    // Most starts have only the shipped file: taken then without reading it.
    bool others = false;
    for (const varnoth::geoip::DataFolder &folder : folders)
        others = others || (folder.Path != shipped && QFileInfo::exists(FileInDir(QFile::decodeName(folder.Path.c_str()), name)));
    if (!others)
        return FileInDir(dataDir, name);
    std::vector<std::string> lines;
    const varnoth::geoip::DataSet set = varnoth::geoip::NewestSet(folders, varnoth::geoip::WindowSet, lines);
    // skipped is filled only on this path; the early returns leave it as it was.
    if (skipped) {
        skipped->clear();
        for (const std::string &line : lines)
            *skipped += (skipped->isEmpty() ? QString() : QStringLiteral("; ")) + QString::fromStdString(line);
    }
    // A set with an empty folder path falls back to the shipped file.
    if (set.Folder.Path.empty())
        return FileInDir(dataDir, name);
    return FileInDir(QFile::decodeName(set.Folder.Path.c_str()), name);
}
