// Framework dialogs run modally under the user agent: data exchange with a failing field, the
// Tab order, the default button following the focus, arrows inside a radio group, the owner
// disabled while the dialog runs; property sheets changing, adding and removing pages while shown.
#include "framework/CDialog.h"
#include "framework/CPropertySheet.h"
#include "framework/CWinApp.h"
#include "linux/ADefaultAgent.h"
#include "linux/AScriptedAgent.h"
#include "ui/window/ADisplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace
{

// Runs dialogs and property sheets against real windows and checks what they load, store and do
// with the keyboard. For a modal dialog a test queues its steps on the fixture's scripted agent
// and then calls DoModal; the steps run one at a time while the dialog is open, with the input
// made by one step handled before the next. The modeless tests work on the windows directly, one
// with its own message loop. This dialog is the common subject: its members are loaded into the
// controls, and the tests compare them afterwards. APage logs its calls, so the sheet tests can
// check their order.
class ACutDialog : public CDialog
{
  public:
    ACutDialog(CWnd* parent) : CDialog(100, parent) {}
    AString m_name = "Vinyl";
    int m_passes = 1;
    double m_speed = 20.0;
    int m_weed = 0;
    int m_mode = 0;

    // The same calls load the controls and read them back, depending on dx. The range check must
    // directly follow the exchange of its own field: when 12 is refused, the focus goes to 1002,
    // the control exchanged last. DDX_Radio is given the first button of the group and stores an
    // index, so 1005 is 0 and 1006 is 1.
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Text(dx, 1001, m_name);
        DDX_Text(dx, 1002, m_passes);
        DDV_MinMaxInt(dx, m_passes, 1, 9);
        DDX_Text(dx, 1003, m_speed);
        DDX_Check(dx, 1004, m_weed);
        DDX_Radio(dx, 1005, m_mode);
    }
};

// Gives 0 when no window has the focus, so a lost focus shows up as a wrong number in the
// comparison.
int focusId()
{
    return GetFocus() ? GetDlgCtrlID(GetFocus()) : 0;
}

