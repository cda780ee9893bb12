// CUPS queues as ports of the shipped port library, against a scheduler of the test's own on
// loopback: the queues and the map's queue names are listed, an output arrives whole as a job of
// its own, and a job CUPS does not complete, an aborted output and a missing queue are told apart.
#include "production/ASpooler.h"
#include "quellix/devices/APortMgr.h"
#include "support/CupsScheduler.h"
#include "support/TempFolder.h"
#include "win/WinPath.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace
{

namespace fs = std::filesystem;

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CupsPortTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!fs::exists("/usr/sbin/cupsd"))
            GTEST_SKIP() << "cupsd is not installed";
        ASSERT_TRUE(m_scheduler.ready()) << m_scheduler.log();
        ASSERT_TRUE(m_scheduler.addFileQueue("Shop")) << m_scheduler.log();
        // A queue whose device cannot be written (its backend asks for credentials), and one whose
        // backend fails (CUPS stops the queue).
        const fs::path failing = m_folder.path() / "vxfail";
        std::ofstream(failing)
            << "#!/bin/sh\nif [ $# -eq 0 ]; then echo 'direct vxfail \"Unknown\" \"Fail\"'; exit 0; fi\n"
               "cat > /dev/null; echo 'ERROR: the printer is on fire' >&2; exit 1\n";
        ASSERT_TRUE(m_scheduler.installBackend(failing.string(), "vxfail"));
        for (const auto& [queue, device] :
             {std::pair<std::string, std::string>{"Broken",
                                                  "vxfile:" + (m_folder.path() / "missing" / "out").string()},
              {"Failing", "vxfail:/"}})
            ASSERT_EQ(vxtest::run({"lpadmin", "-h", m_scheduler.server(), "-p", queue, "-E", "-v", device,
                                   "-m", "raw"},
                                  vxtest::environmentWith({})),
                      0);
        ::setenv("CUPS_SERVER", m_scheduler.server().c_str(), 1);
        cupsSetServer(nullptr);
        ::setenv("VX_USER_DIR", m_user.str().c_str(), 1);
        std::ofstream(m_user.file("ports.map")) << "BACKROOM = cups:Shop timeout=20000\n"
                                                   "GONE = cups:Nowhere timeout=2000\n"
                                                   "BROKEN = cups:Broken timeout=20000\n"
                                                   "FAILING = cups:Failing timeout=20000\n";
        vxSetProgramFolder(VX_BINARY_DIR "/bin");
        APortMgr::deleteInstance();
        ASSERT_EQ(APortMgr::getInstance()->initPorts(), 1);
    }
    void TearDown() override
    {
        APortMgr::deleteInstance();
        vxSetProgramFolder(std::string());
        ::unsetenv("VX_USER_DIR");
        ::unsetenv("CUPS_SERVER");
        cupsSetServer(nullptr);
    }
    std::unique_ptr<APort> create(const char* name)
    {
        return std::unique_ptr<APort>(APortMgr::getInstance()->createPort(name));
    }
    // Waits (at most 20 s) until the queue's file holds `size` bytes.
    std::string queueFile(size_t size)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string bytes;
        while (std::chrono::steady_clock::now() < deadline &&
               (bytes = readAll(m_scheduler.queueFile())).size() < size)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return bytes;
    }

    vxtest::TempFolder m_folder{"vx-cups-port"};
    vxtest::CupsScheduler m_scheduler{m_folder};
    vxtest::TempFolder m_user{"vx-cups-port-user"};
};

TEST_F(CupsPortTest, TheServersQueuesAndTheMapsQueueNamesAreListedAsQueuePorts)
{
    APortMgr* manager = APortMgr::getInstance();
    const struct {
        const char* name;
        unsigned index;
    } cases[] = {{"CUPS:Shop", 7}, {"CUPS:Broken", 7}, {"BACKROOM", 7},
                 {"GONE", 7},      {"FILE:", 5},       {"SHOP", 65535}};
    for (const auto& c : cases)
        EXPECT_EQ(manager->getPortIndexFromPortName(c.name), c.index) << c.name;
    AStringArray names;
    EXPECT_EQ(manager->getPortsListByIndex(names, 7), 7);
    for (const char* name : {"CUPS:Shop", "CUPS:Broken", "BACKROOM"})
        EXPECT_GE(names.Find(name), 0) << name;
}

