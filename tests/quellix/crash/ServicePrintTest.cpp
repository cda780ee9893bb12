// The production host as a service with a printer setup on "FILE:": print files dropped into its
// hot folder at once, right after the start, all reach their port files (the first RIPs after a
// start lose nothing), also when each waits for its preview; and the RIP children never outlive a
// killed service, whose leftovers the next start clears.
#include "support/ServiceHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Host = vxtest::ServiceHost;
using vxtest::ServiceFolders;
constexpr auto kStartLimit = vxtest::kServiceStartLimit;

const std::string kPage = "%!PS-Adobe-3.0\n%%Pages: 1\n%%BoundingBox: 0 0 612 792\n%%EndComments\n"
                          "newpath 72 72 moveto 400 500 lineto 4 setlinewidth stroke\nshowpage\n%%EOF\n";

class ServicePrintTest : public ::testing::Test
{
  protected:
    // Adds the printer setup (its jobs start by themselves, `rips` at once) and finds its hot folder.
    void addPrinter(int rips)
    {
        Host add(m_folders,
                 {"--home", home().string(), "--add-setup", "Shop printer", "--device",
                  "Vexto/PWG Raster Printer 24", "--port", "FILE:", "--rips", std::to_string(rips),
                  "--auto-start"},
                 m_folders.root() / "add.log");
        ASSERT_TRUE(add.started());
        ASSERT_EQ(add.wait(std::chrono::seconds(120)), 0) << add.log();
        std::smatch found;
        const std::string log = add.log();
        ASSERT_TRUE(std::regex_search(log, found, std::regex("hot folder (\\S[^\\n]*)"))) << log;
        m_hot = found[1].str();
        ASSERT_TRUE(fs::is_directory(m_hot)) << m_hot;
    }
    fs::path home() const { return m_folders.root() / "home"; }
    // Writes each file beside the hot folder and moves it in whole, `apart` after the one before.
    void drop(const std::vector<std::string>& names, const std::string& content = kPage,
              std::chrono::milliseconds apart = std::chrono::milliseconds(0))
    {
        const fs::path staging = m_folders.root() / "staging";
        fs::create_directories(staging);
        for (const std::string& name : names) {
            std::ofstream(staging / name, std::ios::binary) << content;
        }
        for (const std::string& name : names) {
            fs::rename(staging / name, m_hot / name);
            std::this_thread::sleep_for(apart);
        }
    }
    // Waits until each name's port file ("Output/<stem>.prn", renamed in whole) is there.
    std::set<std::string> waitForOutput(Host& host, const std::vector<std::string>& names,
                                        std::chrono::seconds limit)
    {
        std::set<std::string> missing(names.begin(), names.end());
        const auto end = Clock::now() + limit;
        while (!missing.empty() && Clock::now() < end) {
            for (auto it = missing.begin(); it != missing.end();)
                it = fs::exists(home() / "Output" / (fs::path(*it).stem().string() + ".prn"))
                         ? missing.erase(it)
                         : std::next(it);
            if (!host.waitFor("\x01never", std::chrono::milliseconds(100)) && !host.started())
                break;
        }
        return missing;
    }

    ServiceFolders m_folders;
    fs::path m_hot;
};

// The processes whose program is `name` and whose working folder is `folder` (or below it).
std::vector<pid_t> processesOf(const std::string& name, const fs::path& folder)
{
    std::vector<pid_t> found;
    const std::string root = fs::weakly_canonical(folder).string();
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (dirent* e = ::readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        const std::string base = std::string("/proc/") + e->d_name;
        char cwd[4096], exe[4096];
        const ssize_t c = ::readlink((base + "/cwd").c_str(), cwd, sizeof cwd - 1);
        const ssize_t x = ::readlink((base + "/exe").c_str(), exe, sizeof exe - 1);
        if (c <= 0 || x <= 0)
            continue;
        const std::string where(cwd, static_cast<size_t>(c));
        std::string program(exe, static_cast<size_t>(x));
        program = program.substr(program.rfind('/') + 1);
        if (where.rfind(root, 0) == 0 && program.rfind(name, 0) == 0)
            found.push_back(static_cast<pid_t>(std::stol(e->d_name)));
    }
    ::closedir(proc);
    return found;
}

} // namespace

