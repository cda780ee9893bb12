// Runs a reference program the bare way: started straight from the benchmark (no shell between,
// which would add its own start to every run) and waited for.
#pragma once

#include <cerrno>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace vxbench
{

// Runs `arguments` (the first names the program, found on PATH); true when it exits with 0.
inline bool runProgram(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    if (arguments.empty() || ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    pid_t waited;
    do
        waited = ::waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    return waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The gs program rendering the PostScript file `input` as the RIP has it render a US letter page:
// CMYK 8 bits at `dpi`, with the RIP's options (no image interpolation, the setups' image rendering
// intent), into `output` (with %04d, one file a page).
inline std::vector<std::string> gsRasterArguments(int dpi, const std::string& output,
                                                  const std::string& input)
{
    return {"gs",
            "-q",
            "-dSAFER",
            "-dBATCH",
            "-dNOPAUSE",
            "-dNOINTERPOLATE",
            "-dImageIntent=0",
            "-sDEVICE=bitcmyk",
            "-dGrayValues=256",
            "-r" + std::to_string(dpi),
            "-dDEVICEWIDTHPOINTS=612",
            "-dDEVICEHEIGHTPOINTS=792",
            "-dFIXEDMEDIA",
            "-sOutputFile=" + output,
            input};
}

} // namespace vxbench
