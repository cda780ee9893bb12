// Port pages: the manager asks the loaded libraries (the shipped one and a test library with one
// page) for a port's page in load order, the page's template comes from its library's resources,
// and the pages run in a property sheet under the scripted user agent: texts set and OK pressed
// change the setup's record through applyPortPage, Cancel or a refused value leaves it as it was.
#include "framework/CPropertySheet.h"
#include "linux/AScriptedAgent.h"
#include "quellix/devices/APortMgr.h"
#include "quellix/devices/APortPage.h"
#include "quellix/devices/ASetup.h"
#include "quellix/records/ASetupCommonRec.h"
#include "support/TempFolder.h"
#include "ui/window/ADisplay.h"
#include "win/WinPath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// Gives each test its own program folder, with links to the two port libraries, its own user
// folder and a visible owner window for the sheets. The manager is dropped in SetUp and made again
// by the test's first getInstance call, after both folders are set.
class PortPageTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ::setenv("VX_USER_DIR", m_user.str().c_str(), 1);
        fs::create_directories(m_program.path() / "Ports");
        fs::create_symlink(fs::path(VX_BINARY_DIR) / "bin" / "Ports" / "StdPorts.so",
                           m_program.path() / "Ports" / "StdPorts.so");
        fs::create_symlink(VX_PAGE_TEST_LIBRARY, m_program.path() / "Ports" / "TestPagePorts.so");
        vxSetProgramFolder(m_program.str());
        APortMgr::deleteInstance();
        WNDCLASS c{};
        c.lpfnWndProc = &::DefWindowProc;
        c.lpszClassName = "PortPageTestOwner";
        RegisterClass(&c); // once; later calls find the name taken
        ASSERT_TRUE(m_owner.CreateEx(0, "PortPageTestOwner", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40,
                                     40, 640, 480, nullptr, nullptr));
    }
    void TearDown() override
    {
        m_owner.DestroyWindow();
        APortMgr::deleteInstance();
        vxSetProgramFolder(std::string());
        ::unsetenv("VX_USER_DIR");
        // Drains what is still queued for this thread, so that no message from this test reaches
        // the next one's modal loop.
        MSG message;
        while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    // Loads the libraries and checks that this raised no prompt. It uses EXPECT because ASSERT
    // returns without a value and cannot stand in a function that returns one.
    APortMgr* start()
    {
        APortMgr* manager = APortMgr::getInstance();
        EXPECT_EQ(manager->initPorts(), 1);
        EXPECT_EQ(m_agent.prompts().size(), 0u);
        return manager;
    }
    // The caller owns the page. A setup passed in must outlive it, since the page hands the same
    // pointer back from GetSetup.
    std::unique_ptr<APortPage> page(unsigned index, ASetup* setup = nullptr)
    {
        return std::unique_ptr<APortPage>(APortMgr::getInstance()->createPortPage(index, &m_owner, setup));
    }
    // Runs the page alone in a modal sheet: `input` fills it and ends it.
    INT_PTR runSheet(APortPage& portPage, const std::function<void(HWND sheet, HWND page)>& input)
    {
        CPropertySheet sheet("Setup", &m_owner);
        sheet.AddPage(&portPage);
        // Queued before DoModal, which does not return until the sheet ends. The page's window
        // handle is read inside the callback, when the sheet is up.
        m_agent.answerDialog([&](HWND d) { input(d, portPage.m_hWnd); });
        const INT_PTR result = sheet.DoModal();
        // The sheet only borrows the page, so it is taken out again before the sheet goes; the
        // caller still needs it for applyPortPage.
        sheet.RemovePage(&portPage);
        return result;
    }
    // SendMessage returns after the click is handled, so whatever the button triggers, a message
    // box included, runs inside this call.
    static void press(HWND sheet, int button) { SendMessage(GetDlgItem(sheet, button), BM_CLICK, 0, 0); }

    vxtest::TempFolder m_user{"port-pages-user"};
    vxtest::TempFolder m_program{"port-pages-program"};
    AScriptedAgent m_agent;
    AUserAgentScope m_scope{m_agent};
    CWnd m_owner;
};

