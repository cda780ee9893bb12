// Any program prints to the shop: the production host runs as a service with a printer setup whose
// "Hot Folder" queue is in the test's own CUPS scheduler; `lp` of a PostScript file and of a PDF
// file into that queue makes each a job of the setup in the running service, which rips it and
// writes the printer driver's raster to the setup's file port.
#include "quellix/engine/Quellix.h"

#include "linux/AScriptedAgent.h"
#include "production/ASpooler.h"
#include "quellix/devices/ASetupKinds.h"
#include "quellix/engine/AQuellixPrefFile.h"
#include "support/CupsScheduler.h"
#include "support/ServiceHost.h"
#include "support/SetupApp.h"
#include "win/WinPath.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kSetup = "Proof";
constexpr const char* kPrinter = "Proof Printer";
constexpr const char* kQueue = "Proof_Printer";
constexpr int kDpi = 72;

const char* const kPage = "%!PS-Adobe-3.0\n%%Pages: 1\n%%BoundingBox: 0 0 288 144\n%%EndComments\n"
                          "%%Page: 1 1\n0.1 0.5 0.9 setrgbcolor 0 0 288 144 rectfill\n"
                          "1 0.8 0 setrgbcolor 24 24 96 96 rectfill showpage\n%%EOF\n";

class PrintQueueServiceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!vxtest::kProductionHost)
            GTEST_SKIP() << "no production host in this build";
        if (!fs::exists("/usr/sbin/cupsd"))
            GTEST_SKIP() << "cupsd is not installed";
        ASSERT_TRUE(m_scheduler.ready()) << m_scheduler.log();
        ASSERT_TRUE(m_scheduler.installBackend(VX_HOTFOLDER_BACKEND, ASpooler::kHotFolderScheme));
        ::setenv("CUPS_SERVER", m_scheduler.server().c_str(), 1);
        cupsSetServer(nullptr);
    }
    void TearDown() override
    {
        ::unsetenv("CUPS_SERVER");
        cupsSetServer(nullptr);
    }

    // Makes the printer setup through the flat interface with the service's program folder and
    // home: the shipped PWG printer on a file port, printing by itself, its queue installed.
    void makeSetup()
    {
        ::setenv("VX_USER_DIR", (m_folders.root() / "user").c_str(), 1);
        vxSetProgramFolder(m_folders.bin().string());
        vxSetPrefParentDir(AString(vxWinPath(m_home.string()).c_str()));
        {
            AScriptedAgent agent;
            AUserAgentScope scope(agent);
            vxtest::SetupApp app("Print queue setup");
            ASSERT_EQ(QuellixInit(0x002, 0xFFFF, nullptr, nullptr, &app, 2), 1);
            const std::string folder = vxWinPath((m_home / "Jobs" / kSetup).string());
            EXPECT_EQ(
                PMAddSetup(kSetup, "Vexto", "PWG Raster Printer 24", m_port.c_str(), folder.c_str(), "PROOF"),
                1);
            auto* printer = dynamic_cast<APrinterSetup*>(PMGetSetupByName(kSetup));
            EXPECT_NE(printer, nullptr);
            if (printer) {
                ASetupCommonRec common = printer->GetCommonRec();
                common.autoPrint = 1;
                APrinterRec rec = printer->GetPrinterRec();
                rec.printerText2 = kPrinter;
                rec.printerText3 = "VXGENPS.ppd";
                // A small resolution keeps the raster small; no colour matching on the way.
                rec.resolutionH = rec.resolutionV = kDpi;
                rec.ripOptions.outputProfile = AString();
                rec.ripOptions.colorCalibration = 0;
                EXPECT_EQ(PMChangeSetupStatus(kSetup, &common, &rec, nullptr), 1);
                EXPECT_EQ(PMSetActiveSetup(kSetup, 1), 1);
                PMInstallAdobePSDriver(kSetup);
            }
            QuellixExit();
            // What the core posted to this thread goes with it.
            MSG message;
            while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessage(&message);
            for (const auto& prompt : agent.prompts())
                ADD_FAILURE() << prompt.caption << " " << prompt.text;
        }
        vxSetPrefParentDir(AString());
        vxSetProgramFolder(std::string());
        ::unsetenv("VX_USER_DIR");
    }

    int lp(const fs::path& file) const
    {
        return vxtest::run({"lp", "-h", m_scheduler.server(), "-d", kQueue, file.string()},
                           vxtest::environmentWith({}));
    }

    // Waits until the service logs the job of `name` finished or deleted; false after `limit`.
    static bool waitForJobEnd(vxtest::ServiceHost& host, const std::string& name, std::chrono::seconds limit)
    {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            for (const std::string& line : vxtest::linesOf(host.log())) {
                if (vxtest::jobOf(line, "deleted") == name ||
                    (vxtest::jobOf(line, "status") == name && line.find(" finished") != std::string::npos))
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    vxtest::TempFolder m_folder{"vx-lp-service"};
    vxtest::CupsScheduler m_scheduler{m_folder};
    vxtest::ServiceFolders m_folders;
    fs::path m_home = m_folders.root() / "shop";
    std::string m_port = (m_folders.root() / "port.pwg").string();
};

} // namespace

