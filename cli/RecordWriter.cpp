/*
 * Builds, per column, the text that opens each field of a record, so that writing a field is one
 * append of a cached opening and then its value. The templates in the header use these openings,
 * together with the static helpers here, to decide for each value whether CSV quoting or JSON
 * escaping is needed. Header writes the CSV column line through the same Text and End path as a
 * record, so a column name holding a comma is quoted like any field.
 */
#include "cli/RecordWriter.h"

#include "core/Json.h"

#include <array>

namespace cli {

RecordWriter::RecordWriter(RecordFormat format, std::vector<std::string> columns)
    : FFormat(format), FColumns(std::move(columns))
{
    // Column 0's opening also opens the record: nothing in TSV and CSV, the brace in JSON. For
    // example, columns {"ip","cc"} give the JSON openings {"ip": and ,"cc": in turn.
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        switch (FFormat) {
        case RecordFormat::Tsv:
            FOpenings.push_back(i == 0 ? "" : "\t");
            break;
        case RecordFormat::Csv:
            FOpenings.push_back(i == 0 ? "" : ",");
            break;
        case RecordFormat::JsonLines: {
            std::string opening = i == 0 ? "{" : ",";
            varnoth::AppendJsonString(opening, FColumns[i]);
            FOpenings.push_back(opening + ":");
            // FQuotedOpenings is filled only for JSON Lines; PlainOpening and TextLeftOpen read it
            // only in that format, so it stays empty otherwise.
            FQuotedOpenings.push_back(opening + ":\"");
            break;
        }
        }
    }
}

std::string RecordWriter::Header() const
{
    // TSV and JSON Lines have no header line, and the empty string means nothing goes before the
    // first record.
    if (FFormat != RecordFormat::Csv)
        return {};
    std::string header;
    for (std::size_t i = 0; i < FColumns.size(); ++i)
        Text(header, i, FColumns[i]);
    End(header);
    return header;
}

// Every field of every line is looked at: a table, not a search per byte.
bool RecordWriter::CsvNeedsQuotes(std::string_view value)
{
    static constexpr auto Special = [] {
        std::array<bool, 256> special{};
        for (const char c : std::string_view(",\"\r\n"))
            special[static_cast<unsigned char>(c)] = true;
        return special;
    }();
    // An OR over every byte with no early exit: for "a,b" the comma sets quote and the later bytes
    // cannot clear it.
    bool quote = false;
    for (const char c : value)
        quote |= Special[static_cast<unsigned char>(c)];
    return quote;
}

void RecordWriter::AppendCsvQuoted(std::string &out, std::string_view value)
{
    out += '"';
    for (const char c : value) {
        // Each double quote is written twice, so a"b comes out as "a""b".
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

// Hex digits, '.' and ':' (what a parsed address is made of) are taken by a
// JSON string as they are.
bool RecordWriter::PlainInJson(std::string_view value)
{
    static constexpr auto Plain = [] {
        std::array<bool, 256> plain{};
        for (const char c : std::string_view("0123456789abcdefABCDEF.:"))
            plain[static_cast<unsigned char>(c)] = true;
        return plain;
    }();
    // An empty value counts as plain and becomes an empty JSON string.
    bool plain = true;
    for (const char c : value)
        plain &= Plain[static_cast<unsigned char>(c)];
    return plain;
}

void RecordWriter::AppendJson(std::string &out, std::string_view value)
{
    varnoth::AppendJsonString(out, value);
}

} // namespace cli
