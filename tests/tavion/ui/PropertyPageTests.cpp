// A test tool's property pages and preference dialog, driven as a user does: typing, Enter, focus
// changes, clicks on check boxes, radio buttons and spins through the input interface, the edit
// timer on the manual clock, and the modal preference dialog answered by a script.
#include "Square.h"

#include "framework/CPropertySheet.h"
#include "linux/AClock.h"
#include "linux/AScriptedAgent.h"
#include "support/AppHost.h"
#include "support/TempFolder.h"
#include "tavion/model/ALayer.h"
#include "tavion/ui/ANumericText.h"
#include "tavion/ui/APropertyPage.h"
#include "tavion/ui/ASpinButtonCtrl.h"
#include "tavion/ui/ATool.h"
#include "tavion/ui/AToolPrefDialog.h"
#include "ui/controls/ControlDefs.h"
#include "ui/window/ADisplay.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "vxutil/AUnits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using tooltest::Square;

namespace
{

constexpr int kWidth = 2001;
constexpr int kWidthSpin = 2002;
constexpr int kSnap = 2003;
// The radio pair: DDX_Radio is given the first button and exchanges the index within the group, so
// kLeft is mode 0 and kRight is mode 1.
constexpr int kLeft = 2004;
constexpr int kRight = 2005;
constexpr int kCount = 2006;
constexpr int kCountSpin = 2007;

// Returns the file's bytes unchanged. A file that can't be opened gives an empty string, and two
// of those would compare equal, so callers assert first that their files were written.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a page of the test tool exchanges: a length (inches) with a spin, a check box, a radio
// pair and a count with an integer spin.
struct PageValues {
    double width = 1.0;
    int snap = 0;
    int mode = 0;
    int count = 3;
};

// The tool whose state the pages edit. WidthPage writes `values` and PrefPage writes
// `preferences`; the two sets don't mix.
class PageTool : public ATool
{
  public:
    PageTool()
    {
        // The pages refuse to exchange data in either direction while their tool is inactive.
        setState(eActive);
        setDirtyDB(1);
    }
    PageValues values;
    PageValues preferences;
    // Counts every saving exchange that passes its range checks, also one that brings no new
    // value.
    int applied = 0; // updates that reached the tool
    // Not owned: the layer holds the square. May be null, in which case a new width moves nothing.
    Square* square = nullptr;
    int initialPage = 0;
    int getInitialPageIndex() override { return initialPage; }
    APreferenceDialog* CreatePreferenceDialog(CWnd*) override;
    using ATool::showPrefDialog;
};

// Runs in both directions, as dx->m_bSaveAndValidate says. Each range check directly follows the
// exchange of its own field, because a failing check reports the control exchanged last and leaves
// by an exception. Fields read before that are already written to v. withRadios also covers the
// count, which the preference page leaves out.
void exchange(CDataExchange* dx, PageValues& v, bool withRadios)
{
    DDX_Length_Double(dx, kWidth, v.width);
    DDV_MinMax_Length_Double(dx, v.width, 0.0, 2.0);
    DDX_Check(dx, kSnap, v.snap);
    if (withRadios) {
        DDX_Radio(dx, kLeft, v.mode);
        DDX_Text(dx, kCount, v.count);
        DDV_MinMaxInt(dx, v.count, 0, 5);
    }
}

// Attaches the spin objects to the page's controls and joins each to its field. Pass null for
// count on a page without the integer spin.
void setUpSpins(CWnd* page, AFSpinButtonCtrl& width, ASpinButtonCtrl* count)
{
    width.SubclassWindow(::GetDlgItem(page->m_hWnd, kWidthSpin));
    width.SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(::GetDlgItem(page->m_hWnd, kWidth)), 0);
    // The range is in inches, while the increment below is added in the unit the field shows. From
    // 1 inch, shown as 2.54cm, one step gives 3.04cm, about 1.197 inches.
    width.fSetRange(0.0, 2.0);
    width.fSetInc(0.5);
    if (count) {
        count->SubclassWindow(::GetDlgItem(page->m_hWnd, kCountSpin));
        count->SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(::GetDlgItem(page->m_hWnd, kCount)), 0);
        count->SendMessage(UDM_SETRANGE32, 0, 5);
    }
}

