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

#include <initializer_list>
#include <limits>

#include <unistd.h>

namespace {

// What a new file's lines end in, as the profile functions write them.
const QByteArray NewFileLineEnd = QByteArrayLiteral("\r\n");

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

// A name with every character case-folded, as a comparison without regard
// to case folds them: two names match when their folded forms are equal.
QString FoldCase(const QString &name)
{
    // By hand: Qt's UCS-4 conversions drop a leading U+FEFF, which here is a
    // character of the name.
    QString folded;
    folded.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name[i].unicode();
        if (name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name[i], name[i + 1]);
            ++i;
        }
        c = QChar::toCaseFolded(c);
        if (QChar::requiresSurrogates(c)) {
            folded += QChar(QChar::highSurrogate(c));
            folded += QChar(QChar::lowSurrogate(c));
        } else {
            folded += QChar(char16_t(c));
        }
    }
    return folded;
}

// A name as the file spells it, folded. Plain ASCII, which nearly every name
// is, is folded without decoding.
QString FoldedInFile(QByteArrayView name)
{
    if (IsAscii(name)) {
        QString folded = QString::fromLatin1(name);
        for (QChar &c : folded)
            if (c >= u'A' && c <= u'Z')
                c = QChar(c.unicode() + (u'a' - u'A'));
        return folded;
    }
    return FoldCase(Decode(name));
}

// A section or key name as the caller gives it, compared with names in the
// file. Plain ASCII is compared without decoding.
class Name
{
public:
    explicit Name(const QString &name)
        : FText(TrimBlanks(name)), FUtf8(FText.toUtf8()), FAscii(IsAscii(FUtf8)),
          FFolded(FAscii ? FoldedInFile(FUtf8) : FoldCase(FText)) {}

    const QString &Text() const { return FText; }
    const QByteArray &Utf8() const { return FUtf8; }
    const QString &Folded() const { return FFolded; }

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
        return FoldedInFile(inFile) == FFolded;
    }

private:
    QString FText;
    QByteArray FUtf8;
    bool FAscii;
    QString FFolded;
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
            const qsizetype textEnd = lf > pos && FBytes.at(lf - 1) == '\r' ? lf - 1 : lf;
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

    // What the file's lines end in: the line end of its first line that has
    // one, so that what is written matches what is there; CR LF when none has.
    QByteArray LineEnd() const
    {
        for (const Line &l : FLines)
            if (l.end > l.textEnd)
                return FBytes.sliced(l.textEnd, l.end - l.textEnd);
        return NewFileLineEnd;
    }

    // The file with `lines` (each ending in LineEnd()) put after line
    // `after`, or at the end when there is no line; a last line without a
    // line end gets one.
    QByteArray InsertedAfter(qsizetype after, const QByteArray &lines) const
    {
        if (after < 0)
            return Spliced(FBytes.size(), FBytes.size(), {lines});
        const Line &l = FLines[after];
        if (l.textEnd == l.end)
            return Spliced(l.end, l.end, {LineEnd(), lines});
        return Spliced(l.end, l.end, {lines});
    }

    // The file with the text of line `line` replaced; its line end stays.
    QByteArray Replaced(qsizetype line, const QByteArray &newText) const
    {
        const Line &l = FLines[line];
        return Spliced(l.begin, l.textEnd, {newText});
    }

    // The file with the lines after `header` up to `last` replaced by `lines`
    // (each ending in LineEnd()); the header line keeps its bytes.
    QByteArray WithBody(qsizetype header, qsizetype last, const QByteArray &lines) const
    {
        const Line &h = FLines[header];
        const QByteArray headerEnd = h.textEnd == h.end ? LineEnd() : QByteArray();
        return Spliced(h.end, FLines[last].end, {headerEnd, lines});
    }

    // The file without lines first to last, both included.
    QByteArray Removed(qsizetype first, qsizetype last) const
    {
        return Spliced(FLines[first].begin, FLines[last].end, {});
    }

private:
    struct Line
    {
        qsizetype begin;
        qsizetype textEnd;
        qsizetype end;
    };

    // The file with bytes [from, to) replaced by `parts`, built in one go: a
    // settings file may be megabytes long.
    QByteArray Spliced(qsizetype from, qsizetype to, std::initializer_list<QByteArrayView> parts) const
    {
        qsizetype size = FBytes.size() - (to - from);
        for (QByteArrayView part : parts)
            size += part.size();
        QByteArray out;
        out.reserve(size);
        out.append(QByteArrayView(FBytes).first(from));
        for (QByteArrayView part : parts)
            out.append(part);
        out.append(QByteArrayView(FBytes).sliced(to));
        return out;
    }

    const QByteArray FBytes; // const: a write access would copy it whole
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

// Offset and length of a value in the contents.
struct Span
{
    qsizetype begin;
    qsizetype size;
};

} // namespace

// For the first section of each (folded) name, where the first line of each
// of its keys holds its value: one pass over the contents answers every read.
struct TIniDocument::Index
{
    QHash<QString, QHash<QString, Span>> Sections;
};

