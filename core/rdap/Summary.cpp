/*
 * Turns an RDAP JSON answer into a flat summary and then into printable key-value lines. Summarize
 * reads objectClassName and sends a domain, an IP network, an autnum, a help answer with no class,
 * or any other object to its own reader. Every reader writes through one Reader. The Reader moves
 * any value that reads as a redaction marker into the summary's Redacted list instead of its
 * field, and keeps the first value seen for a single field. Lines orders the filled fields, and
 * each one is cleared of line breaks. Text, Member and Array give empty values for missing or
 * mistyped members, so odd JSON yields blanks rather than failures.
 */
#include "core/rdap/Summary.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace varnoth::rdap {

namespace {

using Json = nlohmann::ordered_json;

std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char &c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::string Text(const Json &object, const char *member)
{
    // Only a string member counts. A number or null under the name gives empty, and so does a
    // holder that is not an object.
    if (!object.is_object())
        return {};
    const auto found = object.find(member);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

const Json &Member(const Json &object, const char *member)
{
    // A static null comes back, so calls chain without a check at each step, as in
    // Member(Member(object, "secureDNS"), "delegationSigned").
    static const Json null;
    if (!object.is_object())
        return null;
    const auto found = object.find(member);
    return found != object.end() ? *found : null;
}

const Json &Array(const Json &object, const char *member)
{
    // A missing member or any non-array iterates as empty.
    static const Json empty = Json::array();
    const Json &value = Member(object, member);
    return value.is_array() ? value : empty;
}

bool HasRole(const Json &entity, std::string_view role)
{
    for (const Json &each : Array(entity, "roles")) {
        if (each.is_string() && each.get<std::string>() == role)
            return true;
    }
    return false;
}

// The first entity with the role among `holder`'s, or null.
const Json *WithRole(const Json &holder, std::string_view role)
{
    for (const Json &entity : Array(holder, "entities")) {
        if (HasRole(entity, role))
            return &entity;
    }
    return nullptr;
}

// Every abuse contact: top level first, then nested inside entities (the
// registrar's, a network's registrant), breadth first, a few levels down.
std::vector<const Json *> AbuseEntities(const Json &object)
{
    std::vector<const Json *> found;
    // Walks levels of nested "entities": depth 0 looks at the object's own, depth 1 at theirs, and
    // so on to four levels. Every entity is searched inside, abuse or not. What is found keeps the
    // order of the levels.
    std::vector<const Json *> level{&object};
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
        std::vector<const Json *> next;
        for (const Json *holder : level) {
            for (const Json &entity : Array(*holder, "entities")) {
                if (HasRole(entity, "abuse"))
                    found.push_back(&entity);
                next.push_back(&entity);
            }
        }
        level = std::move(next);
    }
    return found;
}

// The jCard properties of a name ("fn", "org", "email", "tel", "adr"):
// ["vcard", [[name, parameters, type, value...], ...]].
std::vector<const Json *> Properties(const Json &entity, std::string_view name)
{
    std::vector<const Json *> found;
    const Json &card = Member(entity, "vcardArray");
    // card[1] is the property list. A card shorter than two, or one without a list there, gives
    // nothing.
    if (!card.is_array() || card.size() < 2 || !card[1].is_array())
        return found;
    for (const Json &property : card[1]) {
        // A property needs four elements (name, parameters, type, value) before its value at index
        // 3 is read. Names are compared case-sensitively.
        if (property.is_array() && property.size() >= 4 && property[0].is_string()
            && property[0].get<std::string>() == name)
            found.push_back(&property);
    }
    return found;
}

bool HasCard(const Json &entity)
{
    const Json &card = Member(entity, "vcardArray");
    return card.is_array() && card.size() >= 2 && card[1].is_array();
}

// A property's value as one string: a text, or the texts of a list joined.
std::string ValueText(const Json &value)
{
    if (value.is_string())
        return value.get<std::string>();
    std::string joined;
    if (value.is_array()) {
        for (const Json &part : value) {
            // Empty parts are dropped, so ["", "Main St", "Berlin"] gives "Main St, Berlin".
            if (part.is_string() && !part.get<std::string>().empty())
                joined += (joined.empty() ? "" : ", ") + part.get<std::string>();
        }
    }
    return joined;
}

std::string PropertyText(const Json &entity, std::string_view name)
{
    for (const Json *property : Properties(entity, name)) {
        // The first property with a non-empty value wins, and later ones are ignored.
        std::string text = ValueText((*property)[3]);
        if (!text.empty())
            return text;
    }
    return {};
}

std::string OrgOrName(const Json &entity)
{
    const std::string org = PropertyText(entity, "org");
    // The organisation comes first, and fn is used only when no org property has text.
    return org.empty() ? PropertyText(entity, "fn") : org;
}

std::string Phone(std::string phone)
{
    // Removes a "tel:" URI scheme, so "tel:+1.5555550100" prints as "+1.5555550100".
    if (phone.compare(0, 4, "tel:") == 0)
        phone.erase(0, 4);
    return phone;
}

// The country of the address: its "cc" parameter, else the country-name
// part, else the last line of its label (ARIN gives only "United States").
std::string Country(const Json &entity)
{
    for (const Json *property : Properties(entity, "adr")) {
        const Json &parameters = (*property)[1];
        // Each adr property is tried in turn. The first found of these is taken: the cc parameter,
        // the seventh address part, the last line of the label.
        const std::string code = Text(parameters, "cc");
        if (!code.empty())
            return code;
        const Json &address = (*property)[3];
        // jCard's structured address has seven parts, and index 6 is the country name.
        if (address.is_array() && address.size() >= 7) {
            const std::string name = ValueText(address[6]);
            if (!name.empty())
                return name;
        }
        std::string label = Text(parameters, "label");
        // Trailing line breaks and spaces are cut first, so "Street\nCity\nUnited States\n" gives
        // "United States".
        while (!label.empty() && (label.back() == '\n' || label.back() == '\r' || label.back() == ' '))
            label.pop_back();
        const size_t lineStart = label.find_last_of('\n');
        label = lineStart == label.npos ? label : label.substr(lineStart + 1);
        if (!label.empty() && label.find_first_not_of(' ') != label.npos)
            return label;
    }
    return {};
}

std::string Number(const Json &value)
{
    // Integers are printed with dump, so 64496 and "64496" both give 64496. A float or other type
    // gives empty.
    if (value.is_number_unsigned() || value.is_number_integer())
        return value.dump();
    return value.is_string() ? value.get<std::string>() : std::string();
}

bool AllDigits(const std::string &text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Seconds since 1970 of an RFC 3339 time ("2027-08-13T04:00:00Z",
// "...+00:00", "...+0000", fractions allowed), or nothing.
std::optional<std::time_t> ParseTime(const std::string &text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The first 19 characters must hold the date and time: "2027-08-13T04:00:00Z" gives 2027, 8,
    // 13, 4, 0, 0. timegm reads the fields as UTC, and any zone offset is applied afterwards.
    if (text.size() < 19 || std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &year, &month, &day, &hour, &minute,
                                        &second) != 6)
        return std::nullopt;
    std::tm time{};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    std::time_t seconds = timegm(&time);
    size_t at = 19;
    // Fraction digits are skipped, so the result holds whole seconds.
    if (at < text.size() && text[at] == '.') {
        while (++at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        }
    }
    // A trailing Z, or nothing, leaves the time in UTC. "+02:00" is an offset of 7200 s, which is
    // subtracted, so 04:00+02:00 becomes 02:00 UTC. A '-' adds it. When the colon form fails, the
    // second sscanf reads "+0200".
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int offsetHours = 0, offsetMinutes = 0;
        if (std::sscanf(text.c_str() + at + 1, "%2d:%2d", &offsetHours, &offsetMinutes) != 2
            && std::sscanf(text.c_str() + at + 1, "%2d%2d", &offsetHours, &offsetMinutes) != 2)
            return std::nullopt;
        const std::time_t offset = offsetHours * 3600 + offsetMinutes * 60;
        seconds += text[at] == '+' ? -offset : offset;
    }
    return seconds;
}

std::string RoleTitle(const std::string &role)
{
    // Known roles get short titles: "administrative" prints as "Admin". Any other role keeps its
    // text with the first letter in upper case, so "auditor" becomes "Auditor".
    static const std::pair<const char *, const char *> known[] = {
        {"registrant", "Registrant"}, {"administrative", "Admin"},  {"technical", "Tech"},
        {"abuse", "Abuse"},           {"noc", "NOC"},               {"billing", "Billing"},
        {"registrar", "Registrar"},   {"reseller", "Reseller"},     {"sponsor", "Sponsor"},
        {"proxy", "Proxy"},           {"notifications", "Notifications"}};
    for (const auto &[name, title] : known) {
        if (role == name)
            return title;
    }
    std::string title = role;
    if (!title.empty())
        title[0] = char(std::toupper(static_cast<unsigned char>(title[0])));
    return title;
}

// Reads the values of one object into a summary, a withheld value into its
// redactions, and knows which key each value is printed under.
class Reader
{
public:
    explicit Reader(Summary &summary) : FSummary(summary) {}

