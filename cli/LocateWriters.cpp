#include "cli/LocateWriters.h"

#include "cli/LocateParts.h"
#include "cli/RecordWriter.h"
#include "core/Json.h"
#include "core/Terminal.h"
#include "core/geoip/CountryTables.h"

#include <algorithm>

namespace cli::locate {

namespace {

// A name from a database file in an answer: its controls escaped, as a file
// not of ours may hold any bytes; other characters as the file has them.
std::string FromDatabase(std::string_view text)
{
    return varnoth::EscapeControls(text, varnoth::ControlsKept::None);
}

// The parts of answer lines for a country or an AS, made the first time one
// is needed, so that one lookup does not pay for all of them; a million
// lookups copy them.
class Parts
{
public:
    template <class Make> std::string_view Country(int family, uint64_t key, Make &&make)
    {
        if (key >= MmdbKeys)
            return FMmdb[family].Get(key, make);
        std::string &part = FLegacy[family][key];
        if (part.empty())
            part = make();
        return part;
    }

    template <class Make> std::string_view As(int family, uint64_t key, Make &&make)
    {
        return FAs[family].Get(key, make);
    }

    void Coming(int family, const uint64_t *as, size_t count) const { FAs[family].Prefetch(as, count); }

private:
    std::string FLegacy[2][varnoth::LegacyCountryCount];
    PartTable FMmdb[2];
    PartTable FAs[2];
};

// tsv, csv and json: address, code, name, and with --asn asn and as_org.
class RecordAnswers : public AnswerWriter
{
public:
    RecordAnswers(RecordFormat format, const Databases &databases, StandardOutput &out)
        : FRecords(format, databases.Asn ? std::vector<std::string>{"address", "code", "name", "asn", "as_org"}
                                         : std::vector<std::string>{"address", "code", "name"}),
          FAddressOpening(FRecords.PlainOpening(0)), FDatabases(databases), FOut(out)
    {
    }

    void Begin() override { FOut.Append(FRecords.Header()); }

    void Coming(int family, const uint64_t *as, size_t count) override { FParts.Coming(family, as, count); }

    void Answered(const Answer &answer) override
    {
        // The address as parsed is hex digits, '.' and ':' only, which no
        // form quotes or escapes: a million lines skip the look at it.
        if (!FAddressOpening.empty())
            FOut.Append(FAddressOpening);
        FOut.Append(answer.Text);
        // The last part of a line ends it.
        FOut.Append(FParts.Country(answer.Family, answer.Country, [&] { return CountryPart(answer); }));
        if (FDatabases.Asn)
            FOut.Append(FParts.As(answer.Family, answer.As, [&] { return AsPart(answer); }));
    }

    // In JSON the input and why; else the field shown as messages show it,
    // and empty columns.
    void NotAnswered(const Unread &input) override
    {
        if (FRecords.Format() == RecordFormat::JsonLines) {
            std::string line = "{\"input\":";
            varnoth::AppendJsonString(line, input.Field);
            line += input.What == Unread::Kind::Blank     ? ",\"error\":\"blank line\"}\n"
                  : input.What == Unread::Kind::Missing ? ",\"error\":\"no such field\"}\n"
                                                          : ",\"error\":\"not an IPv4 or IPv6 address\"}\n";
            FOut.Append(line);
            return;
        }
        std::string line;
        FRecords.Text(line, 0, Shown(input.Field));
        for (size_t column = 1; column < FRecords.Columns(); ++column)
            FRecords.Unknown(line, column, "");
        FRecords.End(line);
        FOut.Append(line);
    }

private:
    // JSON escapes what it must itself; the text forms take no controls.
    std::string Value(std::string_view raw) const
    {
        return FRecords.Format() == RecordFormat::JsonLines ? std::string(raw) : FromDatabase(raw);
    }

    std::string CountryPart(const Answer &answer) const
    {
        const CountryName country = CountryOf(FDatabases.Country(answer.Family), answer.Country);
        std::string part(FRecords.Closing());
        if (country.Code.empty()) {
            FRecords.Unknown(part, 1, "--");
            FRecords.Unknown(part, 2, country.Name);
        } else {
            FRecords.Text(part, 1, Value(country.Code));
            // tsv and json show "N/A" for a code whose name the data lacks.
            if (!country.NameKnown && FRecords.Format() == RecordFormat::Csv)
                FRecords.Unknown(part, 2, "");
            else
                FRecords.Text(part, 2, Value(country.Name));
        }
        // JSON carries a location database's flags for the network.
        const Database &database = FDatabases.Country(answer.Family);
        if (database.Location && FRecords.Format() == RecordFormat::JsonLines) {
            part += ",\"flags\":[";
            const std::vector<const char *> flags = FlagsOf(database, answer.Country);
            for (size_t i = 0; i < flags.size(); ++i)
                part += std::string(i ? "," : "") + "\"" + flags[i] + "\"";
            part += "]";
        }
        if (!FDatabases.Asn)
            FRecords.End(part);
        return part;
    }

