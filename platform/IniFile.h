#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

// The settings store: an INI file read anew for every call of TIniFile (or
// once for a whole command, through Read and Save or Update), so that it
// never holds a stale copy of what the user may have edited by hand.
//
// Section and key names match without regard to letter case; blanks (spaces,
// tabs) around them, around '=' and around a value are not part of them.
// Lines starting with ';' are comments; keys before the first section header
// belong to no section. When a name occurs twice, the first one counts: reads
// and writes look in the first matching section, at its first matching key.
//
// A write of an existing key replaces that line where it stands; a new key
// goes right after the last line of its section that is neither blank nor a
// comment (so blank and comment lines leading to the next section stay
// there), and a new section goes to the end of the file. Lines it does not
// understand and sections it does not touch keep their bytes, line ends
// included. The lines it writes end as the file's first line does (LF or
// CR LF); those of a new file in CR LF. Reads accept LF or CR LF.
//
// A value that starts or ends with a blank, or is wrapped in a matching pair
// of quotes, is written inside double quotes; reading drops one such pair, so
// every value reads back exactly as written.
//
// Values are decoded as other outside text is: UTF-8 when they are valid
// UTF-8, else Latin-1 (a file written by another editor); names are written
// as UTF-8. Every line a change does not touch keeps its bytes.
//
// Each write replaces the file whole, once; a failed write throws EWriteError
// "Unable to write to <full path>" and leaves the file as it was. Reads never
// fail: a missing or unreadable file reads as empty, and so does anything
// that is no regular file (a FIFO, a device, a folder), which is never opened
// for writing either: a write to it fails.

// The file's contents, read once and changed in memory (see TIniFile::Update).
class TIniDocument
{
public:
    // The file name is only for messages. A document of a file that could
    // not be read holds nothing, and TIniFile::Save refuses it.
    TIniDocument(const QString &fileName, QByteArray bytes, bool unreadable = false);

    const QByteArray &Bytes() const { return FBytes; }

    // Reads are answered from an index of the contents made by the first one
    // (and again after a change), so a command may read thousands of keys.
    //
    // The leading number of the value: an optional sign, then digits or 0x
    // and hex digits; whatever follows it is ignored. A value without a
    // leading number, or one outside the range of int, gives the default.
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;

    void WriteInteger(const QString &section, const QString &key, int value);
    // Nothing may break the file's lines: a CR or LF in the section, key or
    // value, and a key holding '=' or starting with ';' or '[', are refused
    // with the same EWriteError as a failed write, the contents left as they were.
    void WriteString(const QString &section, const QString &key, const QString &value);
    // Removes every matching section: its header and its lines up to its last
    // one that is neither blank nor a comment (the blank and comment lines
    // after that lead to what follows, and stay).
    void EraseSection(const QString &section);
    // Writes the section anew with these keys, in order, at the end of the
    // file, every other byte staying as it was. When a later section of the
    // same name follows (only the first is ever read), the first one's lines
    // (up to its last that is neither blank nor a comment) are replaced where
    // it stands instead, its header line kept and the later one untouched. A value the old section already held keeps
    // its bytes there, so text written in another encoding comes back as it
    // was. Everything is checked before anything changes.
    void RewriteSection(const QString &section, const QList<std::pair<QString, QString>> &keys);

    struct Index; // where the values stand; made in IniFile.cpp

private:
    [[noreturn]] void Refuse() const;
    void Change(QByteArray bytes);

    friend class TIniFile;

    QString FFileName;
    QByteArray FBytes;
    QByteArray FRead; // the contents as read, shared until they change
    bool FUnreadable;
    mutable std::shared_ptr<const Index> FIndex; // made by the first read
};

class TIniFile
{
public:
    // The name is made absolute here, so that messages name the full path.
    explicit TIniFile(const QString &fileName);

    const QString &FileName() const { return FFileName; }

    // Each of these reads the file anew; each write replaces it once. See
    // TIniDocument for what they do. A command that reads many keys reads
    // the file once, with Read.
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteString(const QString &section, const QString &key, const QString &value);
    void EraseSection(const QString &section); // no match: no write

    // Reads the file once, lets `change` make its changes to the contents,
    // and replaces the file once if anything changed: the changes of one
    // command reach the file together or not at all. An exception from
    // `change` writes nothing.
    void Update(const std::function<void(TIniDocument &)> &change);

    // The file's contents now: what one command reads and changes.
    TIniDocument Read() const;
    // Replaces the file once with what Read gave and the command changed,
    // if anything changed. A file that could not be read is not replaced,
    // since that would lose what it holds: EWriteError.
    void Save(const TIniDocument &file);

private:
    QString FFileName;
};