    // A redaction marker is never stored as the value. A field already filled keeps its first
    // value, and later ones are dropped.
    void Take(std::string &member, const char *key, const std::string &value)
    {
        if (IsRedactionText(value))
            Withheld(key, value);
        else if (member.empty())
            member = value;
    }

    // Each distinct non-empty value is kept once, in the order it was first seen.
    void Add(std::vector<std::string> &list, const char *key, const std::string &value)
    {
        if (IsRedactionText(value))
            Withheld(key, value);
        else if (!value.empty() && std::find(list.begin(), list.end(), value) == list.end())
            list.push_back(value);
    }

    // Redactions merge by name without regard to case. A field withheld by marker text and again
    // by an RFC 9537 entry appears once, and a later non-empty reason replaces the earlier one.
    void Withheld(const std::string &name, const std::string &reason)
    {
        for (Redaction &known : FSummary.Redacted) {
            if (Lower(known.Name) == Lower(name)) {
                if (!reason.empty())
                    known.Reason = reason;
                return;
            }
        }
        FSummary.Redacted.push_back({name, reason});
    }

private:
    Summary &FSummary;
};

std::string EventDate(const Json &object, std::string_view action)
{
    // The first event with that action counts. An object with no events gives empty.
    for (const Json &event : Array(object, "events")) {
        if (Text(event, "eventAction") == action)
            return Text(event, "eventDate");
    }
    return {};
}

void ReadDates(Summary &summary, Reader &reader, const Json &object, bool others)
{
    reader.Take(summary.Registered, "Registered", EventDate(object, "registration"));
    reader.Take(summary.Expires, "Expires", EventDate(object, "expiration"));
    reader.Take(summary.LastChanged, "Last Changed", EventDate(object, "last changed"));
    // Only callers that pass others list the remaining events. Domain passes false, so a domain
    // shows just the three dates.
    if (!others)
        return;
    for (const Json &event : Array(object, "events")) {
        const std::string action = Text(event, "eventAction"), date = Text(event, "eventDate");
        if (action.empty() || date.empty() || action == "registration" || action == "expiration"
            || action == "last changed")
            continue;
        summary.Events.push_back({action, date});
    }
}

void ReadStatus(Summary &summary, Reader &reader, const Json &object)
{
    for (const Json &status : Array(object, "status")) {
        if (status.is_string())
            reader.Add(summary.Status, "Status", status.get<std::string>());
    }
}

void ReadAbuse(Summary &summary, Reader &reader, const Json &object)
{
    // Contacts are visited in AbuseEntities' order, top level first, so the object's own abuse
    // addresses are listed before nested ones. Add drops repeats.
    for (const Json *abuse : AbuseEntities(object)) {
        for (const Json *email : Properties(*abuse, "email"))
            reader.Add(summary.AbuseEmails, "Abuse Email", ValueText((*email)[3]));
        for (const Json *tel : Properties(*abuse, "tel"))
            reader.Add(summary.AbusePhones, "Abuse Phone", Phone(ValueText((*tel)[3])));
    }
}

// RFC 9537: each withheld field named by its registered type or its
// description, with the server's reason.
void ReadRedacted(Reader &reader, const Json &object)
{
    for (const Json &entry : Array(object, "redacted")) {
        const Json &name = Member(entry, "name");
        // The name's registered type comes before its description, and an entry with neither is
        // skipped. For the reason, the description comes before the type.
        std::string what = Text(name, "type");
        if (what.empty())
            what = Text(name, "description");
        if (what.empty())
            continue;
        const Json &reason = Member(entry, "reason");
        std::string why = Text(reason, "description");
        if (why.empty())
            why = Text(reason, "type");
        reader.Withheld(what, why);
    }
}

void ReadRemarks(Summary &summary, const Json &object)
{
    for (const Json &remark : Array(object, "remarks")) {
        const std::string title = Text(remark, "title");
        // The title goes only before the remark's first non-empty line: title "Note" with lines
        // "a" and "b" gives "Note: a" and "b". A title with no lines stands alone.
        bool first = true;
        for (const Json &line : Array(remark, "description")) {
            if (!line.is_string() || line.get<std::string>().empty())
                continue;
            summary.Remarks.push_back((first && !title.empty() ? title + ": " : "") + line.get<std::string>());
            first = false;
        }
        if (first && !title.empty())
            summary.Remarks.push_back(title);
    }
}

void ReadEntities(Summary &summary, const Json &object)
{
    for (const Json &entity : Array(object, "entities")) {
        Contact contact;
        for (const Json &role : Array(entity, "roles")) {
            if (role.is_string() && !role.get<std::string>().empty())
                contact.Roles.push_back(role.get<std::string>());
        }
        contact.Handle = Text(entity, "handle");
        // Without a vCard the contact has only its handle. A name that is itself a redaction
        // marker is dropped rather than shown.
        if (HasCard(entity)) {
            contact.Name = OrgOrName(entity);
            if (IsRedactionText(contact.Name))
                contact.Name.clear();
        }
        // Without a handle its name is shown as the holder's or abuse contact's.
        if (!contact.Roles.empty() && !contact.Handle.empty())
            summary.Entities.push_back(std::move(contact));
    }
}

// A registrar's IANA ID: its public ID of that type, else its handle when
// the server follows ICANN's profile, which lets the handle carry it.
std::string IanaId(const Json &object, const Json &registrar)
{
    // An explicit "IANA Registrar ID" public ID wins. Otherwise the handle counts only when some
    // rdapConformance entry begins with icann_rdap_response_profile and the handle is all digits,
    // so a handle like "ABC-REG" is never shown as an ID.
    for (const Json &id : Array(registrar, "publicIds")) {
        if (Text(id, "type") == "IANA Registrar ID" && !Text(id, "identifier").empty())
            return Text(id, "identifier");
    }
    bool profile = false;
    for (const Json &conformance : Array(object, "rdapConformance")) {
        profile = profile
            || (conformance.is_string() && conformance.get<std::string>().rfind("icann_rdap_response_profile", 0) == 0);
    }
    const std::string handle = Text(registrar, "handle");
    return profile && AllDigits(handle) ? handle : std::string();
}

void Domain(Summary &summary, Reader &reader, const Json &object, std::time_t now)
{
    reader.Take(summary.DomainName, "Domain Name", Text(object, "ldhName"));
    const std::string unicode = Text(object, "unicodeName");
    // The Unicode name is kept only when it differs from the LDH name by more than ASCII case, so
    // an ASCII domain does not print its name twice.
    if (Lower(unicode) != Lower(summary.DomainName))
        reader.Take(summary.UnicodeName, "Unicode Name", unicode);
    reader.Take(summary.Handle, "Handle", Text(object, "handle"));
    if (const Json *registrar = WithRole(object, "registrar")) {
        reader.Take(summary.Registrar, "Registrar", OrgOrName(*registrar));
        summary.RegistrarIanaId = IanaId(object, *registrar);
    }
    if (const Json *registrant = WithRole(object, "registrant")) {
        reader.Take(summary.Holder, "Registrant Organization", PropertyText(*registrant, "org"));
        reader.Take(summary.HolderCountry, "Registrant Country", Country(*registrant));
    }
    ReadAbuse(summary, reader, object);
    ReadDates(summary, reader, object, false);
    // Expired is set only when Expires parses as an RFC 3339 time. A redacted or unreadable date
    // leaves it false.
    if (const auto expires = ParseTime(summary.Expires))
        summary.Expired = *expires < now;
    ReadStatus(summary, reader, object);
    for (const Json &server : Array(object, "nameservers"))
        reader.Add(summary.NameServers, "Name Server", Text(server, "ldhName"));
    // Member chains through a missing secureDNS to null, so only a real boolean sets DNSSEC.
    const Json &dnssec = Member(Member(object, "secureDNS"), "delegationSigned");
    if (dnssec.is_boolean())
        summary.Dnssec = dnssec.get<bool>() ? "signed" : "unsigned";
}

// What networks and AS numbers share after their own fields.
void Holding(Summary &summary, Reader &reader, const Json &object)
{
    // The object's own country is read before the registrant's. The registrant's organisation
    // falls back to its fn here, which a domain's registrant does not.
    reader.Take(summary.Country, "Country", Text(object, "country"));
    reader.Take(summary.ParentHandle, "Parent Handle", Text(object, "parentHandle"));
    if (const Json *registrant = WithRole(object, "registrant")) {
        reader.Take(summary.Holder, "Organization", OrgOrName(*registrant));
        reader.Take(summary.HolderCountry, "Organization Country", Country(*registrant));
    }
    ReadEntities(summary, object);
    ReadRemarks(summary, object);
    ReadAbuse(summary, reader, object);
    ReadDates(summary, reader, object, true);
    ReadStatus(summary, reader, object);
}

void Network(Summary &summary, Reader &reader, const Json &object)
{
    reader.Take(summary.Handle, "Handle", Text(object, "handle"));
    reader.Take(summary.StartAddress, "Start Address", Text(object, "startAddress"));
    reader.Take(summary.EndAddress, "End Address", Text(object, "endAddress"));
    for (const Json &cidr : Array(object, "cidr0_cidrs")) {
        std::string prefix = Text(cidr, "v4prefix");
        if (prefix.empty())
            prefix = Text(cidr, "v6prefix");
        const std::string length = Number(Member(cidr, "length"));
        if (!prefix.empty() && !length.empty())
            summary.Cidrs.push_back(prefix + '/' + length);
    }
    reader.Take(summary.Name, "Name", Text(object, "name"));
    reader.Take(summary.Type, "Type", Text(object, "type"));
    Holding(summary, reader, object);
    // Each origin must read as all digits after Number, so a float or other entry is skipped. The
    // rest print with an "AS" prefix.
    for (const Json &origin : Array(object, "arin_originas0_originautnums")) {
        const std::string number = Number(origin);
        if (AllDigits(number))
            summary.OriginAs.push_back("AS" + number);
    }
}

void Autnum(Summary &summary, Reader &reader, const Json &object)
{
    reader.Take(summary.Handle, "Handle", Text(object, "handle"));
    const std::string first = Number(Member(object, "startAutnum"));
    const std::string last = Number(Member(object, "endAutnum"));
    // A range of one number, or one whose end is missing or not numeric, prints as "AS64496".
    // Otherwise it prints, for example, "AS64496 - AS64511".
    if (AllDigits(first))
        summary.Range = !AllDigits(last) || last == first ? "AS" + first : "AS" + first + " - AS" + last;
    reader.Take(summary.Name, "Name", Text(object, "name"));
    reader.Take(summary.Type, "Type", Text(object, "type"));
    Holding(summary, reader, object);
}

// One line per value; line breaks inside a value would make a line of their own.
void Put(std::vector<Field> &fields, std::string key, std::string value)
{
    if (value.empty())
        return;
    // Keys are cleaned too, because a redaction name taken from the server becomes a key.
    for (std::string *text : {&key, &value}) {
        for (char &c : *text) {
            if (c == '\n' || c == '\r')
                c = ' ';
        }
    }
    fields.push_back({std::move(key), std::move(value)});
}

void Put(std::vector<Field> &fields, const char *key, const std::vector<std::string> &values)
{
    for (const std::string &value : values)
        Put(fields, key, value);
}

} // namespace

