#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace varnoth::geoip {

// A folder that may hold a set of data files, and what to call it.
struct DataFolder
{
    std::string Path;
    std::string Label; // "your folder", "the system's folder", "the shipped files"
};

// The folders both programs read data from, most preferred first: the
// user's ($XDG_DATA_HOME/varnoth, else ~/.local/share/varnoth), the system's
// (/var/lib/varnoth) and the shipped one. Empty paths are left out.
std::vector<DataFolder> DataFolders(const std::string &shippedDir);
// $XDG_DATA_HOME/varnoth, or ~/.local/share/varnoth; empty when neither is known.
std::string UserDataDir();
inline constexpr char SystemDataDir[] = "/var/lib/varnoth";

// The chosen set of files: the folder, the data's date and the first file's
// database information.
struct DataSet
{
    DataFolder Folder;
    std::time_t Date = -1;
    std::string Info;
};

// The set of `names` (each file with its GeoIP edition) with the newest date
// inside the files; of equal dates the earlier folder's. A folder that holds
// none of the files is passed over; one whose files are partial, damaged, or
// of different sources or dates is skipped, and a line saying why goes to
// `skipped`. Folder "" with date -1 when no folder holds a whole set.
struct DataName
{
    const char *Name;
    int Edition;
};
DataSet NewestSet(const std::vector<DataFolder> &folders, const std::vector<DataName> &names,
                  std::vector<std::string> &skipped);

// The country files of locate, the AS files of locate --asn, the window's file.
extern const std::vector<DataName> CountrySet;
extern const std::vector<DataName> AsSet;
extern const std::vector<DataName> WindowSet;

} // namespace varnoth::geoip
