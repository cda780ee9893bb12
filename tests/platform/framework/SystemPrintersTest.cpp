// The desktop's printers: the test runs a CUPS scheduler of its own (private configuration and
// spool folders, a loopback port of its own, stopped by process id) with one queue whose backend
// writes each job to a file. The print dialog lists that queue and the PDF printer; a page printed on the
// queue reaches the queue's file as a PDF job; a page printed to PDF goes to the file the user names and
// renders (pdftoppm) as the view drew it.
#include "framework/ASystemPrinters.h"
#include "framework/CCommonDialogs.h"
#include "framework/CFrameWnd.h"
#include "framework/CView.h"
#include "gdi/CGdiObject.h"
#include "linux/AScriptedAgent.h"
#include "support/ChildProcess.h"
#include "support/CupsScheduler.h"
#include "support/DialogAnswers.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cups/cups.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace vxtest;

// One page: a black block 2 x 1 inches at one inch from the printable corner.
class BlockView : public CView
{
  public:
    void OnDraw(CDC* dc) override
    {
        const int dpi = dc->GetDeviceCaps(LOGPIXELSX);
        CBrush black(RGB(0, 0, 0));
        dc->FillRect(ARect(dpi, dpi, 3 * dpi, 2 * dpi), &black);
    }
};

class SystemPrinters : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scheduler.ready()) << "cupsd did not start: " << m_scheduler.log();
        setenv("CUPS_SERVER", m_scheduler.server().c_str(), 1);
        cupsSetServer(nullptr); // read the variable again
        ASSERT_EQ(run({"lpadmin", "-h", m_scheduler.server(), "-p", "vxqueue", "-E", "-v",
                       "vxfile:" + m_scheduler.queueFile(), "-m", "raw"},
                      environmentWith({})),
                  0)
            << m_scheduler.log();
        ASSERT_TRUE(
            m_frame.CreateEx(0, CFrameWnd::windowClass(), "", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr));
        m_view = new BlockView; // ends with its window
        ASSERT_TRUE(m_view->CreateEx(0, CFrameWnd::windowClass(), "", WS_CHILD, 0, 0, 200, 100,
                                     m_frame.m_hWnd, nullptr));
    }
    void TearDown() override
    {
        if (m_view && m_view->IsWindow())
            m_view->DestroyWindow();
        if (m_frame.IsWindow())
            m_frame.DestroyWindow();
        APrinterSetup::setCurrent(APrinterSetup{});
        unsetenv("CUPS_SERVER");
        cupsSetServer(nullptr);
    }
    BOOL printOn(const APrinterSetup& printer)
    {
        CPrintInfo info;
        info.m_printer = printer;
        info.SetMaxPage(1);
        return m_view->PrintDocument(info);
    }

    TempFolder m_folder{"cups-printers"};
    CupsScheduler m_scheduler{m_folder};
    AScriptedAgent m_agent;
    AUserAgentScope m_scope{m_agent};
    CWnd m_frame;
    BlockView* m_view = nullptr;
};

TEST_F(SystemPrinters, TheDialogListsTheQueueAndThePdfPrinter)
{
    std::string error;
    int defaultIndex = 7;
    const std::vector<APrinterSetup> queues = ASystemPrinters::cupsDestinations(&defaultIndex, &error);
    ASSERT_EQ(queues.size(), 1u) << error;
    EXPECT_EQ(queues[0].name, "vxqueue");
    EXPECT_EQ(queues[0].queue, "vxqueue");
    // The destination's default media: Letter or A4, whichever the server's locale chose.
    EXPECT_TRUE(std::abs(queues[0].paperWidthInches - 8.5) < 0.01 ||
                std::abs(queues[0].paperWidthInches - 210 / 25.4) < 0.01)
        << queues[0].paperWidthInches;
    EXPECT_GT(queues[0].dpi, 0);
    EXPECT_TRUE(queues[0].usable());

    ASystemPrinters::load();
    std::vector<std::string> listed;
    m_agent.answerDialog([&](HWND dialog) {
        const HWND list = GetDlgItem(dialog, kPrintPrinterList);
        const int count = static_cast<int>(SendMessage(list, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            char text[128] = {};
            SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            listed.push_back(text);
        }
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                    reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    });
    CPrintDialog dialog(FALSE);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    std::sort(listed.begin(), listed.end()); // the list is sorted by name
    EXPECT_EQ(listed, (std::vector<std::string>{ASystemPrinters::kPdfPrinterName, "vxqueue"}));
}

TEST_F(SystemPrinters, APagePrintedOnTheQueueReachesItsDevice)
{
    const std::vector<APrinterSetup> queues = ASystemPrinters::cupsDestinations();
    ASSERT_EQ(queues.size(), 1u);
    // The print's temporary files go to a folder of the test's own: other programs printing at the
    // same time leave theirs in the shared one.
    const std::filesystem::path temp = m_folder.file("tmp");
    std::filesystem::create_directories(temp);
    const char* oldTemp = std::getenv("TMPDIR");
    const std::string savedTemp = oldTemp ? oldTemp : "";
    setenv("TMPDIR", temp.c_str(), 1);
    const bool printed = printOn(queues[0]);
    if (oldTemp)
        setenv("TMPDIR", savedTemp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    ASSERT_TRUE(printed);
    // The scheduler runs the job on its own time: bounded wait for the device's file.
    std::string job;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        job = readFile(m_scheduler.queueFile());
        if (job.size() > 100 && job.find("%%EOF") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(job.rfind("%PDF-", 0), 0u) << m_scheduler.log();
    // No temporary file of ours is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(temp))
        EXPECT_EQ(entry.path().filename().string().rfind("vx-print-", 0), std::string::npos);
}

TEST_F(SystemPrinters, PrintToPdfWritesTheNamedFileAsTheViewDrawsIt)
{
    const std::string pdf = m_folder.file("page.pdf");
    answerFileDialog(m_agent, pdf);
    ASSERT_TRUE(printOn(ASystemPrinters::pdfPrinter()));
    ASSERT_TRUE(std::filesystem::exists(pdf));
    // Rendered at 20 pixels an inch: the block covers 20..60 x 20..40, the rest is white.
    const std::string prefix = m_folder.file("page");
    ASSERT_EQ(run({"pdftoppm", "-r", "20", "-gray", "-singlefile", pdf, prefix}, environmentWith({})), 0);
    const std::string pgm = readFile(prefix + ".pgm");
    // "P5\n<w> <h>\n255\n" then the pixels.
    std::istringstream header(pgm);
    std::string magic;
    int width = 0, height = 0, most = 0;
    header >> magic >> width >> height >> most;
    ASSERT_EQ(magic, "P5");
    EXPECT_EQ(width, 170); // Letter
    EXPECT_EQ(height, 220);
    const std::size_t start = pgm.size() - static_cast<std::size_t>(width) * height;
    auto grey = [&](int x, int y) { return static_cast<unsigned char>(pgm[start + y * width + x]); };
    EXPECT_LT(grey(40, 30), 64);
    EXPECT_LT(grey(22, 22), 64);
    EXPECT_GT(grey(80, 30), 192);
    EXPECT_GT(grey(40, 60), 192);
    EXPECT_GT(grey(10, 10), 192);

    // Cancelling the file prompt prints nothing and is no failure.
    answerFileDialog(m_agent, std::nullopt);
    std::filesystem::remove(pdf);
    EXPECT_TRUE(printOn(ASystemPrinters::pdfPrinter()));
    EXPECT_FALSE(std::filesystem::exists(pdf));
}

} // namespace