const char *SourceName(Source source)
{
    // Each enumerator returns its own text. The empty string after the switch is reached only for
    // a value outside the enum.
    switch (source) {
    case Source::Registry:
        return "registry";
    case Source::Registrar:
        return "registrar";
    case Source::RegionalRegistry:
        return "regional registry";
    case Source::Server:
        return "server";
    }
    return "";
}

std::string Heading(Source source, const std::string &server, const std::string &query)
{
    // Registrar, "rdap.example.com" and "example.com" give "% registrar rdap.example.com:
    // example.com".
    return std::string("% ") + SourceName(source) + ' ' + server + ": " + query;
}

bool IsRedactionText(const std::string &value)
{
    // The test ignores case, leading spaces, and trailing dots and spaces. "Redacted for Privacy."
    // matches the "redacted for " start, and "REDACTED" matches outright. A value with "redacted"
    // further inside does not.
    std::string lower = Lower(value);
    while (!lower.empty() && (lower.back() == '.' || lower.back() == ' '))
        lower.pop_back();
    while (!lower.empty() && lower.front() == ' ')
        lower.erase(0, 1);
    for (const char *marker : {"redacted", "data redacted", "not disclosed", "non-public data", "withheld"}) {
        if (lower == marker)
            return true;
    }
    for (const char *start : {"redacted for ", "redacted by ", "redacted - ", "data redacted ", "redacted |"}) {
        if (lower.rfind(start, 0) == 0)
            return true;
    }
    return false;
}

