#pragma once

#include <QString>

// Opens a regular file for reading and gives its descriptor (and, when
// asked, its size), or -1. A FIFO, a device or a folder of that name is
// refused without waiting on it (a FIFO would block the open until someone
// writes to it), and so is a name holding a zero byte, which would open a
// different, shorter name.
int OpenRegularFile(const QString &fileName, qint64 *size = nullptr);