    std::string AsPart(const Answer &answer) const
    {
        const AsName as = AsOf(*FDatabases.As(answer.Family), answer.Family, answer.As);
        std::string part;
        if (as.Number)
            FRecords.Number(part, 3, "AS" + std::to_string(*as.Number), *as.Number);
        else
            FRecords.Unknown(part, 3, "--");
        if (!as.Known || as.Organisation.empty())
            FRecords.Unknown(part, 4, "");
        else
            FRecords.Text(part, 4, Value(as.Organisation));
        FRecords.End(part);
        return part;
    }

    const RecordWriter FRecords;
    const std::string_view FAddressOpening;
    const Databases &FDatabases;
    StandardOutput &FOut;
    Parts FParts;
};

// What geoiplookup -f FILE and geoiplookup6 -f FILE6 print, with --asn each
// country line followed by the AS file's.
class GeoIPLookupAnswers : public AnswerWriter
{
public:
    GeoIPLookupAnswers(const Databases &databases, StandardOutput &out) : FDatabases(databases), FOut(out) {}

    void Coming(int family, const uint64_t *as, size_t count) override { FParts.Coming(family, as, count); }

    void Answered(const Answer &answer) override
    {
        const int family = answer.Family;
        const Database *as = FDatabases.As(family);
        // The GeoIP legacy tools take the all-zero address for one they
        // could not read.
        if (answer.Zero) {
            Unresolved(FDatabases.Country(family), answer.Text);
            if (as)
                Unresolved(*as, answer.Text);
            return;
        }
        FOut.Append(FParts.Country(family, answer.Country, [&] {
            const CountryName country = CountryOf(FDatabases.Country(family), answer.Country);
            return Edition(FDatabases.Country(family))
                + (country.Code.empty() ? "IP Address not found"
                                        : FromDatabase(country.Code) + ", " + FromDatabase(country.Name))
                + "\n";
        }));
        if (as)
            FOut.Append(FParts.As(family, answer.As, [&] {
                const AsName found = AsOf(*as, family, answer.As);
                std::string line = Edition(*as);
                if (!found.Known)
                    line += "IP Address not found";
                else if (!found.Number)
                    line += FromDatabase(found.Organisation);
                else
                    line += "AS" + std::to_string(*found.Number)
                        + (found.Organisation.empty() ? "" : " " + FromDatabase(found.Organisation));
                return line + "\n";
            }));
    }

    // geoiplookup6's lines for what looks like IPv6, else geoiplookup's.
    void NotAnswered(const Unread &input) override
    {
        const int family = std::count(input.Field.begin(), input.Field.end(), ':') >= 2 ? 1 : 0;
        const std::string shown = Shown(input.Field);
        Unresolved(FDatabases.Country(family), shown);
        if (const Database *as = FDatabases.As(family))
            Unresolved(*as, shown);
    }

private:
    static std::string Edition(const Database &database)
    {
        return std::string(varnoth::geoip::EditionName(database.Edition)) + ": ";
    }

    void Unresolved(const Database &database, std::string_view text)
    {
        FOut.Append(varnoth::geoip::EditionName(database.Edition));
        FOut.Append(": can't resolve hostname ( ");
        FOut.Append(text);
        FOut.Append(" )\n");
    }

    const Databases &FDatabases;
    StandardOutput &FOut;
    Parts FParts;
};

} // namespace

std::unique_ptr<AnswerWriter> MakeAnswerWriter(Format format, const Databases &databases, StandardOutput &out)
{
    switch (format) {
    case Format::Tsv:
        return std::make_unique<RecordAnswers>(RecordFormat::Tsv, databases, out);
    case Format::Csv:
        return std::make_unique<RecordAnswers>(RecordFormat::Csv, databases, out);
    case Format::Json:
        return std::make_unique<RecordAnswers>(RecordFormat::JsonLines, databases, out);
    case Format::GeoIPLookup:
        break;
    }
    return std::make_unique<GeoIPLookupAnswers>(databases, out);
}

} // namespace cli::locate
