// The tool framework: flag setters, angle constraint, timer, cursors, arrow nudges, pages and the
// command state wrapper.
#include "Square.h"
#include "ToolFixture.h"

#include "linux/AClock.h"
#include "tavion/figures/ARulerInfo.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/AGridLayer.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/AUndoRedoManager.h"
#include "tavion/ui/ACmdUI.h"
#include "tavion/ui/APropertyPage.h"
#include "tavion/ui/CIconMenu.h"
#include "ui/menu/CMenu.h"
#include "ui/window/CCmdTarget.h"
#include "ui/window/WinIcon.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "win/WinMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tooltest;

using Framework = ToolFixture;

// Checks the whole flag word after each setter, because setters also clear or set bits other than
// their own. In the table 0x1 and 0x2 replace each other, and so do 0x10, 0x20 and 0x80:
// setDirtyDB(1) turns 0x81 into 0x21. setCreateObj(1) turns 0x21 into 0x1011, adding 0x1000 and
// exchanging 0x20 for 0x10; switching it off takes away 0x1000 alone.
TEST_F(Framework, FlagSettersAndTheirSideEffects)
{
    using Setter = void (ATool::*)(int);
    // "before" is the flag word the tool is brought to, "after" the complete word expected once
    // the setter has run with "on". For example, setRegular(1) on 0x2 gives 0x2001: 0x2 goes, 0x1
    // and 0x2000 come.
    struct Case {
        const char* name;
        uint32_t before;
        Setter setter;
        int on;
        uint32_t after;
    } cases[] = {
        {"regular on a stackable tool", 0x2, &ATool::setRegular, 1, 0x2001},
        {"regular off", 0x2001, &ATool::setRegular, 0, 0x2002},
        {"stackable on", 0x2001, &ATool::setStackable, 1, 0x2},
        {"stackable off", 0x2, &ATool::setStackable, 0, 0x1},
        {"dirty selection on", 0x21, &ATool::setDirtySelection, 1, 0x11},
        {"dirty selection off", 0x11, &ATool::setDirtySelection, 0, 0x1},
        {"dirty database on", 0x81, &ATool::setDirtyDB, 1, 0x21},
        {"dirty document on", 0x11, &ATool::setDirtyDoc, 1, 0x81},
        {"create objects on a database tool", 0x21, &ATool::setCreateObj, 1, 0x1011},
        {"create objects off", 0x1011, &ATool::setCreateObj, 0, 0x11},
        {"toggle", 0x1, &ATool::setToggle, 1, 0x5},
        {"dirty view", 0x11, &ATool::setDirtyView, 1, 0x51},
        {"persistent", 0x1, &ATool::setPersistent, 1, 0x80001},
        {"snap selection off", 0x40001, &ATool::setSnapSelection, 0, 0x1},
    };
    for (const Case& c : cases) {
        // A fresh tool for each case, so no bits are carried over from the case before.
        RecordingTool t(1); // from 0x2 (stackable)
        t.setStackable(0);  // 0x1
        // Builds the starting flags with the public setters, from the lowest bit up. It begins at
        // 2 because 0x1 is already there, and ends when the shift pushes the bit out of the 32-bit
        // word and leaves 0. The order matters: setStackable(1) clears 0x2000, so it has to run
        // before setHasHandles(1).
        for (uint32_t bit = 2; bit; bit <<= 1) {
            if (!(c.before & bit))
                continue;
            switch (bit) {
            case 0x2:
                t.setStackable(1);
                break;
            case 0x4:
                t.setToggle(1);
                break;
            case 0x10:
                t.setDirtySelection(1);
                break;
            case 0x20:
                t.setDirtyDB(1);
                break;
            case 0x40:
                t.setDirtyView(1);
                break;
            case 0x80:
                t.setDirtyDoc(1);
                break;
            case 0x1000:
                t.setCreateObj(1);
                break;
            case 0x2000:
                t.setHasHandles(1);
                break;
            case 0x40000:
                t.setSnapSelection(1);
                break;
            default:
                break;
            }
        }
        // Guards the table itself: a starting value the setters cannot reach stops the test here,
        // before its result could be mistaken for a side effect of the setter under test.
        ASSERT_EQ(t.getFlags(), c.before) << c.name;
        (t.*c.setter)(c.on);
        EXPECT_EQ(t.getFlags(), c.after) << c.name;
    }
    RecordingTool t(0);
    EXPECT_EQ(t.getFlags(), 0x2001u); // the table's tool A: regular with handles
    EXPECT_EQ(t.getState(), ATool::eInactive);
    EXPECT_EQ(t.getUseCount(), 0u);
}

