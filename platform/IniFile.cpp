#include "platform/IniFile.h"

#include "platform/AnswerText.h"
#include "platform/Errors.h"
#include "platform/RegularFile.h"
#include "platform/SaveFile.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QStringDecoder>

#include <limits>

#include <unistd.h>

namespace {

const char LineEnd[] = "\r\n";

// Blanks (spaces and tabs) cut from both ends, of file bytes and of names alike.
template <typename Text>
Text TrimBlanks(const Text &text)
{
    const auto blank = [](auto c) { return c == u' ' || c == u'\t'; };
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && blank(text[from]))
        ++from;
    while (to > from && blank(text[to - 1]))
        --to;
    return text.sliced(from, to - from);
}

bool IsAscii(QByteArrayView text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// UTF-8 when valid, else Latin-1, as other outside text. Unlike
// QString::fromUtf8 it keeps a leading U+FEFF: in a name or a value it is
// part of the text, not a byte-order mark.
QString Decode(QByteArrayView bytes)
{
    return DecodeAnswer(bytes.toByteArray());
}

// A section or key name as the caller gives it, compared with names in the
// file. Plain ASCII is compared without decoding, since a load of the server
// lists looks up thousands of keys, each in a fresh read of the file.
class Name
{
public:
    explicit Name(const QString &name)
        : FText(TrimBlanks(name)), FUtf8(FText.toUtf8()), FAscii(IsAscii(FUtf8)) {}

    const QString &Text() const { return FText; }
    const QByteArray &Utf8() const { return FUtf8; }

    bool Matches(QByteArrayView inFile) const
    {
        if (FAscii && IsAscii(inFile)) {
            if (inFile.size() != FUtf8.size())
                return false;
            for (qsizetype i = 0; i < inFile.size(); ++i)
                if (AsciiLower(inFile[i]) != AsciiLower(FUtf8[i]))
                    return false;
            return true;
        }
        return Decode(inFile).compare(FText, Qt::CaseInsensitive) == 0;
    }

private:
    QString FText;
    QByteArray FUtf8;
    bool FAscii;
};

bool HasLineBreak(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

// Quotes keep blanks at a value's ends, and a value that is itself wrapped in
// quotes, from being lost when the value is read back.
bool NeedsQuotes(const QString &value)
{
    if (value.isEmpty())
        return false;
    if (value.front() == u' ' || value.front() == u'\t' || value.back() == u' ' || value.back() == u'\t')
        return true;
    return value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front();
}

QByteArray EncodeValue(const QString &value)
{
    return NeedsQuotes(value) ? '"' + value.toUtf8() + '"' : value.toUtf8();
}

QString DecodeValue(QByteArrayView value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    return Decode(value);
}

enum class Kind { Blank, Comment, Header, Key, Other };

struct Parsed
{
    Kind kind;
    QByteArrayView name = {};
    QByteArrayView value = {};
};

Parsed ParseLine(QByteArrayView line)
{
    const QByteArrayView text = TrimBlanks(line);
    if (text.isEmpty())
        return {Kind::Blank};
    if (text.front() == ';')
        return {Kind::Comment};
    if (text.front() == '[') {
        // The last ']' closes the name, so a name may hold ']' itself.
        const qsizetype close = text.lastIndexOf(']');
        if (close < 0)
            return {Kind::Other};
        return {Kind::Header, TrimBlanks(text.sliced(1, close - 1))};
    }
    const qsizetype equals = text.indexOf('=');
    if (equals < 0)
        return {Kind::Other};
    return {Kind::Key, TrimBlanks(text.first(equals)), TrimBlanks(text.sliced(equals + 1))};
}

// The file's bytes cut into lines without copying them. A line's text is
// [begin, textEnd) and its line end (CR LF, LF, or none on the last line)
// [textEnd, end).
class IniText
{
public:
    explicit IniText(QByteArray bytes)
        : FBytes(std::move(bytes))
    {
        // A UTF-8 byte-order mark (Windows editors write one) is kept but is
        // not part of the first line.
        qsizetype pos = FBytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
        while (pos < FBytes.size()) {
            const qsizetype lf = FBytes.indexOf('\n', pos);
            if (lf < 0) {
                FLines.append({pos, FBytes.size(), FBytes.size()});
                break;
            }
            const qsizetype textEnd = lf > pos && FBytes[lf - 1] == '\r' ? lf - 1 : lf;
            FLines.append({pos, textEnd, lf + 1});
            pos = lf + 1;
        }
    }

    const QByteArray &Bytes() const { return FBytes; }
    qsizetype LineCount() const { return FLines.size(); }

    Parsed Parse(qsizetype line) const
    {
        const Line &l = FLines[line];
        return ParseLine(QByteArrayView(FBytes).sliced(l.begin, l.textEnd - l.begin));
    }

    // The first header at or after `from` that matches, or -1.
    qsizetype FindSection(const Name &section, qsizetype from = 0) const
    {
        for (qsizetype i = from; i < FLines.size(); ++i) {
            const Parsed p = Parse(i);
            if (p.kind == Kind::Header && section.Matches(p.name))
                return i;
        }
        return -1;
    }

    // The section's first key line that matches, or -1.
    qsizetype FindKey(qsizetype header, const Name &key) const
    {
        for (qsizetype i = header + 1; i < FLines.size(); ++i) {
            const Parsed p = Parse(i);
            if (p.kind == Kind::Header)
                break;
            if (p.kind == Kind::Key && key.Matches(p.name))
                return i;
        }
        return -1;
    }

    // The section's last line that is neither blank nor a comment (the header
    // if there is none): the section ends there, and the blank and comment
    // lines after it lead to whatever follows.
    qsizetype LastContentLine(qsizetype header) const
    {
        qsizetype last = header;
        for (qsizetype i = header + 1; i < FLines.size(); ++i) {
            const Kind kind = Parse(i).kind;
            if (kind == Kind::Header)
                break;
            if (kind != Kind::Blank && kind != Kind::Comment)
                last = i;
        }
        return last;
    }

    // The file with `lines` (each ending in CR LF) put after line `after`, or
    // at the end when there is no line; a last line without a line end gets one.
    QByteArray InsertedAfter(qsizetype after, const QByteArray &lines) const
    {
        if (after < 0)
            return FBytes + lines;
        const Line &l = FLines[after];
        const QByteArray text = l.textEnd == l.end ? LineEnd + lines : lines;
        return FBytes.first(l.end) + text + FBytes.sliced(l.end);
    }

    // The file with line `line` replaced by `newLine` (ending in CR LF).
    QByteArray Replaced(qsizetype line, const QByteArray &newLine) const
    {
        const Line &l = FLines[line];
        return FBytes.first(l.begin) + newLine + FBytes.sliced(l.end);
    }

    // The file without lines first to last, both included.
    QByteArray Removed(qsizetype first, qsizetype last) const
    {
        return FBytes.first(FLines[first].begin) + FBytes.sliced(FLines[last].end);
    }

private:
    struct Line
    {
        qsizetype begin;
        qsizetype textEnd;
        qsizetype end;
    };

    QByteArray FBytes;
    QList<Line> FLines;
};

// A missing file reads as empty; so does one that cannot be read, or that is
// no regular file (a FIFO would block the open until someone writes to it),
// and then `unreadable` is set.
QByteArray ReadFileBytes(const QString &fileName, bool *unreadable = nullptr)
{
    if (!QFile::exists(fileName))
        return {};
    const int fd = OpenRegularFile(fileName);
    QFile file;
    if (fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        QByteArray bytes = file.readAll();
        if (file.error() == QFileDevice::NoError)
            return bytes;
    } else if (fd >= 0) {
        ::close(fd);
    }
    if (unreadable)
        *unreadable = true;
    return {};
}

qsizetype DigitsAt(QStringView text, qsizetype from, int base)
{
    qsizetype end = from;
    while (end < text.size()) {
        const char16_t c = text[end].unicode();
        const bool digit = (c >= u'0' && c <= u'9')
                           || (base == 16 && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')));
        if (!digit)
            break;
        ++end;
    }
    return end - from;
}

// The leading number, as the profile functions read one: "2 ; two servers"
// and "2junk" are 2.
int ParseInteger(QStringView text, int defaultValue)
{
    qsizetype pos = 0;
    bool negative = false;
    if (text.startsWith(u'-') || text.startsWith(u'+')) {
        negative = text.front() == u'-';
        pos = 1;
    }
    int base = 10;
    if (text.sliced(pos).startsWith(u"0x", Qt::CaseInsensitive) && DigitsAt(text, pos + 2, 16) > 0) {
        base = 16;
        pos += 2;
    }
    const qsizetype digits = DigitsAt(text, pos, base);
    if (digits == 0)
        return defaultValue;

    const qint64 limit = qint64(std::numeric_limits<int>::max()) + (negative ? 1 : 0);
    qint64 number = 0;
    for (QChar c : text.sliced(pos, digits)) {
        const char16_t u = c.unicode();
        const int digit = u <= u'9' ? u - u'0' : (u | 0x20) - u'a' + 10;
        number = number * base + digit;
        if (number > limit)
            return defaultValue;
    }
    return int(negative ? -number : number);
}

bool IsRefusedName(const Name &key)
{
    const QString &text = key.Text();
    return text.contains(u'=') || text.startsWith(u';') || text.startsWith(u'[');
}

QString ValueOf(const IniText &ini, const Name &section, const Name &key, const QString &defaultValue)
{
    const qsizetype header = ini.FindSection(section);
    if (header < 0)
        return defaultValue;
    const qsizetype line = ini.FindKey(header, key);
    if (line < 0)
        return defaultValue;
    return DecodeValue(ini.Parse(line).value);
}

// The contents without any section of that name.
QByteArray WithoutSection(QByteArray bytes, const Name &section)
{
    // Each removal shifts the lines after it, so look again from the start.
    for (;;) {
        const IniText ini(bytes);
        const qsizetype header = ini.FindSection(section);
        if (header < 0)
            return bytes;
        bytes = ini.Removed(header, ini.LastContentLine(header));
    }
}

} // namespace

TIniDocument::TIniDocument(const QString &fileName, QByteArray bytes)
    : FFileName(fileName), FBytes(std::move(bytes))
{
}

void TIniDocument::Refuse() const
{
    throw EWriteError(QStringLiteral("Unable to write to %1").arg(FFileName));
}

int TIniDocument::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    return ParseInteger(ReadString(section, key, QString()), defaultValue);
}

QString TIniDocument::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    return ValueOf(IniText(FBytes), Name(section), Name(key), defaultValue);
}

