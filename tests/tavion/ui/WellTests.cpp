// Wells and split colour windows: a colour dragged onto a well arrives as the well's own copy with
// the item-dropped notice to the parent, a list leaves the well as it was, the set and get
// messages, the cursors by format, the well's painting; the split window's halves and frames.
#include "gdi/CBitmap.h"
#include "gdi/GdiSystem.h"
#include "linux/AScriptedAgent.h"
#include "support/AppHost.h"
#include "support/TempFolder.h"
#include "tavion/app/ADragSource.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/APenItem.h"
#include "tavion/ui/AComboButton.h"
#include "tavion/ui/ASplitColorWnd.h"
#include "tavion/ui/AWellWnd.h"
#include "ui/dragdrop/ADragRegistry.h"
#include "ui/window/CClientDC.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "vxutil/AObList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

namespace
{

int pump()
{
    int count = 0;
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessage(&message);
        ++count;
    }
    return count;
}

class PathAgent : public AScriptedAgent
{
  public:
    std::vector<ADragStep> steps;
    std::optional<ADragStep> dragStep(HWND, int step) override
    {
        if (step < 0 || step >= static_cast<int>(steps.size()))
            return std::nullopt;
        return steps[static_cast<std::size_t>(step)];
    }
};

// The parent dialog stand-in: records the wells' item-dropped notices.
class WellParent : public CWnd
{
  public:
    struct Notice {
        WPARAM id;
        AReferItem* item;
        std::optional<AColor> colour; // of the item, read when the notice came
    };
    std::vector<Notice> notices;
    // What the parent shows in its combo buttons (their question 4026).
    AReferItem* shown = nullptr;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == AComboButton::kMsgGetItem) {
            *reinterpret_cast<AReferItem**>(lParam) = shown;
            return 0;
        }
        if (message == AWellWnd::kItemDropped) {
            auto* item = reinterpret_cast<AReferItem*>(lParam);
            Notice notice{wParam, item, std::nullopt};
            if (auto* colour = dynamic_cast<AColorItem*>(item))
                notice.colour = colour->getColor();
            notices.push_back(notice);
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class WellTest : public vxtest::AppHost
{
  protected:
    void SetUp() override
    {
        setenv("VX_DRAGDROP_DIR", (m_folder.path() / "dd").c_str(), 1);
        AppHost::SetUp();
        WNDCLASS c{};
        c.lpfnWndProc = &DefWindowProc;
        c.lpszClassName = "WellParentWindow";
        c.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNFACE + 1));
        RegisterClass(&c);
        ASSERT_TRUE(parent.CreateEx(0, "WellParentWindow", "", WS_POPUP | WS_VISIBLE, kLeft, 0, 200, 120,
                                    nullptr, nullptr));
    }
    void TearDown() override
    {
        if (parent.IsWindow())
            parent.DestroyWindow();
        AppHost::TearDown();
        dragdrop::withdrawDropWindows();
        unsetenv("VX_DRAGDROP_DIR");
    }
    DROPEFFECT dragTo(ADragSource& source, CPoint screen)
    {
        PathAgent agent;
        agent.steps = {ADragStep{POINT{screen.x + 1, screen.y}, MK_LBUTTON, false},
                       ADragStep{POINT{screen.x, screen.y}, MK_LBUTTON, false},
                       ADragStep{POINT{screen.x, screen.y}, 0, false}};
        AUserAgentScope scope(agent);
        return source.doDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE, nullptr);
    }
    // The parent with its children, as the screen shows it.
    void writePng(const char* name)
    {
        // VX_TEST_PNG_DIR keeps the pictures for a look; else they go with the test's folder.
        const char* keep = std::getenv("VX_TEST_PNG_DIR");
        const std::filesystem::path path =
            (keep && *keep ? std::filesystem::path(keep) : m_folder.path()) / name;
        CBitmap shot;
        ASSERT_EQ(composeWindow(parent.m_hWnd, &shot), 1);
        EXPECT_EQ(shot.WritePNG(path.string().c_str()), 1) << path;
    }
    static COLORREF pixel(CWnd& window, int x, int y)
    {
        CClientDC dc(&window);
        return dc.GetPixel(x, y);
    }

    static constexpr int kLeft = 6000; // far from other windows
    vxtest::TempFolder m_folder{"well"};
    WellParent parent;
};

} // namespace

