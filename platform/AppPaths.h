#pragma once

#include <QString>

// The folder that holds the executable and its data files.
QString ExeDir();

// A file in the given folder; the folder is joined with '/'.
QString FileInDir(const QString &dir, const QString &name);
