#pragma once

// The launcher's command line. It takes no arguments: it always starts from the folder it runs
// in. "--help" (or "-h") prints the usage line and ends without installing anything; any other
// argument is refused with the usage line, so that a mistyped option never starts an install.

#include <ostream>

namespace DiscCommandLine
{

inline constexpr const char* kUsage = "usage: Discstart   (no arguments; run it from the disc's root folder)";

// -1 when the launcher should go on; otherwise the exit status to end with (0 after --help, 2
// for an argument it does not take), the usage line written to out or err.
int check(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace DiscCommandLine