// The angle goes to the nearest multiple of the step, and a half goes away from zero. With step
// 45, 100 is 2.22 steps and becomes 2 steps, 90; 22.5 is half a step and becomes 45, -22.5 becomes
// -45. With step 15, -7.4 falls just short of half a step and becomes 0. A step that is zero,
// negative, infinite or not a number leaves the angle as it is.
TEST_F(Framework, ConstrainAngle)
{
    struct Case {
        double step, angle, expected;
    } cases[] = {
        {45, -22.5, -45},
        {45, 22.4, 0},
        {45, 22.5, 45},
        {45, 100, 90},
        {15, -7.4, 0},
        {15, -7.5, -15},
        {0, 33.3, 33.3},                                        // no step: no constraint
        {-45, 33.3, 33.3},                                      // a damaged step
        {std::numeric_limits<double>::quiet_NaN(), 12.0, 12.0}, // not a number
        {std::numeric_limits<double>::infinity(), 12.0, 12.0},
    };
    for (const Case& c : cases) {
        // The static function takes its step from the application's configuration, so each case
        // has to store its step first.
        app->getConfig()->setConstrainAngle(c.step);
        const double got = ATool::getConstrainAngle(c.angle);
        EXPECT_TRUE(std::isfinite(got));
        EXPECT_DOUBLE_EQ(got, c.expected) << c.step << " " << c.angle;
    }
}

TEST_F(Framework, TimerOnTheManualClock)
{
    // Time stands still except for the calls of advance, which makes the number of ticks exact.
    // The scope is declared after the clock and so ends before it.
    AManualClock clock(0);
    AClockScope scope(clock);
    HWND main = app->m_pMainWnd->GetSafeHwnd();
    // The main frame's routing of the tool timer, standing in for it here.
    auto pump = [&] {
        MSG msg;
        // Takes every message of the main window but passes on just the tool timer's; the others
        // are dropped. The current tool is looked up for each message, as there may be none.
        while (PeekMessage(&msg, main, 0, 0, PM_REMOVE))
            if (msg.message == WM_TIMER && msg.wParam == ATool::kToolTimerID) {
                if (ATool* current = engine->getCurTool())
                    current->onFWTimer();
            }
    };
    g_specs[0].timer = 50;
    RecordingTool* a = tool('A'); // the table was read at construction: set the timer by hand
    engine->onToolCommand(a->GetCommandID());
    a->setTimer(50);
    EXPECT_EQ(a->getTimerID(), ATool::kToolTimerID);
    // With an interval of 50, ticks fall due at 50 and 100 and the next at 150, so 120 gives two.
    // Both are delivered, although they were waiting together.
    clock.advance(120);
    pump();
    EXPECT_EQ(a->timerTicks, 2);
    // Suspended: the interval is kept, no tick arrives, and a tick reaches no handler.
    engine->deactivateCurTool(1);
    // A suspended tool has an interval but no timer identifier. The kept interval is what lets
    // activateCurTool start the timer again without being told it.
    EXPECT_EQ(a->getTimerInterval(), 50u);
    EXPECT_EQ(a->getTimerID(), 0u);
    clock.advance(200);
    pump();
    EXPECT_EQ(a->timerTicks, 2);
    g_calls.clear();
    // A late tick counts as handled, answer 1, yet leaves no entry in the log.
    EXPECT_EQ(a->onFWTimer(), 1);
    EXPECT_TRUE(g_calls.empty());
    // Resumed: the timer runs again with the kept interval.
    engine->activateCurTool();
    EXPECT_EQ(a->getTimerID(), ATool::kToolTimerID);
    // Two more ticks, the second due exactly at 100, bring the total from 2 to 4. The 200 that
    // passed during the suspension are not made up for.
    clock.advance(100);
    pump();
    EXPECT_EQ(a->timerTicks, 4);
    // Ending kills the timer and forgets the interval.
    engine->deactivateCurTool(0);
    EXPECT_EQ(a->getTimerInterval(), 0u);
    // With no timer left to stop, the answer is 0.
    EXPECT_EQ(a->killTimer(0), 0);
}