namespace {

std::shared_ptr<const TIniDocument::Index> IndexOf(const QByteArray &bytes)
{
    auto index = std::make_shared<TIniDocument::Index>();
    const IniText ini(bytes);
    QHash<QString, Span> *keys = nullptr; // null outside a first section
    for (qsizetype i = 0; i < ini.LineCount(); ++i) {
        const Parsed p = ini.Parse(i);
        if (p.kind == Kind::Header) {
            const QString name = FoldedInFile(p.name);
            keys = index->Sections.contains(name) ? nullptr : &index->Sections[name];
        } else if (p.kind == Kind::Key && keys) {
            const QString name = FoldedInFile(p.name);
            if (!keys->contains(name))
                keys->insert(name, {p.value.data() - ini.Bytes().constData(), p.value.size()});
        }
    }
    return index;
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

TIniDocument::TIniDocument(const QString &fileName, QByteArray bytes, bool unreadable)
    : FFileName(fileName), FBytes(std::move(bytes)), FRead(FBytes), FUnreadable(unreadable)
{
}

void TIniDocument::Refuse() const
{
    throw EWriteError(QStringLiteral("Unable to write to %1").arg(FFileName));
}

void TIniDocument::Change(QByteArray bytes)
{
    FBytes = std::move(bytes);
    FIndex.reset();
}

int TIniDocument::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    return ParseInteger(ReadString(section, key, QString()), defaultValue);
}

QString TIniDocument::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    if (!FIndex)
        FIndex = IndexOf(FBytes);
    const auto keys = FIndex->Sections.constFind(Name(section).Folded());
    if (keys == FIndex->Sections.cend())
        return defaultValue;
    const auto value = keys->constFind(Name(key).Folded());
    if (value == keys->cend())
        return defaultValue;
    return DecodeValue(QByteArrayView(FBytes).sliced(value->begin, value->size));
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
    const QByteArray lineEnd = ini.LineEnd();
    const QByteArray encoded = EncodeValue(value);
    const qsizetype header = ini.FindSection(sectionName);
    if (header < 0) {
        Change(ini.InsertedAfter(ini.LineCount() - 1, '[' + sectionName.Utf8() + ']' + lineEnd + keyName.Utf8()
                                                          + '=' + encoded + lineEnd));
    } else if (const qsizetype line = ini.FindKey(header, keyName); line >= 0) {
        // The key keeps its spelling from the file.
        Change(ini.Replaced(line, ini.Parse(line).name.toByteArray() + '=' + encoded));
    } else {
        Change(ini.InsertedAfter(ini.LastContentLine(header), keyName.Utf8() + '=' + encoded + lineEnd));
    }
}

void TIniDocument::EraseSection(const QString &section)
{
    Change(WithoutSection(FBytes, Name(section)));
}

void TIniDocument::RewriteSection(const QString &section, const QList<std::pair<QString, QString>> &keys)
{
    const Name sectionName(section);
    if (HasLineBreak(sectionName.Text()))
        Refuse();

    const IniText ini(FBytes);
    const qsizetype header = ini.FindSection(sectionName);
    // What the old section's values read as, and the bytes that say so.
    QHash<QString, QByteArray> oldBytes;
    for (qsizetype i = header + 1; header >= 0 && i < ini.LineCount(); ++i) {
        const Parsed p = ini.Parse(i);
        if (p.kind == Kind::Header)
            break;
        if (p.kind == Kind::Key)
            oldBytes.insert(DecodeValue(p.value), p.value.toByteArray());
    }

    const QByteArray lineEnd = ini.LineEnd();
    QByteArray lines;
    for (const auto &[key, value] : keys) {
        const Name keyName(key);
        if (HasLineBreak(keyName.Text()) || HasLineBreak(value) || IsRefusedName(keyName))
            Refuse();
        lines += keyName.Utf8() + '=' + oldBytes.value(value, EncodeValue(value)) + lineEnd;
    }
    // A later section of the same name would be read first if this one moved
    // behind it, so then it is rewritten where it stands; otherwise it goes to
    // the end, where an erase and a new write put it.
    if (header >= 0 && ini.FindSection(sectionName, header + 1) >= 0)
        return Change(ini.WithBody(header, ini.LastContentLine(header), lines));
    const IniText rest(header < 0 ? FBytes : ini.Removed(header, ini.LastContentLine(header)));
    Change(rest.InsertedAfter(rest.LineCount() - 1, '[' + sectionName.Utf8() + ']' + lineEnd + lines));
}

TIniFile::TIniFile(const QString &fileName)
    : FFileName(QFileInfo(fileName).absoluteFilePath())
{
}

TIniDocument TIniFile::Read() const
{
    bool unreadable = false;
    QByteArray bytes = ReadFileBytes(FFileName, &unreadable);
    return TIniDocument(FFileName, std::move(bytes), unreadable);
}

void TIniFile::Save(const TIniDocument &file)
{
    if (file.FBytes == file.FRead)
        return;
    if (file.FUnreadable)
        file.Refuse();
    // The first write makes the settings folder too (a user's configuration
    // folder may not exist yet); if it cannot, the write says so.
    QDir().mkpath(QFileInfo(FFileName).path());
    WriteFileWhole(FFileName, file.FBytes);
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
    TIniDocument file = Read();
    change(file);
    Save(file);
}
