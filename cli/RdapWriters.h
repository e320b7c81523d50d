#pragma once

// rdap's output form: the summary on standard output, the tsv/csv columns and
// the error column. The session decides what is written; this says how.

#include "cli/RdapFetcher.h"
#include "cli/StandardOutput.h"
#include "core/Terminal.h"
#include "core/rdap/Lookup.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace cli::rdapcmd {

using namespace varnoth;
using namespace varnoth::rdap;
using Json = nlohmann::ordered_json;

// Standard output in rdap's own form: the summary's text as the server sent
// it to a pipe or a file; on a terminal, no control character at all. What a
// query prints goes out at the end of each answer.
class RdapOutput
{
public:
    explicit RdapOutput(StandardOutput &out) : FOut(out) {}


    // A new query: what it prints is set apart from the answers before.
    void NextQuery() { FOpen = false; }

    // A note before a query's answers, such as the IDNA form sent.
    void Note(const std::string &text)
    {
        Separate();
        FOpen = true;
        Write(OwnLine(text, FStyle));
    }

    // "% registry SERVER: QUERY" before each answer, a blank line between
    // answers.
    void Header(const std::string &heading)
    {
        Answer();
        Write(OwnLine(heading, FStyle));
    }

    // An answer that another command prints.
    void Answer()
    {
        if (!FOpen)
            Separate();
        FOpen = false;
        Flush();
    }

    void Line(const std::string &text)
    {
        Write(FTerminal ? EscapeControls(text, ControlsKept::None) : text);
        Write("\n");
    }

    // JSON on a terminal in ASCII only, so that it stays valid JSON and
    // cannot act on the terminal.
    void JsonLine(const Json &value)
    {
        Write(value.dump(-1, ' ', FTerminal, Json::error_handler_t::replace));
        Write("\n");
    }

    bool Flush() { return FOut.Flush(); }

    // Standard output could not be written: nothing more is worth asking.
    bool Failed() const { return FOut.Failed(); }

    StandardOutput &Stream() { return FOut; }

private:
    void Write(std::string_view bytes) { FOut.Append(bytes); }

    void Separate()
    {
        if (FStarted)
            Write("\n");
        FStarted = true;
    }

    StandardOutput &FOut;
    const bool FTerminal = IsTerminal(stdout);
    const OwnLineStyle FStyle = OwnLineStyleFor(FTerminal, std::getenv("NO_COLOR"));
    bool FStarted = false; // something was printed
    bool FOpen = false;    // a note was printed; its answer follows
};

// The columns of --format tsv and csv, in their order.
constexpr const char *ColumnNames[] = {
    "query",     "kind",      "handle",       "name",       "start",    "end",     "country",
    "holder",    "abuse_email", "abuse_phone", "registrar", "registrar_iana_id", "registered",
    "last_changed", "expires", "status",      "server",     "source",   "error"};

// Why an answer is none, in a record's few words: "no such object", "HTTP
// 503", or what was wrong with a 200.
std::string ErrorColumn(const Got &got, const Judged &judged);

} // namespace cli::rdapcmd