TEST_F(Framework, CursorsAreSetAsTheToolAsks)
{
    engine->onToolCommand(tool('A')->GetCommandID());
    // With a view the tool's cursor (3, the cross) is set.
    EXPECT_EQ(ATool::getCurrentCursorID(), 3);
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, MAKEINTRESOURCE(IDC_CROSS)));
    // Without a view: the arrow.
    closeDocument();
    // The tool still asks for its cross, but without a view that wish is passed over and
    // identifier 0, the arrow, is set.
    tool('A')->updateCursor(0, AFPoint());
    EXPECT_EQ(ATool::getCurrentCursorID(), 0);
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW)));
    // The same identifier with its cursor loaded: set again only when the system's differs.
    SetCursor(LoadCursor(nullptr, MAKEINTRESOURCE(IDC_WAIT)));
    // The remembered identifier is already 0 while the system shows the wait cursor. A comparison
    // of identifiers alone would do nothing here, so the system's cursor has to be compared as
    // well.
    ATool::changeCursor(0);
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW)));
    // Identifiers 0 and 3 are missing because the arrow and the cross were checked above.
    const struct {
        unsigned short id;
        std::uintptr_t system;
    } systems[] = {{1, IDC_IBEAM},    {2, IDC_WAIT},     {4, IDC_UPARROW}, {5, IDC_SIZEALL},
                   {6, IDC_SIZENWSE}, {7, IDC_SIZENESW}, {8, IDC_SIZEWE},  {9, IDC_SIZENS}};
    for (auto s : systems) {
        ATool::changeCursor(s.id);
        EXPECT_EQ(GetCursor(), LoadCursor(nullptr, MAKEINTRESOURCE(s.system))) << s.id;
    }
    openDocument();
}

TEST_F(Framework, CursorsAboveNineAreCursorResources)
{
    const HCURSOR pick = LoadResourceCursor("tooltest", 310);
    ASSERT_TRUE(pick);
    // The hotspot (5, 6) and the cursor mark show that the handle carries the resource's own data.
    AIconImage image;
    ASSERT_TRUE(vxGetIconImage(pick, &image));
    EXPECT_TRUE(image.cursor);
    EXPECT_EQ(image.hotspot.x, 5);
    EXPECT_EQ(image.hotspot.y, 6);
    // Starts from another identifier, so that the next call is a real change to 310.
    ATool::changeCursor(0);
    ATool::changeCursor(310);
    EXPECT_EQ(ATool::getCurrentCursorID(), 310);
    EXPECT_EQ(GetCursor(), pick);
    // Loaded once: the same identifier sets it again only when the system's cursor differs.
    SetCursor(LoadCursor(nullptr, MAKEINTRESOURCE(IDC_WAIT)));
    ATool::changeCursor(310);
    EXPECT_EQ(GetCursor(), pick);
    // A repeated load gives the same handle. The comparisons with GetCursor in this test rely on
    // that.
    EXPECT_EQ(LoadResourceCursor("tooltest", 310), pick);
    // A resource that no module holds leaves the system's cursor as it is.
    ATool::changeCursor(311);
    // The identifier is remembered even when its resource is not found, so the identifier and the
    // cursor on the screen may disagree: 311 is current while the cursor of 310 stays.
    EXPECT_EQ(ATool::getCurrentCursorID(), 311);
    EXPECT_EQ(GetCursor(), pick);
    EXPECT_FALSE(LoadResourceCursor("tooltest", 311));
    EXPECT_FALSE(LoadResourceCursor("no such module", 310));
    // The current identifier is static, so it is put back to 0 for the tests that follow.
    ATool::changeCursor(0);
}