TEST_F(PortPageTest, LibrariesAreAskedInLoadOrderAndPagesComeWithTheirLibrarysTemplates)
{
    // Before any library is loaded no page is made.
    EXPECT_EQ(page(1), nullptr);
    start();
    const struct {
        unsigned index;
        const char* caption; // null: no page
        // Tells which library answered: 1 for the "Port" pages, 7 for the "Transfer" page. Rows
        // without a page never get as far as this value.
        int removeResult;
    } cases[] = {
        {1, "Port", 1}, {2, "Port", 1}, {3, "Port", 1},     {4, "Port", 1},  {5, "Port", 1},
        {7, "Port", 1}, {8, "Port", 1}, {6, "Transfer", 7}, {9, nullptr, 0}, {65535, nullptr, 0},
    };
    for (const auto& c : cases) {
        std::unique_ptr<APortPage> made = page(c.index);
        if (!c.caption) {
            EXPECT_EQ(made, nullptr) << c.index;
            continue;
        }
        ASSERT_NE(made, nullptr) << c.index;
        EXPECT_NE(made->m_psp.hInstance, nullptr) << c.index;
        EXPECT_EQ(made->GetSetup(), nullptr);
        EXPECT_STREQ(made->GetCaption().c_str(), c.caption) << c.index;
        EXPECT_EQ(APortMgr::getInstance()->removePortPage(made.get()), c.removeResult) << c.index;
    }
    EXPECT_EQ(APortMgr::getInstance()->removePortPage(nullptr), 0);
    EXPECT_EQ(APortMgr::getInstance()->applyPortPage(nullptr, nullptr), 0);
}

// Each row fills the page, presses one button and compares the record with its starting values. In
// the "ok" row "45" seconds become 45000 ms; in the "user port" row the blanks around the name are
// dropped. In the "no name" row the sheet still ends with OK, but applying gives 0 and the record
// stays as it was.
TEST_F(PortPageTest, ShippedPageChangesTheRecordOnOkAndKeepsItOnCancelOrARefusedValue)
{
    start();
    const struct {
        const char* what;
        const char* name;
        const char* seconds;
        int button;
        bool refusedOnOk; // the value check answers OK with a message; then Cancel
        INT_PTR result;
        // -1 marks the rows that end in Cancel, where applyPortPage is not called and this value
        // is not compared.
        int applied;
        const char* portName;
        int timeoutMs;
        const char* message; // the one message shown, or null
    } cases[] = {
        {"ok", "COM2:", "45", IDOK, false, IDOK, 1, "COM2:", 45000, nullptr},
        {"user port", "  /dev/shop-cutter ", "20", IDOK, false, IDOK, 1, "/dev/shop-cutter", 20000, nullptr},
        {"cancel", "COM2:", "45", IDCANCEL, false, IDCANCEL, -1, "LPT1:", 60000, nullptr},
        {"zero time-out", "COM2:", "0", IDOK, true, IDCANCEL, -1, "LPT1:", 60000, "3600"},
        {"not a number", "COM2:", "4x", IDOK, true, IDCANCEL, -1, "LPT1:", 60000, "integer"},
        {"no name", "   ", "45", IDOK, false, IDOK, 0, "LPT1:", 60000, "Enter the name of a port."},
    };
    for (const auto& c : cases) {
        m_agent.clear();
        std::unique_ptr<APortPage> portPage = page(1);
        ASSERT_NE(portPage, nullptr);
        ASetupCommonRec record;
        // LPT1: and 60000 differ from the page's defaults and from everything the rows enter, so
        // an untouched record cannot be mistaken for a changed one.
        record.portName = "LPT1:";
        record.paraTimeoutMs = 60000;
        std::string shownName;
        std::string shownSeconds;
        const INT_PTR result = runSheet(*portPage, [&](HWND sheet, HWND pageWindow) {
            char text[64] = {};
            // Both fields are read before they are overwritten, to catch what a new page shows by
            // itself.
            GetDlgItemText(pageWindow, 3001, text, sizeof text);
            shownName = text;
            GetDlgItemText(pageWindow, 3002, text, sizeof text);
            shownSeconds = text;
            SetDlgItemText(pageWindow, 3001, c.name);
            SetDlgItemText(pageWindow, 3002, c.seconds);
            // Both answers must be queued before OK is pressed, because the refusal's message box
            // opens during that press. The second answer then cancels the sheet, which would
            // otherwise stay open and keep DoModal from returning.
            if (c.refusedOnOk) {
                m_agent.answerMessageBox(IDOK);
                m_agent.answerDialog([&](HWND d) {
                    EXPECT_TRUE(IsWindowVisible(d)) << c.what; // the sheet stays after the refusal
                    press(d, IDCANCEL);
                });
            }
            press(sheet, c.button);
        });
        EXPECT_EQ(result, c.result) << c.what;
        // A new page starts on the kind's first port and the default time-out.
        EXPECT_EQ(shownName, "COM1:") << c.what;
        EXPECT_EQ(shownSeconds, "20") << c.what;
        // The setup's sheet applies the page after OK only.
        if (result == IDOK) {
            EXPECT_EQ(APortMgr::getInstance()->applyPortPage(portPage.get(), &record), c.applied) << c.what;
        }
        EXPECT_STREQ(record.portName.c_str(), c.portName) << c.what;
        EXPECT_EQ(record.paraTimeoutMs, c.timeoutMs) << c.what;
        // Gathered after applyPortPage, so a message it shows counts as well. Other kinds of
        // prompt are left out of the count.
        std::vector<AUserPrompt> prompts;
        for (const AUserPrompt& prompt : m_agent.prompts())
            if (prompt.kind == AUserPrompt::Kind::MessageBox)
                prompts.push_back(prompt);
        if (c.message) {
            ASSERT_EQ(prompts.size(), 1u) << c.what;
            EXPECT_NE(prompts[0].text.find(c.message), std::string::npos)
                << c.what << ": " << prompts[0].text;
        } else {
            EXPECT_EQ(prompts.size(), 0u) << c.what << ": " << (prompts.empty() ? "" : prompts[0].text);
        }
        // An answer left over would mean that an expected message box or dialog never came up.
        EXPECT_EQ(m_agent.pendingAnswers(), 0u) << c.what;
    }
}

