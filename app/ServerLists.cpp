#include "app/ServerLists.h"

#include "platform/Bidi.h"
#include "platform/BuiltIns.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"

#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

QString ServerInput = QStringLiteral("whois.");

namespace {

const QString CountKey = QStringLiteral("count");
const QString ServerPrefix = QStringLiteral("whois.");

int UserServerCount(const TIniDocument &ini, const QString &section)
{
    return std::clamp(ini.ReadInteger(section, CountKey, 0), 0, MaxUserServers);
}

// The add prompt, opening with ServerInput all selected. Gives false when
// cancelled or closed.
bool PromptForServer(QWidget *parent, const QString &exampleHost, QString *typed)
{
    QInputDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("ServerPrompt"));
    dialog.setWindowTitle(QStringLiteral("Add \"Whois\" Server"));
    dialog.setLabelText(QStringLiteral("Add a Server (e.g ") + exampleHost + QStringLiteral("):"));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextValue(ServerInput);
    if (auto *label = dialog.findChild<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    if (auto *edit = dialog.findChild<QLineEdit *>()) {
        edit->setMaxLength(255);
        MakeSingleLine(edit);
        edit->selectAll();
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *typed = dialog.textValue();
    return true;
}

} // namespace

QStringList ReadUserServers(const TIniDocument &file, const QString &section)
{
    QStringList servers;
    const int count = UserServerCount(file, section);
    for (int i = 0; i < count; ++i)
        servers.append(file.ReadString(section, QString::number(i), QString()));
    return servers;
}

bool IsServerKnown(const TIniDocument &file, const QString &section, const QString &name)
{
    if (section == WhoisIpSection && name == BuiltIns::DefaultIpServer)
        return true;
    if (section == WhoisDomainSection && name == BuiltIns::RegistryServer)
        return true;
    const int count = UserServerCount(file, section);
    for (int i = 0; i < count; ++i)
        if (file.ReadString(section, QString::number(i), QStringLiteral("undefined")) == name)
            return true;
    return false;
}

bool IsValidNewServer(const TIniDocument &file, const QString &section, const QString &name)
{
    return name.startsWith(ServerPrefix) && name.size() > ServerPrefix.size()
        && !IsServerKnown(file, section, name);
}

// Each command replaces the file once, so that whatever stops the program
// leaves either the old section or the new one.

void AppendUserServer(TIniDocument &file, const QString &section, const QString &name)
{
    const int count = UserServerCount(file, section);
    file.WriteInteger(section, CountKey, count + 1);
    file.WriteString(section, QString::number(count), name);
}

void AppendUserServer(TIniFile &ini, const QString &section, const QString &name)
{
    ini.Update([&](TIniDocument &file) { AppendUserServer(file, section, name); });
}

void RewriteUserServers(TIniDocument &file, const QString &section, const QStringList &servers)
{
    QList<std::pair<QString, QString>> keys{{CountKey, QString::number(servers.size())}};
    for (int i = 0; i < servers.size(); ++i)
        keys.append({QString::number(i), servers[i]});
    file.RewriteSection(section, keys);
}

void RewriteUserServers(TIniFile &ini, const QString &section, const QStringList &servers)
{
    ini.Update([&](TIniDocument &file) { RewriteUserServers(file, section, servers); });
}

QStringList RemoveUserServer(TIniDocument &file, const QString &section, int position, const QString &name)
{
    QStringList servers = ReadUserServers(file, section);
    // The entry where the box had it, or else the first of that name: the
    // other copy may have moved it or taken servers out before it.
    if (position >= 0 && position < servers.size() && servers[position] == name)
        servers.removeAt(position);
    else
        servers.removeOne(name);
    RewriteUserServers(file, section, servers);
    return servers;
}

void LoadServerBoxes(QComboBox *ipBox, QComboBox *domainBox, const TIniFile &ini)
{
    const TIniDocument file = ini.Read();
    ipBox->clear();
    ipBox->addItem(BuiltIns::DefaultIpServer);
    ipBox->addItems(ReadUserServers(file, WhoisIpSection));
    ipBox->setCurrentIndex(0);

    domainBox->clear();
    domainBox->addItem(AutoDetectEntry);
    domainBox->addItem(BuiltIns::RegistryServer);
    domainBox->addItems(ReadUserServers(file, WhoisDomainSection));
    domainBox->setCurrentIndex(0);
}

void AddServer(QWidget *parent, QComboBox *box, TIniFile &ini, const QString &section,
               const QString &exampleHost)
{
    // After an invalid entry the command runs again, the prompt opening with
    // the rejected text; a loop does what re-running would, without a stack
    // that grows with every refusal. A failed write leaves by the exception,
    // so ServerInput keeps the typed text.
    for (;;) {
        QString typed;
        if (!PromptForServer(parent, exampleHost, &typed))
            break;
        ServerInput = typed;
        // One reading of the file answers the tests and takes the new server.
        TIniDocument file = ini.Read();
        if (IsValidNewServer(file, section, ServerInput)) {
            box->addItem(ServerInput);
            box->setCurrentIndex(box->count() - 1);
            AppendUserServer(file, section, ServerInput);
            ini.Save(file);
            break;
        }
        // Already listed, whatever its form: nothing to say.
        if (IsServerKnown(file, section, ServerInput))
            break;
        ShowMessage(QStringLiteral("Invalid \"Whois\" Server"), parent);
    }
    ServerInput = ServerPrefix;
}

namespace {

// The delete command of a box whose user servers start at `firstUser`; the
// entry before them is a built-in server that cannot go, and entries before
// that one (the automatic choice) are not servers at all.
void DeleteSelectedServer(QWidget *parent, QComboBox *box, TIniFile &ini, const QString &section,
                          int firstUser)
{
    const int selected = box->currentIndex();
    if (selected < firstUser - 1)
        return;
    if (selected == firstUser - 1) {
        ShowMessage(QStringLiteral("Cannot delete this Server"), parent);
        return;
    }
    if (!ConfirmYesNo(QStringLiteral("Delete Server \"") + Isolated(box->currentText()) + QStringLiteral("\"?"),
                      parent))
        return;
    const QString chosen = box->itemText(selected);
    box->removeItem(selected);
    // The file may have changed since the box was filled (another copy of
    // the program on the same file): the server goes from what the file holds
    // now, and the box then shows what is left there.
    QStringList servers;
    ini.Update([&](TIniDocument &file) {
        servers = RemoveUserServer(file, section, selected - firstUser, chosen);
    });
    while (box->count() > firstUser)
        box->removeItem(box->count() - 1);
    box->addItems(servers);
    box->setCurrentIndex(0);
}

} // namespace

void DeleteIpServer(QWidget *parent, QComboBox *box, TIniFile &ini)
{
    DeleteSelectedServer(parent, box, ini, WhoisIpSection, 1);
}

void DeleteDomainServer(QWidget *parent, QComboBox *box, TIniFile &ini)
{
    DeleteSelectedServer(parent, box, ini, WhoisDomainSection, 2);
}
