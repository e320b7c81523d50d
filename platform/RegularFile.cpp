/*
 * Converts the file name to local bytes, refuses one holding a zero byte, and lets the core open
 * and measure the file.
 */
#include "platform/RegularFile.h"

#include "core/RegularFile.h"

#include <QFile>

int OpenRegularFile(const QString &fileName, qint64 *size)
{
    const QByteArray name = QFile::encodeName(fileName);
    if (name.contains('\0'))
        return -1;
    const varnoth::OpenedFile file = varnoth::OpenRegularFile(name.constData());
    if (file.Fd >= 0 && size)
        *size = qint64(file.Size);
    return file.Fd;
}