bool IsRdapObject(const Json &body)
{
    return body.is_object() && body.contains("objectClassName") && body["objectClassName"].is_string();
}

bool IsErrorObject(const Json &body)
{
    // The code is the HTTP status it stands for: a 2xx or 3xx one is no error.
    const Json &code = Member(body, "errorCode");
    // An object with objectClassName is never taken as an error, even with an errorCode. The code
    // must be a JSON integer, so "404" as a string does not count.
    return body.is_object() && !body.contains("objectClassName") && code.is_number_integer()
        && code.get<long long>() >= 400 && code.get<long long>() <= 599;
}

Summary Summarize(const Json &object, std::time_t now)
{
    Summary summary;
    Reader reader(summary);
    summary.ObjectClass = Text(object, "objectClassName");
    // The class string picks the reader. Any class other than these, such as "entity" or
    // "nameserver", takes the general path below.
    if (summary.ObjectClass == "domain")
        Domain(summary, reader, object, now);
    else if (summary.ObjectClass == "ip network")
        Network(summary, reader, object);
    else if (summary.ObjectClass == "autnum")
        Autnum(summary, reader, object);
    else if (summary.ObjectClass.empty()) {
        // A help answer has no class: its notices are what it says.
        summary.ObjectClass = "help";
        // Each notice is wrapped as a one-element remarks array, so ReadRemarks formats it like a
        // remark, title first.
        for (const Json &notice : Array(object, "notices")) {
            Json remark = Json::object();
            remark["remarks"] = Json::array({notice});
            ReadRemarks(summary, remark);
        }
    } else {
        // An entity is named by its vCard org or fn, and any other class by its ldhName.
        reader.Take(summary.Handle, "Handle", Text(object, "handle"));
        if (summary.ObjectClass == "entity")
            reader.Take(summary.Name, "Name", OrgOrName(object));
        else
            reader.Take(summary.Name, "Name", Text(object, "ldhName"));
        Holding(summary, reader, object);
    }
    // RFC 9537 entries are read last, so in Withheld their reasons replace the marker text a field
    // carried.
    ReadRedacted(reader, object);
    return summary;
}