// A colour dragged from a swatch onto a well arrives as the well's own copy: the parent hears
// WM_USER + 50 with the well's id and that copy, and the well shows it. A drag of two colours
// changes nothing.
TEST_F(WellTest, AColourDroppedOnAWellArrivesAsACopyAndTwoChangeNothing)
{
    AWellWnd well(ADragDropMgr::eColor | ADragDropMgr::ePen);
    ASSERT_EQ(well.Create(WS_VISIBLE, CRect(10, 10, 50, 50), &parent, 1201), 1);
    EXPECT_TRUE(well.GetStyle() & WS_BORDER);
    EXPECT_TRUE(well.GetStyle() & WS_CHILD);
    CRect client;
    well.GetClientRect(&client);
    CPoint centre(client.Width() / 2, client.Height() / 2);
    well.ClientToScreen(&centre);

    ARGBColorItem red(AColor(255, 0, 0));
    {
        ADragSource source;
        ASSERT_EQ(source.setDragData(AReferItem::kColorDragTag, &red), 1);
        EXPECT_EQ(dragTo(source, centre), DROPEFFECT_MOVE);
    }
    ASSERT_EQ(parent.notices.size(), 1u);
    EXPECT_EQ(parent.notices[0].id, 1201u);
    ASSERT_NE(parent.notices[0].item, nullptr);
    EXPECT_NE(parent.notices[0].item, &red) << "a copy, not the swatch's item";
    EXPECT_EQ(parent.notices[0].item, well.getItem()) << "the well's own copy";
    ASSERT_TRUE(parent.notices[0].colour.has_value());
    EXPECT_EQ(parent.notices[0].colour->getColorRef(), AColor(255, 0, 0).getColorRef());
    AReferItem* shown = nullptr;
    EXPECT_EQ(well.SendMessage(AWellWnd::kGetItem, 0, reinterpret_cast<LPARAM>(&shown)), 0);
    EXPECT_EQ(shown, well.getItem());
    pump();
    EXPECT_EQ(pixel(well, client.Width() / 2, client.Height() / 2), RGB(255, 0, 0))
        << "the item draws itself";
    writePng("well-red.png");

    ARGBColorItem blue(AColor(0, 0, 255));
    AObList both;
    both.AddTail(&blue);
    both.AddTail(&red);
    {
        ADragSource source;
        ASSERT_EQ(source.setDragData(AReferItem::kColorDragTag, &both), 1);
        EXPECT_EQ(dragTo(source, centre), DROPEFFECT_MOVE);
    }
    EXPECT_EQ(parent.notices.size(), 1u);
    EXPECT_EQ(well.getItem(), shown);
    EXPECT_EQ(dynamic_cast<AColorItem*>(well.getItem())->getColor().getColorRef(),
              AColor(255, 0, 0).getColorRef());
}

TEST_F(WellTest, SetAndGetItemMessages)
{
    AWellWnd well(ADragDropMgr::eColor);
    ASSERT_EQ(well.Create(WS_VISIBLE, CRect(10, 10, 50, 50), &parent, 1202), 1);
    AReferItem* shown = reinterpret_cast<AReferItem*>(&parent); // anything but null
    well.SendMessage(AWellWnd::kGetItem, 0, reinterpret_cast<LPARAM>(&shown));
    EXPECT_EQ(shown, nullptr) << "an empty well";
    pump();
    CRect client;
    well.GetClientRect(&client);
    // Empty: a cross from corner to corner on the button face.
    EXPECT_EQ(pixel(well, 2, 2), RGB(0, 0, 0));
    EXPECT_EQ(pixel(well, client.Width() - 2, 2), RGB(0, 0, 0)); // from (right, top) to (left, bottom)
    EXPECT_EQ(pixel(well, client.Width() / 2, client.Height() / 2), RGB(0, 0, 0));
    EXPECT_EQ(pixel(well, client.Width() / 2, 2), gdi::GetSysColor(COLOR_BTNFACE));
    writePng("well-empty.png");

    ARGBColorItem green(AColor(0, 255, 0));
    EXPECT_EQ(well.SendMessage(AWellWnd::kSetItem, 0, reinterpret_cast<LPARAM>(&green)), 0);
    ASSERT_NE(well.getItem(), nullptr);
    EXPECT_NE(well.getItem(), &green) << "the well keeps a copy";
    well.SendMessage(AWellWnd::kGetItem, 0, reinterpret_cast<LPARAM>(&shown));
    EXPECT_EQ(shown, well.getItem());
    pump();
    EXPECT_EQ(pixel(well, client.Width() / 2, 2), RGB(0, 255, 0));
    EXPECT_TRUE(parent.notices.empty()) << "only drops are announced";
    well.SendMessage(AWellWnd::kSetItem, 0, 0);
    EXPECT_EQ(well.getItem(), nullptr);
}

