// Grid list boxes: the layout for window sizes and column counts, the hit test, scrolling until
// the last item shows, tracking a press through the input interface, the "Other..." button, the
// enlarged selected cell in the picture, and the pop-up's opening place, keys and choices.
#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "linux/AScriptedAgent.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/ui/CVextoListbox.h"
#include "tavion/ui/CVextoPopupListbox.h"
#include "ui/controls/ControlDefs.h"
#include "ui/controls/ToolTip.h"
#include "ui/window/ADisplay.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "win/WinDebug.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

// Drains the thread's queue with PeekMessage, which returns when nothing is left where GetMessage
// would wait. Input and paint requests take effect only when their messages are dispatched, so the
// tests call this between an action and the check of its result.
void pump()
{
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
}

// Fills its whole rectangle with one colour, so a single pixel read back from the grid's surface
// tells which item was drawn there and how far it reached.
class SolidItem : public CFBItem
{
  public:
    explicit SolidItem(COLORREF colour) : m_colour(colour) {}
    void draw(CDC* dc, const ARect& rect) override { dc->FillSolidRect(CRect(rect), m_colour); }
    int getToolTipText(AString& text) const override
    {
        // A COLORREF keeps red in its low byte, so the mask yields the red part: item 1, RGB(10,
        // 100, 200), gives "colour 10".
        text = AString(("colour " + std::to_string(m_colour & 0xFF)).c_str());
        return 1;
    }

  private:
    COLORREF m_colour;
};

// Item i has the colour RGB(10 * i, 100, 200).
class SolidItems : public CFBItemMgrBase
{
  public:
    explicit SolidItems(int count)
    {
        for (int i = 0; i < count; ++i)
            m_items.push_back(std::make_unique<SolidItem>(colourOf(i)));
    }
    // RGB keeps only eight bits of each part, so colours differ by index just up to item 25 (red
    // 250); item 26 would wrap to red 4.
    static COLORREF colourOf(int i) { return RGB(10 * i, 100, 200); }
    CFBItem* getItem(int index) override
    {
        // An index outside the list yields null, which also covers an empty manager. The pointer
        // stays owned by m_items, so it is valid only as long as this manager lives.
        return index >= 0 && index < int(m_items.size()) ? m_items[size_t(index)].get() : nullptr;
    }
    int getItemCount() override { return int(m_items.size()); }
    void drawDefault(CDC*, const RECT*, FBDRAWINFO*) override {}
    // Counts the call and returns the preset answer, so a test can tell whether the button reached
    // the manager and choose the index that comes back.
    int doOtherButton() override
    {
        ++otherCalls;
        return otherAnswer;
    }
    int otherCalls = 0;
    int otherAnswer = -1;

  private:
    std::vector<std::unique_ptr<SolidItem>> m_items;
};

// A top-level window that records the pop-up's notifications.
class NotifyWindow : public CWnd
{
  public:
    // Indices in the order they arrived. An empty list after the pop-up has closed shows that it
    // closed without a choice.
    std::vector<int> chosen;

