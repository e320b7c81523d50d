#include "cli/DataFiles.h"

#include <algorithm>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

// The installed data folder seen from the installed executable's folder; the
// build sets it from the install layout.
#ifndef VARNOTH_INSTALLED_DATA_DIR
#define VARNOTH_INSTALLED_DATA_DIR "../share/varnoth"
#endif

namespace cli {

namespace {

bool Exists(const std::string &path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

bool HoldsData(const std::string &dir)
{
    return Exists(dir + '/' + DefaultDatabase) || Exists(dir + '/' + DefaultDatabase6);
}

std::string ExeDir()
{
    char path[PATH_MAX];
    const ssize_t size = ::readlink("/proc/self/exe", path, sizeof path);
    if (size <= 0 || size_t(size) >= sizeof path)
        return {};
    const std::string exe(path, size_t(size));
    const size_t slash = exe.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : exe.substr(0, slash);
}

// "a/b/../c" as "a/c": the ".." of the relative data folder taken away, as
// the window's cleanPath does, so that messages show a plain path.
std::string Joined(const std::string &dir, const std::string &relative)
{
    std::string path = dir;
    size_t at = 0;
    while (at < relative.size()) {
        size_t end = relative.find('/', at);
        if (end == std::string::npos)
            end = relative.size();
        const std::string part = relative.substr(at, end - at);
        if (part == "..") {
            const size_t slash = path.rfind('/');
            path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
        } else if (!part.empty() && part != ".") {
            if (path.empty() || path.back() != '/')
                path += '/';
            path += part;
        }
        at = end + 1;
    }
    return path;
}

} // namespace

std::string DataDir()
{
    const std::string exeDir = ExeDir();
    if (exeDir.empty())
        return {};
    if (!HoldsData(exeDir)) {
        const std::string installed = Joined(exeDir, VARNOTH_INSTALLED_DATA_DIR);
        if (HoldsData(installed))
            return installed;
    }
    return exeDir;
}

std::string DataFile(const char *name)
{
    const std::string dir = DataDir();
    if (dir.empty())
        return {};
    return dir + '/' + name;
}

varnoth::geoip::DataSet ChosenSet(const std::vector<varnoth::geoip::DataName> &names,
                                  std::vector<std::string> &skipped)
{
    const std::string shipped = DataDir();
    std::vector<varnoth::geoip::DataFolder> folders = varnoth::geoip::DataFolders(shipped);
    // Most runs have only the shipped files: those are then taken without
    // reading their dates, so one lookup costs no more than it did.
    const bool others = std::any_of(folders.begin(), folders.end(), [&](const varnoth::geoip::DataFolder &folder) {
        return folder.Path != shipped && std::any_of(names.begin(), names.end(), [&](const varnoth::geoip::DataName &name) {
                   return Exists(folder.Path + '/' + name.Name);
               });
    });
    if (!others)
        return {{shipped, "the shipped files"}, -1, {}};
    varnoth::geoip::DataSet set = varnoth::geoip::NewestSet(folders, names, skipped);
    if (set.Folder.Path.empty()) // none whole: the shipped folder, whose files the messages then name
        set.Folder = {shipped, "the shipped files"};
    return set;
}

} // namespace cli