// The cursor follows the first accepted kind: colours, then pens, then gradients or patterns.
TEST_F(WellTest, DragCursorsByFormat)
{
    struct Case {
        uint16_t formats;
        int cursor;
    };
    const Case cases[] = {{ADragDropMgr::eColor | ADragDropMgr::ePen, 10258},
                          {ADragDropMgr::ePen | ADragDropMgr::eGradient, 10256},
                          {ADragDropMgr::eGradient, 10257},
                          {ADragDropMgr::ePattern, 10257},
                          {ADragDropMgr::eLayer, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formats);
        AWellWnd well(c.formats);
        EXPECT_EQ(well.getDragCursorID(0, CPoint(1, 1)), c.cursor);
    }
}

// A pen dragged onto a well of pens shows the pen cursor merged into the drag image.
TEST_F(WellTest, APenWellTakesPens)
{
    AWellWnd well(ADragDropMgr::ePen);
    ASSERT_EQ(well.Create(WS_VISIBLE, CRect(60, 10, 100, 50), &parent, 1203), 1);
    CPoint centre(20, 20);
    well.ClientToScreen(&centre);
    APenItem pen(AColor(0, 0, 128), 0.5);
    ADragSource source;
    ASSERT_EQ(source.setDragData(AReferItem::kPenDragTag, &pen), 1);
    EXPECT_EQ(dragTo(source, centre), DROPEFFECT_MOVE);
    ASSERT_EQ(parent.notices.size(), 1u);
    EXPECT_NE(dynamic_cast<APenItem*>(well.getItem()), nullptr);
}

// The split window over a dialog item: the left colour in the left half, the right colour in the
// right half, inside a two-pixel 3-D frame (sunken, or raised and sunk while pressed).
TEST_F(WellTest, SplitColourWindowShowsBothHalves)
{
    CWnd placeholder;
    ASSERT_TRUE(placeholder.CreateEx(0, "WellParentWindow", "", WS_CHILD | WS_VISIBLE, 20, 30, 41, 20,
                                     parent.m_hWnd,
                                     reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(1301))));
    ARGBColorItem oldColour(AColor(200, 0, 0)), newColour(AColor(0, 0, 200));
    ASplitColorWnd split;
    ASSERT_EQ(split.Create(&parent, 1301, &oldColour, &newColour, 0), 1);
    EXPECT_EQ(split.GetDlgCtrlID(), 1301);
    CRect r;
    split.GetWindowRect(&r);
    parent.ScreenToClient(&r);
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 30);
    EXPECT_EQ(r.right, 61);
    EXPECT_EQ(r.bottom, 50);
    EXPECT_EQ(split.OnToolHitTest(CPoint(5, 5), nullptr), -1);
    pump();
    split.UpdateWindow();

    const COLORREF frame = gdi::GetSysColor(COLOR_WINDOWFRAME);
    const COLORREF highlight = gdi::GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF shadow = gdi::GetSysColor(COLOR_BTNSHADOW);
    const COLORREF face = gdi::GetSysColor(COLOR_BTNFACE);
    // Raised: highlight at the top left, the window frame at the bottom right; inside, the face
    // and the shadow. Halves inside two pixels: 2..19 left (middle (2 + 39) / 2 = 20), 20..38 right.
    EXPECT_EQ(pixel(split, 0, 0), highlight);
    EXPECT_EQ(pixel(split, 40, 19), frame);
    EXPECT_EQ(pixel(split, 1, 1), face);
    EXPECT_EQ(pixel(split, 39, 18), shadow);
    EXPECT_EQ(pixel(split, 2, 2), RGB(200, 0, 0));
    EXPECT_EQ(pixel(split, 19, 17), RGB(200, 0, 0));
    EXPECT_EQ(pixel(split, 20, 2), RGB(0, 0, 200));
    EXPECT_EQ(pixel(split, 38, 17), RGB(0, 0, 200));
    writePng("split-raised.png");

    // Pressed: sunken until released, with the capture held meanwhile.
    SendMessage(split.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(split.isReleased(), 0);
    EXPECT_EQ(GetCapture(), split.m_hWnd);
    EXPECT_EQ(pixel(split, 0, 0), frame);
    EXPECT_EQ(pixel(split, 40, 19), highlight);
    EXPECT_EQ(pixel(split, 1, 1), shadow);
    EXPECT_EQ(pixel(split, 39, 18), face);
    writePng("split-pressed.png");
    SendMessage(split.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(split.isReleased(), 1);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(pixel(split, 0, 0), highlight);

    // A new right colour shows at once.
    ARGBColorItem green(AColor(0, 160, 0));
    split.updateDisplay(&green);
    EXPECT_EQ(pixel(split, 30, 10), RGB(0, 160, 0));
    EXPECT_EQ(pixel(split, 10, 10), RGB(200, 0, 0));
}

// With one colour missing the window paints nothing; attached to an existing item the frame is
// sunken.
TEST_F(WellTest, SplitColourWindowWithOneColourPaintsNothing)
{
    CWnd placeholder;
    ASSERT_TRUE(placeholder.CreateEx(0, "WellParentWindow", "", WS_CHILD | WS_VISIBLE, 20, 30, 40, 20,
                                     parent.m_hWnd,
                                     reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(1302))));
    pump();
    const COLORREF face = gdi::GetSysColor(COLOR_BTNFACE);
    ARGBColorItem red(AColor(255, 0, 0));
    ASplitColorWnd split;
    ASSERT_EQ(split.Create(&parent, 1302, &red, nullptr, 1), 1);
    pump();
    split.UpdateWindow();
    EXPECT_EQ(pixel(split, 0, 0), face);
    EXPECT_EQ(pixel(split, 5, 5), face);
    EXPECT_EQ(split.Create(&parent, 4242, &red, &red, 1), 0) << "no such dialog item";

    // Attached: the item itself becomes the split window, sunken.
    CWnd item;
    ASSERT_TRUE(item.CreateEx(0, "WellParentWindow", "", WS_CHILD | WS_VISIBLE, 80, 30, 40, 20, parent.m_hWnd,
                              reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(1303))));
    item.Detach(); // the split window takes it over
    ASplitColorWnd attached;
    ASSERT_EQ(attached.attachWnd(&parent, 1303, &red, &red), 1);
    EXPECT_EQ(attached.isSunken(), 1);
    attached.updateColorItem(&red, &red);
    EXPECT_EQ(pixel(attached, 0, 0), gdi::GetSysColor(COLOR_WINDOWFRAME));
    EXPECT_EQ(pixel(attached, 10, 10), RGB(255, 0, 0));
}