class WidthPage : public APropertyPage
{
  public:
    explicit WidthPage(PageTool* tool) : APropertyPage(tool, 500u, 0, 0) {}
    // The cast holds because the constructor accepts nothing but a PageTool.
    PageTool* tool() const { return static_cast<PageTool*>(getTool()); }
    BOOL OnInitDialog() override
    {
        // The spins get their fields and ranges before the base class runs, since in MFC the base
        // OnInitDialog makes the first data exchange.
        setUpSpins(this, m_widthSpin, &m_countSpin);
        return APropertyPage::OnInitDialog();
    }
    void DoDataExchange(CDataExchange* dx) override
    {
        // Works on a copy: when a range check throws in exchange(), the tool keeps all its old
        // values.
        PageValues v = tool()->values;
        exchange(dx, v, true);
        // Filling the fields ends here; only the saving direction may touch the tool.
        if (!dx->m_bSaveAndValidate)
            return;
        PageTool* t = tool();
        ++t->applied;
        // Only a changed width is recorded as an undoable change. The check box, the radio pair
        // and the count are just stored below.
        if (v.width != t->values.width && t->square) {
            // A new width moves the tool's square by the difference: one named change.
            preChangeObject(0, nullptr);
            // Needs the old width, so values.width may only be overwritten after this move. Going
            // from 1.0 to 1.5 moves the square by 0.5.
            t->square->onMove(v.width - t->values.width, 0);
            const AString name("Width");
            t->values.width = v.width;
            postChangeObject(&name);
        }
        // Stores the remaining values, and the width too when there is no square to move.
        t->values = v;
    }

  private:
    AFSpinButtonCtrl m_widthSpin;
    ASpinButtonCtrl m_countSpin;
};

// A page without data of its own. It serves both as the tool's second page and as a page the tool
// doesn't know.
class OtherPage : public APropertyPage
{
  public:
    explicit OtherPage(ATool* tool) : APropertyPage(tool, 502u, 0, 0) {}
};

// Edits a copy of the tool's preferences taken at construction. Nothing reaches the tool until
// apply() copies it back, so closing without apply() discards the edits.
class PrefPage : public APreferenceDialog
{
  public:
    explicit PrefPage(PageTool* tool) : APreferenceDialog(nullptr, 500u, 0, 0), m_values(tool->preferences)
    {
        // apply() finds the tool through getOwnerTool(), so it has to be set here.
        setOwnerTool(tool);
    }
    PageValues m_values;
    BOOL OnInitDialog() override
    {
        setUpSpins(this, m_widthSpin, nullptr);
        return APreferenceDialog::OnInitDialog();
    }
    // Exchanges straight into the page's copy, so a failing field may leave it partly updated, but
    // never the tool. Mode and count have no exchange here and keep their values.
    void DoDataExchange(CDataExchange* dx) override { exchange(dx, m_values, false); }
    void apply() override { static_cast<PageTool*>(getOwnerTool())->preferences = m_values; }
    // Changes only the page's copy; the tool's preferences stay as they are until apply().
    void reset() override { m_values = PageValues(); }

  private:
    AFSpinButtonCtrl m_widthSpin;
};

APreferenceDialog* PageTool::CreatePreferenceDialog(CWnd*)
{
    return new PrefPage(this);
}

// A panel that notes the 4034 it gets when the page leaves it.
class RecordingPanel : public APropertyPage
{
  public:
    using APropertyPage::APropertyPage;
    // The lParam of that message, which is the address of the panel taking over; 0 until the
    // message arrives.
    LPARAM leftFor = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == kMsgPanelLeaving)
            leftFor = lParam;
        // The message still goes to the base class, so recording it doesn't change how the panel
        // behaves.
        return APropertyPage::WindowProc(message, wParam, lParam);
    }
};

// The panels are members, so the sheet's window has to be destroyed before this object goes out of
// scope.
class PagesOfAPanel : public AMultiPanelPage
{
  public:
    PagesOfAPanel() : AMultiPanelPage(nullptr, 505u, 0, 100) {}
    RecordingPanel a{nullptr, 503u, 0, 0};
    RecordingPanel b{nullptr, 504u, 0, 0};
    RecordingPanel late{nullptr, 503u, 0, 0};