bool isDefault(HWND dialog, int id)
{
    // The button type is a number in the low style bits, not a flag, so it is masked and compared
    // whole. BS_AUTOCHECKBOX is 3 and would pass a plain test for the bit of BS_DEFPUSHBUTTON,
    // which is 1.
    return (GetWindowLongPtr(GetDlgItem(dialog, id), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

// Sends both halves of the key press, so the key is not left held down for the steps that follow.
void pressKey(UINT key)
{
    AInput::keyDown(key);
    AInput::keyUp(key);
}

// Gives each test a visible owner window, needed to see whether a modal dialog disables its owner
// and enables it again, and a scripted agent in force for the test's whole life.
class DialogTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        AInput::reset();
        WNDCLASS c{};
        c.lpfnWndProc = &::DefWindowProc;
        c.lpszClassName = "DialogTestOwner";
        RegisterClass(&c); // once; later calls find the name taken
        // A fatal failure here makes the test framework skip the test body, so the tests may rely
        // on the owner window.
        ASSERT_TRUE(m_owner.CreateEx(0, "DialogTestOwner", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                                     640, 480, nullptr, nullptr));
    }
    void TearDown() override
    {
        // The owner goes first and the queue is emptied after it, so messages posted during its
        // destruction are removed too.
        m_owner.DestroyWindow();
        MSG message;
        while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    static std::string png(const char* name) { return std::string(VX_BINARY_DIR) + "/" + name; }

    AScriptedAgent m_agent;
    // Must stay below m_agent: members are destroyed in reverse order, which ends the scope before
    // its agent goes.
    AUserAgentScope m_scope{m_agent};
    CWnd m_owner;
};

TEST_F(DialogTest, AResourceDialogRunsModallyUnderAScriptWithAFailingFieldTabOrderAndTheDefaultButton)
{
    ACutDialog dialog(&m_owner);
    dialog.m_passes = 2;
    HWND seen = nullptr;
    bool ownerDisabled = false;
    std::vector<int> order;
    std::vector<bool> okDefault;
    std::vector<bool> cancelDefault;
    // Tab through the whole dialog once, noting where the focus is and which button is the default.
    for (int step = 0; step < 8; ++step)
        m_agent.answerDialog([&](HWND d) {
            seen = d;
            ownerDisabled = !IsWindowEnabled(m_owner.m_hWnd);
            // The state is noted before Tab is pressed, so the first entry is the initial focus.
            // The dialog has seven stops; the eighth entry shows that the seventh Tab went back to
            // the start.
            order.push_back(focusId());
            okDefault.push_back(isDefault(d, IDOK));
            cancelDefault.push_back(isDefault(d, IDCANCEL));
            pressKey(VK_TAB);
        });
    // A value out of range, then Enter: the default button runs OnOK, the check fails.
    m_agent.answerDialog([&](HWND d) {
        // 12 breaks the limit of 9 and stops the dialog from ending. The 35.5 typed along with it
        // is valid and is not typed again, so finding it in m_speed at the end shows that the
        // failed attempt left the field alone.
        SetDlgItemText(d, 1002, "12");
        SetDlgItemText(d, 1003, "35.5");
        // Moves the focus from wherever the Tab steps left it to an edit field, so that Enter goes
        // to the default button.
        SetFocus(GetDlgItem(d, 1001));
        pressKey(VK_RETURN);
    });
    m_agent.answerMessageBox(IDOK);
    int focusAfterFailure = 0;
    DWORD selection = 0;
    m_agent.answerDialog([&](HWND d) {
        focusAfterFailure = focusId();
        // EM_GETSEL packs the start in the low word and the end in the high word. The 0 and 2
        // expected below mean that both characters of "12" are selected, ready to be typed over.
        selection = static_cast<DWORD>(SendDlgItemMessage(d, 1002, EM_GETSEL, 0, 0));
        SetDlgItemText(d, 1002, "3");
        SetDlgItemText(d, 1001, "Banner");
        // Arrows move inside the radio group and check the button they reach.
        SetDialogFocus(d, GetDlgItem(d, 1005));
        // The key is handled after this lambda returns, so its effect is read in the next answer.
        pressKey(VK_DOWN);
    });
    int checkedAfterArrow = 0;
    m_agent.answerDialog([&](HWND d) {
        checkedAfterArrow = IsDlgButtonChecked(d, 1006) ? 1006 : IsDlgButtonChecked(d, 1005) ? 1005 : 0;
        EXPECT_EQ(focusId(), 1006);
        CheckDlgButton(d, 1004, BST_CHECKED);
        // Paints the check mark at once, so that the picture written next contains it.
        UpdateWindow(GetDlgItem(d, 1004));
        EXPECT_EQ(WriteWindowPNG(d, png("framework-dialog.png").c_str()), 1);
        SendMessage(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
    });

    EXPECT_EQ(dialog.DoModal(), IDOK);
    ASSERT_NE(seen, nullptr);
    EXPECT_FALSE(IsWindow(seen));
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(IsWindowEnabled(m_owner.m_hWnd));
    // Name, passes, speed, weed check box, the first radio button, OK, Cancel, round to the name.
    EXPECT_EQ(order, (std::vector<int>{1001, 1002, 1003, 1004, 1005, IDOK, IDCANCEL, 1001}));
    // OK stays the default while the focus is on a field. When the focus reaches Cancel, the
    // seventh entry, Cancel becomes the default, and OK is the default again back at the name.
    EXPECT_EQ(okDefault, (std::vector<bool>{true, true, true, true, true, true, false, true}));
    EXPECT_EQ(cancelDefault, (std::vector<bool>{false, false, false, false, false, false, true, false}));
    EXPECT_EQ(focusAfterFailure, 1002);
    EXPECT_EQ(LOWORD(selection), 0);
    EXPECT_EQ(HIWORD(selection), 2);
    EXPECT_EQ(checkedAfterArrow, 1006);
    EXPECT_STREQ(dialog.m_name.c_str(), "Banner");
    EXPECT_EQ(dialog.m_passes, 3);
    EXPECT_DOUBLE_EQ(dialog.m_speed, 35.5);
    EXPECT_EQ(dialog.m_weed, 1);
    // The second button of the group, reached by the arrow key, has index 1.
    EXPECT_EQ(dialog.m_mode, 1);
    const auto prompts = m_agent.prompts();
    int boxes = 0;
    for (const AUserPrompt& p : prompts)
        if (p.kind == AUserPrompt::Kind::MessageBox) {
            ++boxes;
            EXPECT_EQ(p.text, "Enter an integer from 1 to 9.");
            EXPECT_TRUE(p.style & MB_ICONEXCLAMATION);
        }
    // One box for the whole run: the second OK passed the check without a message.
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(m_agent.unscripted(), 0);
    EXPECT_EQ(m_agent.pendingAnswers(), 0u);
}

TEST_F(DialogTest, TheDefaultAgentTakesTheDefaultButtonAndCancelsWhatCannotBeTaken)
{
    struct Case {
        const char* name;
        int passes;
        const char* speed; // typed before the default answer; null: as loaded
        INT_PTR result;
        int passesAfter;
    };
    // Passes of 4 lie within 1 to 9 and are taken. 0 is below the range, and "fast" cannot be read
    // as a number; both block OK, so the dialog ends in a cancel and m_passes keeps its starting
    // value.
    const Case cases[] = {
        {"valid values come back", 4, nullptr, IDOK, 4},
        {"a failing check ends in a cancel", 0, nullptr, IDCANCEL, 0},
        {"an unreadable number ends in a cancel", 5, "fast", IDCANCEL, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ADefaultAgent quiet(nullptr);
        AUserAgentScope scope(quiet);
        ACutDialog dialog(&m_owner);
        dialog.m_passes = c.passes;
        if (c.speed) {
            // The default agent cannot type: a scripted first step does, then the default agent acts.
            struct Typist : ADefaultAgent {
                const char* text;
                bool typed = false;
                explicit Typist(const char* t) : ADefaultAgent(nullptr), text(t) {}
                // The first call types the text and reports input, which keeps the dialog running
                // and brings a second call; that one goes to the default agent, which tries the
                // default button. Without the typed flag the dialog would be given the same input
                // over and over.
                ADialogAnswer runDialog(const AUserPrompt& p) override
                {
                    if (typed)
                        return ADefaultAgent::runDialog(p);
                    typed = true;
                    SetDlgItemText(p.dialogWindow, 1003, text);
                    return {ADialogAnswer::Kind::Input};
                }
            } typist(c.speed);
            // Lies over the scope of quiet for this DoModal, so typist is the agent that gets
            // asked.
            AUserAgentScope inner(typist);
            EXPECT_EQ(dialog.DoModal(), c.result);
        } else {
            EXPECT_EQ(dialog.DoModal(), c.result);
        }
        EXPECT_EQ(dialog.m_passes, c.passesAfter);
        EXPECT_TRUE(IsWindowEnabled(m_owner.m_hWnd));
    }
}

TEST_F(DialogTest, EscapeAndTheCloseBoxCancel)
{
    for (UINT how : {static_cast<UINT>(VK_ESCAPE), static_cast<UINT>(WM_CLOSE)}) {
        ACutDialog dialog(&m_owner);
        m_agent.answerDialog([&](HWND d) {
            // 7 would pass the range check, so m_passes staying at 1 shows that cancelling
            // discards the edit, not that the check refused it.
            SetDlgItemText(d, 1002, "7");
            if (how == WM_CLOSE)
                PostMessage(d, WM_CLOSE, 0, 0);
            else
                pressKey(VK_ESCAPE);
        });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_EQ(dialog.m_passes, 1); // nothing taken back
    }
    EXPECT_EQ(m_agent.unscripted(), 0);
}

TEST_F(DialogTest, AModelessDialogNavigatesThroughTheApplicationsLoop)
{
    ACutDialog dialog(&m_owner);
    ASSERT_TRUE(dialog.Create(100, &m_owner));
    dialog.ShowWindow(SW_SHOW);
    EXPECT_TRUE(IsWindowEnabled(m_owner.m_hWnd));
    // The starting point is set explicitly, so that one Tab must lead from 1001 to 1002.
    SetDialogFocus(dialog.m_hWnd, GetDlgItem(dialog.m_hWnd, 1001));
    pressKey(VK_TAB);
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE))
        if (!CWnd::WalkPreTranslateTree(nullptr, &message)) {
            // Reached just by messages that the pre-translate walk did not use up. The Tab is
            // taken in that walk; this loop does no dialog navigation of its own.
            TranslateMessage(&message);
            DispatchMessage(&message);
        }
    EXPECT_EQ(focusId(), 1002);
    // Create has already loaded the members into the controls: this is the starting value of
    // m_passes.
    EXPECT_EQ(GetDlgItemString(dialog.m_hWnd, 1002), "1");
    // Four horizontal units make one average character width and eight vertical units one
    // character height, so this rectangle maps to the base size of the dialog's font, here 6 by 13
    // pixels.
    RECT units{0, 0, 4, 8};
    dialog.MapDialogRect(&units);
    EXPECT_EQ(units.right, 6);
    EXPECT_EQ(units.bottom, 13);
    dialog.DestroyWindow();
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST_F(DialogTest, AMissingTemplateIsReportedAndNotShown)
{
    CDialog dialog(4242, &m_owner);
    // -1 sets a dialog that could not be created apart from one ended by a button; the prompt must
    // name the missing number.
    EXPECT_EQ(dialog.DoModal(), -1);
    const auto prompts = m_agent.prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NE(prompts[0].text.find("dialog 4242"), std::string::npos);
}

// ---- Property sheets ----

class APage : public CPropertyPage
{
  public:
    // The log is borrowed from the test and shared by its pages, which puts their calls into one
    // sequence. It must outlive the pages.
    APage(UINT id, std::vector<std::string>* log, const char* name)
        : CPropertyPage(id), m_log(log), m_name(name)
    {
    }
    BOOL OnSetActive() override
    {
        m_log->push_back(m_name + " set");
        return CPropertyPage::OnSetActive();
    }
    // Logs before deciding, so a refused change leaves a "kill" entry as well. Returning FALSE
    // keeps the sheet on this page.
    BOOL OnKillActive() override
    {
        m_log->push_back(m_name + " kill");
        return m_refuse ? FALSE : CPropertyPage::OnKillActive();
    }
    void OnOK() override { m_log->push_back(m_name + " ok"); }
    std::vector<std::string>* m_log;
    std::string m_name;
    bool m_refuse = false;
};

// The tab control of a sheet, as the sheet gives it.
HWND tabOf(const CPropertySheet& sheet)
{
    return reinterpret_cast<HWND>(SendMessage(sheet.m_hWnd, PSM_GETTABCONTROL, 0, 0));
}

int tabCount(HWND tab)
{
    return static_cast<int>(SendMessage(tab, TCM_GETITEMCOUNT, 0, 0));
}

// The index of the sheet's active page, -1 without one.
int activeIndex(const CPropertySheet& sheet)
{
    return sheet.GetPageIndex(sheet.GetActivePage());
}

std::vector<std::string> tabTexts(HWND tab)
{
    std::vector<std::string> out;
    // Reads the captions in tab order. The mask asks for the text alone, and cchTextMax limits a
    // caption to 63 characters and the terminator.
    for (int i = 0; i < tabCount(tab); ++i) {
        char text[64] = {};
        TCITEM item{};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        SendMessage(tab, TCM_GETITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        out.emplace_back(text);
    }
    return out;
}

TEST_F(DialogTest, APropertySheetChangesAddsAndRemovesPagesWhileShown)
{
    std::vector<std::string> log;
    APage general(200, &log, "general");
    APage colour(201, &log, "colour");
    // Built now but not added before the sheet is open, to test adding a page to a live sheet.
    APage output(202, &log, "output");
    CPropertySheet sheet("Job Options", &m_owner);
    sheet.AddPage(&general);
    sheet.AddPage(&colour);

    std::vector<std::string> texts;
    int activeAfterClick = -1;
    int activeAfterCtrlTab = -1;
    int activeWhileRefused = -1;
    m_agent.answerDialog([&](HWND d) {
        EXPECT_EQ(sheet.m_hWnd, d);
        EXPECT_EQ(activeIndex(sheet), 0);
        const HWND tabs = tabOf(sheet);
        EXPECT_EQ(tabs, GetDlgItem(d, AFX_IDC_TAB_CONTROL));
        // A click on the second tab.
        RECT tab{};
        // The tab's rectangle is in client coordinates of the tab control and is converted to
        // screen coordinates for the click.
        SendMessage(tabs, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&tab));
        POINT p{(tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2};
        ClientToScreen(tabs, &p);
        AInput::click(AInput::Button::left, p.x, p.y);
    });
    m_agent.answerDialog([&](HWND) {
        activeAfterClick = activeIndex(sheet);
        // Ctrl+Tab goes round to the first page.
        SetFocus(GetDlgItem(colour.m_hWnd, 2101));
        AInput::keyDown(VK_CONTROL);
        pressKey(VK_TAB); // handled while Ctrl is still down
    });
    m_agent.answerDialog([&](HWND) {
        // Ctrl is released one answer later, once the Tab has been handled; releasing it in the
        // same step as the key press could turn Ctrl+Tab into a plain Tab.
        AInput::keyUp(VK_CONTROL);
        activeAfterCtrlTab = activeIndex(sheet);
        // The first page refuses to go: the sheet stays.
        general.m_refuse = true;
        EXPECT_FALSE(sheet.SetActivePage(1));
        activeWhileRefused = activeIndex(sheet);
        // Lifted again so that the refusal covers just the SetActivePage call above, not the
        // removal below.
        general.m_refuse = false;
        // Pages added and removed while shown; the active one removed shows its neighbour.
        sheet.AddPage(&output);
        // general is the active page at this moment, so the sheet must move to colour. The page's
        // window is destroyed, while the object stays with the test.
        sheet.RemovePage(&general);
        texts = tabTexts(tabOf(sheet));
        EXPECT_EQ(sheet.GetActivePage(), &colour);
        EXPECT_FALSE(IsWindow(general.m_hWnd));
        EXPECT_TRUE(sheet.SetActivePage(&output));
        SetDlgItemText(output.m_hWnd, 2201, "5");
    });
    m_agent.answerDialog([&](HWND d) {
        EXPECT_TRUE(IsWindowVisible(output.m_hWnd));
        EXPECT_FALSE(IsWindowVisible(colour.m_hWnd));
        EXPECT_EQ(WriteWindowPNG(d, png("framework-property-sheet.png").c_str()), 1);
        SendMessage(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
    });

    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(activeAfterClick, 1);
    EXPECT_EQ(activeAfterCtrlTab, 0);
    EXPECT_EQ(activeWhileRefused, 0);
    EXPECT_EQ(texts, (std::vector<std::string>{"Colour", "Output"}));
    EXPECT_EQ(sheet.GetPageCount(), 2);
    EXPECT_EQ(m_agent.unscripted(), 0);
    // OK: the active page lets go, then every page with a window takes its values.
    ASSERT_GE(log.size(), 3u);
    // output was the active page and is asked to let go first. colour then takes its values
    // although it is hidden, because it still has a window; general was removed and gets no "ok"
    // here.
    EXPECT_EQ(log[log.size() - 3], "output kill");
    EXPECT_EQ(log[log.size() - 2], "colour ok");
    EXPECT_EQ(log[log.size() - 1], "output ok");
    EXPECT_EQ(log.front(), "general set");
}

TEST_F(DialogTest, AModelessSheetMayHaveNoPage)
{
    std::vector<std::string> log;
    APage general(200, &log, "general");
    CPropertySheet sheet("Readout", &m_owner);
    // Created before a page is added: the sheet must have a working tab control with zero tabs.
    ASSERT_TRUE(sheet.Create(&m_owner, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, WS_EX_TOOLWINDOW));
    EXPECT_EQ(sheet.GetPageCount(), 0);
    EXPECT_EQ(sheet.GetActivePage(), nullptr);
    ASSERT_NE(tabOf(sheet), nullptr);
    EXPECT_EQ(tabCount(tabOf(sheet)), 0);
    EXPECT_EQ(GetDlgItem(sheet.m_hWnd, IDOK), nullptr); // no buttons on a modeless sheet

    sheet.AddPage(&general);
    // The first page added to an empty sheet becomes active at once and gets its window without a
    // SetActivePage call.
    EXPECT_EQ(sheet.GetActivePage(), &general);
    EXPECT_TRUE(IsWindow(general.m_hWnd));
    sheet.RemovePage(0);
    EXPECT_EQ(sheet.GetPageCount(), 0);
    // After the last page is removed there is no active page, and looking up its index gives -1.
    EXPECT_EQ(activeIndex(sheet), -1);
    EXPECT_EQ(tabCount(tabOf(sheet)), 0);
    EXPECT_FALSE(sheet.SetActivePage(0));
    sheet.DestroyWindow();
    EXPECT_EQ(general.m_hWnd, nullptr);
}

} // namespace
