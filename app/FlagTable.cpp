#include "app/FlagTable.h"

#include "platform/RegularFile.h"

#include <QFile>
#include <QtEndian>

#include <cstring>
#include <unistd.h>

void LoadFlagTable(const QString &fileName, TFlagList &list)
{
    // Anything but a regular file (a FIFO would block the start) reads as missing.
    const int fd = OpenRegularFile(fileName);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    const QByteArray bytes = file.read(FlagRecordCount * qint64(sizeof(TFlagRecord)));
    // Only whole records count: a torn last record would carry a bogus index.
    for (qsizetype offset = 0; offset + 8 <= bytes.size(); offset += 8) {
        TFlagRecord record;
        std::memcpy(record.Code, bytes.constData() + offset, 4);
        record.ImageIndex = qFromLittleEndian<qint32>(bytes.constData() + offset + 4);
        list.append(record);
    }
}

int FindFlag(const TFlagList &list, const QString &countryCode)
{
    for (const TFlagRecord &record : list) {
        // A code without its zero byte is taken as its 4 bytes, no further.
        const QByteArray code(record.Code, qsizetype(strnlen(record.Code, sizeof record.Code)));
        if (QString::fromLatin1(code).toUpper() == countryCode) {
            if (record.ImageIndex < 0 || record.ImageIndex >= FlagPictureCount)
                return QuestionMarkImage;
            return record.ImageIndex;
        }
    }
    return QuestionMarkImage;
}