  protected:
    void createPanels() override
    {
        // Each panel's window is created hidden, because no panel is current until switchToPage()
        // is called. `late` is left out and gets no window here.
        for (APropertyPage* panel : {&a, &b}) {
            panel->CreateChildPage(this);
            panel->ShowWindow(SW_HIDE);
        }
        addPage("A", &a);
        addPage("B", &b);
        addPage("A", &late); // a name already present keeps its page
    }
};

// Records message and parameter in order of arrival, so that a test can compare whole sequences.
class ChannelTen : public AListener
{
  public:
    std::vector<std::pair<unsigned, long>> messages;
    long listenMessage(unsigned, unsigned message, long param) override
    {
        messages.emplace_back(message, param);
        return 0;
    }
};

class PropertyPages : public vxtest::AppHost
{
  protected:
    void SetUp() override
    {
        AppHost::SetUp();
        AUnits::initialize();
        AInput::reset();
        // The scopes sit in optionals so that they begin here and end in TearDown, before the base
        // fixture is taken down.
        m_clockScope.emplace(m_clock);
        m_agentScope.emplace(m_agent);
        ALayer* layer = addLayer();
        m_tool.square = new Square(0, 0);
        layer->insertChild(m_tool.square, nullptr, 0);
    }
    void TearDown() override
    {
        // There is no sheet here when a test has already destroyed its own.
        if (m_sheet)
            m_sheet->DestroyWindow();
        m_sheet.reset();
        // Delivers what the closing sheet left in the queue while the manual clock and the
        // scripted agent are still installed.
        pump();
        // Every preChangeObject must have been closed by a postChangeObject. This is checked after
        // the sheet is gone, since destroying a page can close a change still open.
        EXPECT_EQ(ATool::getPreChangeLevel(), 0);
        m_agentScope.reset();
        m_clockScope.reset();
        AInput::reset();
        AppHost::TearDown();
    }
    // Messages as the host's loop runs them: each offered to the windows from its own up to its
    // top-level window first.
    static void pump()
    {
        MSG message;
        // Runs until the queue is empty, including messages that handlers post meanwhile, so a
        // posted update is finished when pump() returns.
        while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
            // A true result means a window has used the message up; dispatching it as well would
            // handle the key twice.
            if (!CWnd::WalkPreTranslateTree(GetAncestor(message.hwnd, GA_ROOT), &message)) {
                TranslateMessage(&message);
                DispatchMessage(&message);
            }
        }
    }
    // A modeless sheet of the tool's pages (and the extra pages given).
    void showSheet(std::vector<CPropertyPage*> extra = {})
    {
        m_page = new WidthPage(&m_tool);
        // The tool has to know the page before the sheet shows it, because a page that isn't among
        // the tool's pages is refused.
        m_tool.addPage(m_page, 0);
        m_sheet = std::make_unique<CPropertySheet>("Tool");
        // The width page gets index 0 in the sheet; the extra pages follow from 1 in the order
        // given.
        m_sheet->AddPage(m_page);
        for (CPropertyPage* page : extra)
            m_sheet->AddPage(page);
        ASSERT_TRUE(m_sheet->Create(nullptr));
        pump();
        ASSERT_EQ(m_sheet->GetActivePage(), m_page);
    }
    HWND control(int id) const { return ::GetDlgItem(m_page->m_hWnd, id); }
    std::string text(int id) const
    {
        char buffer[256] = {};
        GetWindowText(control(id), buffer, sizeof buffer);
        return buffer;
    }
    void click(HWND window, int x = 5, int y = 5)
    {
        // AInput takes screen coordinates, so the point in the window is converted first.
        POINT p{x, y};
        ClientToScreen(window, &p);
        AInput::click(AInput::Button::left, p.x, p.y);
        pump();
    }
    // Clicks into the field and selects its text, so that typing replaces it.
    void focusField(int id)
    {
        click(control(id));
        ::SendMessage(control(id), EM_SETSEL, 0, -1);
    }
    void type(const std::u32string& text)
    {
        AInput::typeText(text);
        pump();
    }
    void key(UINT virtualKey)
    {
        AInput::keyDown(virtualKey);
        AInput::keyUp(virtualKey);
        pump();
    }
    // A positive direction presses near the top edge, on the up arrow, any other near the bottom
    // edge, on the down arrow. With hold the button stays down, and the caller has to send the
    // mouseUp.
    void spin(int id, int direction, bool hold = false)
    {
        HWND window = control(id);
        RECT r{};
        GetClientRect(window, &r);
        POINT p{r.right / 2, direction > 0 ? 2 : r.bottom - 3};
        ClientToScreen(window, &p);
        AInput::mouseDown(AInput::Button::left, p.x, p.y);
        pump();
        if (!hold) {
            AInput::mouseUp(AInput::Button::left, p.x, p.y);
            pump();
        }
    }

    // Time passes only through advance(), and a timer that has come due takes effect in the next
    // pump().
    AManualClock m_clock{0};
    std::optional<AClockScope> m_clockScope;
    AScriptedAgent m_agent;
    std::optional<AUserAgentScope> m_agentScope;
    PageTool m_tool;
    WidthPage* m_page = nullptr; // the tool's
    std::unique_ptr<CPropertySheet> m_sheet;
};

} // namespace

