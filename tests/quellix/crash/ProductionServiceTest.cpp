// The production host as a service: stopped by SIGTERM and SIGINT, with its folders in the home it
// is given, and killed with SIGKILL at random moments while a writer drops cut files into a cutter
// setup's hot folder: every file becomes a job exactly once and the tables load after each kill.
#include "support/ServiceHost.h"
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
#include <poll.h>
#include <random>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using Host = vxtest::ServiceHost;
using vxtest::jobOf;
using vxtest::linesOf;
using vxtest::ServiceFolders;
constexpr const char* kHost = vxtest::kProductionHost;
constexpr auto kStartLimit = vxtest::kServiceStartLimit;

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
    return vxtest::readWhole(p);
}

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

// A service that a test starts goes with the test program when that is killed (a time limit of the
// test runner, a crash): it must not run on, ripping and cutting, beside the tests that follow.
TEST(ProductionService, DiesWithTheTestProgramThatStartedIt)
{
    if (!kHost)
        GTEST_SKIP() << "no production host in this build";
    ServiceFolders f;
    const fs::path home = f.root() / "shop";
    const fs::path log = f.root() / "held.log";
    int link[2];
    ASSERT_EQ(::pipe2(link, O_CLOEXEC), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // Stands for a test program: starts the service, tells its process id and waits.
        Host host(f, {"--service", "--home", home.string()}, log);
        const pid_t service = host.pid();
        (void)!::write(link[1], &service, sizeof service);
        for (;;)
            ::pause();
    }
    ::close(link[1]);
    pid_t service = -1;
    pollfd ready{link[0], POLLIN, 0};
    if (::poll(&ready, 1, 30000) == 1)
        (void)!::read(link[0], &service, sizeof service);
    ::close(link[0]);
    // Ended, or a zombie whose reaper is not this program: no longer running.
    const auto ended = [&] {
        std::ifstream stat("/proc/" + std::to_string(service) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            return true;
        const auto name = line.rfind(')');
        return name != std::string::npos && line.size() > name + 2 && line[name + 2] == 'Z';
    };
    const auto waitUntil = [](auto done, std::chrono::milliseconds limit) {
        for (const auto end = Clock::now() + limit; Clock::now() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(20)))
            if (done())
                return true;
        return done();
    };
    const bool started =
        service > 0 &&
        waitUntil([&] { return readAll(log).find(" started; settings ") != std::string::npos; }, kStartLimit);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ASSERT_GT(service, 0) << "the holder did not start a service";
    EXPECT_TRUE(started) << readAll(log);
    const bool gone = waitUntil(ended, std::chrono::seconds(10));
    if (!gone)
        ::kill(service, SIGKILL);
    EXPECT_TRUE(gone) << "the service ran on after the program that started it was killed";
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
        Host sample(f, {"--sample"}, f.root() / "sample.log");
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
// back aborted at the next start and then held for the operator with the "check the media" word:
// it is not output again by itself, and not left aborted.
TEST(ProductionService, AJobBeingOutputIsHeldForTheOperatorAfterARestart)
{
    if (!kHost)
        GTEST_SKIP() << "no production host in this build";
    ServiceFolders f;
    // The sample run adds "Sample plotter", a cutter setup on COM4: that cuts by itself.
    {
        Host sample(f, {"--sample"}, f.root() / "sample.log");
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
    const std::string log = check.log();
    EXPECT_NE(
        log.find(
            "job \"big.plt\" setup \"Sample plotter\" id " +
            loaded[0].substr(loaded[0].find(" id ") + 4,
                             loaded[0].find(" status") - loaded[0].find(" id ") - 4) +
            " was being output when the service stopped; held: interrupted while cutting: check the media"),
        std::string::npos)
        << log;
    bool held = false;
    for (const std::string& line : linesOf(log))
        held = held ||
               (jobOf(line, "status") == "big.plt" && line.find(" status 0x1 waiting") != std::string::npos);
    EXPECT_TRUE(held) << log;
}
