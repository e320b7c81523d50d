/*
 * Greedy word wrap: words split at single spaces go onto the current line until the next one would
 * pass HelpWidth, and then an indented line starts.
 */
#include "cli/HelpText.h"

namespace cli {

std::string Wrapped(std::string_view text, std::size_t indent)
{
    std::string out;
    std::size_t column = 0;
    bool lineStart = true;
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text.remove_prefix(space == text.npos ? text.size() : space + 1);
        // Runs of spaces give empty words, which are dropped.
        if (word.empty())
            continue;
        // Columns count bytes: help texts are ASCII.
        if (!lineStart && column + 1 + word.size() > HelpWidth) {
            // With indent 2, a 10-byte word at column 70 needs 81 > 78 columns, so it moves down
            // and ends at column 12.
            out += '\n';
            out.append(indent, ' ');
            column = indent;
            lineStart = true;
        }
        if (!lineStart) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineStart = false;
    }
    return out + '\n';
}

} // namespace cli
