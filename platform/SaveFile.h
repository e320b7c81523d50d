#pragma once

#include <QByteArray>
#include <QString>

// Writes the file whole or not at all: an existing file is replaced only once
// every byte of the new one is on disk. Throws EWriteError naming the file.
void WriteFileWhole(const QString &fileName, const QByteArray &bytes);

// Text as the program's saved files hold it: every line feed becomes CR LF.
QByteArray WithCrLf(const QByteArray &text);
