#include "app/FlagTable.h"

#include <QFile>
#include <QtEndian>

#include <cstring>

void LoadFlagTable(const QString &fileName, TFlagList &list)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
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