TEST_F(PropertyPages, TypingUpdatesTheToolOnceFourSecondsAfterTheLastKey)
{
    showSheet();
    EXPECT_EQ(m_tool.applied, 0);
    EXPECT_EQ(m_page->getModified(), 0); // filling the page is no typing
    EXPECT_EQ(m_page->getEditTimer(), 0u);
    focusField(kWidth);
    type(U"25");
    m_clock.advance(3000);
    pump();
    // The second typing comes at 3000 ms and restarts the wait, so the update is due at 7000:
    // nothing may happen at 6999, and the last millisecond brings it.
    type(U".4mm"); // typing again within the 4 seconds postpones the update
    m_clock.advance(3999);
    pump();
    EXPECT_EQ(m_tool.applied, 0);
    EXPECT_EQ(m_page->getModified(), 1);
    m_clock.advance(1);
    pump();
    EXPECT_EQ(m_tool.applied, 1);
    // 25.4mm is exactly the 1 inch the tool already had; the update is counted all the same.
    EXPECT_DOUBLE_EQ(m_tool.values.width, 1.0);
    EXPECT_EQ(m_page->getModified(), 0);
    m_clock.advance(20000);
    pump();
    EXPECT_EQ(m_tool.applied, 1);
}

TEST_F(PropertyPages, EnterLeavingTheFieldAndClicksUpdateAtOnce)
{
    showSheet();
    focusField(kWidth);
    type(U"50.8mm");
    key(VK_RETURN);
    EXPECT_EQ(m_tool.applied, 1);
    // 50.8mm is 2 inches, so the upper bound itself is accepted.
    EXPECT_DOUBLE_EQ(m_tool.values.width, 2.0);
    // Leaving the field: its kill-focus posts the update.
    focusField(kWidth);
    type(U"0.5\"");
    focusField(kCount);
    EXPECT_EQ(m_tool.applied, 2);
    EXPECT_DOUBLE_EQ(m_tool.values.width, 0.5);
    // Check boxes and radio buttons at once.
    click(control(kSnap));
    EXPECT_EQ(m_tool.applied, 3);
    EXPECT_EQ(m_tool.values.snap, 1);
    click(control(kRight));
    EXPECT_EQ(m_tool.applied, 4);
    EXPECT_EQ(m_tool.values.mode, 1);
    // The timers of those edits do not update again.
    m_clock.advance(5000);
    pump();
    EXPECT_EQ(m_tool.applied, 4);
}

TEST_F(PropertyPages, AFailingFieldRefusesTheUpdateAndTheQuestionOfTheMainFrame)
{
    showSheet();
    focusField(kWidth);
    type(U"3\""); // above the 2 inch maximum
    // Has to be queued before the update, because the message box opens inside the SendMessage
    // below.
    m_agent.answerMessageBox(IDOK);
    // The main frame asks with 0x464 whether the page lets the input go: DoUpdate's answer.
    EXPECT_EQ(m_page->SendMessage(kMsgPageUpdate, 0, 0), 0);
    EXPECT_EQ(m_tool.applied, 0);
    ASSERT_EQ(m_agent.prompts().size(), 1u);
    // The bounds in the document's unit (centimetres).
    EXPECT_NE(m_agent.prompts()[0].text.find("5.08"), std::string::npos) << m_agent.prompts()[0].text;
    ::SetWindowText(control(kWidth), "1\"");
    EXPECT_EQ(m_page->SendMessage(kMsgPageUpdate, 0, 0), 1);
    EXPECT_EQ(m_tool.applied, 1);
    EXPECT_DOUBLE_EQ(m_tool.values.width, 1.0);
    // Nothing modified: nothing to do, and the input may go.
    EXPECT_EQ(m_page->SendMessage(kMsgPageUpdate, 0, 0), 1);
    EXPECT_EQ(m_tool.applied, 1);
}

