#pragma once

#include <QString>

// The settings store: an INI file read and written on every call, so that it
// never holds a stale copy of what the user may have edited by hand.
//
// Section and key names match without regard to letter case. A write of an
// existing key replaces its value where it stands, a new key goes to the end
// of its section and a new section to the end of the file. Lines it does not
// understand and sections it does not touch are kept as they are. Files are
// written with CR LF and replaced whole; a failed write throws EWriteError
// "Unable to write to <file name>".
class TIniFile
{
public:
    explicit TIniFile(const QString &fileName);

    const QString &FileName() const { return FFileName; }

    // Decimal, or hexadecimal after 0x/0X; anything else gives the default.
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;

    void WriteInteger(const QString &section, const QString &key, int value);
    // A value holding CR or LF would break the file: it is refused (EWriteError).
    void WriteString(const QString &section, const QString &key, const QString &value);
    // Removes the section's header line and all of its keys.
    void EraseSection(const QString &section);

private:
    QString FFileName;
};