TEST_F(CupsPortTest, AnOutputArrivesWholeAsAJobOfItsOwn)
{
    // A PWG raster stream's start and a body larger than one write.
    std::string bytes = "RaS2PwgRaster";
    bytes.resize(300000);
    for (size_t i = 13; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    for (const char* name : {"CUPS:Shop", "BACKROOM"}) {
        SCOPED_TRACE(name);
        fs::remove(m_scheduler.queueFile());
        auto port = create(name);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->GetPortStatus() & 1, 0);
        ASSERT_EQ(port->OpenPort(nullptr, AString("sign.ps")), 1);
        EXPECT_EQ(port->CheckEvent(0), 2u);
        for (size_t at = 0; at < bytes.size(); at += 65536) {
            const size_t n = std::min<size_t>(65536, bytes.size() - at);
            ASSERT_EQ(port->WriteToPort(bytes.data() + at, n, 7), n);
        }
        EXPECT_EQ(port->FlushOutBuffer(), 1) << m_scheduler.log();
        port->ClosePort(1);
        EXPECT_TRUE(queueFile(bytes.size()) == bytes);
        EXPECT_EQ(ASpooler::PendingJobs("Shop"), 0);
    }
    // The job carried the raster's type.
    EXPECT_NE(m_scheduler.log().find("image/pwg-raster"), std::string::npos) << m_scheduler.log();
}

TEST_F(CupsPortTest, AJobCupsDoesNotCompleteFailsItsFlushAndIsCanceled)
{
    for (const char* name : {"BROKEN", "FAILING"}) {
        SCOPED_TRACE(name);
        auto port = create(name);
        ASSERT_NE(port, nullptr);
        ASSERT_EQ(port->OpenPort(nullptr, AString()), 1);
        ASSERT_EQ(port->WriteToPort("%!PS\nshowpage\n", 14, 8), 14u);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(port->FlushOutBuffer(), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
        port->ClosePort(1);
        // Nothing is left to print when someone starts the queue again.
        EXPECT_EQ(ASpooler::PendingJobs(std::string(name) == "BROKEN" ? "Broken" : "Failing"), 0);
    }
}

TEST_F(CupsPortTest, AnAbortedOutputIsCanceledAndNeverPrinted)
{
    auto port = create("CUPS:Shop");
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(port->OpenPort(nullptr, AString()), 1);
    ASSERT_EQ(port->WriteToPort("RaS2PwgRaster part", 18, 9), 18u);
    port->AbortOutput(1);
    EXPECT_EQ(port->WriteToPort("more", 4, 9), 0u);
    port->ClosePort(1);
    EXPECT_EQ(ASpooler::PendingJobs("Shop"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(fs::exists(m_scheduler.queueFile()));
}

TEST_F(CupsPortTest, AQueueThatIsMissingOrRefusesJobsCannotTakeAJob)
{
    ASSERT_EQ(vxtest::run({"cupsreject", "-h", m_scheduler.server(), "Shop"}, vxtest::environmentWith({})),
              0);
    const fs::path here = fs::current_path();
    // A setup's port that no queue has any more is a user port.
    ASSERT_EQ(APortMgr::getInstance()->addUserPort("CUPS:Nowhere"), 1);
    for (const char* name : {"GONE", "CUPS:Nowhere", "CUPS:Shop"}) {
        SCOPED_TRACE(name);
        auto port = create(name);
        // A queue's name is never taken for a file, even when no queue has it.
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->GetPortStatus() & 1, 1);
        EXPECT_EQ(port->OpenPort(nullptr, AString()), 0);
        EXPECT_EQ(port->WriteToPort("x", 1, 1), 0u);
    }
    EXPECT_FALSE(fs::exists(here / "CUPS:Nowhere"));
}

} // namespace