std::vector<Field> Lines(const Summary &s)
{
    std::vector<Field> fields;
    // A domain prints its own fields, and every other class shares the general list. Fields a
    // class never fills vanish, because Put skips empty values.
    if (s.ObjectClass == "domain") {
        Put(fields, "Domain Name", s.DomainName);
        Put(fields, "Unicode Name", s.UnicodeName);
        Put(fields, "Handle", s.Handle);
        Put(fields, "Registrar", s.Registrar);
        Put(fields, "Registrar IANA ID", s.RegistrarIanaId);
        Put(fields, "Registrant Organization", s.Holder);
        Put(fields, "Registrant Country", s.HolderCountry);
    } else {
        // The class is printed only for classes without a layout of their own, such as an entity
        // or a name server.
        if (s.ObjectClass != "ip network" && s.ObjectClass != "autnum" && s.ObjectClass != "help")
            Put(fields, "Object Class", s.ObjectClass);
        Put(fields, "Handle", s.Handle);
        Put(fields, "Start Address", s.StartAddress);
        Put(fields, "End Address", s.EndAddress);
        Put(fields, "CIDR", s.Cidrs);
        Put(fields, "Range", s.Range);
        Put(fields, "Name", s.Name);
        Put(fields, "Type", s.Type);
        Put(fields, "Country", s.Country);
        Put(fields, "Parent Handle", s.ParentHandle);
        Put(fields, "Organization", s.Holder);
        Put(fields, "Organization Country", s.HolderCountry);
        for (const Contact &contact : s.Entities) {
            // A contact shows its name and then its handle, as in "Example Org (EX1)". A handle
            // equal to the name, or one with no name, is shown once. One line is printed for each
            // role.
            std::string value = contact.Name;
            if (!contact.Handle.empty() && contact.Handle != value)
                value += value.empty() ? contact.Handle : " (" + contact.Handle + ")";
            for (const std::string &role : contact.Roles)
                Put(fields, RoleTitle(role), value);
        }
        Put(fields, s.ObjectClass == "help" ? "Notice" : "Remarks", s.Remarks);
    }
    // Redactions come after the class's own fields and before abuse contacts and dates, each under
    // the withheld field's name.
    for (const Redaction &redaction : s.Redacted)
        Put(fields, redaction.Name,
            redaction.Reason.empty() ? "(redacted)" : "(redacted: " + redaction.Reason + ")");
    Put(fields, "Abuse Email", s.AbuseEmails);
    Put(fields, "Abuse Phone", s.AbusePhones);
    Put(fields, "Registered", s.Registered);
    // The "(expired)" note is added only when Summarize found the date in the past.
    Put(fields, "Expires", s.Expires.empty() || !s.Expired ? s.Expires : s.Expires + " (expired)");
    Put(fields, "Last Changed", s.LastChanged);
    for (const Event &event : s.Events)
        Put(fields, "Event", event.Action + ' ' + event.Date);
    Put(fields, "Status", s.Status);
    Put(fields, "Name Server", s.NameServers);
    Put(fields, "DNSSEC", s.Dnssec);
    Put(fields, "Origin AS", s.OriginAs);
    return fields;
}

std::optional<std::string> RelatedLink(const Json &object)
{
    for (const Json &link : Array(object, "links")) {
        // Only a "related" link typed as RDAP JSON with a non-empty href counts, and the first
        // such link in order is returned.
        if (Text(link, "rel") == "related" && Text(link, "type") == "application/rdap+json"
            && !Text(link, "href").empty())
            return Text(link, "href");
    }
    return std::nullopt;
}

std::string ErrorText(const Json &body)
{
    // The title and the non-empty description lines are joined with ": ", as in "Not Found: no
    // such domain".
    std::string text = Text(body, "title");
    for (const Json &line : Array(body, "description")) {
        if (line.is_string() && !line.get<std::string>().empty())
            text += (text.empty() ? "" : ": ") + line.get<std::string>();
    }
    return text;
}

} // namespace varnoth::rdap
