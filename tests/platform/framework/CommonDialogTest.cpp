// The file, colour and print dialogs answered by scripts and by the default agent: the explorer
// hook with its child template and CDN_SELCHANGE, type filters, default extensions, the overwrite
// and must-exist checks, colour values checked before they are taken, page ranges and copies.
#include "framework/CCommonDialogs.h"
#include "framework/CPrintInfo.h"
#include "linux/ADefaultAgent.h"
#include "linux/AScriptedAgent.h"
#include "support/TempFolder.h"
#include "ui/window/ADisplay.h"
#include "win/WinPath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace
{

// Drives modal file, colour and print dialogs from queued answers and checks what they hand back.
// A test queues lambdas and message box replies on the fixture's scripted agent, then calls
// DoModal, which uses them up in order; the lambdas play the user through window messages and
// simulated input. They store what they see in locals captured by reference, so those locals must
// outlive DoModal and are checked after it. The hook is a plain function without a context
// pointer, so it reports through this global log, which SetUp clears. Some tests put a default
// agent over the scripted one with a nested scope.
std::vector<std::string> g_hookLog;

// Hook procedure for the child window made from the template. That window is a child of the file
// dialog, so GetParent gives the window that takes the CDM_ messages and the final button command.
UINT_PTR importHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND fileDialog = GetParent(dialog);
    switch (message) {
    case WM_INITDIALOG:
        // The template brings its own OK and Cancel, so the standard pair is hidden; the test
        // reads this back through standardOkHidden.
        SendMessage(fileDialog, CDM_HIDECONTROL, IDOK, 0);
        SendMessage(fileDialog, CDM_HIDECONTROL, IDCANCEL, 0);
        // For an explorer hook, lParam of WM_INITDIALOG points to the OPENFILENAME. nFilterIndex
        // counts from 1, so the first filter is logged as "init 1".
        g_hookLog.push_back("init " + std::to_string(reinterpret_cast<OPENFILENAME*>(lParam)->nFilterIndex));
        return TRUE;
    case WM_NOTIFY: {
        const auto* notice = reinterpret_cast<const OFNOTIFY*>(lParam);
        if (notice->hdr.code == CDN_SELCHANGE) {
            char path[260] = {};
            // The buffer's size travels in wParam and the buffer starts zeroed, so path is a valid
            // string even if nothing is written to it.
            SendMessage(fileDialog, CDM_GETFILEPATH, sizeof path, reinterpret_cast<LPARAM>(path));
            g_hookLog.push_back(std::string("selection ") + path);
            SetDlgItemText(dialog, 1001, path);
        }
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            // Posted, not sent: this handler returns before the file dialog acts on the button,
            // which may end the dialog and destroy the child window still handling its own click.
            PostMessage(fileDialog, WM_COMMAND, MAKEWPARAM(LOWORD(wParam), BN_CLICKED), 0);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// Reads the rows of a list box in display order. LB_GETTEXT is given no buffer size, so a row must
// fit in 260 bytes with its terminator. An error count of -1 skips the loop and gives an empty
// vector.
std::vector<std::string> listTexts(HWND dialog, int id)
{
    std::vector<std::string> out;
    const auto n = SendDlgItemMessage(dialog, id, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        char text[260] = {};
        SendDlgItemMessage(dialog, id, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        out.emplace_back(text);
    }
    return out;
}

// Gives each test a folder with two .vx files, one .txt file and an empty subfolder, known both by
// its host path (m_folder) and in its Windows form (m_win). A table test shares one folder among
// its cases, so whatever a case creates is still there for the next.
class CommonDialogTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        AInput::reset();
        g_hookLog.clear();
        for (const char* name : {"a.vx", "B.vx", "c.txt"})
            std::ofstream(m_folder.file(name)) << "x";
        std::filesystem::create_directory(m_folder.path() / "sub");
        m_win = vxWinPath(m_folder.str());
    }
    void TearDown() override
    {
        MSG message;
        // Throws away messages still queued, so that input left by one test does not reach the
        // windows of the next.
        while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    vxtest::TempFolder m_folder{"framework-dialogs"};
    std::string m_win;
    AScriptedAgent m_agent;
    // Declared after m_agent so that it is destroyed first: the scope ends while the agent it
    // refers to still exists.
    AUserAgentScope m_scope{m_agent};
};

TEST_F(CommonDialogTest, AnOpenDialogWithAnExplorerHookAndAChildTemplate)
{
    CFileDialog dialog(TRUE, "vx", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       "Vextomark (*.vx)|*.vx|All files (*.*)|*.*||");
    // Replaces the flags given to the constructor as a whole, so OFN_OVERWRITEPROMPT is gone and
    // the hook and template flags are in.
    dialog.m_ofn.Flags = OFN_EXPLORER | OFN_ENABLETEMPLATE | OFN_ENABLEHOOK | OFN_FILEMUSTEXIST |
                         OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    // 0x80000 explorer + 0x1000 file must exist + 0x800 path must exist + 0x40 template + 0x20
    // hook + 0x4 hide read-only = 0x81864.
    EXPECT_EQ(dialog.m_ofn.Flags, 0x81864u);
    // The structure holds a bare pointer, so the string must stay alive and unchanged until
    // DoModal returns; m_win lives as long as the fixture.
    dialog.m_ofn.lpstrInitialDir = m_win.c_str();
    dialog.m_ofn.lpstrTitle = "Import";
    dialog.m_ofn.lpfnHook = &importHook;
    dialog.m_ofn.lpTemplateName = MAKEINTRESOURCE(300);

    std::vector<std::string> listed;
    bool standardOkHidden = false;
    m_agent.answerDialog([&](HWND d) {
        listed = listTexts(d, kFileList);
        standardOkHidden = !IsWindowVisible(GetDlgItem(d, IDOK));
        // The user clicks the second file of the list.
        RECT item{};
        // Row 3 is "B.vx", after "[..]", "[sub]" and "a.vx". The rectangle is in the list's client
        // coordinates, so its centre has to be converted before the click, which takes screen
        // coordinates.
        SendDlgItemMessage(d, kFileList, LB_GETITEMRECT, 3, reinterpret_cast<LPARAM>(&item));
        POINT p{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
        ClientToScreen(GetDlgItem(d, kFileList), &p);
        AInput::click(AInput::Button::left, p.x, p.y);
    });
    std::string nameShown;
    m_agent.answerDialog([&](HWND d) {
        // A separate answer, because the click queued by the one before must first be handled; by
        // now the selection has filled the name field.
        nameShown = GetDlgItemString(d, kFileNameEdit);
        EXPECT_EQ(WriteWindowPNG(d, VX_BINARY_DIR "/framework-file-dialog.png"), 1);
        // The child template's own "Import" button: the hook posts OK to the file dialog.
        HWND child = nullptr;
        // The template window is recognised by its control 1010, since the file dialog has other
        // children too.
        for (HWND c : windowChildren(d))
            if (GetDlgItem(c, 1010))
                child = c;
        // A failed ASSERT leaves just this lambda, not the test, but it keeps the null child from
        // being used below.
        ASSERT_NE(child, nullptr);
        SendMessage(GetDlgItem(child, IDOK), BM_CLICK, 0, 0);
    });

    ASSERT_EQ(dialog.DoModal(), IDOK);
    // The order ignores case: by byte value "B.vx" (66) would come before "a.vx" (97). c.txt is
    // absent because the first filter, *.vx, is in force.
    EXPECT_EQ(listed, (std::vector<std::string>{"[..]", "[sub]", "a.vx", "B.vx"}));
    EXPECT_TRUE(standardOkHidden);
    EXPECT_EQ(nameShown, "B.vx");
    EXPECT_EQ(std::string(dialog.GetPathName().c_str()), m_win + "\\B.vx");
    EXPECT_EQ(std::string(dialog.GetFileTitle().c_str()), "B");
    // Exactly two entries: the hook was initialised once and the single click gave one selection
    // notice. Checking the size first also guards the two index accesses.
    ASSERT_EQ(g_hookLog.size(), 2u);
    EXPECT_EQ(g_hookLog[0], "init 1");
    EXPECT_EQ(g_hookLog[1], "selection " + m_win + "\\B.vx");
    EXPECT_EQ(m_agent.unscripted(), 0);
}

TEST_F(CommonDialogTest, SaveAndOpenDialogsCheckTheNameBeforeTheyEnd)
{
    struct Case {
        const char* name;
        BOOL open;
        std::vector<const char*> typed; // one answer each, Enter pressed after typing
        std::vector<int> boxes;         // message boxes answered in order
        INT_PTR result;
        const char* file; // the chosen file's name
    };
    // In the first case "a" becomes "a.vx", which exists; No keeps the dialog open and "fresh"
    // becomes "fresh.vx". In the last, "zzz.vx" brings a message box, "sub" moves into that
    // folder, and "..\c.txt" leads back out to a file that the *.vx filter would not list.
    const Case cases[] = {
        {"the default extension, an overwrite refused then a new name",
         FALSE,
         {"a", "fresh"},
         {IDNO},
         IDOK,
         "fresh.vx"},
        {"an overwrite accepted", FALSE, {"a.vx"}, {IDYES}, IDOK, "a.vx"},
        {"a missing file to open is refused", TRUE, {"zzz.vx", "sub", "..\\c.txt"}, {IDOK}, IDOK, "c.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_agent.clear();
        CFileDialog dialog(c.open, "vx", nullptr,
                           OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | (c.open ? OFN_FILEMUSTEXIST : 0u),
                           "Vextomark (*.vx)|*.vx||");
        dialog.m_ofn.lpstrInitialDir = m_win.c_str();
        std::size_t box = 0;
        for (const char* text : c.typed) {
            m_agent.answerDialog([text](HWND d) {
                SetDlgItemText(d, kFileNameEdit, text);
                // Enter must be pressed with the focus in the name field, so that the dialog takes
                // it as confirming the typed name.
                SetFocus(GetDlgItem(d, kFileNameEdit));
                AInput::keyDown(VK_RETURN);
                AInput::keyUp(VK_RETURN);
            });
            // The reply for a message box is queued right after the answer that provokes it.
            // Entering the folder "sub" brings no box, so it gets no reply.
            if (box < c.boxes.size() && std::string(text) != "sub")
                m_agent.answerMessageBox(c.boxes[box++]);
        }
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_EQ(std::string(dialog.GetFileName().c_str()), c.file);
        // Zero unscripted prompts means that nothing was asked without an answer at hand; zero
        // pending answers means that the whole script was used. Together they catch both an extra
        // and a missing message box.
        EXPECT_EQ(m_agent.unscripted(), 0);
        EXPECT_EQ(m_agent.pendingAnswers(), 0u);
    }
}

// Saving without a default extension, a name without one takes the chosen type's; a typed path
// whose folder is missing asks to make it (No keeps the dialog open); New Folder makes the folder
// the name field names (else "New Folder") and shows it.
TEST_F(CommonDialogTest, SavingAddsTheTypesExtensionAndMakesMissingFolders)
{
    // typed and newFolder are read with the same index and must have equal lengths. The replies in
    // boxes go to the leading answers, one each.
    struct Case {
        const char* name;
        std::vector<const char*> typed; // one answer each: a name, then Enter or New Folder
        std::vector<bool> newFolder;    // the answer clicks New Folder instead of Enter
        std::vector<int> boxes;         // message boxes answered in order
        std::string file;               // the chosen path below the test's folder
        std::vector<std::string> made;  // folders that exist afterwards
    };
    // The dialog gets a null default extension, so ".vx" here comes from the first filter. The
    // cases share the folder and run in order: "New jobs", "made" and "New Folder" stay on disk
    // afterwards, so a case added later cannot count on their absence.
    const Case cases[] = {
        {"the type's extension", {"banner"}, {false}, {}, "\\banner.vx", {}},
        {"a missing folder made on Yes",
         {"New jobs\\banner"},
         {false},
         {IDYES},
         "\\New jobs\\banner.vx",
         {"New jobs"}},
        {"a missing folder refused, then an existing one",
         {"none\\banner", "sub\\banner"},
         {false, false},
         {IDNO},
         "\\sub\\banner.vx",
         {}},
        {"New Folder with a typed name", {"made", "plan"}, {true, false}, {}, "\\made\\plan.vx", {"made"}},
        {"New Folder with no name", {"", "plan"}, {true, false}, {}, "\\New Folder\\plan.vx", {"New Folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_agent.clear();
        CFileDialog dialog(FALSE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                           "Vextomark (*.vx)|*.vx|All files (*.*)|*.*||");
        dialog.m_ofn.lpstrInitialDir = m_win.c_str();
        std::size_t box = 0;
        for (std::size_t i = 0; i < c.typed.size(); ++i) {
            const char* text = c.typed[i];
            const bool folder = c.newFolder[i];
            m_agent.answerDialog([text, folder](HWND d) {
                SetDlgItemText(d, kFileNameEdit, text);
                if (folder) {
                    // Clicking New Folder leaves the dialog open, and the emptied name field is
                    // ready for the next answer. With "made" and then "plan", the second name
                    // lands inside the new folder as "\made\plan.vx".
                    SendMessage(GetDlgItem(d, kNewFolderButton), BM_CLICK, 0, 0);
                    EXPECT_EQ(GetDlgItemString(d, kFileNameEdit), "");
                    return;
                }
                SetFocus(GetDlgItem(d, kFileNameEdit));
                AInput::keyDown(VK_RETURN);
                AInput::keyUp(VK_RETURN);
            });
            if (box < c.boxes.size())
                m_agent.answerMessageBox(c.boxes[box++]);
        }
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(std::string(dialog.GetPathName().c_str()), m_win + c.file);
        for (const std::string& folder : c.made)
            EXPECT_TRUE(std::filesystem::is_directory(m_folder.path() / folder)) << folder;
        // Holds after each case: the folder refused with No must not have been created, and no
        // other case names it.
        EXPECT_FALSE(std::filesystem::exists(m_folder.path() / "none"));
        EXPECT_EQ(m_agent.unscripted(), 0);
        EXPECT_EQ(m_agent.pendingAnswers(), 0u);
    }
}

// The person sees the folder as the host names it and types the host's paths: a path below the
// folder with '/', the home folder's "~", an absolute host path; a message names the host path.
// What comes back keeps the Windows form that callers store.
TEST_F(CommonDialogTest, TheDialogShowsAndTakesTheHostsPaths)
{
    std::ofstream(m_folder.file("sub/d.vx")) << "x";
    const char* homeBefore = std::getenv("HOME");
    // Copied into a string because the setenv below may invalidate the pointer that getenv
    // returned.
    const std::string savedHome = homeBefore ? homeBefore : "";
    // With HOME set to the test's folder, "~/B.vx" must come back as B.vx in m_win.
    setenv("HOME", m_folder.str().c_str(), 1);
    struct Case {
        const char* name;
        std::vector<std::string> typed; // one answer each, Enter pressed after typing
        std::string boxStart;           // how the one message box begins ("": none)
        std::string file;               // the chosen path below the test's folder
    };
    // In the last case the first path is refused with a message box, and the plain "a.vx" typed
    // next is still found in the starting folder: the refused path has not changed where the
    // dialog looks.
    const Case cases[] = {
        {"a path below the folder", {"sub/d.vx"}, "", "\\sub\\d.vx"},
        {"the home folder", {"~/B.vx"}, "", "\\B.vx"},
        {"an absolute host path", {m_folder.str() + "/a.vx"}, "", "\\a.vx"},
        {"a missing folder named as the host names it",
         {"/vx-no-such-folder/x.vx", "a.vx"},
         "/vx-no-such-folder\nThe folder does not exist.",
         "\\a.vx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_agent.clear();
        CFileDialog dialog(TRUE, "vx", nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                           "Vextomark (*.vx)|*.vx||");
        dialog.m_ofn.lpstrInitialDir = m_win.c_str();
        std::string folderShown;
        for (const std::string& text : c.typed) {
            m_agent.answerDialog([text, &folderShown](HWND d) {
                char shown[1024] = {};
                // Entry 0 of the folder list is read before the name is typed. Each answer
                // overwrites folderShown, so the check after DoModal sees the value from the last
                // one.
                SendDlgItemMessage(d, kFolderList, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(shown));
                folderShown = shown;
                SetDlgItemText(d, kFileNameEdit, text.c_str());
                SetFocus(GetDlgItem(d, kFileNameEdit));
                AInput::keyDown(VK_RETURN);
                AInput::keyUp(VK_RETURN);
            });
            // The first name typed brings the message box, when the case has one.
            if (&text == &c.typed.front() && !c.boxStart.empty())
                m_agent.answerMessageBox(IDOK);
        }
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(folderShown, m_folder.str());
        EXPECT_EQ(std::string(dialog.GetPathName().c_str()), m_win + c.file);
        std::vector<std::string> boxes;
        for (const AUserPrompt& prompt : m_agent.prompts())
            if (prompt.kind == AUserPrompt::Kind::MessageBox)
                boxes.push_back(prompt.text);
        if (c.boxStart.empty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            // rfind with position 0 can match just at the start, so this tests for a prefix and
            // leaves the rest of the message free.
            EXPECT_EQ(boxes[0].rfind(c.boxStart, 0), 0u) << boxes[0];
        }
        EXPECT_EQ(m_agent.unscripted(), 0);
        EXPECT_EQ(m_agent.pendingAnswers(), 0u);
    }
    // An unset HOME is unset again; setting it to an empty string would leave the process in a
    // different state from before.
    if (homeBefore)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST_F(CommonDialogTest, TheDefaultAgentTakesTheProposedName)
{
    ADefaultAgent quiet(nullptr);
    // Covers the fixture's scripted agent until the end of the test, so none of these dialogs
    // needs a queued answer.
    AUserAgentScope scope(quiet);
    const std::string proposed = m_win + "\\Untitled";
    CFileDialog save(FALSE, "vx", proposed.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                     "Vextomark (*.vx)|*.vx||");
    EXPECT_EQ(save.DoModal(), IDOK);
    // The proposed name has no extension and gains ".vx". The folder holds no Untitled.vx, so the
    // overwrite prompt has nothing to ask about.
    EXPECT_EQ(std::string(save.GetPathName().c_str()), m_win + "\\Untitled.vx");
    // A folder given in the host's form is shown in the Windows form.
    CFileDialog hostForm(FALSE, "vx", "plan", OFN_HIDEREADONLY, "Vextomark (*.vx)|*.vx||");
    hostForm.m_ofn.lpstrInitialDir = m_folder.str().c_str();
    EXPECT_EQ(hostForm.DoModal(), IDOK);
    EXPECT_EQ(std::string(hostForm.GetPathName().c_str()), m_win + "\\plan.vx");
    EXPECT_EQ(std::string(hostForm.GetFolderPath().c_str()), m_win);
    // Nothing proposed to open: the default button cannot end it and the dialog is cancelled.
    CFileDialog open(TRUE, "vx", nullptr, OFN_FILEMUSTEXIST, "Vextomark (*.vx)|*.vx||");
    open.m_ofn.lpstrInitialDir = m_win.c_str();
    EXPECT_EQ(open.DoModal(), IDCANCEL);
}

// Three dialog answers with one message box between the second and third: pick a swatch, enter a
// blue value that is refused, then enter a valid one. The dialog must stay open through the
// refusal and keep what was chosen before it.
TEST_F(CommonDialogTest, TheColourDialogChecksItsValues)
{
    CColorDialog dialog(RGB(0, 255, 255));
    std::string shownRed;
    m_agent.answerDialog([&](HWND d) {
        shownRed = GetDlgItemString(d, 706);
        // A swatch of the grid: the first one, light red.
        HWND grid = GetDlgItem(d, 720);
        // A point just inside the grid's upper left corner, in client coordinates, so that it
        // falls on the first swatch.
        POINT p{4, 4};
        ClientToScreen(grid, &p);
        AInput::click(AInput::Button::left, p.x, p.y);
    });
    std::string redAfterClick;
    m_agent.answerDialog([&](HWND d) {
        redAfterClick = GetDlgItemString(d, 706);
        EXPECT_EQ(WriteWindowPNG(d, VX_BINARY_DIR "/framework-colour-dialog.png"), 1);
        // 300 is above 255, so OK must bring the range message instead of ending the dialog.
        SetDlgItemText(d, 708, "300");
        SendMessage(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
    });
    m_agent.answerMessageBox(IDOK);
    m_agent.answerDialog([&](HWND d) {
        SetDlgItemText(d, 708, "64");
        SendMessage(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(shownRed, "0");
    EXPECT_EQ(redAfterClick, "255");
    // Red 255 and green 128 come from the swatch; blue is the 64 typed last, in place of the
    // refused 300.
    EXPECT_EQ(dialog.m_cc.rgbResult, RGB(255, 128, 64));
    const auto prompts = m_agent.prompts();
    bool sawRange = false;
    for (const AUserPrompt& p : prompts)
        sawRange = sawRange || p.text == "Enter an integer from 0 to 255.";
    EXPECT_TRUE(sawRange);

    ADefaultAgent quiet(nullptr);
    AUserAgentScope scope(quiet);
    CColorDialog kept(RGB(1, 2, 3));
    EXPECT_EQ(kept.DoModal(), IDOK);
    EXPECT_EQ(kept.m_cc.rgbResult, RGB(1, 2, 3));
}

TEST_F(CommonDialogTest, ThePrintDialogTakesARangeAndCopies)
{
    APrinterSetup printer;
    printer.outputPath = m_folder.file("job.pdf");
    // The current printer setup is shared beyond this test, so the last line puts a default one
    // back.
    APrinterSetup::setCurrent(printer);
    CPrintDialog dialog(FALSE, PD_ALLPAGES | PD_NOSELECTION);
    // The document has pages 1 to 4, which makes the range 2 to 5 below invalid and 2 to 3 valid.
    dialog.m_pd.nMinPage = 1;
    dialog.m_pd.nMaxPage = 4;
    bool selectionEnabled = true;
    std::string device;
    m_agent.answerDialog([&](HWND d) {
        selectionEnabled = IsWindowEnabled(GetDlgItem(d, 1057));
        char text[64] = {};
        SendDlgItemMessage(d, 1139, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
        device = text;
        // Chooses the page range before filling in its two ends. The copies typed here are not
        // typed again after the refusal, so GetCopies() returning 2 shows that the field kept its
        // value.
        SendMessage(GetDlgItem(d, 1058), BM_CLICK, 0, 0);
        SetDlgItemText(d, 1152, "2");
        SetDlgItemText(d, 1153, "5");
        SetDlgItemText(d, 1154, "2");
        SendMessage(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
    });
    m_agent.answerMessageBox(IDOK); // 5 is past the last page
    m_agent.answerDialog([&](HWND d) {
        SetDlgItemText(d, 1153, "3");
        CheckDlgButton(d, 1041, BST_CHECKED);
        EXPECT_EQ(WriteWindowPNG(d, VX_BINARY_DIR "/framework-print-dialog.png"), 1);
        SendMessage(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_FALSE(selectionEnabled);
    // With a file as output, the device list shows the file's name without its folder.
    EXPECT_EQ(device, "job.pdf");
    EXPECT_TRUE(dialog.PrintRange());
    EXPECT_EQ(dialog.GetFromPage(), 2);
    EXPECT_EQ(dialog.GetToPage(), 3);
    EXPECT_EQ(dialog.GetCopies(), 2);
    EXPECT_TRUE(dialog.PrintCollate());
    EXPECT_EQ(m_agent.unscripted(), 0);

    ADefaultAgent quiet(nullptr);
    AUserAgentScope scope(quiet);
    CPrintDialog plain(FALSE);
    EXPECT_EQ(plain.DoModal(), IDOK);
    // PD_ALLPAGES is zero and has no bit to test, so "all pages" shows as neither of the other two
    // range flags being set.
    EXPECT_EQ(plain.m_pd.Flags & (PD_PAGENUMS | PD_SELECTION), 0u);
    EXPECT_EQ(plain.GetCopies(), 1);
    APrinterSetup::setCurrent(APrinterSetup{});
}

} // namespace
