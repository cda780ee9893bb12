/*
 * Decides from the arguments whether the launcher goes on; help is given only when it is the sole
 * argument, so "--help x" is refused with 2.
 */
#include "DiscCommandLine.h"

#include <string>

namespace DiscCommandLine
{

int check(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    if (argc <= 1)
        return -1;
    const std::string first = argv[1] ? argv[1] : "";
    if (argc == 2 && (first == "--help" || first == "-h")) {
        out << kUsage << '\n';
        return 0;
    }
    err << "Discstart: it takes no arguments (\"" << first << "\" given)\n" << kUsage << '\n';
    return 2;
}

} // namespace DiscCommandLine
