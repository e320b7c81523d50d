/*
 * Joins each status number and its text into one sentence, then wraps it flush left.
 */
#include "cli/ExitStatus.h"

#include "cli/HelpText.h"

namespace cli {

std::string ExitStatusHelp(std::initializer_list<ExitMeaning> meanings)
{
    std::string text = "Exit status:";
    const char *separator = " ";
    for (const ExitMeaning &meaning : meanings) {
        text += separator + std::to_string(int(meaning.Status)) + " " + meaning.Text;
        // Only the first entry follows a lone space.
        separator = "; ";
    }
    return Wrapped(text + ".", 0);
}

} // namespace cli
