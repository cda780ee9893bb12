// The production host as a service: stopped by SIGTERM and SIGINT, with its folders in the home it
// is given, and killed with SIGKILL at random moments while a writer drops cut files into a cutter
// setup's hot folder: every file becomes a job exactly once and the tables load after each kill.
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

#ifdef VX_HOST_PRODUCTION
constexpr const char* kHost = VX_HOST_PRODUCTION;
#else
constexpr const char* kHost = nullptr;
#endif

// The counts of the crash run: the environment's, else the build's (smaller under the sanitizers,
// whose processes start slowly), else 1,000 files and 10 kills.
#ifndef VX_CRASH_DEFAULT_FILES
#define VX_CRASH_DEFAULT_FILES 1000
#endif
int countFromEnv(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    const int value = text ? std::atoi(text) : 0;
    return value > 0 ? value : fallback;
}

std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

// The job name of a log line "<time> job <event> "<name>" setup ...", when the event is `event`.
std::string jobOf(const std::string& line, const std::string& event)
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
        fs::create_directory_symlink(VX_OUTPUT_DRIVERS_DIR, bin() / "OutputDrivers");
        fs::create_symlink(VX_TEST_PLOTTER, bin() / "vx_test_plotter");
#endif
    }
    fs::path root() const
    {
        return m_folder.path();
    }
    fs::path bin() const
    {
        return root() / "program" / "bin";
    }
    fs::path parent() const
    {
        return root() / "program";
    }

  private:
    vxtest::TempFolder m_folder{"vxservice"};
};

