// A scripted stand-in for the RIP program: reads the parameter file named on its command line
// (relative to its working folder), then follows the script file "ripscript.txt" of its working
// folder, one step per line:
//   start            posts WM_CPSIStart with its channel's id
//   band <v>         posts WM_CPSIRip_OneBandDone with lParam v
//   page             posts WM_CPSI_OnePageDone
//   done <v>         posts WM_CPSI_Done with lParam v
//   error            posts WM_CPSIError
//   waitkill         waits (at most 10 s) for WM_Q28KillCPSI, then goes on with the script
//   ignorekill       waits 30 s whatever comes (a RIP that does not end when asked)
// Before the script it writes "seen-<job>.txt": its process id, its working folder and the parameter file's
// text.

#include "win/WinMessage.h"
#include "win/WinThreadChannel.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
        return 3;
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    unsigned long thread = 0;
    long job = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("thread=", 0) == 0)
            thread = std::strtoul(line.c_str() + 7, nullptr, 10);
        if (line.rfind("jobId=", 0) == 0)
            job = std::strtol(line.c_str() + 6, nullptr, 10);
    }
    char cwd[4096] = {};
    if (!::getcwd(cwd, sizeof cwd))
        return 4;
    {
        std::ofstream seen("seen-" + std::to_string(job) + ".txt", std::ios::binary);
        seen << ::getpid() << '\n' << cwd << '\n' << text;
    }
    AThreadChannel channel;
    const UINT kill = RegisterWindowMessage("WM_Q28KillCPSI");
    const auto post = [&](const char* name, long lParam) {
        vxPostThreadMessageAcross(static_cast<DWORD>(thread), name, static_cast<WPARAM>(job), lParam);
    };
    std::ifstream script("ripscript.txt");
    for (std::string step; std::getline(script, step);) {
        std::istringstream words(step);
        std::string word;
        long value = 0;
        words >> word >> value;
        if (word == "start")
            post("WM_CPSIStart", static_cast<long>(channel.id()));
        else if (word == "band")
            post("WM_CPSIRip_OneBandDone", value);
        else if (word == "page")
            post("WM_CPSI_OnePageDone", 0);
        else if (word == "done")
            post("WM_CPSI_Done", value);
        else if (word == "error")
            post("WM_CPSIError", 0);
        else if (word == "waitkill") {
            for (int i = 0; i < 200; ++i) {
                MSG message{};
                if (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE) && message.message == kill)
                    break;
                WaitForThreadMessage(50);
            }
        } else if (word == "ignorekill")
            std::this_thread::sleep_for(std::chrono::seconds(30));
    }
    return 0;
}
