#pragma once

#include <QByteArray>
#include <QString>

// Writes the file whole or not at all: an existing file is replaced only once
// every byte of the new one is on disk (a full disk keeps the old file). Only
// where the folder takes no temporary file but the file itself is writable is
// it written in place. Throws EWriteError "Unable to write to <name>".
void WriteFileWhole(const QString &fileName, const QByteArray &bytes);

// Text as the program's saved files hold it: every line feed becomes CR LF.
QByteArray WithCrLf(const QByteArray &text);
