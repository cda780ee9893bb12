/*
 * Checks printer installation end to end against a private CUPS server. The fixture starts the
 * server, installs the hot folder backend and points the CUPS client library at it. Each test then
 * adds setups to an ASetupDatabase, calls InstallAdobePSDriver and looks at the outcome through
 * ASpooler, the prompts the scripted agent collected and the files in the job folder. The
 * environment variable and the port manager are shared by the whole process, so TearDown puts both
 * back for the next test.
 */
#include "ShareTestKit.h"
#include "linux/AScriptedAgent.h"
#include "production/ASpooler.h"
#include "quellix/devices/APortMgr.h"
#include "support/CupsScheduler.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace
{

namespace fs = std::filesystem;
using vxtest::addPrinter;
using vxtest::ShareServices;

// Reads the bytes unchanged. A file that can't be opened gives an empty string, so a comparison
// fails without an exception.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A private print server with the "Hot Folder" backend, an installation folder holding the generic
// PPD, and a job folder.
class PrintQueueTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The skip returns from SetUp and the test body doesn't run, but TearDown still does, so
        // TearDown must cope with a half-made fixture.
        if (!fs::exists("/usr/sbin/cupsd"))
            GTEST_SKIP() << "cupsd is not installed";
        ASSERT_TRUE(m_scheduler.ready()) << m_scheduler.log();
        ASSERT_TRUE(m_scheduler.installBackend(VX_HOTFOLDER_BACKEND, ASpooler::kHotFolderScheme));
        ::setenv("CUPS_SERVER", m_scheduler.server().c_str(), 1);
        // A null name drops the server the library remembers, so its next use reads CUPS_SERVER
        // again. It must follow the setenv, or the library could keep talking to an earlier
        // server.
        cupsSetServer(nullptr);
        fs::create_directories(m_install.path() / "PPD");
        // The installation looks for a PPD in the "PPD" folder below the parent folder, so the
        // copy must be there before a test installs a driver.
        fs::copy_file(fs::path(VX_PPD_DIR) / "VXGENPS.ppd", m_install.path() / "PPD" / "VXGENPS.ppd");
        m_services.parent = vxWinPath(m_install.str());
        // The space in "Proof Room" is deliberate: it makes the device URI test cover a folder
        // name that has to be escaped.
        m_jobs = m_install.path() / "Jobs" / "Proof Room";
        fs::create_directories(m_jobs);
    }
    void TearDown() override
    {
        // Tests reach the port manager through getInstance, so printers registered by one test
        // would otherwise still be there in the next.
        APortMgr::deleteInstance();
        ::unsetenv("CUPS_SERVER");
        // The variable is gone by now, so this reset returns the library to its ordinary default
        // and not to the private server.
        cupsSetServer(nullptr);
    }

    // Prints `file` to `queue` with `lp` under the title `title`; lp's exit code.
    int lp(const std::string& queue, const fs::path& file, const std::string& title) const
    {
        // Exit code 0 means that lp handed the job to the server, not that the file has arrived,
        // so callers that need the file have to poll for it. A run that exceeds the default limit
        // of 20 seconds gives -1.
        return vxtest::run({"lp", "-h", m_scheduler.server(), "-d", queue, "-t", title, file.string()},
                           vxtest::environmentWith({}));
    }

    vxtest::TempFolder m_folder{"vx-print-queue"};
    // Built from m_folder, so it must be declared after it; destruction in reverse order then ends
    // the scheduler before its folder goes.
    vxtest::CupsScheduler m_scheduler{m_folder};
    vxtest::TempFolder m_install{"vx-install"};
    fs::path m_jobs;
    ShareServices m_services;
    AScriptedAgent m_agent;
    // Declared after the agent it refers to, so it is destroyed first.
    AUserAgentScope m_scope{m_agent};
};

