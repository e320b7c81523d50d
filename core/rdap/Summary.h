#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace varnoth::rdap {

// One line of a summary, "Key: value".
struct Field
{
    std::string Key;
    std::string Value;
    bool operator==(const Field &) const = default;
};

// Whether a parsed body is an RDAP object: a JSON object with a string
// "objectClassName".
bool IsRdapObject(const nlohmann::ordered_json &body);

// The short form of an RDAP object (domain, IP network, autnum), in the order
// a reader needs it: who holds it, whom to tell about abuse, when, in what
// state. Notices, remarks, links and unknown members are left out; so are
// values that are empty or redacted.
std::vector<Field> Summarize(const nlohmann::ordered_json &object);

// A domain registry's link to the registrar's RDAP object: the first link
// with rel "related" and type "application/rdap+json".
std::optional<std::string> RelatedLink(const nlohmann::ordered_json &object);

// The words of an RDAP error object ("title: description"), or empty.
std::string ErrorText(const nlohmann::ordered_json &body);

} // namespace varnoth::rdap