TEST_F(PropertyPages, SpinsStepTheirFieldsAndAtTheMaximumChangeNothing)
{
    showSheet();
    ::SetWindowText(control(kWidth), "50.3mm");
    m_page->SendMessage(kMsgPageUpdate, 0, 0);
    // The update just made was counted too, so the spins are measured from here.
    const int applied = m_tool.applied;
    // 50.3mm plus the step of 0.5cm would be 5.53cm; the spin stops at 5.08cm.
    spin(kWidthSpin, +1); // 50.8 mm is the maximum of 2 inches
    EXPECT_EQ(m_tool.applied, applied + 1);
    EXPECT_NEAR(m_tool.values.width, 2.0, 1e-12);
    // The update shows the value again in the document's unit.
    EXPECT_EQ(text(kWidth), "5.08cm");
    // At the maximum the text doesn't change, so no update reaches the tool.
    spin(kWidthSpin, +1);
    EXPECT_EQ(text(kWidth), "5.08cm");
    EXPECT_EQ(m_tool.applied, applied + 1);
    // The integer spin stops at its range too.
    spin(kCountSpin, +1);
    EXPECT_EQ(text(kCount), "4");
    EXPECT_EQ(m_tool.values.count, 4);
    // From 4, the first press gives 5 and the second changes nothing. With one width step and two
    // count steps, the total is applied + 3.
    spin(kCountSpin, +1);
    spin(kCountSpin, +1);
    EXPECT_EQ(text(kCount), "5");
    EXPECT_EQ(m_tool.values.count, 5);
    EXPECT_EQ(m_tool.applied, applied + 3);
}

TEST_F(PropertyPages, ASpinClickIsOneUndoStepAlsoWhenThePageDiesMidPress)
{
    showSheet();
    ::SetWindowText(control(kWidth), "1\"");
    m_page->SendMessage(kMsgPageUpdate, 0, 0);
    // The tool already has a width of 1 inch, so the update above records no step.
    const int steps = history()->countUndoSteps();
    spin(kWidthSpin, +1);
    EXPECT_EQ(history()->countUndoSteps(), steps + 1);
    EXPECT_STREQ(history()->getUndoString(), "Width");
    // The field shows centimetres: the increment of 0.5 is added in that unit.
    EXPECT_NEAR(m_tool.square->origin().x, 0.5 / 2.54, 1e-9);
    EXPECT_EQ(ATool::getPreChangeLevel(), 0);
    // Undo takes the square back, but the tool's width isn't part of the move and isn't written by
    // it.
    history()->performUndo();
    EXPECT_NEAR(m_tool.square->origin().x, 0.0, 1e-9);

    // Pressed, and the readout goes while the button is down: the change still closes once.
    ::SetWindowText(control(kWidth), "1\"");
    m_page->SendMessage(kMsgPageUpdate, 0, 0);
    // Counted after the update, which may record a step of its own because the tool can still hold
    // the stepped width.
    const int before = history()->countUndoSteps();
    // With the button held down the spin keeps its change open, which the level of 1 shows.
    spin(kWidthSpin, +1, true);
    EXPECT_EQ(ATool::getPreChangeLevel(), 1);
    m_sheet->DestroyWindow();
    EXPECT_EQ(ATool::getPreChangeLevel(), 0);
    EXPECT_EQ(history()->countUndoSteps(), before + 1);
    POINT anywhere{1, 1};
    // The late release finds no page any more. It must not close the change a second time, which
    // would upset the level or add a step.
    AInput::mouseUp(AInput::Button::left, anywhere.x, anywhere.y);
    pump();
    EXPECT_EQ(ATool::getPreChangeLevel(), 0);
    EXPECT_EQ(history()->countUndoSteps(), before + 1);
}

