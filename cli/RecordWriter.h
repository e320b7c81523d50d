#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// The machine-readable forms of a command's answers: one record a line, the
// same columns in each.
//   Tsv        fields joined by TAB; the caller keeps TAB and line ends out
//              of them, and says how an unknown value shows (geoiplookup's
//              "--" and "N/A", which scripts rely on)
//   Csv        RFC 4180, with a header line of the column names; a field
//              holding a comma, a double quote, CR or LF is quoted, its
//              quotes doubled; an unknown value is an empty field; lines end
//              in LF (not CR LF: Unix tools take it as it is, and spreadsheets
//              and csv readers take either)
//   JsonLines  one JSON object a line, the columns as its keys in order; an
//              unknown value is null
enum class RecordFormat { Tsv, Csv, JsonLines };

// Writes the fields of records in a format to a text (std::string) or to
// StandardOutput: whatever has append-like Append(string_view) or append().
class RecordWriter
{
public:
    RecordWriter(RecordFormat format, std::vector<std::string> columns);

    RecordFormat Format() const { return FFormat; }
    std::size_t Columns() const { return FColumns.size(); }

    // What comes before the first record: CSV's header line, else nothing.
    std::string Header() const;

    // Field `column` of a record, with what opens the record or sets the
    // field apart from the one before.
    template <class Out> void Text(Out &out, std::size_t column, std::string_view value) const;
    // Text, but in JSON without the string's closing quote, which Closing()
    // gives: a caller that caches the rest of a line (locate's country part)
    // starts it with Closing(), and writing a line costs one piece less.
    template <class Out> void TextLeftOpen(Out &out, std::size_t column, std::string_view value) const;
    std::string_view Closing() const { return FFormat == RecordFormat::JsonLines ? "\"" : ""; }
    // What TextLeftOpen writes before a value that no form quotes or
    // escapes (letters, digits, '.', ':'): a caller that knows its value is
    // one writes this and the value, and nothing is looked at.
    std::string_view PlainOpening(std::size_t column) const
    {
        return FFormat == RecordFormat::JsonLines ? std::string_view(FQuotedOpenings[column]) : Opening(column);
    }
    // A number: `shown` in TSV and CSV (e.g. "AS15169"), the bare number in
    // JSON.
    template <class Out> void Number(Out &out, std::size_t column, std::string_view shown, uint64_t number) const;
    // No value: `tsv` in TSV, an empty field in CSV, null in JSON.
    template <class Out> void Unknown(Out &out, std::size_t column, std::string_view tsv) const;
    // Ends the record's line.
    template <class Out> void End(Out &out) const;

    // The helpers the templates use.
    static void Put(std::string &out, std::string_view text) { out.append(text); }
    template <class Out> static void Put(Out &out, std::string_view text) { out.Append(text); }
    static bool CsvNeedsQuotes(std::string_view value);
    static void AppendCsvQuoted(std::string &out, std::string_view value);
    static bool PlainInJson(std::string_view value);
    static void AppendJson(std::string &out, std::string_view value);

private:
    // What opens field `column`: "\t", ",", "{\"key\":" or ",\"key\":".
    std::string_view Opening(std::size_t column) const { return FOpenings[column]; }

    RecordFormat FFormat;
    std::vector<std::string> FColumns;
    std::vector<std::string> FOpenings;
    std::vector<std::string> FQuotedOpenings; // JSON: the opening and the string's quote
};

template <class Out> void RecordWriter::TextLeftOpen(Out &out, std::size_t column, std::string_view value) const
{
    if (FFormat == RecordFormat::JsonLines) {
        if (PlainInJson(value)) {
            Put(out, FQuotedOpenings[column]);
            Put(out, value);
        } else {
            std::string json(Opening(column));
            AppendJson(json, value);
            json.pop_back();
            Put(out, json);
        }
    } else if (FFormat == RecordFormat::Csv && CsvNeedsQuotes(value)) {
        Text(out, column, value);
    } else {
        if (column > 0)
            Put(out, Opening(column));
        Put(out, value);
    }
}

template <class Out> void RecordWriter::Text(Out &out, std::size_t column, std::string_view value) const
{
    Put(out, Opening(column));
    switch (FFormat) {
    case RecordFormat::Tsv:
        Put(out, value);
        return;
    case RecordFormat::Csv:
        if (!CsvNeedsQuotes(value)) {
            Put(out, value);
        } else {
            std::string quoted;
            AppendCsvQuoted(quoted, value);
            Put(out, quoted);
        }
        return;
    case RecordFormat::JsonLines:
        // Most values (addresses above all) need no escaping.
        if (PlainInJson(value)) {
            Put(out, "\"");
            Put(out, value);
            Put(out, "\"");
        } else {
            std::string json;
            AppendJson(json, value);
            Put(out, json);
        }
        return;
    }
}

template <class Out>
void RecordWriter::Number(Out &out, std::size_t column, std::string_view shown, uint64_t number) const
{
    Put(out, Opening(column));
    Put(out, FFormat == RecordFormat::JsonLines ? std::string_view(std::to_string(number)) : shown);
}

template <class Out> void RecordWriter::Unknown(Out &out, std::size_t column, std::string_view tsv) const
{
    Put(out, Opening(column));
    if (FFormat == RecordFormat::Tsv)
        Put(out, tsv);
    else if (FFormat == RecordFormat::JsonLines)
        Put(out, "null");
}

template <class Out> void RecordWriter::End(Out &out) const
{
    Put(out, FFormat == RecordFormat::JsonLines ? "}\n" : "\n");
}

} // namespace cli
