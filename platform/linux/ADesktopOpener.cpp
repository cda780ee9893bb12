#include "linux/ADesktopOpener.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{

std::string programFrom(const char* variable, const char* fallback)
{
    const char* named = std::getenv(variable);
    return named && *named ? named : fallback;
}

bool succeeded(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

ADesktopRun vxRunDesktopHelper(const std::string& program, const std::vector<std::string>& arguments,
                               unsigned waitMs)
{
    std::vector<std::string> words;
    words.reserve(arguments.size() + 1);
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return ADesktopRun::NotStarted;
    // Nothing but standard input, output and error reaches the helper.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return ADesktopRun::NotStarted;
    // A helper that cannot do its work says so at once; one that hands the file on ends soon.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return succeeded(status) ? ADesktopRun::Done : ADesktopRun::Failed;
        if (ended < 0 && errno != EINTR)
            return ADesktopRun::Running; // collected elsewhere: nothing more to learn
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    // Still running: it shows the file. Its exit is collected on the side, so it leaves no zombie.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return ADesktopRun::Running;
}

bool vxOpenWithDesktop(const std::string& path)
{
    const ADesktopRun run = vxRunDesktopHelper(programFrom("VX_OPENER", "/usr/bin/xdg-open"), {path});
    return run == ADesktopRun::Done || run == ADesktopRun::Running;
}

std::string vxDesktopMailer()
{
    return programFrom("VX_MAILER", "/usr/bin/xdg-email");
}

bool vxDesktopMailAvailable()
{
    return ::access(vxDesktopMailer().c_str(), X_OK) == 0;
}

bool vxSendMailWithDesktop(const std::string& attachment)
{
    const ADesktopRun run = vxRunDesktopHelper(vxDesktopMailer(), {"--attach", attachment});
    return run == ADesktopRun::Done || run == ADesktopRun::Running;
}
