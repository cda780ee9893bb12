// The operator's command line vx-pm against a running production host: the service is started
// with its home in a fresh folder and its server on a free loopback port, with two cutter setups
// made beforehand through the flat interface in that home (one on "FILE:", one on a serial port
// that the port map binds to a pty the test holds, as the test plotter does). vx-pm lists the
// setups and the jobs, sends files held and started, follows the started job while it is cut and
// until it has ended, and answers every wrong use with a clear message and its exit status.
#include "quellix/engine/AQuellixPrefFile.h"
#include "quellix/engine/Quellix.h"
#include "support/TempFolder.h"
#include "win/WinPath.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

#if defined(VX_HOST_PRODUCTION) && defined(VX_PM_PROGRAM)

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A loopback port nobody listens on at this moment.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// The environment of a child: ours without the test's own variables, plus `extra`.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra)
{
    std::vector<std::string> env;
    for (char** at = environ; *at; ++at) {
        const std::string entry = *at;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = name.rfind("GTEST_", 0) == 0;
        for (const std::string& e : extra)
            replaced = replaced || e.substr(0, e.find('=')) == name;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

pid_t spawn(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& env, const fs::path& out, const fs::path& err)
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envCopy = env;
    std::vector<char*> a, e;
    for (std::string& s : argv)
        a.push_back(s.data());
    a.push_back(nullptr);
    for (std::string& s : envCopy)
        e.push_back(s.data());
    e.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, a.data(), e.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits at most `limit` for the process; its exit status, or -1 (killed by its id when it ran on).
int waitExit(pid_t pid, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (Clock::now() >= end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

struct PmRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::ostream& operator<<(std::ostream& s, const PmRun& r)
{
    return s << "exit " << r.status << "\nstdout:\n" << r.out << "stderr:\n" << r.err;
}

// A program folder with what the core loads, the per-user folder with the port map, and the home
// of the settings and job folders.
class ShopFolders
{
  public:
    ShopFolders()
    {
        fs::create_directories(bin());
        fs::create_directories(user());
        fs::create_directories(home());
        fs::create_directory_symlink(VX_TEST_PORTS_DIR, bin() / "Ports");
        fs::create_directory_symlink(VX_DEVICES_DIR, bin() / "Devices");
        fs::create_directory_symlink(VX_OUTPUT_DRIVERS_DIR, bin().parent_path() / "OutputDrivers");
        fs::create_symlink(VX_RIP_LIBRARY, bin() / fs::path(VX_RIP_LIBRARY).filename());
    }
    // The plotter setup's serial port is the pty `device`.
    void mapPlotter(const std::string& device) const
    {
        std::ofstream map(user() / "ports.map");
        map << "COM4: = " << device << " baud=9600 timeout=60000\n";
    }
    fs::path root() const { return m_folder.path(); }
    fs::path bin() const { return root() / "program" / "bin"; }
    fs::path user() const { return root() / "user"; }
    fs::path home() const { return root() / "shop"; }

  private:
    vxtest::TempFolder m_folder{"vxpm"};
};

std::string win(const fs::path& p)
{
    return vxWinPath(p.string());
}

// Makes the setups in the home through the flat interface, as a setup program of the shop would,
// and ends the core so that its tables are written for the service.
void makeSetups(const ShopFolders& f)
{
    const char* oldUser = std::getenv("VX_USER_DIR");
    const std::string keptUser = oldUser ? oldUser : "";
    ::setenv("VX_USER_DIR", f.user().c_str(), 1);
    vxSetProgramFolder(f.bin().string());
    vxSetPrefParentDir(AString(win(f.home()).c_str()));
    // 0x2: the job folders are made with their setups.
    ASSERT_EQ(QuellixInit(0x2, 0xFFFF, nullptr, nullptr, nullptr, 2), 1);
    const fs::path jobs = f.home() / "Jobs";
    EXPECT_EQ(
        PMAddSetup("Plotter", "Vexto", "HPGL Cutter 24", "COM4:", win(jobs / "Plotter").c_str(), "PLOTTER"),
        1);
    EXPECT_EQ(PMAddSetup("Filer", "Vexto", "HPGL Cutter 24", "FILE:", win(jobs / "Filer").c_str(), "FILER"),
              1);
    EXPECT_EQ(PMSetActiveSetup("Plotter", 1), 1);
    EXPECT_EQ(PMSetActiveSetup("Filer", 1), 1);
    QuellixExit();
    vxSetPrefParentDir(AString());
    vxSetProgramFolder(std::string());
    if (oldUser)
        ::setenv("VX_USER_DIR", keptUser.c_str(), 1);
    else
        ::unsetenv("VX_USER_DIR");
}

// The production host as a service with its server on `port`; stopped by its process id.
class Service
{
  public:
    Service(const ShopFolders& f, int port) : m_log(f.root() / "service.log")
    {
        const auto env =
            childEnvironment({"VX_USER_DIR=" + f.user().string(), "VX_PROGRAM_DIR=" + f.bin().string(),
                              "VX_COMM_DIR=" + f.root().string(), "VX_COMM_PORT=" + std::to_string(port)});
        m_pid = spawn(VX_HOST_PRODUCTION, {"--service", "--home", f.home().string()}, env, m_log, m_log);
    }
    ~Service()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            const int status = waitExit(m_pid, std::chrono::seconds(60));
            if (status != 0)
                ADD_FAILURE() << "the service did not stop cleanly on SIGTERM (" << status << ")\n" << log();
        }
    }
    std::string log() const { return readAll(m_log); }
    bool waitFor(const std::string& text, std::chrono::seconds limit)
    {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (log().find(text) != std::string::npos)
                return true;
            int status = 0;
            if (m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return log().find(text) != std::string::npos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

  private:
    fs::path m_log;
    pid_t m_pid = -1;
};

class OperatorCommandLine : public ::testing::Test
{
  protected:
    // vx-pm with the arguments; bounded by `limit`.
    PmRun pm(const std::vector<std::string>& args, std::chrono::seconds limit = std::chrono::seconds(60),
             const std::vector<std::string>& extraEnv = {})
    {
        ++m_runs;
        const fs::path out = m_folder.path() / ("pm" + std::to_string(m_runs) + ".out");
        const fs::path err = m_folder.path() / ("pm" + std::to_string(m_runs) + ".err");
        PmRun r;
        const pid_t pid = spawn(VX_PM_PROGRAM, args, childEnvironment(extraEnv), out, err);
        if (pid <= 0)
            return r;
        r.status = waitExit(pid, limit);
        r.out = readAll(out);
        r.err = readAll(err);
        return r;
    }
    static std::string port(int p) { return std::to_string(p); }

    void TearDown() override
    {
        if (m_master >= 0)
            ::close(m_master);
    }

    vxtest::TempFolder m_folder{"vxpm-runs"};
    int m_runs = 0;
    int m_master = -1; // the plotter's end of its pty
};

// The identifier in "... job N, ..." of a send's answer (0 when absent).
int jobIdOf(const std::string& sent)
{
    const size_t at = sent.find(": job ");
    return at == std::string::npos ? 0 : std::atoi(sent.c_str() + at + 6);
}

} // namespace

TEST_F(OperatorCommandLine, ListsSendsAndFollowsAJobToItsEnd)
{
    ShopFolders f;
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(m_master, 0);
    ASSERT_EQ(::grantpt(m_master), 0);
    ASSERT_EQ(::unlockpt(m_master), 0);
    f.mapPlotter(::ptsname(m_master));
    makeSetups(f);
    if (HasFatalFailure())
        return;
    const int p = freePort();
    ASSERT_GT(p, 0);
    Service service(f, p);
    ASSERT_TRUE(service.waitFor(" started; settings ", std::chrono::seconds(120))) << service.log();

    const PmRun setups = pm({"--port", port(p), "setups"});
    ASSERT_EQ(setups.status, 0) << setups << service.log();
    EXPECT_NE(setups.out.find("Plotter\tcutter\tCOM4:\tactive"), std::string::npos) << setups;
    EXPECT_NE(setups.out.find("Filer\tcutter\tFILE:\tactive"), std::string::npos) << setups;

    // The port comes from the environment as well.
    const PmRun byEnv = pm({"setups"}, std::chrono::seconds(60), {"VX_COMM_PORT=" + port(p)});
    EXPECT_EQ(byEnv.status, 0) << byEnv;
    EXPECT_EQ(byEnv.out, setups.out);

    const PmRun none = pm({"--port", port(p), "jobs"});
    ASSERT_EQ(none.status, 0) << none;
    EXPECT_EQ(none.out, "");

    const fs::path square = f.root() / "square.plt";
    {
        std::ofstream out(square, std::ios::binary);
        out << "IN;SP1;PU0,0;PD400,0,400,400,0,400,0,0;PU;\n";
    }
    // Held: the job waits in its setup's queue.
    const PmRun held = pm({"--port", port(p), "send", square.string(), "--setup", "Filer", "--hold"});
    ASSERT_EQ(held.status, 0) << held << service.log();
    const int heldId = jobIdOf(held.out);
    ASSERT_GT(heldId, 0) << held;
    EXPECT_NE(held.out.find("sent " + square.string() + " to \"Filer\" as square.plt"), std::string::npos)
        << held;
    EXPECT_TRUE(fs::is_regular_file(f.home() / "Jobs" / "Filer" / "square.plt"));

    const PmRun all = pm({"--port", port(p), "jobs"});
    ASSERT_EQ(all.status, 0) << all;
    EXPECT_NE(all.out.find(std::to_string(heldId) + "\tFiler\tsquare.plt\t0x"), std::string::npos) << all;
    EXPECT_NE(all.out.find(" waiting"), std::string::npos) << all;
    const PmRun ofFiler = pm({"--port", port(p), "jobs", "Filer"});
    ASSERT_EQ(ofFiler.status, 0) << ofFiler;
    EXPECT_EQ(ofFiler.out, all.out);
    const PmRun ofPlotter = pm({"--port", port(p), "jobs", "Plotter"});
    ASSERT_EQ(ofPlotter.status, 0) << ofPlotter;
    EXPECT_EQ(ofPlotter.out, "");

    // Started: it is cut into the plotter, which takes nothing until the follower has said that
    // the job is being output; then the plotter reads, and the follower sees the job to its end.
    const fs::path big = f.root() / "big.plt";
    {
        std::ofstream out(big, std::ios::binary);
        out << "IN;SP1;PU0,0;PD";
        for (int i = 0; i < 40000; ++i)
            out << (i % 2 ? 0 : 4000) << "," << i / 10 << ",";
        out << "0,0;PU;\n";
    }
    const PmRun started = pm({"--port", port(p), "send", big.string(), "--setup", "Plotter"});
    ASSERT_EQ(started.status, 0) << started;
    const int startedId = jobIdOf(started.out);
    ASSERT_GT(startedId, 0) << started;
    EXPECT_NE(startedId, heldId);
    const fs::path followOut = m_folder.path() / "follow.out", followErr = m_folder.path() / "follow.err";
    const pid_t follower =
        spawn(VX_PM_PROGRAM, {"--port", port(p), "--timeout", "120", "follow", std::to_string(startedId)},
              childEnvironment({}), followOut, followErr);
    ASSERT_GT(follower, 0);
    const auto outputSeen = Clock::now() + std::chrono::seconds(60);
    while (readAll(followOut).find(" output") == std::string::npos && Clock::now() < outputSeen)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(readAll(followOut).find(" output"), std::string::npos) << readAll(followOut) << service.log();
    std::atomic<bool> stopReading{false};
    std::string plotted;
    std::thread plotter([&] {
        char buffer[4096];
        while (!stopReading) {
            pollfd pfd{m_master, POLLIN, 0};
            if (::poll(&pfd, 1, 50) > 0) {
                const ssize_t n = ::read(m_master, buffer, sizeof buffer);
                if (n > 0)
                    plotted.append(buffer, static_cast<size_t>(n));
            }
        }
    });
    PmRun follow;
    follow.status = waitExit(follower, std::chrono::seconds(180));
    stopReading = true;
    plotter.join();
    follow.out = readAll(followOut);
    follow.err = readAll(followErr);
    std::printf("follow:\n%s", follow.out.c_str());
    EXPECT_EQ(follow.status, 0) << follow << service.log();
    EXPECT_NE(follow.out.find(std::to_string(startedId) + "\tPlotter\tbig.plt\t"), std::string::npos)
        << follow;
    EXPECT_NE(follow.out.find(" finished"), std::string::npos) << follow;
    EXPECT_NE(plotted.find("PD4000,0"), std::string::npos)
        << "the plot reached the plotter: " << plotted.size() << " bytes";

    // The held job is still there, untouched.
    const PmRun after = pm({"--port", port(p), "jobs", "Filer"});
    EXPECT_NE(after.out.find(std::to_string(heldId) + "\tFiler\tsquare.plt\t"), std::string::npos) << after;

    // Errors that need the server: each says what is wrong and exits 1.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } kErrors[] = {
        {{"send", square.string(), "--setup", "Nobody"}, "no setup \"Nobody\" on the server"},
        {{"jobs", "Nobody"}, "no setup \"Nobody\" on the server"},
        {{"follow", "12345"}, "no job 12345 on the server"},
        {{"send", (f.root() / "missing.plt").string(), "--setup", "Plotter"}, "no file "},
        {{"send", f.root().string(), "--setup", "Plotter"}, "no file "},
    };
    for (const auto& e : kErrors) {
        std::vector<std::string> args{"--port", port(p)};
        args.insert(args.end(), e.args.begin(), e.args.end());
        const PmRun r = pm(args);
        EXPECT_EQ(r.status, 1) << e.says << "\n" << r;
        EXPECT_NE(r.err.find(e.says), std::string::npos) << r;
        EXPECT_EQ(r.out, "") << r;
    }
    // A held job is followed until the time given and reported as still waiting.
    const PmRun waiting = pm({"--port", port(p), "--timeout", "5", "follow", std::to_string(heldId)});
    EXPECT_EQ(waiting.status, 1) << waiting;
    EXPECT_NE(waiting.err.find("is still 0x"), std::string::npos) << waiting;
}

// Without a server, and with a wrong command line, vx-pm says so; job commands the link does not
// carry are refused plainly with status 3, never reported as done.
TEST_F(OperatorCommandLine, SaysWhatIsWrong)
{
    const int p = freePort();
    ASSERT_GT(p, 0);
    const PmRun noServer = pm({"--port", port(p), "--timeout", "5", "setups"});
    EXPECT_EQ(noServer.status, 1) << noServer;
    EXPECT_NE(noServer.err.find("no production server at 127.0.0.1 (" + port(p) + ")"), std::string::npos)
        << noServer;

    for (const char* command : {"hold", "start", "abort", "delete"}) {
        const PmRun r = pm({"--port", port(p), command, "7"});
        EXPECT_EQ(r.status, 3) << command << "\n" << r;
        EXPECT_NE(r.err.find(std::string(command) + ": not available"), std::string::npos) << r;
        EXPECT_EQ(r.out, "");
    }

    const struct {
        std::vector<std::string> args;
        const char* says;
    } kUsage[] = {
        {{}, "no command"},
        {{"frob"}, "unknown command frob"},
        {{"setups", "extra"}, "setups: wrong number of arguments"},
        {{"jobs", "A", "B"}, "jobs: wrong number of arguments"},
        {{"send", "file.plt"}, "send needs --setup NAME"},
        {{"jobs", "--setup", "A"}, "--setup belongs to send"},
        {{"follow", "7", "--hold"}, "--hold belongs to send"},
        {{"follow"}, "follow: wrong number of arguments"},
        {{"follow", "abc"}, "follow: JOB is a job's identifier"},
        {{"abort", "x"}, "abort: JOB is a job's identifier"},
        {{"--port", "0", "setups"}, "--port needs a port number"},
        {{"--port", "99999", "setups"}, "--port needs a port number"},
        {{"--timeout", "x", "setups"}, "--timeout needs a number of seconds"},
        {{"--bogus", "setups"}, "unknown option --bogus"},
    };
    for (const auto& u : kUsage) {
        const PmRun r = pm(u.args);
        EXPECT_EQ(r.status, 2) << u.says << "\n" << r;
        EXPECT_NE(r.err.find(std::string("vx-pm: ") + u.says), std::string::npos) << r;
        EXPECT_NE(r.err.find("usage: vx-pm"), std::string::npos) << r;
    }

    const PmRun help = pm({"--help"});
    EXPECT_EQ(help.status, 0) << help;
    for (const char* word : {"setups", "jobs [SETUP]", "send FILE --setup NAME [--hold]", "follow JOB",
                             "hold|start|abort|delete JOB", "--host", "--port", "--timeout", "Exit status"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word << "\n" << help;
}

#endif
