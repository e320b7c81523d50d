#pragma once

#include <QList>
#include <QString>

// One record of flags.dat: a country code and the index of its flag picture.
struct TFlagRecord
{
    char Code[4];       // ASCII, ended by a zero byte within the 4 bytes
    qint32 ImageIndex;  // little-endian in the file
};
static_assert(sizeof(TFlagRecord) == 8);

using TFlagList = QList<TFlagRecord>;

constexpr int FlagRecordCount = 245;
constexpr int FlagPictureCount = 245;
constexpr int QuestionMarkImage = 111;

// Reads the flag records of the file into `list`. A missing or short file
// gives fewer records (possibly none); the program then shows question marks.
void LoadFlagTable(const QString &fileName, TFlagList &list);

// The picture of the first record whose code, upper-cased, equals
// `countryCode`; the question mark when there is none or its index is bad.
int FindFlag(const TFlagList &list, const QString &countryCode);