// Follows one job the whole way: setup, queue, lp, backend, hot folder, and at last a job added
// for the setup.
TEST_F(PrintQueueTest, QueuePrintsIntoTheHotFolderAsAJobOfTheSetup)
{
    ASetupDatabase db;
    ASetup* setup = addPrinter(db, "Proof", "Generic", "Proof Printer", "VXGENPS.ppd", "PROOFPRN",
                               m_jobs.string(), "PROOF");
    ASSERT_NE(setup, nullptr);
    db.InstallAdobePSDriver(setup);
    EXPECT_TRUE(m_agent.prompts().empty());

    // The queue name is the printer name with its space turned into an underscore; the info text
    // below keeps "Proof Printer" as given.
    const auto queue = ASpooler::FindQueue("Proof_Printer");
    ASSERT_TRUE(queue.has_value()) << m_scheduler.log();
    EXPECT_EQ(queue->info, "Proof Printer");
    EXPECT_EQ(queue->deviceUri, ASpooler::HotFolderUri(m_jobs.string()));
    EXPECT_EQ(queue->deviceUri.find(' '), std::string::npos);
    // This differs from the setup's own model name, which setupRecord sets to "Model".
    EXPECT_EQ(queue->makeAndModel, "Generic PostScript Printer");
    EXPECT_TRUE(queue->shared);
    EXPECT_TRUE(queue->accepting);

    // The generic driver counts as installed now.
    char name[APortMgr::kDriverNameSize] = {};
    EXPECT_EQ(APortMgr::getInstance()->CheckPrinterDriver(name), 1);
    EXPECT_STREQ(name, "Generic PostScript Printer");

    // Any program printing to the queue makes a file in the hot folder; it appears whole.
    std::string page = "%!PS-Adobe-3.0\n%%Pages: 1\n";
    // 20000 lines of 43 bytes make about 860 KB, which gives the polling below a fair chance to
    // catch a file that is still being written.
    for (int i = 0; i < 20000; ++i)
        page += "newpath 10 10 moveto 100 100 lineto stroke\n";
    page += "showpage\n%%EOF\n";
    const fs::path file = m_folder.path() / "page.ps";
    std::ofstream(file, std::ios::binary) << page;
    // The title holds a folder part, and only its last component names the file: "proof/sheet.ps"
    // arrives as "sheet.ps".
    ASSERT_EQ(lp("Proof_Printer", file, "proof/sheet.ps"), 0);
    const fs::path arrived = m_jobs / "sheet.ps";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Until the expected name appears, every .ps file seen in the folder must already have its
    // full size. A backend that wrote straight into a .ps file could fail here with a short count.
    while (!fs::exists(arrived) && std::chrono::steady_clock::now() < deadline) {
        for (const auto& entry : fs::directory_iterator(m_jobs)) {
            if (entry.path().extension() == ".ps") {
                EXPECT_EQ(readAll(entry.path()).size(), page.size()) << "a partial file was visible";
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(fs::exists(arrived)) << m_scheduler.log();
    EXPECT_EQ(readAll(arrived), page);
    // One entry means that no working file stayed behind beside the finished one.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_jobs), fs::directory_iterator()), 1);

    // The hot folder takes it in as a job of that setup.
    setup->CheckJobFolder();
    setup->CheckJobInFolder();
    ASSERT_EQ(m_services.added.size(), 1u);
    // rfind with position 0 tests for a prefix: the record must begin with the setup's name.
    EXPECT_EQ(m_services.added[0].rfind("Proof|", 0), 0u);
    EXPECT_NE(m_services.added[0].find("sheet.ps"), std::string::npos);

    // A second print of the same title never replaces the first.
    ASSERT_EQ(lp("Proof_Printer", file, "proof/sheet.ps"), 0);
    const auto second = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The name of the second file isn't fixed here, so the loop waits for the number of entries to
    // go from 1 to 2.
    while (std::distance(fs::directory_iterator(m_jobs), fs::directory_iterator()) < 2 &&
           std::chrono::steady_clock::now() < second)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(std::distance(fs::directory_iterator(m_jobs), fs::directory_iterator()), 2);
    EXPECT_EQ(readAll(arrived), page);
}

TEST_F(PrintQueueTest, ExistingQueueIsLeftAsItIs)
{
    ASetupDatabase db;
    ASetup* setup = addPrinter(db, "Proof", "Generic", "Proof Printer", "VXGENPS.ppd", "", m_jobs.string());
    db.InstallAdobePSDriver(setup);
    // Turning sharing off by hand leaves a mark on the queue, which the second installation must
    // not wipe out.
    ASSERT_TRUE(ASpooler::SetShared("Proof_Printer", false));
    db.InstallAdobePSDriver(setup);
    const auto queue = ASpooler::FindQueue("Proof_Printer");
    ASSERT_TRUE(queue.has_value());
    EXPECT_FALSE(queue->shared) << "the second installation changed the queue";
    // Installing twice must not make a second queue under another name either.
    EXPECT_EQ(ASpooler::Queues().size(), 1u);
}

TEST_F(PrintQueueTest, PrinterShareMarksTheQueueShared)
{
    ASetupDatabase db;
    ASetup* setup =
        addPrinter(db, "Proof", "Generic", "Proof Printer", "VXGENPS.ppd", "PROOFPRN", m_jobs.string());
    db.InstallAdobePSDriver(setup);
    ASSERT_TRUE(ASpooler::SetShared("Proof_Printer", false));
    // Printer shares need their service bit.
    EXPECT_EQ(db.NetShareFunc(setup, nullptr, ASetupDatabase::kSharePrinter), 0);
    EXPECT_FALSE(ASpooler::FindQueue("Proof_Printer")->shared);
    m_services.flags = ASetupDatabase::kServiceSharePrinters;
    EXPECT_EQ(db.NetShareFunc(setup, nullptr, ASetupDatabase::kSharePrinter), 1);
    EXPECT_TRUE(ASpooler::FindQueue("Proof_Printer")->shared);
    // A printer without a printer share name is not shared.
    ASetup* unnamed = addPrinter(db, "Plain", "Generic", "Plain", "VXGENPS.ppd", "", m_jobs.string());
    // The service bit is still set from above, so the 0 here comes from the empty share name
    // alone.
    EXPECT_EQ(db.NetShareFunc(unnamed, nullptr, ASetupDatabase::kSharePrinter), 0);
}

// A missing PPD gives two prompts, in this order: first the failed copy, then the driver that
// couldn't be added. The queue still gets its hot folder URI.
TEST_F(PrintQueueTest, MissingPpdIsReportedAndTheQueueStillMade)
{
    ASetupDatabase db;
    ASetup* setup = addPrinter(db, "Proof", "Generic", "Proof Printer", "MISSING.PPD", "", m_jobs.string());
    db.InstallAdobePSDriver(setup);
    const auto prompts = m_agent.prompts();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].caption, "Can not copy file:");
    // The prompt shows the Windows form of the path, so the expected text is joined with
    // backslashes.
    EXPECT_EQ(prompts[0].text, m_services.parent.str() + "\\PPD\\MISSING.PPD");
    EXPECT_EQ(prompts[1].caption, "Can not add printer driver:");
    EXPECT_EQ(prompts[1].text, "Model");
    const auto queue = ASpooler::FindQueue("Proof_Printer");
    ASSERT_TRUE(queue.has_value());
    EXPECT_EQ(queue->deviceUri, ASpooler::HotFolderUri(m_jobs.string()));
}

// Three inputs that must do nothing and stay silent: a null setup, a printer with an empty PPD
// name, and a setup that isn't a printer.
TEST_F(PrintQueueTest, NothingHappensForSetupsWithoutPpdOrPrinter)
{
    ASetupDatabase db;
    db.InstallAdobePSDriver(nullptr);
    db.InstallAdobePSDriver(addPrinter(db, "NoPpd", "Generic", "Plain", "", "", m_jobs.string()));
    const ASetupCommonRec cutter = vxtest::setupRecord("Cutter", ASetupCommonRec::kCutter);
    db.InstallAdobePSDriver(db.AddSetup(&cutter));
    EXPECT_TRUE(ASpooler::Queues().empty());
    EXPECT_TRUE(m_agent.prompts().empty());
}

TEST_F(PrintQueueTest, IdleNetworkPrintersAreDeletedBusyOnesKept)
{
    ASetupDatabase db;
    db.InstallAdobePSDriver(addPrinter(db, "Idle", "Generic", "Idle", "VXGENPS.ppd", "", m_jobs.string()));
    db.InstallAdobePSDriver(addPrinter(db, "Busy", "Generic", "Busy", "VXGENPS.ppd", "", m_jobs.string()));
    // A stopped queue keeps its job.
    ASSERT_EQ(vxtest::run({"cupsdisable", "-h", m_scheduler.server(), "Busy"}, vxtest::environmentWith({})),
              0);
    const fs::path file = m_folder.path() / "held.ps";
    std::ofstream(file) << "%!PS\nshowpage\n";
    ASSERT_EQ(lp("Busy", file, "held.ps"), 0);
    ASSERT_EQ(ASpooler::PendingJobs("Busy"), 1);

    APortMgr* ports = APortMgr::getInstance();
    ports->addEthernetPrinter("Idle");
    ports->addEthernetPrinter("Busy");
    ports->addEthernetPrinter("Unknown");
    // Three names are registered but only one deletion is counted: "Busy" has a pending job and
    // "Unknown" has no queue.
    EXPECT_EQ(ports->deleteAllEthernetPrinter(), 1);
    EXPECT_FALSE(ASpooler::FindQueue("Idle").has_value());
    EXPECT_TRUE(ASpooler::FindQueue("Busy").has_value());
}

} // namespace
