/*
 * Splits a command's argument list into the options it declares and its operands, in one
 * left-to-right pass, and stops at the first bad argument with a message in `error`. Find looks up
 * each option word by short letter or exact long name. Any value is taken from an "=" in a long
 * option or from the next argument. OptionsHelp joins the declared help rows in the order they are
 * declared.
 */
#include "cli/Options.h"

#include "cli/Report.h"

namespace cli {

namespace {

// Searches in declaration order and returns the first match. A two-character "-x" matches a
// declared Short letter. Anything else must equal a Name exactly, so "--form" is not taken for
// "--format", and "-qv" is unknown unless some Name is "-qv".
const DeclaredOption *Find(const std::vector<DeclaredOption> &declared, std::string_view name)
{
    for (const DeclaredOption &declaration : declared) {
        if (name.size() == 2 && name[0] == '-' && declaration.Short != 0 && name[1] == declaration.Short)
            return &declaration;
        if (declaration.Name && name == declaration.Name)
            return &declaration;
    }
    return nullptr;
}

} // namespace

std::optional<ScannedLine> ScanOptions(const std::vector<DeclaredOption> &declared, const std::vector<std::string> &args,
                                       std::string &error)
{
    ScannedLine line;
    bool optionsDone = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (optionsDone || arg.empty() || arg[0] != '-' || arg == "-") {
            line.Operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsDone = true;
            continue;
        }
        // --name=VALUE for long options only: "-p=43" is no option.
        const size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : arg.npos;
        // For "--max-age=5", equals is 9, so the name is "--max-age" and the value is "5". With no
        // '=', substr(0, npos) keeps the whole word.
        const std::string name = arg.substr(0, equals);
        const DeclaredOption *declaration = Find(declared, name);
        if (!declaration) {
            error = "unknown option " + Quoted(arg);
            return std::nullopt;
        }
        GivenOption given{declaration, name, {}};
        if (!declaration->Value) {
            if (equals != arg.npos) {
                error = name + " takes no value";
                return std::nullopt;
            }
        } else if (equals != arg.npos) {
            // "--format=" gives an empty value here; the command's own reading decides whether
            // that is allowed.
            given.Value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is the value whatever it holds, so "--server -q" takes "-q" as the
            // URL.
            given.Value = args[++i];
        } else {
            error = name + " needs a value";
            return std::nullopt;
        }
        line.Options.push_back(std::move(given));
    }
    return line;
}

std::string OptionsHelp(const std::vector<DeclaredOption> &declared)
{
    std::string text;
    for (const DeclaredOption &declaration : declared)
        text += declaration.Help;
    return text;
}

} // namespace cli
