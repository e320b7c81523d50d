#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace varnoth {

// How text from outside (an input line, a server's answer or name) is made
// safe for a terminal: control characters become visible escapes instead of
// reaching the terminal, which would act on them (ESC sequences retitle the
// window or rewrite the screen).
enum class ControlsKept {
    None,   // for one-line messages: TAB, LF and CR are escaped too
    Layout, // for answers shown as text: TAB, LF and CR pass
};

// Valid UTF-8 passes unchanged except the C0 controls, DEL and the C1
// controls (U+0080 to U+009F), shown as \xNN of their bytes; so is every byte
// that is not part of valid UTF-8. A backslash stays a backslash.
std::string EscapeControls(std::string_view text, ControlsKept kept);

// True when the stream is a terminal.
bool IsTerminal(std::FILE *stream);

} // namespace varnoth
