#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace varnoth {

// How text from outside (an input line, a server's answer or name) is made
// safe for a terminal: control characters become visible escapes instead of
// reaching the terminal, which would act on them (ESC sequences retitle the
// window or rewrite the screen), and so do the bidi controls, which would
// reorder what follows them, and a CR that ends no line, which would let the
// rest of the line overwrite its start.
enum class ControlsKept {
    None,   // for one-line messages: TAB, LF and CR are escaped too
    Layout, // for answers shown as text: TAB, LF and a CR just before a LF pass
};

// Valid UTF-8 passes unchanged except the C0 controls, DEL, the C1 controls
// (U+0080 to U+009F) and the bidi controls (U+061C, U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069), shown as \xNN of their bytes; so is every byte
// that is not part of valid UTF-8. A backslash stays a backslash.
std::string EscapeControls(std::string_view text, ControlsKept kept);

// EscapeControls for text that arrives in pieces (an answer as it comes off
// the network): a UTF-8 sequence or a CR LF split between two pieces is
// judged whole, so the result is the same however the text was cut.
class ControlEscaper
{
public:
    explicit ControlEscaper(ControlsKept kept) : FKept(kept) {}

    // Appends to `out` what the bytes so far make; keeps back at most the
    // last three bytes, when the next piece may change how they show.
    void Feed(std::string_view bytes, std::string &out);
    // Appends what was kept back: the text has ended.
    void Finish(std::string &out);

private:
    ControlsKept FKept;
    std::string FHeld;
};

// True when the stream is a terminal.
bool IsTerminal(std::FILE *stream);

// How a program marks its own lines (the "% SERVER: QUERY" header before an
// answer) among the text of servers.
enum class OwnLineStyle {
    Plain,    // to a pipe or a file: the line's bytes as they are
    Reverse,  // to a terminal under NO_COLOR: bold, reverse video
    Coloured, // to a terminal: bold cyan
};

// Plain for a pipe or a file; on a terminal Coloured, or Reverse when
// `noColor` (the NO_COLOR variable's value, or null) is set and not empty.
OwnLineStyle OwnLineStyleFor(bool terminal, const char *noColor);

// One line of the program's own, with its line feed. On a terminal its text
// is escaped as a message is and wrapped in SGR sequences: text from a server
// has its escape sequences escaped there, so it cannot print a line that
// looks like this one.
std::string OwnLine(std::string_view text, OwnLineStyle style);

} // namespace varnoth
