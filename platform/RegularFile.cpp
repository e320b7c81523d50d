#include "platform/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int OpenRegularFile(const QString &fileName, qint64 *size)
{
    const QByteArray name = QFile::encodeName(fileName);
    if (name.contains('\0'))
        return -1;
    // O_NONBLOCK keeps a FIFO from blocking the open; regular files ignore it.
    int fd;
    do
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    struct stat info;
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        return -1;
    }
    if (fd >= 0 && size)
        *size = qint64(info.st_size);
    return fd;
}
