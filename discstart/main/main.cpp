// Discstart: the distribution disc's start program. Run it from the disc's root folder.
//
// On a terminal it shows each form and asks for the choices there; otherwise it takes the
// defaults (the selected language and package, then Next and Install) and logs each question.
// It takes no arguments: --help prints the usage line, anything else is refused with it.

#include "discstart/ADiscstartApp.h"
#include "discstart/DiscCommandLine.h"
#include "linux/ATerminalAgent.h"
#include "linux/AUserAgent.h"

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (const int rc = DiscCommandLine::check(argc, argv, std::cout, std::cerr); rc >= 0)
        return rc;
    ATerminalAgent terminal(std::cin, std::cout);
    const bool interactive = ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO);
    if (interactive)
        AUserAgent::setCurrent(&terminal);
    ADiscstartApp app;
    const int rc = app.run();
    AUserAgent::setCurrent(nullptr);
    return rc;
}