TEST_F(PropertyPages, APageOfAnotherToolIsRefusedAndTheSheetShowsTheToolsPage)
{
    OtherPage* second = new OtherPage(&m_tool);
    m_tool.addPage(second, 0);
    m_tool.initialPage = 1;
    OtherPage foreign(&m_tool); // names the tool but is none of its pages
    ChannelTen ten;
    app->attachListener(kChannelPropertyPages, &ten);
    // The sheet's order is the width page at 0, `second` at 1 and `foreign` at 2.
    showSheet({second, &foreign});
    // Drops the messages that creating the sheet has sent.
    ten.messages.clear();
    EXPECT_FALSE(m_sheet->SetActivePage(2));
    EXPECT_EQ(m_sheet->GetActivePage(), m_page);
    ASSERT_GE(ten.messages.size(), 1u);
    // 1001 is sent before the page is accepted; as the page is refused, no 1002 follows for it.
    EXPECT_EQ(ten.messages.back(), std::make_pair(1001u, reinterpret_cast<long>(&foreign)));
    pump(); // the refused page's 1125 shows the tool's initial page
    EXPECT_EQ(m_sheet->GetActivePage(), second);
    EXPECT_EQ(ten.messages.back(), std::make_pair(1002u, reinterpret_cast<long>(second)));
    // Leaving a page and coming to one: 1003, 1004 of the old one first.
    ten.messages.clear();
    EXPECT_TRUE(m_sheet->SetActivePage(0));
    const std::vector<std::pair<unsigned, long>> expected{{1003u, reinterpret_cast<long>(second)},
                                                          {1004u, reinterpret_cast<long>(second)},
                                                          {1001u, reinterpret_cast<long>(m_page)},
                                                          {1002u, reinterpret_cast<long>(m_page)}};
    EXPECT_EQ(ten.messages, expected);
    // The listener and `foreign` are locals, so the listener is detached and the sheet destroyed
    // here instead of in TearDown, which runs after both are gone.
    app->detachListener(kChannelPropertyPages, &ten);
    m_sheet->DestroyWindow();
    m_sheet.reset();
}

TEST_F(PropertyPages, PagesRefuseWhileTheirToolIsInactiveAndTipsNameTheirControls)
{
    showSheet();
    m_tool.setState(ATool::eInactive);
    EXPECT_EQ(m_page->updateToolFromPage(), 0);
    EXPECT_EQ(m_page->updatePageFromTool(), 0);
    m_tool.setState(ATool::eActive);
    // Tool tips of controls 2001 and above: the string of the control's id.
    TOOLTIPTEXT tip{};
    tip.hdr.hwndFrom = nullptr;
    // With TTF_IDISHWND set, idFrom carries the control's window handle instead of its id.
    tip.hdr.idFrom = reinterpret_cast<UINT_PTR>(control(kWidth));
    tip.hdr.code = TTN_NEEDTEXT;
    tip.uFlags = TTF_IDISHWND;
    LRESULT result = -1;
    EXPECT_TRUE(m_page->OnToolTipText(0, &tip.hdr, &result));
    EXPECT_STREQ(tip.szText, "The width of the stroke");
    TOOLINFO info{};
    m_page->OnToolHitTest(CPoint(1, 1), &info);
    EXPECT_EQ(info.cbSize, 44u);
}