// Port and time-out fall back separately: a setup without a port shows COM1: but keeps its own
// 30000 ms as "30", while "20" appears only when there is no setup at all.
TEST_F(PortPageTest, ShippedPageShowsItsSetupsPortAndTimeOut)
{
    start();
    const struct {
        const char* what;
        bool withSetup;
        const char* portName; // the setup's
        int timeoutMs;        // the setup's
        const char* shownName;
        const char* shownSeconds;
    } cases[] = {
        {"no setup", false, "", 0, "COM1:", "20"},
        {"setup", true, "COM3:", 45000, "COM3:", "45"},
        {"user port", true, "/dev/shop-cutter", 120000, "/dev/shop-cutter", "120"},
        {"setup without a port", true, "", 30000, "COM1:", "30"},
    };
    for (const auto& c : cases) {
        m_agent.clear();
        // Declared before the page, so the page, which points to it, is destroyed first.
        ASetup setup;
        ASetupCommonRec record = setup.GetCommonRec();
        record.portName = c.portName;
        record.paraTimeoutMs = c.timeoutMs;
        setup.SetCommonRec(record);
        std::unique_ptr<APortPage> portPage = page(1, c.withSetup ? &setup : nullptr);
        ASSERT_NE(portPage, nullptr) << c.what;
        EXPECT_EQ(portPage->GetSetup(), c.withSetup ? &setup : nullptr) << c.what;
        std::string shownName;
        std::string shownSeconds;
        const INT_PTR result = runSheet(*portPage, [&](HWND sheet, HWND pageWindow) {
            char text[64] = {};
            GetDlgItemText(pageWindow, 3001, text, sizeof text);
            shownName = text;
            GetDlgItemText(pageWindow, 3002, text, sizeof text);
            shownSeconds = text;
            press(sheet, IDOK);
        });
        EXPECT_EQ(result, IDOK) << c.what;
        EXPECT_EQ(shownName, c.shownName) << c.what;
        EXPECT_EQ(shownSeconds, c.shownSeconds) << c.what;
        // Applying the page unchanged gives the values shown.
        ASetupCommonRec applied;
        EXPECT_EQ(APortMgr::getInstance()->applyPortPage(portPage.get(), &applied), 1) << c.what;
        EXPECT_STREQ(applied.portName.c_str(), c.shownName) << c.what;
        // Closes the circle from record to page and back: 120000 ms is shown as "120", and 120 *
        // 1000 is 120000 again.
        EXPECT_EQ(applied.paraTimeoutMs, std::stoi(c.shownSeconds) * 1000) << c.what;
        EXPECT_EQ(m_agent.pendingAnswers(), 0u) << c.what;
    }
}