void TIniDocument::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniDocument::WriteString(const QString &section, const QString &key, const QString &value)
{
    const Name sectionName(section);
    const Name keyName(key);
    if (HasLineBreak(sectionName.Text()) || HasLineBreak(keyName.Text()) || HasLineBreak(value)
        || IsRefusedName(keyName))
        Refuse();

    const IniText ini(FBytes);
    const QByteArray encoded = EncodeValue(value);
    const qsizetype header = ini.FindSection(sectionName);
    if (header < 0) {
        FBytes = ini.InsertedAfter(ini.LineCount() - 1,
                                   '[' + sectionName.Utf8() + ']' + LineEnd + keyName.Utf8() + '=' + encoded + LineEnd);
    } else if (const qsizetype line = ini.FindKey(header, keyName); line >= 0) {
        // The key keeps its spelling from the file.
        FBytes = ini.Replaced(line, ini.Parse(line).name.toByteArray() + '=' + encoded + LineEnd);
    } else {
        FBytes = ini.InsertedAfter(ini.LastContentLine(header), keyName.Utf8() + '=' + encoded + LineEnd);
    }
}

void TIniDocument::EraseSection(const QString &section)
{
    FBytes = WithoutSection(FBytes, Name(section));
}

void TIniDocument::RewriteSection(const QString &section, const QList<std::pair<QString, QString>> &keys)
{
    const Name sectionName(section);
    if (HasLineBreak(sectionName.Text()))
        Refuse();

    // What the old section's values read as, and the bytes that say so.
    QHash<QString, QByteArray> oldBytes;
    {
        const IniText ini(FBytes);
        const qsizetype header = ini.FindSection(sectionName);
        for (qsizetype i = header + 1; header >= 0 && i < ini.LineCount(); ++i) {
            const Parsed p = ini.Parse(i);
            if (p.kind == Kind::Header)
                break;
            if (p.kind == Kind::Key)
                oldBytes.insert(DecodeValue(p.value), p.value.toByteArray());
        }
    }

    QByteArray lines = '[' + sectionName.Utf8() + ']' + LineEnd;
    for (const auto &[key, value] : keys) {
        const Name keyName(key);
        if (HasLineBreak(keyName.Text()) || HasLineBreak(value) || IsRefusedName(keyName))
            Refuse();
        lines += keyName.Utf8() + '=' + oldBytes.value(value, EncodeValue(value)) + LineEnd;
    }
    const IniText rest(WithoutSection(FBytes, sectionName));
    FBytes = rest.InsertedAfter(rest.LineCount() - 1, lines);
}

