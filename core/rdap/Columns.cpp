/*
 * Flattens one answer, taken either from an RDAP summary or from a domain's WHOIS text, into the
 * fixed text fields of Columns. ColumnsOf copies summary fields and chooses between alternatives
 * by object class. ColumnsOfWhois scans the text line by line against a table of WHOIS keys, each
 * pointing at the field it fills. In the WHOIS path, values that IsRedactionText flags are
 * emptied.
 */
#include "core/rdap/Columns.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <vector>

namespace varnoth::rdap {

namespace {

using Json = nlohmann::ordered_json;

std::string Lower(std::string text)
{
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A WHOIS value that stands for a withheld one is no value; one that merely
// holds the word is.
std::string Unredacted(std::string value)
{
    return IsRedactionText(value) ? std::string() : value;
}

std::string First(const std::vector<std::string> &values)
{
    return values.empty() ? std::string() : values.front();
}

} // namespace

Columns ColumnsOf(const Summary &summary)
{
    Columns columns;
    columns.Kind = summary.ObjectClass;
    columns.Handle = summary.Handle;
    // Domains take DomainName; every other class takes Name.
    columns.Name = summary.ObjectClass == "domain" ? summary.DomainName : summary.Name;
    if (summary.ObjectClass == "ip network") {
        columns.Start = summary.StartAddress;
        columns.End = summary.EndAddress;
    } else if (summary.ObjectClass == "autnum") {
        // "AS64496", or "AS64496 - AS64511".
        const size_t dash = summary.Range.find(" - ");
        columns.Start = summary.Range.substr(0, dash);
        // Without " - ", the whole range is both ends, so "AS64496" fills Start and End alike;
        // otherwise the end is the text after the three-character separator.
        columns.End = dash == std::string::npos ? summary.Range : summary.Range.substr(dash + 3);
    }
    // The object's own country wins; the holder's country fills in only when it is empty.
    columns.Country = summary.Country.empty() ? summary.HolderCountry : summary.Country;
    columns.Holder = summary.Holder;
    // Only the first abuse address and the first abuse phone are kept.
    columns.AbuseEmail = First(summary.AbuseEmails);
    columns.AbusePhone = First(summary.AbusePhones);
    columns.Registrar = summary.Registrar;
    columns.RegistrarIana = summary.RegistrarIanaId;
    columns.Registered = summary.Registered;
    columns.Changed = summary.LastChanged;
    columns.Expires = summary.Expires;
    // Joins the states with ", ": ["active", "locked"] gives "active, locked".
    for (const std::string &state : summary.Status)
        columns.Status += (columns.Status.empty() ? "" : ", ") + state;
    return columns;
}

Columns ColumnsOf(const Json &object)
{
    return ColumnsOf(Summarize(object, 0));
}

Columns ColumnsOfWhois(std::string_view answer)
{
    Columns columns;
    columns.Kind = "domain";
    // Maps a lower-case WHOIS key to the Columns field it fills through a member pointer. All
    // makes repeated lines append instead of keeping only the first.
    struct Key
    {
        std::string_view Name;
        std::string Columns::*Field;
        bool All; // every line of the key, joined
    };
    // Both expiry keys point at Expires, so whichever comes first in the answer wins.
    static const Key keys[] = {
        {"domain name", &Columns::Name, false},
        {"registry domain id", &Columns::Handle, false},
        {"registrar", &Columns::Registrar, false},
        {"registrar iana id", &Columns::RegistrarIana, false},
        {"registrar abuse contact email", &Columns::AbuseEmail, false},
        {"registrar abuse contact phone", &Columns::AbusePhone, false},
        {"creation date", &Columns::Registered, false},
        {"updated date", &Columns::Changed, false},
        {"registry expiry date", &Columns::Expires, false},
        {"registrar registration expiration date", &Columns::Expires, false},
        {"domain status", &Columns::Status, true},
        {"registrant organization", &Columns::Holder, false},
        {"registrant country", &Columns::Country, false},
    };
    while (!answer.empty()) {
        const size_t end = answer.find('\n');
        std::string_view line = answer.substr(0, end);
        // Consumes the line and its newline; a last line without a newline empties the text and
        // ends the loop.
        answer.remove_prefix(end == answer.npos ? answer.size() : end + 1);
        // Trims trailing spaces and a CR, so CRLF answers parse like LF ones.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.remove_suffix(1);
        while (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);
        // Splits at the first colon only, so a value that is a time keeps its own colons. Lines
        // with no colon, and keys with an empty value, are skipped.
        const size_t colon = line.find(':');
        if (colon == line.npos)
            continue;
        const std::string name = Lower(std::string(line.substr(0, colon)));
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        if (value.empty())
            continue;
        for (const Key &key : keys) {
            std::string &field = columns.*key.Field;
            // A single-value field that is already filled keeps its first value, and later lines
            // of that key are ignored.
            if (name != key.Name || (!field.empty() && !key.All))
                continue;
            // A status line ends in its explanation's URL: the state alone.
            std::string text(value.substr(0, key.All ? value.find(' ') : value.npos));
            // A status value is cut at its first space, so "clientHold" followed by its URL gives
            // "clientHold".
            field += (field.empty() ? "" : ", ") + Unredacted(text);
        }
    }
    // The domain name is returned in lower case, whatever case the answer used.
    if (columns.Name == Lower(columns.Name))
        return columns;
    columns.Name = Lower(columns.Name);
    return columns;
}

} // namespace varnoth::rdap