TEST_F(PropertyPages, PreferenceDialogResetOkAndAFailingFieldThatKeepsItOpen)
{
    vxtest::TempFolder folder;
    m_tool.preferences.width = 1.5;
    m_tool.preferences.snap = 1;
    bool stayedOpen = false;
    std::string shown;
    // The script runs inside showPrefDialog(). An ASSERT in it leaves only the lambda, so the
    // checks after the call still run.
    m_agent.answerDialog([&](HWND dialog) {
        auto* prefs = dynamic_cast<AToolPrefDialog*>(CWnd::FromHandlePermanent(dialog));
        ASSERT_NE(prefs, nullptr);
        APreferenceDialog* page = prefs->getPage();
        ASSERT_NE(page, nullptr);
        HWND width = ::GetDlgItem(page->m_hWnd, kWidth);
        char buffer[64] = {};
        GetWindowText(width, buffer, sizeof buffer);
        shown = buffer;
        // The page fills the frame 1093.
        RECT frame{}, placed{};
        ::GetWindowRect(::GetDlgItem(dialog, kToolPrefFrame), &frame);
        ::GetWindowRect(page->m_hWnd, &placed);
        EXPECT_EQ(placed.left, frame.left);
        EXPECT_EQ(placed.top, frame.top);
        EXPECT_EQ(WriteWindowPNG(dialog, folder.file("preferences.png").c_str()), 1);
        // Reset puts the defaults into the fields.
        ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(kToolPrefReset, BN_CLICKED),
                      reinterpret_cast<LPARAM>(::GetDlgItem(dialog, kToolPrefReset)));
        EXPECT_EQ(::SendMessage(::GetDlgItem(page->m_hWnd, kSnap), BM_GETCHECK, 0, 0), BST_UNCHECKED);
        // A width beyond its range: OK keeps the dialog open.
        ::SetWindowText(width, "9\"");
        // OK validates within the SendMessage, so the answer to its message box has to be queued
        // first.
        m_agent.answerMessageBox(IDOK);
        ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                      reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDOK)));
        // Read before the valid width is entered, because the second OK does close the dialog.
        stayedOpen = ::IsWindow(dialog) && ::IsWindowVisible(dialog);
        ::SetWindowText(width, "0.25\"");
        ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                      reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDOK)));
    });
    m_tool.showPrefDialog();
    EXPECT_TRUE(stayedOpen);
    EXPECT_FALSE(shown.empty());
    EXPECT_DOUBLE_EQ(m_tool.preferences.width, 0.25);
    // Snap was preset to 1 and nothing clicked it, so the 0 shows that the values from Reset went
    // through OK.
    EXPECT_EQ(m_tool.preferences.snap, 0); // from Reset
    EXPECT_EQ(m_agent.unscripted(), 0);
    // Cancel applies nothing.
    m_agent.answerDialogCancel();
    // Differs from the 0.25 stored before, so a page that applied old values on Cancel would be
    // noticed.
    m_tool.preferences.width = 1.0;
    m_tool.showPrefDialog();
    EXPECT_DOUBLE_EQ(m_tool.preferences.width, 1.0);
}

TEST_F(PropertyPages, AMultiPanelPageSwapsItsPanelsInItsFrame)
{
    vxtest::TempFolder folder;
    PagesOfAPanel panels;
    m_sheet = std::make_unique<CPropertySheet>("Panels");
    m_sheet->AddPage(&panels);
    ASSERT_TRUE(m_sheet->Create(nullptr));
    pump();
    // The third addPage call used "A" again; the first panel must still be the one found.
    EXPECT_EQ(panels.getPage("A"), &panels.a);
    EXPECT_EQ(panels.getCurrentPage(), nullptr);
    panels.switchToPage("A");
    pump();
    EXPECT_TRUE(::IsWindowVisible(panels.a.m_hWnd));
    RECT frame{}, placed{};
    ::GetWindowRect(::GetDlgItem(panels.m_hWnd, 100), &frame);
    ::GetWindowRect(panels.a.m_hWnd, &placed);
    EXPECT_EQ(placed.left, frame.left);
    EXPECT_EQ(placed.top, frame.top);
    const std::string first = folder.file("panel-a.png");
    // Asserted because the comparison of the two files below means nothing if one was not written.
    ASSERT_EQ(WriteWindowPNG(m_sheet->m_hWnd, first.c_str()), 1);
    panels.switchToPage("B");
    pump();
    EXPECT_FALSE(::IsWindowVisible(panels.a.m_hWnd));
    EXPECT_FALSE(::IsWindowEnabled(panels.a.m_hWnd));
    EXPECT_TRUE(::IsWindowVisible(panels.b.m_hWnd));
    EXPECT_EQ(panels.a.leftFor, reinterpret_cast<LPARAM>(&panels.b));
    AString title;
    panels.getCurrentPageTitle(title);
    EXPECT_STREQ(title.c_str(), "B");
    const std::string second = folder.file("panel-b.png");
    ASSERT_EQ(WriteWindowPNG(m_sheet->m_hWnd, second.c_str()), 1);
    // Compares the bytes of the two pictures: it shows that the sheet looks different, not what
    // either panel contains.
    EXPECT_NE(readFile(first), readFile(second));
    // Removing the current panel leaves none current; the page doesn't fall back to "A".
    panels.removePage("B");
    EXPECT_EQ(panels.getCurrentPage(), nullptr);
    // The sheet refers to `panels`, a local, so it has to go before the test returns.
    m_sheet->DestroyWindow();
    m_sheet.reset();
}
