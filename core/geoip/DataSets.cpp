/*
 * Finds the newest whole set of GeoIP files among the user's folder, the system's folder and the
 * shipped files: DataFolders lists them in that order, ReadSet checks that one folder's files have
 * the expected editions and one shared date, and NewestSet keeps the latest set and notes why any
 * folder was passed over.
 */
#include "core/geoip/DataSets.h"

#include "core/geoip/LocationConverter.h"
#include "core/geoip/Reader.h"
#include "core/geoip/TreeFile.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace varnoth::geoip {

const std::vector<DataName> CountrySet{{"GeoIPCountry.dat", EditionCountry}, {"GeoIPv6Country.dat", EditionCountryV6}};
const std::vector<DataName> AsSet{{"GeoIPASNum.dat", EditionAsNum}, {"GeoIPASNumv6.dat", EditionAsNumV6}};
const std::vector<DataName> WindowSet{{"GeoIP.dat", EditionCountry}};

std::string UserDataDir()
{
    // Only absolute paths count, so a relative XDG_DATA_HOME or HOME is ignored; with neither, no
    // user folder is listed.
    const char *data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return std::string(data) + "/varnoth";
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/share/varnoth";
    return {};
}

std::vector<DataFolder> DataFolders(const std::string &shippedDir)
{
    std::vector<DataFolder> folders;
    const std::string user = UserDataDir();
    if (!user.empty())
        folders.push_back({user, "your folder"});
    folders.push_back({SystemDataDir, "the system's folder"});
    if (!shippedDir.empty())
        folders.push_back({shippedDir, "the shipped files"});
    return folders;
}

namespace {

// The set in one folder, or why it is not whole; Date -1 and no reason when
// the folder holds none of the files.
DataSet ReadSet(const DataFolder &folder, const std::vector<DataName> &names, std::string &why)
{
    DataSet set{folder, -1, {}};
    size_t present = 0;
    for (const DataName &name : names) {
        struct stat info;
        // Any stat failure other than ENOENT still counts the file as present, so a folder with an
        // unreadable file gives a reason instead of looking empty.
        if (::stat((folder.Path + '/' + name.Name).c_str(), &info) == 0 || errno != ENOENT)
            ++present;
    }
    if (present == 0)
        return set;
    for (const DataName &name : names) {
        const std::string path = folder.Path + '/' + name.Name;
        TreeFile file;
        const std::string error = file.Open(path, TreeFile::Access::Reads);
        if (!error.empty()) {
            why = path + ": " + error;
            return {folder, -1, {}};
        }
        // The edition must match the name, and the tree needs a segment value because lookups
        // depend on it.
        if (file.Layout().Edition != name.Edition || !file.Layout().Segment) {
            why = path + ": not the expected kind of GeoIP file";
            return {folder, -1, {}};
        }
        const std::string info = file.Info();
        const std::time_t date = InfoDate(info);
        if (date < 0) {
            why = path + ": carries no date";
            return {folder, -1, {}};
        }
        // Every file must carry the date of the first file, so a set never mixes data of two
        // dates.
        if (set.Date >= 0 && date != set.Date) {
            why = path + ": of another date than " + folder.Path + '/' + names.front().Name;
            return {folder, -1, {}};
        }
        set.Date = date;
        if (set.Info.empty())
            set.Info = info;
    }
    return set;
}

} // namespace

DataSet NewestSet(const std::vector<DataFolder> &folders, const std::vector<DataName> &names,
                  std::vector<std::string> &skipped)
{
    DataSet best{{"", ""}, -1, {}};
    for (const DataFolder &folder : folders) {
        std::string why;
        const DataSet set = ReadSet(folder, names, why);
        if (!why.empty())
            skipped.push_back("skipped the data in " + folder.Path + " (" + why + ")");
        // On equal dates the earlier folder wins, so the user's copy beats the system's; if no
        // folder has a whole set, the empty set with Date -1 is returned.
        if (set.Date > best.Date)
            best = set;
    }
    return best;
}

} // namespace varnoth::geoip
