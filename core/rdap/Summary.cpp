#include "core/rdap/Summary.h"

#include <nlohmann/json.hpp>

#include <cctype>

namespace varnoth::rdap {

namespace {

using Json = nlohmann::ordered_json;

std::string Text(const Json &object, const char *member)
{
    if (!object.is_object())
        return {};
    const auto found = object.find(member);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

const Json &Member(const Json &object, const char *member)
{
    static const Json null;
    if (!object.is_object())
        return null;
    const auto found = object.find(member);
    return found != object.end() ? *found : null;
}

const Json &Array(const Json &object, const char *member)
{
    static const Json empty = Json::array();
    const Json &value = Member(object, member);
    return value.is_array() ? value : empty;
}

bool Redacted(const std::string &value)
{
    std::string lower = value;
    for (char &c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return value.empty() || lower.find("redacted") != lower.npos;
}

void Add(std::vector<Field> &fields, const char *key, const std::string &value)
{
    if (!Redacted(value))
        fields.push_back({key, value});
}

bool HasRole(const Json &entity, std::string_view role)
{
    for (const Json &each : Array(entity, "roles")) {
        if (each.is_string() && each.get<std::string>() == role)
            return true;
    }
    return false;
}

// The first entity with the role among `entities`, or null.
const Json *WithRole(const Json &holder, std::string_view role)
{
    for (const Json &entity : Array(holder, "entities")) {
        if (HasRole(entity, role))
            return &entity;
    }
    return nullptr;
}

// The abuse contact: at the top level, else nested inside an entity (the
// registrar's, a network's registrant), breadth first, a few levels down.
const Json *AbuseEntity(const Json &object)
{
    std::vector<const Json *> level{&object};
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
        std::vector<const Json *> next;
        for (const Json *holder : level) {
            if (const Json *abuse = WithRole(*holder, "abuse"))
                return abuse;
            for (const Json &entity : Array(*holder, "entities"))
                next.push_back(&entity);
        }
        level = std::move(next);
    }
    return nullptr;
}

// The first value of a jCard property ("fn", "org", "email", "tel", "adr"):
// ["vcard", [[name, parameters, type, value...], ...]].
const Json *Property(const Json &entity, std::string_view name, const Json **parameters = nullptr)
{
    const Json &card = Member(entity, "vcardArray");
    if (!card.is_array() || card.size() < 2 || !card[1].is_array())
        return nullptr;
    for (const Json &property : card[1]) {
        if (property.is_array() && property.size() >= 4 && property[0].is_string()
            && property[0].get<std::string>() == name) {
            if (parameters)
                *parameters = &property[1];
            return &property[3];
        }
    }
    return nullptr;
}

// A property's value as one string: a text, or the texts of a list joined.
std::string PropertyText(const Json *value)
{
    if (!value)
        return {};
    if (value->is_string())
        return value->get<std::string>();
    std::string joined;
    if (value->is_array()) {
        for (const Json &part : *value) {
            if (part.is_string() && !part.get<std::string>().empty())
                joined += (joined.empty() ? "" : ", ") + part.get<std::string>();
        }
    }
    return joined;
}

std::string Name(const Json &entity)
{
    return PropertyText(Property(entity, "fn"));
}

std::string Organisation(const Json &entity)
{
    const std::string org = PropertyText(Property(entity, "org"));
    return org.empty() ? Name(entity) : org;
}

std::string Email(const Json &entity)
{
    return PropertyText(Property(entity, "email"));
}

std::string Phone(const Json &entity)
{
    std::string phone = PropertyText(Property(entity, "tel"));
    if (phone.compare(0, 4, "tel:") == 0)
        phone.erase(0, 4);
    return phone;
}

// The country of the address: its "cc" parameter, else the country-name part.
std::string Country(const Json &entity)
{
    const Json *parameters = nullptr;
    const Json *address = Property(entity, "adr", &parameters);
    if (!address)
        return {};
    const std::string code = Text(*parameters, "cc");
    if (!code.empty())
        return code;
    if (address->is_array() && address->size() >= 7)
        return PropertyText(&(*address)[6]);
    return {};
}

std::string EventDate(const Json &object, std::string_view action)
{
    for (const Json &event : Array(object, "events")) {
        if (Text(event, "eventAction") == action)
            return Text(event, "eventDate");
    }
    return {};
}

void AddAbuse(std::vector<Field> &fields, const Json &object)
{
    if (const Json *abuse = AbuseEntity(object)) {
        Add(fields, "Abuse Email", Email(*abuse));
        Add(fields, "Abuse Phone", Phone(*abuse));
    }
}

void AddHolder(std::vector<Field> &fields, const Json &object)
{
    if (const Json *registrant = WithRole(object, "registrant")) {
        Add(fields, "Organization", Organisation(*registrant));
        Add(fields, "Organization Country", Country(*registrant));
    }
}

std::string Number(const Json &value)
{
    if (value.is_number_unsigned() || value.is_number_integer())
        return value.dump();
    return value.is_string() ? value.get<std::string>() : std::string();
}

void Domain(std::vector<Field> &fields, const Json &object)
{
    const std::string ascii = Text(object, "ldhName");
    const std::string unicode = Text(object, "unicodeName");
    Add(fields, "Domain Name", ascii);
    std::string folded = unicode, asciiFolded = ascii;
    for (char &c : folded)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (char &c : asciiFolded)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (folded != asciiFolded)
        Add(fields, "Unicode Name", unicode);
    Add(fields, "Handle", Text(object, "handle"));

    // Who holds it.
    if (const Json *registrar = WithRole(object, "registrar")) {
        Add(fields, "Registrar", Organisation(*registrar));
        for (const Json &id : Array(*registrar, "publicIds")) {
            if (Text(id, "type") == "IANA Registrar ID")
                Add(fields, "Registrar IANA ID", Text(id, "identifier"));
        }
    }
    if (const Json *registrant = WithRole(object, "registrant")) {
        Add(fields, "Registrant Organization", PropertyText(Property(*registrant, "org")));
        Add(fields, "Registrant Country", Country(*registrant));
    }
    // Whom to tell about abuse.
    AddAbuse(fields, object);
    // When.
    Add(fields, "Registered", EventDate(object, "registration"));
    Add(fields, "Expires", EventDate(object, "expiration"));
    Add(fields, "Last Changed", EventDate(object, "last changed"));
    // In what state.
    for (const Json &status : Array(object, "status")) {
        if (status.is_string())
            Add(fields, "Status", status.get<std::string>());
    }
    for (const Json &server : Array(object, "nameservers"))
        Add(fields, "Name Server", Text(server, "ldhName"));
    const Json &dnssec = Member(Member(object, "secureDNS"), "delegationSigned");
    if (dnssec.is_boolean())
        Add(fields, "DNSSEC", dnssec.get<bool>() ? "signed" : "unsigned");
}

void Network(std::vector<Field> &fields, const Json &object)
{
    Add(fields, "Handle", Text(object, "handle"));
    const std::string start = Text(object, "startAddress"), end = Text(object, "endAddress");
    Add(fields, "Start Address", start);
    Add(fields, "End Address", end);
    for (const Json &cidr : Array(object, "cidr0_cidrs")) {
        std::string prefix = Text(cidr, "v4prefix");
        if (prefix.empty())
            prefix = Text(cidr, "v6prefix");
        const std::string length = Number(Member(cidr, "length"));
        if (!prefix.empty() && !length.empty())
            Add(fields, "CIDR", prefix + '/' + length);
    }
    Add(fields, "Name", Text(object, "name"));
    Add(fields, "Type", Text(object, "type"));
    Add(fields, "Country", Text(object, "country"));
    Add(fields, "Parent Handle", Text(object, "parentHandle"));
    AddHolder(fields, object);
    AddAbuse(fields, object);
    for (const Json &origin : Array(object, "arin_originas0_originautnums")) {
        const std::string number = Number(origin);
        if (!number.empty())
            Add(fields, "Origin AS", "AS" + number);
    }
}

void Autnum(std::vector<Field> &fields, const Json &object)
{
    Add(fields, "Handle", Text(object, "handle"));
    const std::string first = Number(Member(object, "startAutnum"));
    const std::string last = Number(Member(object, "endAutnum"));
    if (!first.empty())
        Add(fields, "Range", last.empty() || last == first ? "AS" + first : "AS" + first + " - AS" + last);
    Add(fields, "Name", Text(object, "name"));
    Add(fields, "Type", Text(object, "type"));
    Add(fields, "Country", Text(object, "country"));
    AddHolder(fields, object);
    AddAbuse(fields, object);
}

} // namespace

bool IsRdapObject(const Json &body)
{
    return body.is_object() && body.contains("objectClassName") && body["objectClassName"].is_string();
}

std::vector<Field> Summarize(const Json &object)
{
    std::vector<Field> fields;
    const std::string kind = Text(object, "objectClassName");
    if (kind == "domain")
        Domain(fields, object);
    else if (kind == "ip network")
        Network(fields, object);
    else if (kind == "autnum")
        Autnum(fields, object);
    else {
        Add(fields, "Object Class", kind);
        Add(fields, "Handle", Text(object, "handle"));
    }
    return fields;
}

std::optional<std::string> RelatedLink(const Json &object)
{
    for (const Json &link : Array(object, "links")) {
        if (Text(link, "rel") == "related" && Text(link, "type") == "application/rdap+json"
            && !Text(link, "href").empty())
            return Text(link, "href");
    }
    return std::nullopt;
}

std::string ErrorText(const Json &body)
{
    std::string text = Text(body, "title");
    for (const Json &line : Array(body, "description")) {
        if (line.is_string() && !line.get<std::string>().empty())
            text += (text.empty() ? "" : ": ") + line.get<std::string>();
    }
    return text;
}

} // namespace varnoth::rdap