// Twelve pages dropped together right after the service started, with two RIPs at a time, in
// three starts: every page reaches its port file; none is left ripping.
TEST_F(ServicePrintTest, PagesDroppedAtOnceAfterTheStartAllReachTheirPort)
{
    if (!vxtest::kProductionHost)
        GTEST_SKIP() << "no production host in this build";
    addPrinter(2);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("start " + std::to_string(round + 1));
        std::vector<std::string> names;
        for (int i = 0; i < 12; ++i)
            names.push_back("r" + std::to_string(round) + "-page" + std::to_string(i) + ".ps");
        Host host(m_folders, {"--service", "--home", home().string()},
                  m_folders.root() / ("round" + std::to_string(round) + ".log"), {"VX_COMM_PORT=0"});
        ASSERT_TRUE(host.waitFor(" started; settings ", kStartLimit)) << host.log();
        // All at once, then a file every 30 and every 80 ms: the intake goes on while the first
        // RIPs start, within the same seconds.
        drop(names, kPage, std::chrono::milliseconds(round == 0 ? 0 : round == 1 ? 30 : 80));
        const std::set<std::string> missing = waitForOutput(host, names, std::chrono::seconds(120));
        EXPECT_TRUE(missing.empty()) << missing.size() << " of 12 never reached the port, first "
                                     << (missing.empty() ? "" : *missing.begin()) << "\n"
                                     << host.log();
        host.kill(SIGTERM);
        EXPECT_EQ(host.wait(std::chrono::seconds(90)), 0) << host.log();
    }
}

// With preview pictures asked for, four copies of a page dropped at once each wait for their
// preview at the RIP limit (one RIP): all four are previewed and printed.
TEST_F(ServicePrintTest, PagesHeldForTheirPreviewAtTheRipLimitAreAllPrinted)
{
    if (!vxtest::kProductionHost)
        GTEST_SKIP() << "no production host in this build";
    addPrinter(1);
    const fs::path previews = m_folders.root() / "previews";
    fs::create_directories(previews);
    const std::vector<std::string> names = {"copy1.ps", "copy2.ps", "copy3.ps", "copy4.ps"};
    Host host(m_folders, {"--service", "--home", home().string(), "--previews", previews.string()},
              m_folders.root() / "previews.log", {"VX_COMM_PORT=0"});
    ASSERT_TRUE(host.waitFor(" started; settings ", kStartLimit)) << host.log();
    drop(names);
    const std::set<std::string> missing = waitForOutput(host, names, std::chrono::seconds(180));
    EXPECT_TRUE(missing.empty()) << missing.size() << " of 4 never printed\n" << host.log();
    for (const std::string& name : names)
        EXPECT_TRUE(fs::exists(previews / (name + ".png"))) << name << "\n" << host.log();
    host.kill(SIGTERM);
    EXPECT_EQ(host.wait(std::chrono::seconds(90)), 0) << host.log();
}

// A service killed while its RIPs run leaves no RIP (nor its Ghostscript) running, and the next
// start clears the files a dead service's RIPs left in their working folder.
TEST_F(ServicePrintTest, RipsDieWithAKilledServiceAndTheNextStartClearsTheirFiles)
{
    if (!vxtest::kProductionHost)
        GTEST_SKIP() << "no production host in this build";
    addPrinter(2);
    // Pages that keep Ghostscript busy for a while.
    const std::string slow =
        "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n"
        "0 1 40000000 { pop } for\nnewpath 72 72 moveto 200 200 lineto stroke\nshowpage\n";
    {
        Host host(m_folders, {"--service", "--home", home().string()}, m_folders.root() / "killed.log",
                  {"VX_COMM_PORT=0"});
        ASSERT_TRUE(host.waitFor(" started; settings ", kStartLimit)) << host.log();
        drop({"slow1.ps", "slow2.ps"}, slow);
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < end && processesOf("gs", m_folders.root()).empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_FALSE(processesOf("cpsi", m_folders.root()).empty()) << host.log();
        ASSERT_FALSE(processesOf("gs", m_folders.root()).empty()) << host.log();
        host.kill(SIGKILL);
        EXPECT_EQ(host.wait(std::chrono::seconds(30)), -1);
    }
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end &&
           !(processesOf("cpsi", m_folders.root()).empty() && processesOf("gs", m_folders.root()).empty()))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(processesOf("cpsi", m_folders.root()).empty()) << "a RIP outlived the service";
    EXPECT_TRUE(processesOf("gs", m_folders.root()).empty()) << "a Ghostscript outlived the service";

    // What a dead service's RIP left (aged past a RIP's start) goes at the next start.
    // The RIPs work in the service's home ("<home>/Rip").
    const fs::path leftCmd = home() / "Rip" / "123456.cmd";
    const fs::path leftScratch = home() / "Rip" / "scratch" / "123456";
    std::ofstream(leftCmd) << "left behind\n";
    fs::create_directories(leftScratch);
    std::ofstream(leftScratch / "band.tmp") << "left behind\n";
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(10);
    fs::last_write_time(leftCmd, old);
    fs::last_write_time(leftScratch, old);
    Host next(m_folders, {"--service", "--home", home().string()}, m_folders.root() / "next.log",
              {"VX_COMM_PORT=0"});
    ASSERT_TRUE(next.waitFor(" started; settings ", kStartLimit)) << next.log();
    EXPECT_FALSE(fs::exists(leftCmd));
    EXPECT_FALSE(fs::exists(leftScratch));
    next.kill(SIGTERM);
    EXPECT_EQ(next.wait(std::chrono::seconds(90)), 0) << next.log();
}