// Puts a page from each library into one sheet and drives it in three queued steps: fill the port
// page, draw it and switch to the transfer page, then draw that and press OK.
TEST_F(PortPageTest, TestLibrarysPageSetsTheBlockSizeAndThePageIsDrawn)
{
    start();
    std::unique_ptr<APortPage> transfer = page(6);
    std::unique_ptr<APortPage> port = page(4);
    ASSERT_NE(transfer, nullptr);
    ASSERT_NE(port, nullptr);
    CPropertySheet sheet("Shop Cutter", &m_owner);
    sheet.AddPage(port.get());
    sheet.AddPage(transfer.get());
    // Each step ends on the modal loop, which paints what changed before the next one.
    m_agent.answerDialog([&](HWND) { SetDlgItemText(port->m_hWnd, 3001, "SHOP"); });
    m_agent.answerDialog([&](HWND d) {
        EXPECT_EQ(WriteWindowPNG(d, (std::string(VX_BINARY_DIR) + "/quellix-port-page.png").c_str()), 1);
        // The switch comes before the text is set, since a property sheet usually creates a page's
        // window when the page is first shown.
        EXPECT_TRUE(sheet.SetActivePage(transfer.get()));
        SetDlgItemText(transfer->m_hWnd, 4001, "4096");
    });
    m_agent.answerDialog([&](HWND d) {
        EXPECT_EQ(WriteWindowPNG(d, (std::string(VX_BINARY_DIR) + "/quellix-port-page-transfer.png").c_str()),
                  1);
        press(d, IDOK);
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    sheet.RemovePage(transfer.get());
    sheet.RemovePage(port.get());
    ASetupCommonRec record;
    // Both pages write to the same record, each its own part: the port name is still SHOP after
    // the transfer page has added the block size of 4096.
    EXPECT_EQ(APortMgr::getInstance()->applyPortPage(port.get(), &record), 1);
    EXPECT_EQ(APortMgr::getInstance()->applyPortPage(transfer.get(), &record), 1);
    EXPECT_STREQ(record.portName.c_str(), "SHOP");
    EXPECT_EQ(record.paraSize, 4096);
    EXPECT_EQ(APortMgr::getInstance()->removePortPage(transfer.get()), 7);
    // Catches any prompt that came up without a queued answer.
    EXPECT_EQ(m_agent.unscripted(), 0);
}

TEST_F(PortPageTest, APageDisablesItselfWhileItsModalStateLasts)
{
    start();
    std::unique_ptr<APortPage> portPage = page(5);
    ASSERT_NE(portPage, nullptr);
    // The starting values are the opposite of what is expected, so all three checks fail if the
    // callback never runs.
    bool enabledBefore = false;
    bool enabledDuring = true;
    bool enabledAfter = false;
    runSheet(*portPage, [&](HWND sheet, HWND pageWindow) {
        enabledBefore = IsWindowEnabled(pageWindow);
        portPage->BeginModalState();
        enabledDuring = IsWindowEnabled(pageWindow);
        portPage->EndModalState();
        enabledAfter = IsWindowEnabled(pageWindow);
        // The modal state has ended by now; the press is only there to let runSheet return, and
        // its result is not looked at.
        press(sheet, IDCANCEL);
    });
    EXPECT_TRUE(enabledBefore);
    EXPECT_FALSE(enabledDuring);
    EXPECT_TRUE(enabledAfter);
}

} // namespace