TEST_F(Framework, ArrowKeysNudgeTheSelection)
{
    ALayer* layer = addLayer();
    auto* square = new Square(10, 10);
    layer->insertChild(square, nullptr, 0);
    view->getSelection()->addSelection(square, 0, 0);
    RecordingTool* a = tool('A');
    engine->onToolCommand(a->GetCommandID());
    // One screen pixel in drawing units, the unit of a nudge. The drawing's y axis points up, so
    // the Up key gives a positive dy. Flag 0x2 makes the step ten pixels, and the repeat count
    // multiplies it: Down with repeat 3 moves by -3 * px.
    const double px = 1.0 / view->getScreenInfo()->getScaleX();
    struct Case {
        unsigned flags;
        ATool::KEY_CODE key;
        int repeat;
        double dx, dy;
    } cases[] = {
        {0, ATool::eKeyLeft, 1, -px, 0},        {0, ATool::eKeyRight, 2, 2 * px, 0},
        {0, ATool::eKeyUp, 1, 0, px},           {0, ATool::eKeyDown, 3, 0, -3 * px},
        {0x2, ATool::eKeyRight, 1, 10 * px, 0}, {0x2, ATool::eKeyDown, 1, 0, -10 * px},
    };
    for (const auto& c : cases) {
        // Read anew in each round, because the nudges add up on the same square.
        const AFPoint before = square->origin();
        const int steps = history()->countUndoSteps();
        EXPECT_EQ(a->onFWKey(c.flags, c.key, c.repeat), 1);
        EXPECT_NEAR(square->origin().x - before.x, c.dx, 1e-9);
        EXPECT_NEAR(square->origin().y - before.y, c.dy, 1e-9);
        // One key call makes one undo step, whatever its repeat count: Right with repeat 2 is
        // undone at once.
        EXPECT_EQ(history()->countUndoSteps(), steps + 1);
        EXPECT_STREQ(history()->getUndoString(), "Move");
    }
    // Ctrl duplicates first ("Duplicate", then "Move") and moves five pixels per repeat.
    const int steps = history()->countUndoSteps();
    const int objects = layer->getChildCount();
    EXPECT_EQ(a->onFWKey(0x4, ATool::eKeyRight, 1), 1);
    EXPECT_EQ(history()->countUndoSteps(), steps + 2);
    AStringArray names;
    // The names come newest first, so the move stands ahead of the duplication that was done
    // before it.
    history()->getAllUndoString(names, 2);
    ASSERT_EQ(names.GetSize(), 2);
    EXPECT_EQ(names.GetAt(0), AString("Move"));
    EXPECT_EQ(names.GetAt(1), AString("Duplicate"));
    EXPECT_EQ(layer->getChildCount(), objects + 1);
    // The flags the nudge borrowed are back.
    EXPECT_EQ(a->getFlags(), 0x2001u);
    // Keys the nudge does not take.
    EXPECT_EQ(a->onFWKey(0x2, ATool::eKeyPageUp, 1), 0);
    EXPECT_EQ(a->onFWKey(0, ATool::eKeyTab, 1), 0);
    view->getSelection()->resetSelection(0);
    EXPECT_EQ(a->onFWKey(0, ATool::eKeyLeft, 1), 0);
    // The refused keys must not have left a change open.
    EXPECT_EQ(ATool::getPreChangeLevel(), 0);
}

TEST_F(Framework, MouseEntriesKeepTheLastEvent)
{
    RecordingTool* a = tool('A');
    engine->onToolCommand(a->GetCommandID());
    g_calls.clear();
    EXPECT_EQ(a->onFWButtonDown(0x1, AFPoint(2, 3)), 1);
    // The last event is kept statically for all tools and not in this one, so it is read through
    // the class.
    EXPECT_EQ(ATool::getLastMouseLoc(), AFPoint(2, 3));
    EXPECT_EQ(ATool::getLastMouseState(), 0x1u);
    // A move to the same place with the same buttons reaches no handler.
    EXPECT_EQ(a->onFWMouseMove(0x1, AFPoint(2, 3)), 0);
    // Half a unit is enough to count as a new place; what gets filtered out is a repetition of
    // both place and buttons.
    EXPECT_EQ(a->onFWMouseMove(0x1, AFPoint(2.5, 3)), 1);
    EXPECT_EQ(a->onFWButtonUp(0, AFPoint(2.5, 3)), 1);
    EXPECT_EQ(a->getSnapped(), 0);
    // Three entries for four calls: the repeated move is the one missing.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A.onButtonDown", "A.onMouseMove", "A.onButtonUp"}));
}