TIniFile::TIniFile(const QString &fileName)
    : FFileName(QFileInfo(fileName).absoluteFilePath())
{
}

TIniDocument TIniFile::Read() const
{
    return TIniDocument(FFileName, ReadFileBytes(FFileName));
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    return Read().ReadInteger(section, key, defaultValue);
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    return Read().ReadString(section, key, defaultValue);
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    Update([&](TIniDocument &ini) { ini.WriteInteger(section, key, value); });
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    Update([&](TIniDocument &ini) { ini.WriteString(section, key, value); });
}

void TIniFile::EraseSection(const QString &section)
{
    Update([&](TIniDocument &ini) { ini.EraseSection(section); });
}

void TIniFile::Update(const std::function<void(TIniDocument &)> &change)
{
    bool unreadable = false;
    TIniDocument ini(FFileName, ReadFileBytes(FFileName, &unreadable));
    // Replacing a file we could not read would lose what it holds.
    if (unreadable)
        throw EWriteError(QStringLiteral("Unable to write to %1").arg(FFileName));
    const QByteArray before = ini.Bytes();
    change(ini);
    if (ini.Bytes() == before)
        return;
    // The first write makes the settings folder too (a user's configuration
    // folder may not exist yet); if it cannot, the write says so.
    QDir().mkpath(QFileInfo(FFileName).path());
    WriteFileWhole(FFileName, ini.Bytes());
}