// The host started with its output in a log file; killed by its process id when the object goes.
class Host
{
  public:
    Host(const ServiceFolders& f, const std::vector<std::string>& args, const fs::path& log) : m_log(log)
    {
        std::vector<std::string> env;
        for (char** at = environ; *at; ++at) {
            const std::string entry = *at;
            const std::string name = entry.substr(0, entry.find('='));
            if (name.rfind("GTEST_", 0) != 0 && name != "VX_USER_DIR" && name != "VX_PROGRAM_DIR" &&
                name != "VX_COMM_DIR")
                env.push_back(entry);
        }
        env.push_back("VX_USER_DIR=" + (f.root() / "user").string());
        env.push_back("VX_PROGRAM_DIR=" + f.bin().string());
        env.push_back("VX_COMM_DIR=" + f.root().string());
        std::vector<std::string> argv{kHost};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> a, e;
        for (std::string& s : argv)
            a.push_back(s.data());
        a.push_back(nullptr);
        for (std::string& s : env)
            e.push_back(s.data());
        e.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&m_pid, kHost, &actions, nullptr, a.data(), e.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Host()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool started() const { return m_pid > 0; }
    std::string log() const { return readAll(m_log); }
    // Waits until the log holds `text`; false after `limit` or when the program ended.
    bool waitFor(const std::string& text, std::chrono::milliseconds limit)
    {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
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
        const auto end = Clock::now() + limit;
        while (m_pid > 0 && Clock::now() < end) {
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
    fs::path m_log;
    pid_t m_pid = -1;
    int m_status = 0;
};

constexpr std::chrono::seconds kStartLimit{120};

} // namespace

// Started with --home, the service keeps its settings and folders there, logs that it started and
// ends cleanly on SIGTERM and on SIGINT through the core's exit; nothing is made beside the program.
TEST(ProductionService, StopsOnSignalsWithItsFoldersInItsHome)
{
    if (!kHost)
        GTEST_SKIP() << "no production host in this build";
    ServiceFolders f;
    const fs::path home = f.root() / "shop";
    int run = 0;
    for (const auto& [signal, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
        Host host(f, {"--service", "--home", home.string()},
                  f.root() / ("run" + std::to_string(++run) + ".log"));
        ASSERT_TRUE(host.started());
        ASSERT_TRUE(host.waitFor(" started; settings ", kStartLimit)) << host.log();
        EXPECT_NE(host.log().find("jobs in " + (home / "Jobs").string()), std::string::npos) << host.log();
        host.kill(signal);
        EXPECT_EQ(host.wait(std::chrono::seconds(90)), 0) << host.log();
        const std::string log = host.log();
        EXPECT_NE(log.find(std::string("stopping on ") + name), std::string::npos) << log;
        EXPECT_NE(log.find("stopped; core ended through QuellixExit"), std::string::npos) << log;
    }
    EXPECT_TRUE(fs::is_regular_file(home / "SETTINGS.PRF"));
    EXPECT_FALSE(fs::exists(f.parent() / "SETTINGS.PRF")) << "the settings belong in the home";
    EXPECT_FALSE(fs::exists(f.parent() / "Jobs"));
}

// A writer drops cut files into the hot folder of a cutter setup while the service is killed with
// SIGKILL at random moments and started again. At the end every file is a job exactly once: the
// job table read at the last start names each file once, and the settings file loaded every time.
TEST(ProductionService, EveryFileBecomesAJobOnceThroughKills)
{
    if (!kHost)
        GTEST_SKIP() << "no production host in this build";
    const int files = countFromEnv("VX_CRASH_FILES", VX_CRASH_DEFAULT_FILES);
    const int kills = countFromEnv("VX_CRASH_KILLS", 10);
    ServiceFolders f;
    // The sample run adds the cutter setup "Sample cutter" (its jobs are not output: it does not
    // print by itself).
    {
        Host sample(f, {}, f.root() / "sample.log");
        ASSERT_TRUE(sample.started());
        ASSERT_EQ(sample.wait(std::chrono::seconds(240)), 0) << sample.log();
    }
    const fs::path folder = f.parent() / "Jobs" / "Sample cutter";
    ASSERT_TRUE(fs::is_directory(folder));
    const fs::path staging = f.root() / "staging";
    fs::create_directories(staging);

    const auto nameOf = [](int i) {
        char name[32];
        std::snprintf(name, sizeof name, "cut-%04d.plt", i);
        return std::string(name);
    };
    std::atomic<int> written{0};
    std::atomic<bool> writerFailed{false};
    std::thread writer([&] {
        for (int i = 0; i < files; ++i) {
            const fs::path staged = staging / nameOf(i);
            {
                std::ofstream out(staged, std::ios::binary);
                out << "IN;SP1;PU0,0;PD" << 100 + i << ",0," << 100 + i << ",100,0,100,0,0;PU;\n";
                if (!out)
                    writerFailed = true;
            }
            std::error_code ec;
            fs::rename(staged, folder / nameOf(i), ec);
            if (ec)
                writerFailed = true;
            written = i + 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    });
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay(0, 900);
    for (int k = 0; k < kills; ++k) {
        Host host(f, {"--service"}, f.root() / ("kill" + std::to_string(k) + ".log"));
        ASSERT_TRUE(host.started());
        // Some kills come while the core starts and reads its tables, most while it takes files.
        const int ms = delay(random);
        if (k % 3 != 0) {
            ASSERT_TRUE(host.waitFor(" started; settings ", kStartLimit)) << host.log();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        const std::string log = host.log();
        int taken = 0, loadedAtStart = 0;
        for (const std::string& line : linesOf(log)) {
            taken += !jobOf(line, "added").empty();
            loadedAtStart += !jobOf(line, "loaded").empty();
        }
        std::printf("kill %d after %d ms: %d jobs read back at start, %d files taken, %d of %d written\n",
                    k + 1, ms, loadedAtStart, taken, written.load(), files);
        EXPECT_EQ(log.find("settings not read"), std::string::npos) << log;
        EXPECT_EQ(log.find("FAILED"), std::string::npos) << log;
        // host goes: SIGKILL by its process id
    }
    writer.join();
    ASSERT_FALSE(writerFailed);
    ASSERT_EQ(written.load(), files);

    // The last start takes what is left; it ends by SIGTERM once every file is a job.
    std::set<std::string> expected;
    for (int i = 0; i < files; ++i)
        expected.insert(nameOf(i));
    {
        Host host(f, {"--service"}, f.root() / "last.log");
        ASSERT_TRUE(host.waitFor(" started; settings ", kStartLimit)) << host.log();
        const auto end = Clock::now() + std::chrono::seconds(180);
        std::set<std::string> seen;
        while (Clock::now() < end && seen.size() < expected.size()) {
            seen.clear();
            for (const std::string& line : linesOf(host.log()))
                for (const char* event : {"loaded", "added"})
                    if (const std::string name = jobOf(line, event); expected.count(name))
                        seen.insert(name);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(seen.size(), expected.size());
        host.kill(SIGTERM);
        ASSERT_EQ(host.wait(std::chrono::seconds(90)), 0) << host.log();
    }
    // Read back once more: each file's job once, nothing taken again.
    Host check(f, {"--service"}, f.root() / "check.log");
    ASSERT_TRUE(check.waitFor(" started; settings ", kStartLimit)) << check.log();
    check.kill(SIGTERM);
    ASSERT_EQ(check.wait(std::chrono::seconds(90)), 0) << check.log();
    const std::string log = check.log();
    EXPECT_EQ(log.find("settings not read"), std::string::npos) << log;
    EXPECT_NE(log.find("setup \"Sample cutter\" hot folder"), std::string::npos) << log;
    std::map<std::string, int> loaded;
    int added = 0;
    for (const std::string& line : linesOf(log)) {
        if (const std::string name = jobOf(line, "loaded"); expected.count(name))
            ++loaded[name];
        if (expected.count(jobOf(line, "added")))
            ++added;
    }
    std::printf("%d files, %d kills: %zu jobs read back at the end, %d taken again\n", files, kills,
                loaded.size(), added);
    EXPECT_EQ(loaded.size(), expected.size()) << "files lost";
    int doubled = 0;
    for (const auto& [name, count] : loaded)
        doubled += count > 1;
    EXPECT_EQ(doubled, 0) << "files taken more than once";
    EXPECT_EQ(added, 0) << "files taken again at a restart";
}

// A cut job killed while it is being output (its port, a pty nobody reads, takes no more) is read
// back aborted at the next start, not output again by itself.
TEST(ProductionService, AJobBeingOutputIsReadBackAborted)
{
    if (!kHost)
        GTEST_SKIP() << "no production host in this build";
    ServiceFolders f;
    // The sample run adds "Sample plotter", a cutter setup on COM4: that cuts by itself.
    {
        Host sample(f, {}, f.root() / "sample.log");
        ASSERT_TRUE(sample.started());
        ASSERT_EQ(sample.wait(std::chrono::seconds(240)), 0) << sample.log();
    }
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    {
        std::ofstream map(f.root() / "user" / "ports.map");
        map << "COM4: = " << slave << " baud=9600 timeout=60000\n";
    }
    const fs::path folder = f.parent() / "Jobs" / "Sample plotter";
    ASSERT_TRUE(fs::is_directory(folder));
    {
        std::ofstream out(f.root() / "big.plt", std::ios::binary);
        out << "IN;SP1;PU0,0;PD";
        for (int i = 0; i < 40000; ++i)
            out << (i % 2 ? 0 : 4000) << "," << i / 10 << ",";
        out << "0,0;PU;\n";
    }
    fs::rename(f.root() / "big.plt", folder / "big.plt");
    {
        Host host(f, {"--service"}, f.root() / "output.log");
        ASSERT_TRUE(host.waitFor(" started; settings ", kStartLimit)) << host.log();
        const auto end = Clock::now() + std::chrono::seconds(60);
        bool output = false;
        while (!output && Clock::now() < end) {
            for (const std::string& line : linesOf(host.log()))
                output = output ||
                         (jobOf(line, "status") == "big.plt" && line.find(" output") != std::string::npos);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(output) << host.log();
        // The periodic check saves the table in the background.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ASSERT_EQ(host.log().find("deleted \"big.plt\""), std::string::npos) << host.log();
    } // SIGKILL
    ::close(master);
    Host check(f, {"--service"}, f.root() / "check.log");
    ASSERT_TRUE(check.waitFor(" started; settings ", kStartLimit)) << check.log();
    check.kill(SIGTERM);
    ASSERT_EQ(check.wait(std::chrono::seconds(90)), 0) << check.log();
    std::vector<std::string> loaded;
    for (const std::string& line : linesOf(check.log()))
        if (jobOf(line, "loaded") == "big.plt")
            loaded.push_back(line);
    ASSERT_EQ(loaded.size(), 1u) << "before the kill:\n"
                                 << readAll(f.root() / "output.log") << "after:\n"
                                 << check.log();
    EXPECT_NE(loaded[0].find(" status 0x80 aborted"), std::string::npos) << loaded[0];
}
