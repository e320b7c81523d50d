// Any file content, then a write, an integer write, a section written anew
// and an erase: nothing may crash, what was written must read back, and what
// was not touched must read as before.

#include "FuzzCheck.h"

#include "platform/Errors.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fuzzer/FuzzedDataProvider.h>

namespace {

// The store syncs every file it writes; tmpfs keeps that cheap.
const QString &FilePath()
{
    static QTemporaryDir dir((QFileInfo::exists(QStringLiteral("/dev/shm")) ? QStringLiteral("/dev/shm")
                                                                             : QDir::tempPath())
                             + QStringLiteral("/fuzz_inifile-XXXXXX"));
    static const QString path = dir.filePath(QStringLiteral("Settings.ini"));
    return path;
}

QByteArray FileBytes()
{
    QFile file(FilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QString Trimmed(const QString &name)
{
    qsizetype from = 0;
    qsizetype to = name.size();
    while (from < to && (name[from] == u' ' || name[from] == u'\t'))
        ++from;
    while (to > from && (name[to - 1] == u' ' || name[to - 1] == u'\t'))
        --to;
    return name.sliced(from, to - from);
}

bool HasLineBreak(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

bool SameName(const QString &a, const QString &b)
{
    return Trimmed(a).compare(Trimmed(b), Qt::CaseInsensitive) == 0;
}

QString TakeText(FuzzedDataProvider &data)
{
    const std::string text = data.ConsumeRandomLengthString(40);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const QString section = TakeText(data);
    const QString key = TakeText(data);
    const QString value = TakeText(data);
    const QString otherSection = TakeText(data);
    const QString otherKey = TakeText(data);
    const int number = data.ConsumeIntegral<int>();
    const std::string content = data.ConsumeRemainingBytesAsString();
    {
        QFile file(FilePath());
        Check(file.open(QIODevice::WriteOnly));
        file.write(content.data(), qint64(content.size()));
    }

    TIniFile ini(FilePath());
    const QString missing = QStringLiteral("\x01missing");
    // The other key is left alone unless it is the one written.
    const bool otherIsTouched = SameName(section, otherSection) && SameName(key, otherKey);
    const QString otherBefore = ini.ReadString(otherSection, otherKey, missing);
    ini.ReadInteger(section, key, 0);

    const QByteArray before = FileBytes();
    try {
        ini.WriteString(section, key, value);
        Check(ini.ReadString(section, key, missing) == value);
        if (!otherIsTouched)
            Check(ini.ReadString(otherSection, otherKey, missing) == otherBefore);

        ini.WriteInteger(section, key, number);
        Check(ini.ReadInteger(section, key, number ^ 1) == number);
    } catch (const EWriteError &) {
        // Refused only for what would break a line, and the file is as it was.
        const QString k = Trimmed(key);
        Check(HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) || k.contains(u'=')
              || k.startsWith(u';') || k.startsWith(u'['));
        Check(FileBytes() == before);
    }

    // A section written anew reads as written; every other section, and a
    // later one of the same name, keeps its bytes.
    const QByteArray beforeRewrite = FileBytes();
    try {
        ini.Update([&](TIniDocument &file) { file.RewriteSection(section, {{key, value}}); });
        Check(ini.ReadString(section, key, missing) == value);
        if (!otherIsTouched && !SameName(section, otherSection))
            Check(ini.ReadString(otherSection, otherKey, missing) == otherBefore);
    } catch (const EWriteError &) {
        const QString k = Trimmed(key);
        Check(HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) || k.contains(u'=')
              || k.startsWith(u';') || k.startsWith(u'['));
        Check(FileBytes() == beforeRewrite);
    }

    ini.EraseSection(section);
    Check(ini.ReadString(section, key, missing) == missing);
    if (!SameName(section, otherSection))
        Check(ini.ReadString(otherSection, otherKey, missing) == otherBefore);
    return 0;
}