TEST_F(Framework, PagesAndReadoutNotices)
{
    RecordingTool* a = tool('A');
    // An index out of range, negative or past the end, gives null, which also covers a tool
    // without pages.
    EXPECT_EQ(a->getPage(-1), nullptr);
    EXPECT_EQ(a->getPage(0), nullptr);
    auto* p1 = new APropertyPage();
    auto* p2 = new APropertyPage();
    a->addPage(p1, 0);
    a->addPage(p2, 1);
    EXPECT_EQ(a->getPageCount(), 2);
    EXPECT_EQ(a->getPage(1), p2);
    EXPECT_EQ(a->getPage(2), nullptr);
    EXPECT_EQ(a->isPageMember(p1), 1);
    // The later page moves up, from index 1 to 0. The removed page is handed back and not deleted,
    // so the test deletes it below.
    a->removePage(p1, 0);
    EXPECT_EQ(a->isPageMember(p1), 0);
    EXPECT_EQ(a->getPage(0), p2);
    delete p1;
    // The tool's button double-clicked: the readout shows the first page (channel 9, 1003).
    ChannelLog nine;
    // The listener lives on the stack and has to be detached before the test returns.
    app->attachListener(kChannelReadouts, &nine);
    a->onFWToolDblClk(a->GetCommandID());
    // The double click sends 1003 and this call 1001, in that order.
    a->resyncPages();
    ASSERT_EQ(nine.messages.size(), 2u);
    EXPECT_EQ(nine.messages[0].first, 1003u);
    EXPECT_EQ(nine.messages[1].first, 1001u);
    // Cast to ATool before the conversion because the notice carries the address of that base,
    // which in a derived class need not be the address of the whole object.
    EXPECT_EQ(nine.messages[1].second, reinterpret_cast<long>(static_cast<ATool*>(a)));
    app->detachListener(kChannelReadouts, &nine);
}

TEST_F(Framework, TopLayerNeedsThreeLayers)
{
    // The bare document has no layer table entries: no top layer.
    EXPECT_EQ(ATool::isTopLayerActive(), 0);
    // Without a document the answer has to be 0 as well.
    closeDocument();
    EXPECT_EQ(ATool::isTopLayerActive(), 0);
    openDocument();
}

namespace
{
// A command-UI element that records what it is told.
class RecordingCmdUI : public CCmdUI
{
  public:
    // One text for each call, in order, so a test can compare the whole sequence. The overrides do
    // not call the base class, so the menu itself stays unchanged.
    std::vector<std::string> calls;
    void Enable(BOOL on) override { calls.push_back(on ? "enable" : "disable"); }
    void SetCheck(int check) override { calls.push_back("check " + std::to_string(check)); }
    void SetRadio(BOOL on) override { calls.push_back(on ? "radio on" : "radio off"); }
    void SetText(LPCSTR text) override { calls.push_back(std::string("text ") + text); }
};
} // namespace

TEST_F(Framework, CommandStateWrapper)
{
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    ASSERT_TRUE(menu.AppendMenu(MF_STRING, 0xC101, "&Zoom\tCtrl+Z"));
    RecordingCmdUI item;
    item.m_nID = 0xC101;
    item.m_pMenu = &menu;
    {
        // The wrapper gets its own block, so the calls are compared after it has been destroyed.
        ACmdUI ui(&item);
        EXPECT_EQ(ui.getCmdID(), 0xC101u);
        EXPECT_EQ(ui.isEnabled(), 1);
        ui.setCheck(1);
        ui.setRadio(0);
        // The element receives more than was passed in: "Zoom In" gets a leading "&", and
        // "\tCtrl+Z" is taken over from the caption the menu has now.
        ui.setText(AString("Zoom In"));
        ui.enable(0);
    }
    // The menu item's accelerator text after the tab is kept.
    EXPECT_EQ(item.calls,
              (std::vector<std::string>{"check 1", "radio off", "text &Zoom In\tCtrl+Z", "disable"}));
    // Without a wrapped element: only the answer is kept.
    ACmdUI bare(0x1234u);
    bare.setText(AString("x"));
    bare.enable(1);
    EXPECT_EQ(bare.getCmdID(), 0x1234u);
    EXPECT_EQ(bare.isEnableSet(), 1);
    // The caption keeps the accelerator text after the tab.
    EXPECT_EQ(ACmdUI::menuCaption(AString("Zoom In"), AString("&Zoom\tCtrl+Z")), AString("&Zoom In\tCtrl+Z"));
    // Without a tab in the old caption there is nothing to take over, and only the "&" is added.
    EXPECT_EQ(ACmdUI::menuCaption(AString("Zoom In"), AString("Zoom")), AString("&Zoom In"));
    // A sub-menu gets the text as it stands and is enabled.
    RecordingCmdUI sub;
    // Any address that is not null marks the element as a sub-menu; an int is enough because the
    // wrapper does not look behind the pointer.
    int subMenu = 0;
    sub.m_pSubMenu = &subMenu;
    {
        ACmdUI ui(&sub);
        ui.setText(AString("Tools"));
    }
    EXPECT_EQ(sub.calls, (std::vector<std::string>{"text Tools", "enable"}));
    // An element that is no menu item (a bar's button) keeps its text.
    RecordingCmdUI button;
    // It has the same identifier as the menu item above but no menu, and that alone decides that
    // the text is ignored.
    button.m_nID = 0xC101;
    {
        ACmdUI ui(&button);
        ui.setText(AString("Zoom"));
    }
    EXPECT_TRUE(button.calls.empty());
}

