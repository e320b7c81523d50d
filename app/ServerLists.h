#pragma once

#include <QString>
#include <QStringList>

class QComboBox;
class QWidget;
class TIniDocument;
class TIniFile;

// The two WHOIS server boxes and the user's servers behind them in the
// settings file. A section holds `count` = N and the keys 0 to N-1, key k
// being box entry k+1 (IP) or k+2 (domain).

inline const QString WhoisIpSection = QStringLiteral("whoisip");
inline const QString WhoisDomainSection = QStringLiteral("whoisdomain");

// Entry 0 of the domain box: the domain lookup finds the server itself.
inline const QString AutoDetectEntry = QStringLiteral("<Automatically detect best>");

// A hand-edited `count` may be anything up to 0x7fffffff; no more user servers
// than this are read from one section, so that a load cannot hang the program
// or run it out of memory.
constexpr int MaxUserServers = 10000;

// The text both add prompts open with: "whois." except after an invalid
// entry, or after an add whose write failed.
extern QString ServerInput;

// The section's user servers in key order: `count` of them (none when
// negative, at most MaxUserServers), a missing key giving an empty entry.
QStringList ReadUserServers(const TIniDocument &file, const QString &section);

// Whether the name is a built-in server of that list or stands among the
// section's keys (exact, case-sensitive); a missing key within `count` reads
// as "undefined".
bool IsServerKnown(const TIniDocument &file, const QString &section, const QString &name);

// Starts with "whois.", is longer than that, and is not yet known.
bool IsValidNewServer(const TIniDocument &file, const QString &section, const QString &name);

// Adds the name behind the section's user servers: `count` = N+1, then key N,
// N being the file's `count` (taken as 0 when negative, at most
// MaxUserServers, so that the key matches the new box entry): in a reading
// of the file, which the caller then saves, or in the file itself. Both reach
// the file in one write, or neither does.
void AppendUserServer(TIniDocument &file, const QString &section, const QString &name);
void AppendUserServer(TIniFile &ini, const QString &section, const QString &name);

// Writes the section anew where it stands (at the end when there is none),
// in one write: `count`, then keys 0.... A server the section held already
// keeps its bytes; a later section of the same name, unread, stays too.
void RewriteUserServers(TIniDocument &file, const QString &section, const QStringList &servers);
void RewriteUserServers(TIniFile &ini, const QString &section, const QStringList &servers);

// Takes the name out of the section's user servers as the file holds them
// (at `position` when it stands there, else its first occurrence; when it is
// not there, nothing goes) and rewrites the section as above, so that
// servers another copy of the program added meanwhile stay. Gives the
// servers left.
QStringList RemoveUserServer(TIniDocument &file, const QString &section, int position, const QString &name);

// Fills both boxes from one reading of the file: the built-in entries, then
// the user servers; entry 0 selected.
void LoadServerBoxes(QComboBox *ipBox, QComboBox *domainBox, const TIniFile &ini);

// The add command of either list (the handlers of both Add buttons). A write
// that fails throws EWriteError after the box has taken the new server, with
// ServerInput still holding the typed text.
void AddServer(QWidget *parent, QComboBox *box, TIniFile &ini, const QString &section,
               const QString &exampleHost);

// The delete commands (the handlers of the two Delete buttons): the chosen
// server leaves the box and the file (RemoveUserServer), and the box then
// lists the servers the file has left. A write that fails throws EWriteError
// after the entry has left the box.
void DeleteIpServer(QWidget *parent, QComboBox *box, TIniFile &ini);
void DeleteDomainServer(QWidget *parent, QComboBox *box, TIniFile &ini);
