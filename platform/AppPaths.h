#pragma once

#include <QString>

// The folder that holds the executable.
QString ExeDir();

// A file in the given folder; the folder is joined with '/'.
QString FileInDir(const QString &dir, const QString &name);

// Where the program's files are: GeoIP.dat and flags.dat in DataDir,
// Settings.ini in SettingsDir.
struct TFileLocations
{
    QString DataDir;
    QString SettingsDir;
};

// The data files are looked up beside the executable first (the build tree,
// portable copies), then in the installed share folder relative to it, so an
// installed tree can be moved. Data found beside the executable keeps
// Settings.ini with it; an installed copy, which may not write beside itself,
// keeps it in userConfigDir. Found nowhere: beside the executable, so that
// what is missing is looked for where it always was.
TFileLocations FindFileLocations(const QString &exeDir, const QString &userConfigDir);

// The same for the running program, with the user's configuration folder for
// this application (~/.config/Varnoth).
TFileLocations ProgramFileLocations();

// The country database the window reads: the newest whole GeoIP.dat among
// the user's data folder, /var/lib/varnoth and `dataDir` (the shipped one),
// judged by the date inside the files. `skipped` receives a line for each
// damaged one passed over, empty when none was.
QString CountryDataFile(const QString &dataDir, QString *skipped);
