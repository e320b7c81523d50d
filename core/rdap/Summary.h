#pragma once

#include <nlohmann/json_fwd.hpp>

#include <ctime>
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

// Whose answer it is.
enum class Source {
    Registry,         // a domain's registry, or a registry found by object tag
    Registrar,        // the registry's link to the registrar
    RegionalRegistry, // an address, network, AS number or RIR handle
    Server,           // a server or URL the user named
};

// "registry", "registrar", "regional registry", "server".
const char *SourceName(Source source);

// The line that opens an answer: "% registry rdap.example: example.com".
std::string Heading(Source source, const std::string &server, const std::string &query);

// A value withheld by the server: RFC 9537's "redacted" member, or a text
// such as "REDACTED FOR PRIVACY" in place of the value.
struct Redaction
{
    std::string Name;   // "Registrant Organization", as the field or the server names it
    std::string Reason; // empty when the server gives none
    bool operator==(const Redaction &) const = default;
};

// An entity of a network or AS number: its roles, its handle, and the name
// (organisation, else full name) of its vCard when it has one.
struct Contact
{
    std::vector<std::string> Roles;
    std::string Handle;
    std::string Name;
    bool operator==(const Contact &) const = default;
};

struct Event
{
    std::string Action;
    std::string Date;
    bool operator==(const Event &) const = default;
};

// What a reader looks for in an RDAP object (domain, IP network, autnum,
// anything else by class and handle), one member per field, so that text,
// tsv and csv are made from the same values. Empty members were not given;
// redacted ones are in Redacted instead.
struct Summary
{
    std::string ObjectClass;
    std::string Handle;
    // Domains.
    std::string DomainName;
    std::string UnicodeName; // only when it differs from DomainName by more than case
    std::string Registrar;
    std::string RegistrarIanaId;
    std::vector<std::string> NameServers;
    std::string Dnssec; // "signed", "unsigned" or empty
    // Networks and AS numbers.
    std::string StartAddress, EndAddress;
    std::vector<std::string> Cidrs;
    std::string Range; // "AS64496" or "AS64496 - AS64511"
    std::string Name, Type, Country, ParentHandle;
    std::vector<std::string> OriginAs; // "AS64496"
    std::vector<std::string> Remarks;  // "TITLE: line" for a remark's first line, then its lines
    std::vector<Contact> Entities;     // the object's own entities with a handle, in its order
    // Who holds it: for a domain the registrant's organisation, for a
    // network or AS number its organisation or name.
    std::string Holder;
    std::string HolderCountry; // the vCard's country code, else its address's country or label's last line
    // Whom to tell about abuse: every abuse contact, top level and nested.
    std::vector<std::string> AbuseEmails;
    std::vector<std::string> AbusePhones;
    // When.
    std::string Registered;
    std::string Expires;
    bool Expired = false; // Expires is before the time the summary was made
    std::string LastChanged;
    std::vector<Event> Events; // the others, networks and AS numbers only
    // In what state.
    std::vector<std::string> Status;
    std::vector<Redaction> Redacted;
};

// Whether a parsed body is an RDAP object: a JSON object with a string
// "objectClassName".
bool IsRdapObject(const nlohmann::ordered_json &body);

// Whether a parsed body is an RDAP error object: no object class, an
// "errorCode" of an HTTP error (400 to 599).
bool IsErrorObject(const nlohmann::ordered_json &body);

// The summary of an RDAP object, or of a help answer (no class; its notices
// as Remarks, class "help"); `now` tells a past expiration date.
// Members of the wrong type are left out, never trusted.
Summary Summarize(const nlohmann::ordered_json &object, std::time_t now);

// The summary as lines, in the order a reader needs them: what it is, who
// holds it, what is withheld, whom to tell about abuse, when, in what state.
// Values keep the server's text, except that line breaks become spaces.
std::vector<Field> Lines(const Summary &summary);

// A domain registry's link to the registrar's RDAP object: the first link
// with rel "related" and type "application/rdap+json".
std::optional<std::string> RelatedLink(const nlohmann::ordered_json &object);

// The words of an RDAP error object ("title: description"), or empty.
std::string ErrorText(const nlohmann::ordered_json &body);

// Whether a value is a text that stands for a withheld one ("REDACTED FOR
// PRIVACY", "Redacted", "DATA REDACTED"); a value that merely holds the word,
// such as "redacted.test", is not.
bool IsRedactionText(const std::string &value);

} // namespace varnoth::rdap