// A colour dragged out of a combo button's preview (press, then a move with the button held)
// arrives on a well as the well's own copy; the button's item stays the parent's.
TEST_F(WellTest, AColourDraggedFromAComboButtonArrivesOnAWell)
{
    AWellWnd well(ADragDropMgr::eColor);
    ASSERT_EQ(well.Create(WS_VISIBLE, CRect(120, 10, 160, 50), &parent, 1203), 1);
    ARGBColorItem green(AColor(0, 160, 0));
    parent.shown = &green;
    AComboButton button(ADragDropMgr::eColor);
    ACOMBOBUTTONLAYOUT layout;
    ASSERT_TRUE(button.Create(WS_VISIBLE, RECT{10, 10, 90, 34}, &parent, 1204, &layout));
    pump();

    CRect client;
    well.GetClientRect(&client);
    CPoint target(client.Width() / 2, client.Height() / 2);
    well.ClientToScreen(&target);
    PathAgent agent;
    agent.steps = {ADragStep{POINT{target.x + 1, target.y}, MK_LBUTTON, false},
                   ADragStep{POINT{target.x, target.y}, MK_LBUTTON, false},
                   ADragStep{POINT{target.x, target.y}, 0, false}};
    AUserAgentScope scope(agent);
    const CRect preview = button.getPreviewRect();
    const CPoint inPreview((preview.left + preview.right) / 2, (preview.top + preview.bottom) / 2);
    button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(inPreview.x, inPreview.y));
    button.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(inPreview.x + 4, inPreview.y));
    pump();

    ASSERT_EQ(parent.notices.size(), 1u);
    EXPECT_EQ(parent.notices[0].id, 1203u);
    ASSERT_NE(well.getItem(), nullptr);
    EXPECT_NE(well.getItem(), &green) << "a copy";
    ASSERT_TRUE(parent.notices[0].colour.has_value());
    EXPECT_EQ(parent.notices[0].colour->getColorRef(), AColor(0, 160, 0).getColorRef());
    EXPECT_FALSE(button.SendMessage(BM_GETSTATE) & BST_PUSHED) << "the press became a drag";
    parent.shown = nullptr;
}