  protected:
    // The chosen index travels in wParam; lParam is not used.
    LRESULT OnChosen(WPARAM index, LPARAM)
    {
        chosen.push_back(static_cast<int>(index));
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

// Without this entry the message would go to the default handling and `chosen` would stay empty,
// which the tests for a silent close could not tell from success.
BEGIN_MESSAGE_MAP(NotifyWindow, CWnd)
ON_MESSAGE(CVextoPopupListbox::kSelChangeMessage, OnChosen)
END_MESSAGE_MAP()

POINT screenOf(const CWnd& window, int x, int y)
{
    // ClientToScreen rewrites the point in place. AInput takes screen coordinates, while cell
    // rectangles and hit tests are in client coordinates.
    POINT p{x, y};
    ClientToScreen(window.m_hWnd, &p);
    return p;
}

// A press and a release, each handled before the next, as a person clicks.
void clickAt(POINT p)
{
    // The pump between press and release lets the press be handled first, so that any capture or
    // selection it sets up is in place when the release arrives.
    AInput::mouseDown(AInput::Button::left, p.x, p.y);
    pump();
    AInput::mouseUp(AInput::Button::left, p.x, p.y);
    pump();
}

// Both key events are queued before the single pump, which is enough for keys because the tests
// look only at the state after the whole stroke.
void key(UINT virtualKey)
{
    AInput::keyDown(virtualKey);
    AInput::keyUp(virtualKey);
    pump();
}

class GridTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Input state and the debug record are shared by the whole process. Clearing them keeps
        // the keys, tones and trace lines of an earlier test out of this one, which matters where
        // a test expects exactly one tone or none.
        AInput::reset();
        vxClearDebugRecord();
        WNDCLASS c{};
        c.lpfnWndProc = &::DefWindowProc;
        c.lpszClassName = "GridTestOwner";
        // The result is not checked: when several tests run in one process, the name is already
        // registered from the second one on, and CreateEx finds the existing class.
        RegisterClass(&c);
        // The owner covers (40, 40) to (440, 340) on the screen. A fatal failure here makes the
        // framework skip the test body but still run TearDown.
        ASSERT_TRUE(m_owner.CreateEx(0, "GridTestOwner", "owner", WS_POPUP | WS_VISIBLE, 40, 40, 400, 300,
                                     nullptr, nullptr));
        pump();
    }
    void TearDown() override
    {
        // The pop-up and the grid go before the owner they were created on. The pump then delivers
        // what the destruction left in the queue, before the input state is reset.
        m_popup.close();
        m_grid.DestroyWindow();
        m_owner.DestroyWindow();
        pump();
        AInput::reset();
    }
    // A plain grid of `count` items in `columns` columns at (10, 10), `width` x `height`.
    void makeGrid(int count, int columns, int width, int height, bool withOther = false)
    {
        m_items = std::make_unique<SolidItems>(count);
        // The manager is attached before Create because the layout depends on the item count: with
        // six items the new window is already narrowed to 84 pixels.
        m_grid.AttachUserData(m_items.get());
        CRect rect(10, 10, 10 + width, 10 + height);
        ASSERT_TRUE(m_grid.Create(WS_VISIBLE, rect, &m_owner, 77, columns, withOther));
        pump();
    }
    // The centre of a cell in screen coordinates.
    POINT cellCentre(const CVextoListbox& grid, int index)
    {
        // getCellRect follows the scroll position, so after scrolling this gives the place where
        // the item shows now. The item should be in view, or the point lies outside the cells.
        const CRect cell = grid.getCellRect(index);
        return screenOf(grid, (cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
    }

    NotifyWindow m_owner;
    // Declared before m_grid so that it is destroyed after it: the grid is given only a raw
    // pointer to these items.
    std::unique_ptr<SolidItems> m_items;
    CVextoListbox m_grid;
    CVextoPopupListbox m_popup;
};

TEST(GridLayout, FollowsTheWindowSizeAndColumns)
{
    // Window rectangles: 1-pixel borders, a 16-pixel scroll bar and 2-pixel margins leave
    // width - 22 for the cells and height - 6 for the rows.
    struct Row {
        // Input of the calculation: the requested window size, the column count, whether there is
        // an "Other..." button, and the number of items.
        int width, height, columns;
        bool other;
        int count;
        // Expected result. `extra` is the height added to the request: 60 - 6 = 54 holds two rows
        // of 26 with 2 pixels over, so a third row is added and 78 - 54 = 24.
        int cell, rows, extra;
        bool scrollBar;
        int windowWidth;
    };
    // Cells are square and their side comes from the width: (100 - 22) / 3 = 26. The bar's width
    // is set aside even when no bar is needed, and the window then shrinks by 16, from 100 to 84.
    // In the last row this gives 0 - 16 = -16, and the negative height counts as zero, so the
    // extra is 1 and not 7.
    const Row table[] = {
        // Six items in three columns with room for two rows: no bar, narrower by its width.
        {100, 58, 3, false, 6, 26, 2, 0, false, 84},
        // Seven items: the bar stays.
        {100, 58, 3, false, 7, 26, 2, 0, true, 100},
        // Rows that do not fill the height: one more row, the shortfall added at the bottom.
        {100, 60, 3, false, 20, 26, 3, 24, true, 100},
        // The "Other..." button adds its 20 pixels.
        {100, 58, 3, true, 6, 26, 2, 20, false, 84},
        // No columns counts as one.
        {100, 84, 0, false, 1, 78, 1, 0, false, 84},
        // A grid narrower than its columns still has one-pixel cells.
        {10, 30, 4, false, 200, 1, 24, 0, true, 10},
        // No room at all: one row of one-pixel cells.
        {0, 0, 3, false, 3, 1, 1, 1, false, -16},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(testing::Message() << r.width << "x" << r.height << " columns " << r.columns);
        const AGridLayout g =
            CVextoListbox::computeLayout(CRect(0, 0, r.width, r.height), r.columns, r.other, r.count);
        // The row with zero columns relies on this; a column count of zero would leave the cell
        // size without a divisor.
        EXPECT_GE(g.columns, 1);
        EXPECT_EQ(g.cellSize, r.cell);
        EXPECT_EQ(g.rows, r.rows);
        EXPECT_EQ(g.extraHeight, r.extra);
        EXPECT_EQ(g.scrollBar, r.scrollBar);
        EXPECT_EQ(g.windowRect.Width(), r.windowWidth);
        EXPECT_EQ(g.itemArea.top, 2);
        EXPECT_EQ(g.itemArea.bottom - g.itemArea.top, r.rows * r.cell);
        // The button is 19 pixels high although 20 are added to the window, which leaves one pixel
        // below it. Without the button the rectangle must be empty.
        if (r.other)
            EXPECT_EQ(g.otherRect, CRect(2, g.itemArea.bottom, g.itemArea.right, g.itemArea.bottom + 19));
        else
            EXPECT_TRUE(g.otherRect.IsRectEmpty());
    }
}

TEST_F(GridTest, SixItemsInTwoRowsNeedNoScrollBar)
{
    // Six items in three columns fill exactly two rows of 26, and 2 * 26 + 6 = 58, so the height
    // stays while the width loses the 16 pixels of the bar.
    makeGrid(6, 3, 100, 58);
    CRect window;
    m_grid.GetWindowRect(&window);
    EXPECT_EQ(window.Width(), 84);
    EXPECT_EQ(window.Height(), 58);
    EXPECT_FALSE(m_grid.hasScrollBar());
    EXPECT_FALSE(m_grid.GetStyle() & WS_VSCROLL);
}

TEST_F(GridTest, HitTestNamesCellsAndWhereThePointLies)
{
    makeGrid(7, 3, 100, 58); // cells of 26 pixels from (2, 2), two rows
    struct Row {
        int x, y, expected;
    };
    // Results from 0 up are item indices and negative ones name a region: -1 beside the cells, -4
    // above, -5 below. A cell includes its left edge, so x = 27 is column 0 and x = 28 column 1.
    // The line y = 2 still counts as above, while y = 54, which is 2 + 2 * 26, is already below.
    const Row table[] = {
        {3, 3, 0},   {27, 3, 0}, {28, 3, 1},  {79, 27, 2},  {3, 28, 3},  {29, 53, 4},
        {55, 28, 5}, // the sixth cell
        {3, 2, -4},  {3, 0, -4}, {1, 10, -1}, {80, 10, -1}, {3, 54, -5}, {40, 40, 4},
    };
    for (const Row& r : table)
        EXPECT_EQ(m_grid.hitTest(CPoint(r.x, r.y)), r.expected) << r.x << "," << r.y;
    // The eighth cell holds no item.
    EXPECT_EQ(m_grid.hitTest(CPoint(30, 30)), 4);
    // One line down raises the top index by a whole row, from 0 to 3, so the same points now name
    // items three higher.
    m_grid.scroll(SB_LINEDOWN);
    EXPECT_EQ(m_grid.hitTest(CPoint(30, 30)), -2); // 3 + 4 = 7: past the last item
    EXPECT_EQ(m_grid.hitTest(CPoint(3, 28)), 6);
    SolidItems none(0);
    // An empty manager and no manager give the same answer, -3, even for a point inside the first
    // cell. The pointer is set to null at the end because `none` is local to this test while the
    // grid lives on in the fixture.
    m_grid.AttachUserData(&none);
    EXPECT_EQ(m_grid.hitTest(CPoint(3, 3)), -3);
    m_grid.AttachUserData(nullptr);
    EXPECT_EQ(m_grid.hitTest(CPoint(3, 3)), -3);
}

TEST_F(GridTest, ScrollingReachesTheLastItem)
{
    // Seven items, three columns, one visible row: the seventh shows after two lines.
    makeGrid(7, 3, 100, 32);
    ASSERT_EQ(m_grid.getRows(), 1);
    ASSERT_TRUE(m_grid.hasScrollBar());
    SCROLLINFO info{};
    // GetScrollInfo needs the structure's size filled in before the call.
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    ASSERT_TRUE(GetScrollInfo(m_grid.m_hWnd, SB_VERT, &info));
    EXPECT_EQ(info.nMin, 0);
    // The range is in pixels and its upper end is inclusive. With a page of 26 the furthest
    // position is 77 - 26 + 1 = 52, two rows down, where the seventh item shows.
    EXPECT_EQ(info.nMax, 3 * 26 - 1); // three rows, rounded up
    EXPECT_EQ(info.nPage, 26u);

    struct Step {
        int code, position, top, scrollPos;
    };
    // The steps build on each other, so their order matters. Steps beyond either end change
    // nothing. A thumb position is rounded to the nearest row: 20 of 26 pixels goes to row 1 (top
    // index 3), 12 goes back to row 0, and 999 is held at 52.
    const Step table[] = {
        {SB_LINEDOWN, 0, 3, 26},     {SB_LINEDOWN, 0, 6, 52},   {SB_LINEDOWN, 0, 6, 52},
        {SB_LINEUP, 0, 3, 26},       {SB_PAGEUP, 0, 0, 0},      {SB_PAGEUP, 0, 0, 0},
        {SB_PAGEDOWN, 0, 3, 26},     {SB_PAGEDOWN, 0, 6, 52},   {SB_PAGEDOWN, 0, 6, 52},
        {SB_THUMBTRACK, 20, 3, 26},  {SB_THUMBTRACK, 12, 0, 0}, {SB_THUMBPOSITION, 52, 6, 52},
        {SB_THUMBTRACK, 999, 6, 52}, {SB_LINEUP, 0, 3, 26},
    };
    for (const Step& s : table) {
        // The scroll code goes in the low word and the thumb position in the high word, as
        // WM_VSCROLL defines them; the position counts only for the thumb codes.
        m_grid.SendMessage(WM_VSCROLL, MAKEWPARAM(s.code, s.position), 0);
        EXPECT_EQ(m_grid.getTopIndex(), s.top) << "code " << s.code << " position " << s.position;
        EXPECT_EQ(GetScrollPos(m_grid.m_hWnd, SB_VERT), s.scrollPos);
    }
    // The table ends at top index 3, so the first call reaches 6 and the second has no effect.
    m_grid.scroll(SB_LINEDOWN);
    m_grid.scroll(SB_LINEDOWN);
    EXPECT_EQ(m_grid.hitTest(CPoint(3, 3)), 6);
    EXPECT_FALSE(m_grid.canLineDown());
}

TEST_F(GridTest, DraggingBelowTheCellsScrollsAndMovesTheSelectionDown)
{
    makeGrid(12, 3, 100, 58); // two of four rows visible
    const POINT start = cellCentre(m_grid, 1);
    AInput::mouseDown(AInput::Button::left, start.x, start.y);
    pump();
    EXPECT_EQ(m_grid.getSelection(), 1);
    // The cells end at y = 2 + 52 = 54, so y = 70 lies below them. One move there scrolls by one
    // row and takes the selection along in its column: 1 + 3 = 4.
    const POINT below = screenOf(m_grid, 40, 70);
    AInput::mouseMove(below.x, below.y);
    pump();
    EXPECT_EQ(m_grid.getTopIndex(), 3);
    EXPECT_EQ(m_grid.getSelection(), 4);
    // With the top index at 3, item 8 is the last cell of the second visible row. cellCentre must
    // be called after the scroll to find it there.
    const POINT over = cellCentre(m_grid, 8);
    AInput::mouseMove(over.x, over.y);
    pump();
    EXPECT_EQ(m_grid.getSelection(), 8);
    // A negative client y is above the cells: the grid scrolls back to the top and the selection
    // moves up one row, 8 - 3 = 5. The pointer has left the window, so these moves reach the grid
    // through the mouse capture.
    const POINT above = screenOf(m_grid, 40, -5);
    AInput::mouseMove(above.x, above.y);
    pump();
    EXPECT_EQ(m_grid.getTopIndex(), 0);
    EXPECT_EQ(m_grid.getSelection(), 5);
    // The agent is put in place before the release, so that a message box raised by it would be
    // listed among the prompts.
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    AInput::mouseUp(AInput::Button::left, above.x, above.y);
    pump();
    // The release writes a trace line, no message box.
    EXPECT_TRUE(agent.prompts().empty());
    const auto lines = vxDebugOutput();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Selected 5\n");
    // The release must give the capture back, or later mouse input would still go to the grid.
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(GridTest, KeysMoveTheSelectionAndScroll)
{
    makeGrid(9, 3, 100, 32); // one visible row
    m_grid.SetFocus();
    // The first Right gives 1 and not 0, so the keys count from item 0 when nothing has been
    // selected yet.
    key(VK_RIGHT);
    EXPECT_EQ(m_grid.getSelection(), 1);
    key(VK_DOWN);
    EXPECT_EQ(m_grid.getSelection(), 4);
    EXPECT_EQ(m_grid.getTopIndex(), 3);
    key(VK_DOWN);
    // From item 7 a further row would be item 10, but there are only nine, so both selection and
    // top index stay.
    key(VK_DOWN); // nothing below the last row
    EXPECT_EQ(m_grid.getSelection(), 7);
    EXPECT_EQ(m_grid.getTopIndex(), 6);
    // Left runs on across the row's start: 7, 6, then 5 in the row above, which also scrolls that
    // row into view.
    key(VK_LEFT);
    key(VK_LEFT);
    EXPECT_EQ(m_grid.getSelection(), 5);
    EXPECT_EQ(m_grid.getTopIndex(), 3);
}

TEST_F(GridTest, ACellGivesItsTipOnTheSecondHitTest)
{
    makeGrid(6, 3, 100, 58);
    TOOLINFO info{};
    EXPECT_EQ(m_grid.OnToolHitTest(CPoint(40, 10), &info), -1); // the first hover records it
    // The returned id is the item index plus one: the point (40, 10) is in item 1, which gives 2.
    // The rectangle is that cell's, with its left edge at 2 + 26 = 28.
    EXPECT_EQ(m_grid.OnToolHitTest(CPoint(40, 10), &info), 2);
    EXPECT_EQ(info.hwnd, m_grid.m_hWnd);
    EXPECT_EQ(info.rect.left, 28);
    EXPECT_EQ(m_grid.OnToolHitTest(CPoint(10, 40), &info), -1); // another cell starts again
    // The cells end at x = 2 + 3 * 26 = 80, so this point is in the margin and has no tip.
    EXPECT_EQ(m_grid.OnToolHitTest(CPoint(81, 40), &info), -1);
    TOOLTIPTEXT request{};
    // The request is sent straight to the grid, without a tip window. It carries the id from the
    // hit test, and the grid turns 2 back into item 1 and replaces the callback marker with the
    // text.
    request.hdr = NMHDR{nullptr, 2, TTN_NEEDTEXT};
    request.lpszText = LPSTR_TEXTCALLBACK;
    m_grid.SendMessage(WM_NOTIFY, 2, reinterpret_cast<LPARAM>(&request));
    EXPECT_STREQ(request.lpszText, "colour 10"); // item 1: RGB(10, 100, 200)
}

TEST_F(GridTest, ThePlainGridsOtherButtonBeeps)
{
    makeGrid(6, 3, 100, 58, true);
    ASSERT_NE(m_grid.getOtherButton(), nullptr);
    CRect window;
    m_grid.GetWindowRect(&window);
    // 58 pixels for two rows of cells and their edges, plus 20 for the button.
    EXPECT_EQ(window.Height(), 78);
    char text[32] = {};
    m_grid.getOtherButton()->GetWindowText(text, sizeof text);
    EXPECT_STREQ(text, "Other...");
    EXPECT_EQ(m_grid.getOtherButton()->GetDlgCtrlID(), 59953);
    clickAt(screenOf(*m_grid.getOtherButton(), 10, 5));
    const auto tones = vxToneLog();
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ(tones[0].frequency, 2341u);
    EXPECT_EQ(tones[0].duration, 500u);
    // In a plain grid the button only sounds the tone; the manager is not asked, unlike in the
    // pop-up.
    EXPECT_EQ(m_items->otherCalls, 0);
}

TEST_F(GridTest, TheSelectedCellIsDrawnEnlargedOnWhite)
{
    makeGrid(9, 3, 100, 84);
    m_grid.changeSelection(4);
    // The new selection is painted when the queue is dispatched, so the surface is read only after
    // this.
    pump();
    CBitmap* surface = m_grid.clientSurface();
    ASSERT_NE(surface, nullptr);
    // The picture is left in the temporary directory for looking at; the checks below read the
    // surface itself.
    surface->WritePNG((::testing::TempDir() + "grid-selected.png").c_str());
    // Item 4 is the middle of a three by three grid, with neighbours on every side. The enlarged
    // cell covers parts of them, so it must be drawn after them.
    const CRect cell = m_grid.getCellRect(4); // (28, 28) - (54, 54)
    ASSERT_EQ(cell, CRect(28, 28, 54, 54));
    // The white ring 6 pixels out, the item from 5 pixels out over its neighbours' frames.
    EXPECT_EQ(surface->GetPixel(cell.left - 6, cell.top + 10), RGB(255, 255, 255));
    // The right and bottom edges of a CRect are exclusive: right + 5 is the sixth pixel outside
    // the cell, the counterpart of left - 6, and bottom + 4 is the fifth.
    EXPECT_EQ(surface->GetPixel(cell.right + 5, cell.top + 10), RGB(255, 255, 255));
    EXPECT_EQ(surface->GetPixel(cell.left - 5, cell.top + 10), SolidItems::colourOf(4));
    EXPECT_EQ(surface->GetPixel(cell.left + 10, cell.bottom + 4), SolidItems::colourOf(4));
    // An ordinary cell: its sunken frame, then the item.
    const CRect first = m_grid.getCellRect(0);
    EXPECT_EQ(surface->GetPixel(first.left + 2, first.top + 2), SolidItems::colourOf(0));
    EXPECT_NE(surface->GetPixel(first.left, first.top + 10), SolidItems::colourOf(0));
    EXPECT_EQ(surface->GetPixel(first.left + 10, first.top + 10), SolidItems::colourOf(0));
}

TEST_F(GridTest, TheModelsSolidFillsAreCellsOfTheGrid)
{
    // The document's solid fills are grid entries as they are: a manager hands them out, and the
    // grid paints their sample (the colour framed in its inverse) and shows their text as the tip.
    class Fills : public CFBItemMgrBase
    {
      public:
        Fills() : m_red(AColor(200, 10, 60), "red"), m_blue(AColor(0, 40, 250), "blue") {}
        CFBItem* getItem(int index) override
        {
            // Indices other than 0 and 1 give null. The item belongs to its brush, so both brushes
            // are members and live as long as the manager.
            ASolidBrush* fill = index == 0 ? &m_red : index == 1 ? &m_blue : nullptr;
            return fill ? dynamic_cast<ASolidBrushItem*>(fill->BrushItem()) : nullptr;
        }
        int getItemCount() override { return 2; }
        void drawDefault(CDC*, const RECT*, FBDRAWINFO*) override {}
        int doOtherButton() override { return -1; }

      private:
        ASolidBrush m_red, m_blue;
    } fills;
    m_grid.AttachUserData(&fills);
    CRect rect(10, 10, 110, 40);
    ASSERT_TRUE(m_grid.Create(WS_VISIBLE, rect, &m_owner, 78, 3, false));
    pump();
    CBitmap* surface = m_grid.clientSurface();
    ASSERT_NE(surface, nullptr);
    const CRect second = m_grid.getCellRect(1);
    EXPECT_EQ(surface->GetPixel(second.left + 10, second.top + 10), RGB(0, 40, 250));
    // Two pixels in is still the frame, in the inverse colour: 255 - 0, 255 - 40 and 255 - 250
    // give (255, 215, 5).
    EXPECT_EQ(surface->GetPixel(second.left + 2, second.top + 10), RGB(255, 215, 5));
    TOOLINFO info{};
    const CPoint inSecond((second.left + second.right) / 2, (second.top + second.bottom) / 2);
    // The first hit test only records the cell; the second one returns the id.
    m_grid.OnToolHitTest(inSecond, &info);
    ASSERT_EQ(m_grid.OnToolHitTest(inSecond, &info), 2);
    TOOLTIPTEXT request{};
    request.hdr = NMHDR{nullptr, 2, TTN_NEEDTEXT};
    request.lpszText = LPSTR_TEXTCALLBACK;
    m_grid.SendMessage(WM_NOTIFY, 2, reinterpret_cast<LPARAM>(&request));
    // The tip shows the colour's components and not the name "blue" given to the brush.
    EXPECT_STREQ(request.lpszText, "(0, 40, 250)");
    // The manager is local, so the grid window is destroyed before it goes out of scope.
    m_grid.DestroyWindow();
}

TEST_F(GridTest, ThePopupOpensUnderItsAnchor)
{
    SolidItems items(12);
    m_popup.AttachUserData(&items);
    m_popup.setNotifyWindow(&m_owner);
    CRect anchor(100, 100, 160, 120); // k = 3 for five columns
    ASSERT_TRUE(m_popup.Create(0, anchor, &m_owner, 5, FALSE));
    EXPECT_TRUE(m_popup.IsCreated());
    CRect window;
    m_popup.GetWindowRect(&window);
    // The pop-up's left edge lines up with the anchor's and its top touches the anchor's bottom.
    // Its width is three times the anchor's 60 pixels.
    EXPECT_EQ(window.left, 100);
    EXPECT_EQ(window.top, 120);
    EXPECT_EQ(window.Width(), 180);
    // The open pop-up holds both mouse capture and focus, which is how it receives clicks outside
    // itself and the keys. Closing must release the capture.
    EXPECT_EQ(GetCapture(), m_popup.m_hWnd);
    EXPECT_EQ(GetFocus(), m_popup.m_hWnd);
    key(VK_ESCAPE);
    EXPECT_FALSE(m_popup.IsCreated());
    EXPECT_TRUE(m_owner.chosen.empty());
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(GridTest, NearTheScreensCornerThePopupOpensAboveAndLeft)
{
    SolidItems items(12);
    m_popup.AttachUserData(&items);
    const int w = GetSystemMetrics(SM_CXSCREEN);
    const int h = GetSystemMetrics(SM_CYSCREEN);
    // The anchor ends 5 pixels above the screen's bottom and 10 from its right edge, so there is
    // no room below or to the right. The pop-up then puts its bottom on the anchor's top and its
    // right edge on the anchor's right.
    CRect anchor(w - 30, h - 25, w - 10, h - 5);
    ASSERT_TRUE(m_popup.Create(0, anchor, &m_owner, 4, TRUE));
    CRect window;
    m_popup.GetWindowRect(&window);
    EXPECT_EQ(window.right, w - 10);
    EXPECT_EQ(window.bottom, h - 25);
    EXPECT_LE(window.right, w);
    EXPECT_GE(window.top, 0);
}

TEST_F(GridTest, APopupChoiceIsNotifiedAndClosesIt)
{
    SolidItems items(12);
    m_popup.AttachUserData(&items);
    m_popup.setNotifyWindow(&m_owner);
    CRect anchor(100, 100, 160, 120);
    ASSERT_TRUE(m_popup.Create(0, anchor, &m_owner, 5, FALSE));
    // The release over a cell makes the choice: the owner gets index 2 and the pop-up closes. A
    // later Create opens the same object again.
    clickAt(cellCentre(m_popup, 2));
    EXPECT_FALSE(m_popup.IsCreated());
    EXPECT_EQ(m_owner.chosen, std::vector<int>{2});

    // Keys: Right twice, Down, Enter.
    ASSERT_TRUE(m_popup.Create(0, anchor, &m_owner, 5, FALSE));
    key(VK_RIGHT);
    key(VK_RIGHT);
    key(VK_DOWN);
    // Right twice gives 2, and Down adds a row of five columns: 2 + 5 = 7. Moving by keys notifies
    // nobody until Enter.
    EXPECT_EQ(m_popup.getSelection(), 7);
    key(VK_RETURN);
    EXPECT_FALSE(m_popup.IsCreated());
    EXPECT_EQ(m_owner.chosen, (std::vector<int>{2, 7}));
    // Closing clears the selection, so it must be read before Enter.
    EXPECT_EQ(m_popup.getSelection(), -1);

    // A click outside closes it silently.
    ASSERT_TRUE(m_popup.Create(0, anchor, &m_owner, 5, FALSE));
    // The point lies outside both the owner and the pop-up, and reaches the pop-up through its
    // capture.
    clickAt(POINT{600, 20});
    EXPECT_FALSE(m_popup.IsCreated());
    EXPECT_EQ(m_owner.chosen, (std::vector<int>{2, 7}));
}

TEST_F(GridTest, ThePopupsScrollBarTakesItsClicks)
{
    // Twenty-two items in five columns need five rows, more than the pop-up shows, so it gets a
    // bar.
    SolidItems items(22);
    m_popup.AttachUserData(&items);
    m_popup.setNotifyWindow(&m_owner);
    CRect anchor(100, 100, 160, 120);
    ASSERT_TRUE(m_popup.Create(0, anchor, &m_owner, 5, FALSE));
    ASSERT_TRUE(m_popup.hasScrollBar());
    CRect window;
    m_popup.GetWindowRect(&window);
    // The lower arrow of the bar: right edge less the border, bottom less the border.
    clickAt(POINT{window.right - 1 - 8, window.bottom - 1 - 8});
    EXPECT_TRUE(m_popup.IsCreated());
    EXPECT_EQ(m_popup.getTopIndex(), 5);
    EXPECT_TRUE(m_owner.chosen.empty());
}

TEST_F(GridTest, LosingTheDesktopClosesThePopupSilently)
{
    SolidItems items(12);
    m_popup.AttachUserData(&items);
    m_popup.setNotifyWindow(&m_owner);
    CRect anchor(100, 100, 160, 120);
    ASSERT_TRUE(m_popup.Create(0, anchor, &m_owner, 5, FALSE));
    // An item is selected first, to show that losing the focus drops the selection and does not
    // report it as a choice.
    key(VK_RIGHT);
    AInput::desktopFocusOut();
    pump();
    EXPECT_FALSE(m_popup.IsCreated());
    EXPECT_TRUE(m_owner.chosen.empty());
}

TEST_F(GridTest, ThePopupsOtherButtonAsksTheManager)
{
    SolidItems items(6);
    // The manager's answer, here the last of the six items, is what the owner is notified of.
    items.otherAnswer = 5;
    m_popup.AttachUserData(&items);
    m_popup.setNotifyWindow(&m_owner);
    CRect anchor(100, 100, 160, 120);
    ASSERT_TRUE(m_popup.Create(0, anchor, &m_owner, 3, TRUE));
    // The rectangle is in the pop-up's client coordinates, so the click is converted through the
    // pop-up's window.
    const CRect other = m_popup.getOtherRect();
    clickAt(screenOf(m_popup, other.left + 10, other.top + 5));
    EXPECT_EQ(items.otherCalls, 1);
    EXPECT_FALSE(m_popup.IsCreated());
    EXPECT_EQ(m_owner.chosen, std::vector<int>{5});
    // No tone: the pop-up hands the button to the manager where the plain grid beeps.
    EXPECT_TRUE(vxToneLog().empty());
}

} // namespace
