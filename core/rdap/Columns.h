#pragma once

#include "core/rdap/Summary.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <string>
#include <string_view>

namespace varnoth::rdap {

// The fields of one answer that the tsv and csv forms give, one column each.
struct Columns
{
    std::string Kind; // domain, ip network, autnum
    std::string Handle;
    std::string Name; // a domain's name, a network's or an AS's name
    std::string Start; // first address or AS number
    std::string End;
    std::string Country;
    std::string Holder; // the registrant's organisation
    std::string AbuseEmail;
    std::string AbusePhone;
    std::string Registrar;
    std::string RegistrarIana;
    std::string Registered;
    std::string Changed;
    std::string Expires;
    std::string Status; // the states, joined by ", "
};

// The columns of an answer's summary, so that the records say what the text
// says; redacted and missing values stay empty.
Columns ColumnsOf(const Summary &summary);

// The columns of an RDAP object, through its summary.
Columns ColumnsOf(const nlohmann::ordered_json &object);

// The columns of a domain's WHOIS answer, from the keys gTLD registries use
// ("Registrar:", "Creation Date:", "Registrar Abuse Contact Email:", ...).
Columns ColumnsOfWhois(std::string_view answer);

} // namespace varnoth::rdap
