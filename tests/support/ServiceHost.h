// The production host run as a service by a test: a program folder with what the core loads beside
// the program (linked from the build by the test target's definitions), and the host started with
// its output in a log file, its per-user and link folders in the test's folder, and killed by its
// process id when the object goes, and with the test program when that is killed.
#pragma once

#include "support/BoundChild.h"
#include "support/TempFolder.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vxtest
{

#ifdef VX_HOST_PRODUCTION
constexpr const char* kProductionHost = VX_HOST_PRODUCTION;
#else
constexpr const char* kProductionHost = nullptr;
#endif

// How long a start of the host may take under load (sanitized processes start slowly).
constexpr std::chrono::seconds kServiceStartLimit{120};

inline std::string readWhole(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

// The job name of a log line "<time> job <event> "<name>" setup ...", when the event is `event`.
inline std::string jobOf(const std::string& line, const std::string& event)
{
    const std::string mark = " job " + event + " \"";
    const size_t at = line.find(mark);
    if (at == std::string::npos)
        return {};
    const size_t from = at + mark.size();
    const size_t to = line.find('"', from);
    return to == std::string::npos ? std::string() : line.substr(from, to - from);
}

// A program folder with what the production core loads beside the program.
class ServiceFolders
{
  public:
    ServiceFolders()
    {
        namespace fs = std::filesystem;
        fs::create_directories(bin());
        fs::create_directories(root() / "user");
#ifdef VX_PORTS_DIR
        fs::create_directory_symlink(VX_PORTS_DIR, bin() / "Ports");
#endif
#ifdef VX_RIP_LIBRARY
        fs::create_symlink(VX_RIP_LIBRARY, bin() / fs::path(VX_RIP_LIBRARY).filename());
#endif
#ifdef VX_BESIDE_CPSI
        fs::create_symlink(VX_BESIDE_CPSI, bin() / fs::path(VX_BESIDE_CPSI).filename());
#endif
#ifdef VX_BESIDE_LTFIL80N
        fs::create_symlink(VX_BESIDE_LTFIL80N, bin() / fs::path(VX_BESIDE_LTFIL80N).filename());
#endif
#ifdef VX_OUTPUT_DRIVERS_DIR
        fs::create_directory_symlink(VX_OUTPUT_DRIVERS_DIR, parent() / "OutputDrivers");
#endif
#ifdef VX_TEST_PLOTTER
        fs::create_symlink(VX_TEST_PLOTTER, bin() / "vx_test_plotter");
#endif
#ifdef VX_DEVICES_DIR
        fs::create_directory_symlink(VX_DEVICES_DIR, bin() / "Devices");
#endif
#ifdef VX_PPD_DIR
        // The installation's printer files, beside the program folder.
        fs::create_directories(parent() / "PPD");
        for (const auto& entry : fs::directory_iterator(VX_PPD_DIR))
            fs::copy_file(entry.path(), parent() / "PPD" / entry.path().filename());
#endif
    }
    std::filesystem::path root() const
    {
        return m_folder.path();
    }
    std::filesystem::path bin() const
    {
        return root() / "program" / "bin";
    }
    std::filesystem::path parent() const
    {
        return root() / "program";
    }

  private:
    TempFolder m_folder{"vxservice"};
};

// The host started with its output in a log file; killed by its process id when the object goes.
// `extraEnv` ("NAME=value") replaces what the test's environment has of those names. The link
// listens on a port the system picks unless `extraEnv` names one: services of tests that run at
// once would otherwise compete for the link's fixed default port.
class ServiceHost
{
  public:
    ServiceHost(const ServiceFolders& f, const std::vector<std::string>& args,
                const std::filesystem::path& log, const std::vector<std::string>& extraEnv = {})
        : m_log(log)
    {
        std::vector<std::string> env;
        const auto given = [&](const std::string& name) {
            for (const std::string& extra : extraEnv)
                if (extra.compare(0, name.size() + 1, name + "=") == 0)
                    return true;
            return false;
        };
        for (char** at = environ; *at; ++at) {
            const std::string entry = *at;
            const std::string name = entry.substr(0, entry.find('='));
            if (name.rfind("GTEST_", 0) != 0 && name != "VX_USER_DIR" && name != "VX_PROGRAM_DIR" &&
                name != "VX_COMM_DIR" && !given(name))
                env.push_back(entry);
        }
        env.push_back("VX_USER_DIR=" + (f.root() / "user").string());
        env.push_back("VX_PROGRAM_DIR=" + f.bin().string());
        env.push_back("VX_COMM_DIR=" + f.root().string());
        if (!given("VX_COMM_PORT"))
            env.push_back("VX_COMM_PORT=0");
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<std::string> argv{kProductionHost};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> a, e;
        for (std::string& s : argv)
            a.push_back(s.data());
        a.push_back(nullptr);
        for (std::string& s : env)
            e.push_back(s.data());
        e.push_back(nullptr);
        const pid_t starter = ::getpid();
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only system calls here: the test program may have other threads.
            dieWithStarter(starter);
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
                ::_exit(127);
            for (const int fd : {in, out})
                if (fd > 2)
                    ::close(fd);
            ::execve(kProductionHost, a.data(), e.data());
            ::_exit(127);
        }
        if (m_pid < 0)
            m_pid = -1;
    }
    ~ServiceHost()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    ServiceHost(const ServiceHost&) = delete;
    ServiceHost& operator=(const ServiceHost&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    std::string log() const { return readWhole(m_log); }
    // Waits until the log holds `text`; false after `limit` or when the program ended.
    bool waitFor(const std::string& text, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (log().find(text) != std::string::npos)
                return true;
            if (m_pid > 0 && ::waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
                m_pid = -1;
                return log().find(text) != std::string::npos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void kill(int signal)
    {
        if (m_pid > 0)
            ::kill(m_pid, signal);
    }
    // The exit status after a wait of at most `limit` (-1: still running or ended by a signal).
    int wait(std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0 && std::chrono::steady_clock::now() < end) {
            if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (m_pid > 0)
            return -1;
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }

  private:
    std::filesystem::path m_log;
    pid_t m_pid = -1;
    int m_status = 0;
};

} // namespace vxtest