// The caption of an owner-drawn entry lives in its CIconMenuItem, so a change of text has to reach
// that object. An icon menu exchanges the object for a copy, while a plain menu keeps the caller's
// object and has its text changed in place.
TEST_F(Framework, CommandStateTextOfOwnerDrawnItems)
{
    struct Case {
        const char* name;
        const char* oldCaption;
        // Selects which of the two menus holds the item, and so which of the two ways of changing
        // the text is tested.
        bool inIconMenu;
        const char* caption;
        UINT state; // grey and check states, kept through the change of text
    } cases[] = {
        {"icon menu, accelerator kept", "&Select\tV", true, "&Pick\tV", 0},
        {"icon menu, no accelerator", "&Select", true, "&Pick", 0},
        {"plain menu, accelerator kept", "&Select\tCtrl+Shift+V", false, "&Pick\tCtrl+Shift+V", 0},
        {"plain menu, no accelerator", "Select", false, "&Pick", 0},
        {"icon menu, greyed and checked", "&Select", true, "&Pick", MF_GRAYED | MF_CHECKED},
        {"plain menu, greyed", "&Select", false, "&Pick", MF_GRAYED},
        {"icon menu, checked", "&Select", true, "&Pick", MF_CHECKED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr UINT id = 0xC102;
        CIconMenu iconMenu;
        CMenu plainMenu;
        CMenu* menu = nullptr;
        // Used by the plain menu only, which stores nothing but the pointer. It stays in this
        // scope so that its address can be compared afterwards.
        CIconMenuItem ownerless(1, AString(c.oldCaption), id, 5000);
        if (c.inIconMenu) {
            ASSERT_TRUE(iconMenu.CreatePopupMenu());
            ASSERT_TRUE(iconMenu.mAppendMenu(iconMenu.m_hMenu, MF_OWNERDRAW, id,
                                             new CIconMenuItem(1, AString(c.oldCaption), id, 5000)));
            menu = &iconMenu;
        } else {
            ASSERT_TRUE(plainMenu.CreatePopupMenu());
            ASSERT_TRUE(plainMenu.AppendMenu(MF_OWNERDRAW, id, reinterpret_cast<ULONG_PTR>(&ownerless)));
            menu = &plainMenu;
        }
        // The states are set before the text is changed, since exchanging an entry could easily
        // lose them.
        if (c.state & MF_GRAYED)
            EnableMenuItem(menu->m_hMenu, id, MF_BYCOMMAND | MF_GRAYED);
        if (c.state & MF_CHECKED)
            CheckMenuItem(menu->m_hMenu, id, MF_BYCOMMAND | MF_CHECKED);
        RecordingCmdUI item;
        item.m_nID = id;
        item.m_pMenu = menu;
        {
            ACmdUI ui(&item);
            ui.setText(AString("Pick"));
        }
        // The mask leaves out the other state bits, such as the owner-drawn one, which the table
        // does not list.
        EXPECT_EQ(GetMenuState(menu->m_hMenu, id, MF_BYCOMMAND) & (MF_GRAYED | MF_CHECKED), c.state);
        EXPECT_TRUE(item.calls.empty()); // the entry changes through its menu, not as a text item
        MENUITEMINFO info{};
        info.cbSize = sizeof info;
        // MIIM_TYPE fills in fType and MIIM_DATA fills in dwItemData, the two fields read below.
        info.fMask = MIIM_TYPE | MIIM_DATA;
        ASSERT_TRUE(menu->GetMenuItemInfo(id, &info, FALSE));
        EXPECT_TRUE(info.fType & MFT_OWNERDRAW);
        auto* data = reinterpret_cast<CIconMenuItem*>(info.dwItemData);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->getText(), AString(c.caption));
        // The command, the icon and the kind have to survive the change of text, also where the
        // item is a new copy.
        EXPECT_EQ(data->getCommandID(), id);
        EXPECT_EQ(data->getIconID(), 5000u);
        EXPECT_EQ(data->getKind(), 1u);
        if (c.inIconMenu) {
            // The icon menu holds the new copy only.
            EXPECT_EQ(data->getOwner(), &iconMenu);
            // One entry before and one after: a count of 2 would mean that the replaced item is
            // still held.
            EXPECT_EQ(iconMenu.getItemCount(), 1);
        } else {
            EXPECT_EQ(data, &ownerless);
        }
    }
    // Removing an item that the menu does not hold does nothing.
    CIconMenu menu;
    CIconMenuItem stranger;
    menu.removeItem(&stranger);
    EXPECT_EQ(menu.getItemCount(), 0);
}