TEST_F(PrintQueueServiceTest, LpIntoTheSetupsQueueMakesAJobThatPrintsToThePort)
{
    makeSetup();
    if (HasFatalFailure())
        return;
    // The queue prints into the setup's hot folder through the installation's generic PPD, which
    // lies beside the program, not in the shop's home.
    const auto queue = ASpooler::FindQueue(kQueue);
    ASSERT_TRUE(queue.has_value()) << m_scheduler.log();
    EXPECT_EQ(queue->makeAndModel, "Generic PostScript Printer");
    EXPECT_EQ(queue->deviceUri, ASpooler::HotFolderUri((m_home / "Jobs" / kSetup).string()));

    // The link's server on a free port: other services may run on this machine.
    vxtest::ServiceHost host(m_folders, {"--service", "--home", m_home.string()},
                             m_folders.root() / "service.log",
                             {"CUPS_SERVER=" + m_scheduler.server(), "VX_COMM_PORT=0"});
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.waitFor(" started; settings ", vxtest::kServiceStartLimit)) << host.log();
    ASSERT_NE(host.log().find(std::string("setup \"") + kSetup + "\" hot folder"), std::string::npos)
        << host.log();

    const fs::path ps = m_folder.path() / "poster.ps";
    std::ofstream(ps, std::ios::binary) << kPage;
    const fs::path pdf = m_folder.path() / "poster.pdf";
    ASSERT_EQ(vxtest::run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                           "-sOutputFile=" + pdf.string(), ps.string()},
                          vxtest::environmentWith({}), std::chrono::seconds(60)),
              0);

    int printed = 0;
    for (const fs::path& file : {ps, pdf}) {
        SCOPED_TRACE(file.filename().string());
        ASSERT_EQ(lp(file), 0) << m_scheduler.log();
        const std::string name = file.filename().string();
        ASSERT_TRUE(
            host.waitFor("job added \"" + name + "\" setup \"" + kSetup + "\"", std::chrono::seconds(60)))
            << host.log() << m_scheduler.log();
        ASSERT_TRUE(waitForJobEnd(host, name, std::chrono::seconds(120))) << host.log();
        EXPECT_EQ(host.log().find(" error"), std::string::npos) << host.log();
        // The port's file holds the driver's raster of the page.
        const std::string bytes = vxtest::readWhole(m_port);
        ASSERT_GE(bytes.size(), 13u) << host.log();
        EXPECT_EQ(bytes.compare(0, 13, "RaS2PwgRaster"), 0);
        fs::rename(m_port, m_port + "." + std::to_string(++printed));
    }
    host.kill(SIGTERM);
    EXPECT_EQ(host.wait(std::chrono::seconds(90)), 0) << host.log();
    std::printf("the service's log:\n%s", host.log().c_str());
}
