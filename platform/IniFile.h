#pragma once

#include <QString>

// The settings store: an INI file read and written on every call, so that it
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
// included; the lines it writes end in CR LF. Reads accept LF or CR LF.
//
// A value that starts or ends with a blank, or is wrapped in a matching pair
// of quotes, is written inside double quotes; reading drops one such pair, so
// every value reads back exactly as written.
//
// Files are UTF-8 and replaced whole; a failed write throws EWriteError
// "Unable to write to <full path>". Reads never fail: a missing or unreadable
// file reads as empty.
class TIniFile
{
public:
    // The name is made absolute here, so that messages name the full path.
    explicit TIniFile(const QString &fileName);

    const QString &FileName() const { return FFileName; }

    // Decimal with an optional sign, or hexadecimal after 0x/0X (no sign);
    // the whole value must be the number. Anything else, and any number
    // outside the range of int (0x80000000 included), gives the default.
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;

    void WriteInteger(const QString &section, const QString &key, int value);
    // Nothing may break the file's lines: a CR or LF in the section, key or
    // value, and a key holding '=' or starting with ';' or '[', are refused
    // with the same EWriteError as a failed write, the file left as it was.
    void WriteString(const QString &section, const QString &key, const QString &value);
    // Removes every matching section: its header and its lines up to its last
    // one that is neither blank nor a comment (the blank and comment lines
    // after that lead to what follows, and stay). No match: no write.
    void EraseSection(const QString &section);

private:
    QString FFileName;
};