namespace
{
// A document as a new one starts: its layers, with the grid and guide layers of the master.
class Snapping : public ToolFixture
{
  protected:
    void prepare() override { keepNewDocumentContent = true; }
    void SetUp() override
    {
        ToolFixture::SetUp();
        // A document made from the standard reference library: layer items, master layers.
        closeDocument();
        // The tables have to be in place between closing and opening, because the document is made
        // from them when it opens.
        useReferenceTables();
        openDocument();
    }
};
} // namespace

TEST_F(Snapping, ControlPointsGuidesAndGridUnderTheSwitchesAndForce)
{
    // A document with content may already have a current layer; one is added only if it has none.
    ALayer* layer = page->getCurrentLayer() ? page->getCurrentLayer() : addLayer();
    auto* square = new Square(10, 10);
    layer->insertChild(square, nullptr, 0);
    ARulerInfo* ruler = doc->getRulerInfo();
    ASSERT_TRUE(ruler);
    ALayer* guides = doc->getSysLayer(ADocument::eGuideLayer);
    auto* grid = dynamic_cast<AGridLayer*>(doc->getSysLayer(ADocument::eGridLayer));
    ASSERT_TRUE(guides);
    ASSERT_TRUE(grid);
    const double tol = 2 * ATool::getSelectDistance();
    ASSERT_GT(tol, 0.0);
    RecordingTool* t = tool('A');
    // A quarter of the tolerance off on each axis is about 0.35 of it in distance, so the corner
    // at (10, 10) is clearly in reach.
    const AFPoint nearCorner(10 + tol / 4, 10 - tol / 4);
    const AFPoint far(20.37, 7.77);
    AFPoint guidePoint;
    const AFPoint nearMargin(0.01, 0.01);
    // The guide layer is asked directly, so the guide checks further down compare with its own
    // answer and not with fixed coordinates.
    const bool guideFound = guides->getNearestPoint(nearMargin, tol, guidePoint) != 0;

    // "switches" are the ruler's snap flags and "mode" is what the caller asks for: 0x1 control
    // points, 0x2 guides, 0x4 grid, 0x8 the nearest point. A kind takes part when its switch is on
    // or "force" is set, but 0x8 needs the force. "answer" and "snapped" differ for the grid,
    // which answers 1 and leaves the snapped mark at 0. Without a snap the point comes back
    // unchanged.
    struct Case {
        const char* name;
        unsigned short switches;
        unsigned short mode;
        int force;
        AFPoint point;
        int answer;
        int snapped;
        AFPoint expected;
    } cases[] = {
        {"control point with the objects switch", ARulerInfo::eSnapPoints, 0x1, 0, nearCorner, 1, 1,
         AFPoint(10, 10)},
        {"control point switched off", 0, 0x1, 0, nearCorner, 0, 0, nearCorner},
        {"control point forced", 0, 0x1, 1, nearCorner, 1, 1, AFPoint(10, 10)},
        {"nearest point forced falls back to control points", 0, 0x8, 1, nearCorner, 1, 1, AFPoint(10, 10)},
        {"nearest point needs force", ARulerInfo::eSnapPoints, 0x8, 0, nearCorner, 0, 0, nearCorner},
        {"nothing near", ARulerInfo::eSnapPoints, 0x1, 0, far, 0, 0, far},
        {"grid with its switch", ARulerInfo::eSnapGrid, 0x4, 0, far, 1, 0, grid->getSnapPoint(far)},
        {"grid switched off", 0, 0x4, 0, far, 0, 0, far},
        {"grid forced", 0, 0x4, 1, far, 1, 0, grid->getSnapPoint(far)},
        {"control point before grid", ARulerInfo::eSnapPoints | ARulerInfo::eSnapGrid, 0x5, 0, nearCorner, 1,
         1, AFPoint(10, 10)},
    };
    for (const Case& c : cases) {
        // All switches are cleared first, so each case runs with exactly its own.
        ruler->setSnapFlags(0xFFFF, 0);
        ruler->setSnapFlags(c.switches, 1);
        // A value that no case expects, so a call that leaves the result unwritten is noticed.
        AFPoint result(-1, -1);
        EXPECT_EQ(t->getSnapPoint(c.point, result, c.mode, c.force), c.answer) << c.name;
        EXPECT_EQ(t->getSnapped(), c.snapped) << c.name;
        EXPECT_NEAR(result.x, c.expected.x, 1e-9) << c.name;
        EXPECT_NEAR(result.y, c.expected.y, 1e-9) << c.name;
    }
    // Guides, with their switch or forced.
    ASSERT_TRUE(guideFound);
    {
        ruler->setSnapFlags(0xFFFF, 0);
        AFPoint result;
        // The same point is tried three times: with the switch off, with the switch on, and with
        // the switch off but forced. Only the first finds nothing.
        EXPECT_EQ(t->getSnapPoint(nearMargin, result, 0x2, 0), 0);
        ruler->setSnapFlags(ARulerInfo::eSnapGuides, 1);
        EXPECT_EQ(t->getSnapPoint(nearMargin, result, 0x2, 0), 1);
        EXPECT_EQ(result, guidePoint);
        ruler->setSnapFlags(0xFFFF, 0);
        EXPECT_EQ(t->getSnapPoint(nearMargin, result, 0x2, 1), 1);
    }

    // The selection is hidden from snapping unless the tool may snap to what it moves; it is
    // visible again afterwards.
    view->getSelection()->addSelection(square, 0, 0);
    ruler->setSnapFlags(0xFFFF, 0);
    AFPoint result;
    // The only control points near belong to the selected square. While it is hidden even force
    // finds nothing, although the same call succeeded above before the square was selected.
    EXPECT_EQ(t->getSnapPoint(nearCorner, result, 0x1, 1), 0);
    EXPECT_EQ(square->getObjectFlags(OF_HIDDEN), 0u);
    // This is the flag for a tool that may snap to what it moves: the square is no longer hidden,
    // and the same call now gives (10, 10).
    t->setSnapSelection(1);
    EXPECT_EQ(t->getSnapPoint(nearCorner, result, 0x1, 1), 1);
    EXPECT_EQ(result, AFPoint(10, 10));
}

TEST_F(Snapping, AFailureWhileSnappingLeavesTheSelectionVisible)
{
    ALayer* layer = page->getCurrentLayer() ? page->getCurrentLayer() : addLayer();
    auto* hidden = new Square(10, 10);
    // Remains visible while the selected square is hidden, so there is still a square to ask for
    // its points and the failure can happen.
    auto* other = new Square(12, 12);
    layer->insertChild(hidden, nullptr, 0);
    layer->insertChild(other, nullptr, 0);
    view->getSelection()->addSelection(hidden, 0, 0);
    // A static switch for all squares. It has to be turned off again after the call, or later
    // snapping tests would throw too.
    Square::failSnapping = true;
    AFPoint result;
    // getSnapPoint is called directly and not through one of the tool's entries, so the exception
    // reaches the test and nothing is recovered. The hidden flag must be given back on the way
    // out.
    EXPECT_THROW(tool('A')->getSnapPoint(AFPoint(12, 12), result, 0x1, 1), std::runtime_error);
    Square::failSnapping = false;
    EXPECT_EQ(hidden->getObjectFlags(OF_HIDDEN), 0u);
}
