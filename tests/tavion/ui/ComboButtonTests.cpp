// Reference item pickers: the button's layout, the pop-up grid under (or above and left of) the
// button, choices announced to the parent (the current item too), Escape and choices outside the
// list doing nothing, "Other..." yielding the colour the user picked, the list following the
// tables' change messages, and the painted arrow, frames and embossed disabled look.
#include "gdi/CBitmap.h"
#include "gdi/GdiSystem.h"
#include "linux/AClock.h"
#include "linux/AScriptedAgent.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/ADragSource.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/AListener.h"
#include "tavion/model/AReferTable.h"
#include "tavion/ui/AComboButton.h"
#include "ui/controls/ControlDefs.h"
#include "ui/dialog/WinDialog.h"
#include "ui/dragdrop/DragDrop.h"
#include "ui/window/CClientDC.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace
{

void pump()
{
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
}

// A press and a release, each handled before the next, as a person clicks.
void clickAt(POINT p)
{
    AInput::mouseDown(AInput::Button::left, p.x, p.y);
    pump();
    AInput::mouseUp(AInput::Button::left, p.x, p.y);
    pump();
}

void key(UINT virtualKey)
{
    AInput::keyDown(virtualKey);
    AInput::keyUp(virtualKey);
    pump();
}

// Answers the table questions of channel 13 as a host does, with its own colour table.
class TableAnswer : public AListener
{
  public:
    explicit TableAnswer(AApplication& app) { app.attachListener(13, this); }
    long listenMessage(unsigned channel, unsigned message, long param) override
    {
        if (channel == 13 && message == 1001 && param)
            *reinterpret_cast<AReferTable**>(param) = &colours;
        return 0;
    }
    ARGBColorItem* add(COLORREF c, bool shown = true)
    {
        auto* item = new ARGBColorItem(AColor(static_cast<uint32_t>(c)));
        item->setVisible(shown ? 1 : 0);
        colours.addItem(item, 1, nullptr);
        return item;
    }
    AReferTable colours;
};

// The dialog holding the button: it keeps the shown item and records the announcements.
class PickerParent : public CWnd
{
  public:
    AReferItem* current = nullptr;
    std::vector<AReferItem*> announced;
    std::vector<COLORREF> announcedColours;

  protected:
    LRESULT OnItemChanged(WPARAM, LPARAM item)
    {
        auto* referItem = reinterpret_cast<AReferItem*>(item);
        announced.push_back(referItem);
        auto* colour = dynamic_cast<AColorItem*>(referItem);
        announcedColours.push_back(colour ? colour->getColor().getColorRef() : 0xFFFFFFFFu);
        return 0;
    }
    LRESULT OnGetItem(WPARAM, LPARAM out)
    {
        *reinterpret_cast<AReferItem**>(out) = current;
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(PickerParent, CWnd)
ON_MESSAGE(AComboButton::kMsgItemChanged, OnItemChanged)
ON_MESSAGE(AComboButton::kMsgGetItem, OnGetItem)
END_MESSAGE_MAP()

class ComboTest : public ::testing::Test
{
  protected:
    static constexpr int kId = 300;

    void SetUp() override
    {
        AInput::reset();
        app = std::make_unique<AApplication>();
        answer = std::make_unique<TableAnswer>(*app);
        for (int i = 0; i < 8; ++i)
            items.push_back(answer->add(RGB(20 * i, 60, 90)));
        answer->add(RGB(1, 2, 3), false); // not shown in lists
        WNDCLASS c{};
        c.lpfnWndProc = &::DefWindowProc;
        c.lpszClassName = "ComboTestParent";
        RegisterClass(&c);
    }
    void TearDown() override
    {
        button.reset();
        parent.DestroyWindow();
        pump();
        answer.reset();
        app.reset();
        AInput::reset();
    }
    // The parent at (x, y), the button at (20, 20) in it, 80 x 24.
    void make(ACOMBOBUTTONLAYOUT layout, int x = 40, int y = 40)
    {
        ASSERT_TRUE(parent.CreateEx(0, "ComboTestParent", "picker", WS_POPUP | WS_VISIBLE, x, y, 200, 100,
                                    nullptr, nullptr));
        button = std::make_unique<AComboButton>(CFBReferItemMgr::eColors);
        ASSERT_TRUE(button->Create(WS_VISIBLE, RECT{20, 20, 100, 44}, &parent, kId, &layout));
        pump();
    }
    static ACOMBOBUTTONLAYOUT arrowLayout(uint32_t flags = AComboButton::kHasArrow)
    {
        ACOMBOBUTTONLAYOUT layout;
        layout.flags = flags;
        return layout;
    }
    POINT onArrow() const
    {
        POINT p{(button->getArrowRect().left + button->getArrowRect().right) / 2, 12};
        ClientToScreen(button->m_hWnd, &p);
        return p;
    }
    POINT onCell(int index)
    {
        CVextoPopupListbox& popup = button->getPopup();
        const CRect cell = popup.getCellRect(index);
        POINT p{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
        ClientToScreen(popup.m_hWnd, &p);
        return p;
    }
    void openPopup()
    {
        const POINT p = onArrow();
        clickAt(p);
    }

    std::unique_ptr<AApplication> app;
    std::unique_ptr<TableAnswer> answer;
    std::vector<ARGBColorItem*> items;
    PickerParent parent;
    std::unique_ptr<AComboButton> button;
};

TEST_F(ComboTest, LayoutSplitsThePreviewAndTheArrow)
{
    make(arrowLayout());
    EXPECT_EQ(button->getPreviewRect(), CRect(0, 0, 60, 24)); // 3/4 of 80
    EXPECT_EQ(button->getArrowRect(), CRect(61, 0, 80, 24));

    struct Row {
        uint32_t options;
        int share;
        int previewRight;
    };
    const Row table[] = {
        {AComboButton::kPreviewShareGiven, 1, 40},
        {AComboButton::kPreviewShareGiven, 0, 0},
        {AComboButton::kPreviewShareGiven, -1, 60}, // negative: the default share
        {AComboButton::kPreviewShareGiven, 7, 70},
        {AComboButton::kPreviewShareGiven, 2147483647, 79},
        {0, 1, 60}, // not given
    };
    for (const Row& r : table) {
        ACOMBOBUTTONLAYOUT layout = arrowLayout();
        layout.options = r.options;
        layout.previewShare = r.share;
        AComboButton other(CFBReferItemMgr::eColors);
        ASSERT_TRUE(other.Create(WS_VISIBLE, RECT{0, 50, 80, 74}, &parent, kId + 1, &layout));
        EXPECT_EQ(other.getPreviewRect().right, r.previewRight) << r.share;
        EXPECT_EQ(other.getArrowRect().left, r.previewRight + 1);
    }
}

TEST_F(ComboTest, TheLayoutIsCopiedAtMostWhole)
{
    // A caller's size field larger than the structure copies the structure only; a smaller one
    // copies what it covers and leaves the rest at its defaults.
    struct Padded {
        ACOMBOBUTTONLAYOUT layout;
    };
    auto big = std::make_unique<Padded>();
    big->layout.flags = AComboButton::kHasArrow;
    big->layout.size = 1u << 20;
    make(big->layout);
    EXPECT_EQ(button->getLayout().size, sizeof(ACOMBOBUTTONLAYOUT));
    EXPECT_EQ(button->getLayout().flags, AComboButton::kHasArrow);

    ACOMBOBUTTONLAYOUT small = arrowLayout();
    small.options = AComboButton::kPreviewShareGiven;
    small.previewShare = 1;
    small.size = 8; // size and flags only
    AComboButton other(CFBReferItemMgr::eColors);
    ASSERT_TRUE(other.Create(WS_VISIBLE, RECT{0, 50, 80, 74}, &parent, kId + 1, &small));
    EXPECT_EQ(other.getLayout().options, 0u);
    EXPECT_EQ(other.getPreviewRect().right, 60);
}

TEST_F(ComboTest, WithoutAnArrowClicksNeverOpenThePopup)
{
    make(arrowLayout(0));
    EXPECT_EQ(button->getPreviewRect(), CRect(0, 0, 80, 24));
    EXPECT_TRUE(button->getArrowRect().IsRectEmpty());
    POINT p{70, 12};
    ClientToScreen(button->m_hWnd, &p);
    clickAt(p);
    EXPECT_FALSE(button->getPopup().IsCreated());
}

TEST_F(ComboTest, TheGridOpensUnderItsButton)
{
    make(arrowLayout());
    openPopup();
    CVextoPopupListbox& popup = button->getPopup();
    ASSERT_TRUE(popup.IsCreated());
    CRect buttonRect, popupRect;
    button->GetWindowRect(&buttonRect);
    popup.GetWindowRect(&popupRect);
    EXPECT_EQ(popupRect.left, buttonRect.left);
    EXPECT_EQ(popupRect.top, buttonRect.bottom);
    EXPECT_EQ(popup.getColumns(), 5);
    EXPECT_EQ(popup.getItems()->getItemCount(), 8); // the hidden colour is left out
    EXPECT_EQ(popup.getNotifyWindow(), button.get());
    key(VK_ESCAPE);
    EXPECT_FALSE(popup.IsCreated());
    EXPECT_TRUE(parent.announced.empty());
}

TEST_F(ComboTest, NearTheScreensCornerTheGridOpensAboveAndLeft)
{
    const int w = GetSystemMetrics(SM_CXSCREEN);
    const int h = GetSystemMetrics(SM_CYSCREEN);
    ACOMBOBUTTONLAYOUT layout = arrowLayout();
    layout.options = AComboButton::kColumnsGiven;
    layout.columns = 4;
    make(layout, w - 110, h - 50);
    openPopup();
    CVextoPopupListbox& popup = button->getPopup();
    ASSERT_TRUE(popup.IsCreated());
    EXPECT_EQ(popup.getColumns(), 4);
    CRect buttonRect, popupRect;
    button->GetWindowRect(&buttonRect);
    popup.GetWindowRect(&popupRect);
    EXPECT_EQ(popupRect.right, buttonRect.right);
    EXPECT_EQ(popupRect.bottom, buttonRect.top);
    EXPECT_GT(popupRect.Width(), buttonRect.Width());
}

TEST_F(ComboTest, AChoiceIsAnnouncedAlsoForTheCurrentItem)
{
    make(arrowLayout());
    parent.current = items[3];
    openPopup();
    const POINT p = onCell(3);
    clickAt(p);
    EXPECT_FALSE(button->getPopup().IsCreated());
    ASSERT_EQ(parent.announced.size(), 1u);
    EXPECT_EQ(parent.announced[0], items[3]);

    openPopup();
    const POINT q = onCell(6);
    clickAt(q);
    ASSERT_EQ(parent.announced.size(), 2u);
    EXPECT_EQ(parent.announced[1], items[6]);
}

TEST_F(ComboTest, ChoicesOutsideTheListDoNothing)
{
    make(arrowLayout(AComboButton::kHasArrow | AComboButton::kHasNone));
    EXPECT_EQ(button->getItemList().getItemCount(), 9);
    EXPECT_EQ(button->getDefaultItem(), nullptr); // the "none" entry
    button->SendMessage(CVextoPopupListbox::kSelChangeMessage, static_cast<WPARAM>(-1), 0);
    button->SendMessage(CVextoPopupListbox::kSelChangeMessage, 9, 0);
    button->SendMessage(CVextoPopupListbox::kSelChangeMessage, 1000, 0);
    EXPECT_TRUE(parent.announced.empty());
    // The "none" entry announces no item.
    button->SendMessage(CVextoPopupListbox::kSelChangeMessage, 0, 0);
    ASSERT_EQ(parent.announced.size(), 1u);
    EXPECT_EQ(parent.announced[0], nullptr);
    button->SendMessage(CVextoPopupListbox::kSelChangeMessage, 1, 0);
    EXPECT_EQ(parent.announced.back(), items[0]);
}

TEST_F(ComboTest, OtherYieldsTheChosenColour)
{
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    std::string shownRed, shownBlue;
    agent.answerDialog([&](HWND d) {
        shownRed = GetDlgItemString(d, 706);
        shownBlue = GetDlgItemString(d, 708);
        SetDlgItemText(d, 706, "12");
        SetDlgItemText(d, 707, "34");
        SetDlgItemText(d, 708, "56");
        SendMessage(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
    });
    make(arrowLayout(AComboButton::kHasArrow | AComboButton::kHasOther));
    openPopup();
    CVextoPopupListbox& popup = button->getPopup();
    ASSERT_TRUE(popup.IsCreated());
    const CRect other = popup.getOtherRect();
    POINT p{other.left + 10, other.top + 5};
    ClientToScreen(popup.m_hWnd, &p);
    clickAt(p);
    EXPECT_FALSE(popup.IsCreated());
    // The dialog starts with 0x00FFFF: red and green full, no blue.
    EXPECT_EQ(shownRed, "255");
    EXPECT_EQ(shownBlue, "0");
    ASSERT_EQ(parent.announcedColours.size(), 1u);
    EXPECT_EQ(parent.announcedColours[0], RGB(12, 34, 56));
    // The chosen colour is the list's new last entry, which the list owns.
    CFBReferItemMgr& list = button->getItemList();
    ASSERT_EQ(list.getItemCount(), 9);
    CFBReferItem* last = list.getEntry(list.getItemCount() - 1);
    EXPECT_TRUE(last->isOwned());
    EXPECT_EQ(last->getReferItem(), parent.announced[0]);
    EXPECT_EQ(answer->colours.GetCount(), 9); // the table is left alone

    // Cancel: nothing is announced.
    agent.answerDialogCancel();
    openPopup();
    ASSERT_TRUE(popup.IsCreated());
    clickAt(p);
    EXPECT_EQ(parent.announced.size(), 1u);
}

TEST_F(ComboTest, TheListFollowsTheTablesChangeMessages)
{
    make(arrowLayout());
    CFBReferItemMgr& list = button->getItemList();
    EXPECT_EQ(list.getItemCount(), 8);
    answer->add(RGB(200, 0, 0));
    app->broadcastMessage(11, 1005, 0); // gradients: not shown here
    app->broadcastMessage(11, 1006, 0);
    EXPECT_EQ(list.getItemCount(), 8);
    app->broadcastMessage(11, 1004, 0);
    EXPECT_EQ(list.getItemCount(), 9);
    AString tip;
    ASSERT_TRUE(list.getEntry(0)->getToolTipText(tip));
    EXPECT_STREQ(tip.c_str(), items[0]->getItemName());
}

TEST_F(ComboTest, PaintsTheArrowFramesAndEmbossedLook)
{
    ACOMBOBUTTONLAYOUT layout = arrowLayout();
    make(layout);
    parent.current = items[5];
    button->setPreview();
    pump();
    CBitmap* surface = button->clientSurface();
    ASSERT_NE(surface, nullptr);
    surface->WritePNG((::testing::TempDir() + "combo-button.png").c_str());
    const COLORREF face = gdi::GetSysColor(COLOR_BTNFACE);
    const COLORREF shadow = gdi::GetSysColor(COLOR_BTNSHADOW);
    const COLORREF highlight = gdi::GetSysColor(COLOR_BTNHIGHLIGHT);
    // Preview: frame colour, two white rings, black, then the item.
    EXPECT_EQ(surface->GetPixel(1, 10), RGB(255, 255, 255));
    EXPECT_EQ(surface->GetPixel(2, 10), RGB(255, 255, 255));
    EXPECT_EQ(surface->GetPixel(3, 10), RGB(0, 0, 0));
    EXPECT_EQ(surface->GetPixel(10, 10), RGB(100, 60, 90));
    // The arrow part (61..80): raised edges; a black triangle whose tip is at the bottom centre.
    EXPECT_EQ(surface->GetPixel(61, 5), highlight);
    EXPECT_EQ(surface->GetPixel(78, 5), shadow);
    // Inner part 63..78 x 2..22: a 15 x 15 square, 8 lines, tip at (70, 15).
    EXPECT_EQ(surface->GetPixel(70, 15), RGB(0, 0, 0));
    EXPECT_EQ(surface->GetPixel(69, 15), face);
    EXPECT_EQ(surface->GetPixel(71, 15), face);
    EXPECT_EQ(surface->GetPixel(70, 16), face);
    EXPECT_EQ(surface->GetPixel(63, 8), RGB(0, 0, 0)); // the top line, 15 pixels
    EXPECT_EQ(surface->GetPixel(77, 8), RGB(0, 0, 0));
    EXPECT_EQ(surface->GetPixel(70, 7), face);

    button->EnableWindow(FALSE);
    pump();
    surface->WritePNG((::testing::TempDir() + "combo-button-disabled.png").c_str());
    // Embossed: what was drawn is in the shadow colour, its highlight one pixel down and right.
    EXPECT_EQ(surface->GetPixel(70, 15), shadow);
    EXPECT_EQ(surface->GetPixel(71, 16), highlight);
    EXPECT_EQ(surface->GetPixel(10, 10), shadow);
    EXPECT_EQ(surface->GetPixel(77, 8), shadow);
    EXPECT_EQ(surface->GetPixel(78, 9), shadow); // the arrow part's own edge
}

// The drag image of a picked-up item: the item fills the 15 x 15 square of the picture, which has
// a shadow to its right and below; the mask leaves out the two corners the shadow misses.
TEST_F(ComboTest, TheDragImageIsTheItemInTheFramedPictureWithItsMask)
{
    make(arrowLayout());
    CClientDC screen(button.get());
    CBitmap image, mask;
    ASSERT_TRUE(AComboButton::makeDragImage(&screen, items[5], image, mask))
        << "the drag picture or its mask is missing";
    ASSERT_EQ(image.GetWidth(), 16);
    ASSERT_EQ(mask.GetHeight(), 16);
    image.WritePNG((::testing::TempDir() + "combo-drag-image.png").c_str());
    const COLORREF white = RGB(255, 255, 255), black = RGB(0, 0, 0);
    struct Pixel {
        int x, y;
        COLORREF image, mask;
    };
    const Pixel table[] = {
        {7, 7, RGB(100, 60, 90), black},    // the item
        {0, 0, RGB(100, 60, 90), black},    // the item reaches the square's corner
        {15, 8, RGB(128, 128, 128), black}, // the shadow right of the square
        {8, 15, RGB(128, 128, 128), black}, // and below it
        {15, 0, gdi::GetSysColor(COLOR_BTNFACE), white},
        {0, 15, gdi::GetSysColor(COLOR_BTNFACE), white},
    };
    for (const Pixel& p : table) {
        EXPECT_EQ(image.GetPixel(p.x, p.y), p.image) << p.x << "," << p.y;
        EXPECT_EQ(mask.GetPixel(p.x, p.y), p.mask) << p.x << "," << p.y;
    }
    // The "none" entry: the square's two diagonals.
    CBitmap none, noneMask;
    ASSERT_TRUE(AComboButton::makeDragImage(&screen, nullptr, none, noneMask));
    EXPECT_EQ(none.GetPixel(7, 7), black);
    EXPECT_EQ(none.GetPixel(7, 3), white);
}

// Gives a drag path one step at a time, as the desktop's pointer would.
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

// A window that takes every drag and records the formats of the one dropped on it.
class FormatRecorder : public COleDropTarget
{
  public:
    int drops = 0;
    std::vector<CLIPFORMAT> formats;
    ARoot* item = nullptr; // the one colour the drop carried
    DROPEFFECT OnDragEnter(CWnd*, COleDataObject*, DWORD, CPoint) override { return DROPEFFECT_COPY; }
    DROPEFFECT OnDragOver(CWnd*, COleDataObject*, DWORD, CPoint) override { return DROPEFFECT_COPY; }
    BOOL OnDrop(CWnd*, COleDataObject* data, DROPEFFECT, CPoint) override
    {
        ++drops;
        FORMATETC offered{};
        data->BeginEnumFormats();
        while (data->GetNextFormat(&offered))
            formats.push_back(offered.cfFormat);
        if (AObList* colours = ADragSource::itemsOf(data, AReferItem::kColorDragTag);
            colours && colours->GetCount() == 1)
            item = static_cast<ARoot*>(colours->GetHead());
        return TRUE;
    }
};

// A press on the preview and a move with the button held drag the shown item under its tag with
// the drag image; with no item shown the drag still runs, under the default item tag, so that it
// carries the drag image alone and no item format a target could take.
TEST_F(ComboTest, APressAndMoveOnThePreviewDragsTheShownItemOrNothingUnderTheDefaultTag)
{
    // Presses far apart in time: never a double click.
    AManualClock clock{5};
    AClockScope clockScope{clock};
    make(arrowLayout());
    CWnd target;
    ASSERT_TRUE(target.CreateEx(0, "ComboTestParent", "", WS_POPUP | WS_VISIBLE, 5000, 0, 100, 100, nullptr,
                                nullptr));
    const CLIPFORMAT colour = static_cast<CLIPFORMAT>(AReferItem::kColorDragTag);
    struct Case {
        const char* what;
        AReferItem* shown;
        std::vector<CLIPFORMAT> formats;
    };
    const Case cases[] = {
        {"a colour", items[2], {colour, ADragSource::getDragImageFormat()}},
        {"no item", nullptr, {ADragSource::getDragImageFormat()}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        FormatRecorder recorder;
        ASSERT_TRUE(recorder.Register(&target));
        parent.current = t.shown;
        const CRect preview = button->getPreviewRect();
        POINT p{(preview.left + preview.right) / 2, (preview.top + preview.bottom) / 2};
        ClientToScreen(button->m_hWnd, &p);
        clock.advance(1000);
        PathAgent agent;
        agent.steps = {ADragStep{POINT{5051, 50}, MK_LBUTTON, false},
                       ADragStep{POINT{5050, 50}, MK_LBUTTON, false}, ADragStep{POINT{5050, 50}, 0, false}};
        {
            AUserAgentScope scope(agent);
            AInput::mouseDown(AInput::Button::left, p.x, p.y);
            pump();
            AInput::mouseMove(p.x + 6, p.y);
            pump();
            AInput::mouseUp(AInput::Button::left, p.x + 6, p.y);
            pump();
        }
        EXPECT_EQ(recorder.drops, 1);
        EXPECT_EQ(recorder.formats, t.formats);
        EXPECT_EQ(recorder.item, t.shown);
        recorder.Revoke();
    }
    target.DestroyWindow();
}

} // namespace
