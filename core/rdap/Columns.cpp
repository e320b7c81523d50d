#include "core/rdap/Columns.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <vector>

namespace varnoth::rdap {

namespace {

using Json = nlohmann::ordered_json;

const Json &Member(const Json &object, const char *member)
{
    static const Json null;
    if (!object.is_object())
        return null;
    const auto found = object.find(member);
    return found != object.end() ? *found : null;
}

std::string Text(const Json &object, const char *member)
{
    const Json &value = Member(object, member);
    if (value.is_string())
        return value.get<std::string>();
    return value.is_number_unsigned() || value.is_number_integer() ? value.dump() : std::string();
}

const Json &Array(const Json &object, const char *member)
{
    static const Json empty = Json::array();
    const Json &value = Member(object, member);
    return value.is_array() ? value : empty;
}

std::string Lower(std::string text)
{
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Unredacted(std::string value)
{
    return Lower(value).find("redacted") != std::string::npos ? std::string() : value;
}

bool HasRole(const Json &entity, std::string_view role)
{
    for (const Json &each : Array(entity, "roles")) {
        if (each.is_string() && each.get<std::string>() == role)
            return true;
    }
    return false;
}

// The first entity with the role, breadth first, a few levels down (an abuse
// contact often sits inside the registrar's or registrant's entity).
const Json *WithRole(const Json &object, std::string_view role, int levels)
{
    std::vector<const Json *> level{&object};
    for (int depth = 0; depth < levels && !level.empty(); ++depth) {
        std::vector<const Json *> next;
        for (const Json *holder : level) {
            for (const Json &entity : Array(*holder, "entities")) {
                if (HasRole(entity, role))
                    return &entity;
                next.push_back(&entity);
            }
        }
        level = std::move(next);
    }
    return nullptr;
}

const Json *Property(const Json *entity, std::string_view name, const Json **parameters = nullptr)
{
    if (!entity)
        return nullptr;
    const Json &card = Member(*entity, "vcardArray");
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

std::string Organisation(const Json *entity)
{
    const std::string org = PropertyText(Property(entity, "org"));
    return org.empty() ? PropertyText(Property(entity, "fn")) : org;
}

std::string CardCountry(const Json *entity)
{
    const Json *parameters = nullptr;
    const Json *address = Property(entity, "adr", &parameters);
    if (!address)
        return {};
    const std::string code = Text(*parameters, "cc");
    if (!code.empty())
        return code;
    return address->is_array() && address->size() >= 7 ? PropertyText(&(*address)[6]) : std::string();
}

std::string EventDate(const Json &object, std::string_view action)
{
    for (const Json &event : Array(object, "events")) {
        if (Text(event, "eventAction") == action)
            return Text(event, "eventDate");
    }
    return {};
}

} // namespace

Columns ColumnsOf(const Json &object)
{
    Columns columns;
    columns.Kind = Text(object, "objectClassName");
    columns.Handle = Text(object, "handle");
    if (columns.Kind == "domain") {
        columns.Name = Text(object, "ldhName");
    } else {
        columns.Name = Text(object, "name");
        columns.Country = Text(object, "country");
    }
    if (columns.Kind == "ip network") {
        columns.Start = Text(object, "startAddress");
        columns.End = Text(object, "endAddress");
    } else if (columns.Kind == "autnum") {
        columns.Start = Text(object, "startAutnum");
        columns.End = Text(object, "endAutnum");
        if (!columns.Start.empty())
            columns.Start = "AS" + columns.Start;
        if (!columns.End.empty())
            columns.End = "AS" + columns.End;
    }
    const Json *registrant = WithRole(object, "registrant", 1);
    columns.Holder = Unredacted(Organisation(registrant));
    if (columns.Country.empty())
        columns.Country = Unredacted(CardCountry(registrant));
    const Json *abuse = WithRole(object, "abuse", 4);
    columns.AbuseEmail = Unredacted(PropertyText(Property(abuse, "email")));
    columns.AbusePhone = Unredacted(PropertyText(Property(abuse, "tel")));
    if (columns.AbusePhone.compare(0, 4, "tel:") == 0)
        columns.AbusePhone.erase(0, 4);
    if (const Json *registrar = WithRole(object, "registrar", 1)) {
        columns.Registrar = Unredacted(Organisation(registrar));
        for (const Json &id : Array(*registrar, "publicIds")) {
            if (Text(id, "type") == "IANA Registrar ID")
                columns.RegistrarIana = Text(id, "identifier");
        }
    }
    columns.Registered = EventDate(object, "registration");
    columns.Changed = EventDate(object, "last changed");
    columns.Expires = EventDate(object, "expiration");
    for (const Json &status : Array(object, "status")) {
        if (status.is_string())
            columns.Status += (columns.Status.empty() ? "" : ", ") + status.get<std::string>();
    }
    return columns;
}

Columns ColumnsOfWhois(std::string_view answer)
{
    Columns columns;
    columns.Kind = "domain";
    struct Key
    {
        std::string_view Name;
        std::string Columns::*Field;
        bool All; // every line of the key, joined
    };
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
        answer.remove_prefix(end == answer.npos ? answer.size() : end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.remove_suffix(1);
        while (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);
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
            if (name != key.Name || (!field.empty() && !key.All))
                continue;
            // A status line ends in its explanation's URL: the state alone.
            std::string text(value.substr(0, key.All ? value.find(' ') : value.npos));
            field += (field.empty() ? "" : ", ") + Unredacted(text);
        }
    }
    if (columns.Name == Lower(columns.Name))
        return columns;
    columns.Name = Lower(columns.Name);
    return columns;
}

} // namespace varnoth::rdap
