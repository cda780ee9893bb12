// The change protocol: brackets, undo names, aborts, repeat-last, the readouts' notice and the
// repaint of the damaged area.
#include "Square.h"
#include "ToolFixture.h"

#include "framework/CFrameWnd.h"
#include "gdi/CBitmap.h"
#include "support/ActiveViewScope.h"
#include "tavion/app/ADocView.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/ADeviceMgr.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/ATransaction.h"
#include "tavion/model/AUndoRedoManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

using namespace tooltest;

namespace
{

class ChannelNine : public AListener
{
  public:
    std::vector<unsigned> messages;
    long listenMessage(unsigned, unsigned message, long) override
    {
        messages.push_back(message);
        return 0;
    }
};

class Changes : public ToolFixture
{
  protected:
    void SetUp() override
    {
        ToolFixture::SetUp();
        layer = addLayer();
        square = new Square(0, 0);
        layer->insertChild(square, nullptr, 0);
        view->getSelection()->addSelection(square, 0, 0);
        editor = tool('C');
        editor->setDirtyDB(1);
    }
    void TearDown() override
    {
        EXPECT_EQ(ATool::getPreChangeLevel(), 0);
        ToolFixture::TearDown();
    }
    // One undo step per edit, newest first.
    std::vector<std::string> undoNames()
    {
        AStringArray names;
        history()->getAllUndoString(names, 0);
        std::vector<std::string> out;
        for (int i = 0; i < names.GetSize(); ++i)
            out.push_back(names.GetAt(i).str());
        return out;
    }
    ALayer* layer = nullptr;
    Square* square = nullptr;
    RecordingTool* editor = nullptr;
};

} // namespace

TEST_F(Changes, OneBracketIsOneStepNamedUpToTheDots)
{
    editor->preChangeObject(0, nullptr);
    EXPECT_EQ(ATool::getInTransaction(), 1);
    square->onMove(1, 0);
    AString name("Move along...");
    editor->postChangeObject(&name, ATool::eTransEnd, ATool::eRepeatNever);
    EXPECT_EQ(ATool::getInTransaction(), 0);
    EXPECT_EQ(history()->countUndoSteps(), 1);
    EXPECT_STREQ(history()->getUndoString(), "Move along");
}

TEST_F(Changes, NestedBracketsMakeOneStepNamedAfterTheInnerChange)
{
    editor->preChangeObject(0, nullptr);
    editor->preChangeObject(0, nullptr);
    EXPECT_EQ(ATool::getPreChangeLevel(), 2);
    square->onMove(1, 0);
    AString inner("Dup&licate");
    editor->postChangeObject(&inner, ATool::eTransEnd, ATool::eRepeatNever);
    EXPECT_EQ(history()->countUndoSteps(), 0); // still open
    editor->postChangeObject(nullptr, ATool::eTransEnd, ATool::eRepeatNever);
    EXPECT_EQ(history()->countUndoSteps(), 1);
    EXPECT_STREQ(history()->getUndoString(), "Dup");
    history()->performUndo();
    EXPECT_EQ(square->origin(), AFPoint(0, 0));
}

TEST_F(Changes, NamesFromTheStringTable)
{
    struct Case {
        unsigned id;
        const char* name;
    } cases[] = {{2014, "Create"}, {2016, "Delete"}, {2018, "Paste"}, {2020, "Move"}, {2030, "Duplicate"}};
    for (const Case& c : cases) {
        editor->preChangeObject(0, nullptr);
        square->onMove(1, 0);
        editor->postChangeObject(c.id, ATool::eRepeatNever);
        EXPECT_STREQ(history()->getUndoString(), c.name);
    }
    EXPECT_EQ(history()->countUndoSteps(), 5);
}

TEST_F(Changes, ANameBeginningWithTheMarkerGivesAnEmptyName)
{
    editor->preChangeObject(0, nullptr);
    square->onMove(1, 0);
    AString name("&Paste");
    editor->postChangeObject(&name, ATool::eTransEnd, ATool::eRepeatNever);
    EXPECT_EQ(history()->countUndoSteps(), 1);
    EXPECT_EQ(history()->getUndoString(), nullptr);
}

TEST_F(Changes, AnAbortClosesEveryLevelAndTheNextEditStillRecords)
{
    editor->preChangeObject(0, nullptr);
    editor->preChangeObject(0, nullptr);
    square->onMove(4, 0);
    editor->abortChangeObject();
    EXPECT_EQ(ATool::getPreChangeLevel(), 0);
    EXPECT_EQ(square->origin(), AFPoint(0, 0)); // rolled back
    // The outer bracket still closes: the level stays at 0.
    editor->postChangeObject(nullptr, ATool::eTransEnd, ATool::eRepeatNever);
    EXPECT_EQ(ATool::getPreChangeLevel(), 0);
    EXPECT_EQ(ATool::getInTransaction(), 0);
    EXPECT_EQ(history()->countUndoSteps(), 0);
    // The next edit is one undo step.
    editor->preChangeObject(0, nullptr);
    EXPECT_EQ(ATool::getPreChangeLevel(), 1);
    square->onMove(1, 0);
    editor->postChangeObject(2020u, ATool::eRepeatNever);
    EXPECT_EQ(history()->countUndoSteps(), 1);
    EXPECT_STREQ(history()->getUndoString(), "Move");
}

TEST_F(Changes, WithoutAViewABracketStillOpensAndCloses)
{
    closeDocument();
    editor->preChangeObject(0, nullptr);
    EXPECT_EQ(ATool::getInTransaction(), 1);
    editor->postChangeObject(2020u, ATool::eRepeatNever);
    EXPECT_EQ(ATool::getInTransaction(), 0);
    openDocument();
}

TEST_F(Changes, RepeatLast)
{
    struct Case {
        uint32_t flags;
        ATool::REPEAT_FLAG repeat;
        bool abort;
        bool recorded;
    } cases[] = {
        {ATool::eDirtyDB, ATool::eRepeatAlways, false, true},
        {ATool::eDirtyDB, ATool::eRepeatDirty, false, true},
        {ATool::eDirtyDoc, ATool::eRepeatDirty, false, false},
        {ATool::eDirtyDoc, ATool::eRepeatAlways, false, true},
        {ATool::eDirtyDB, ATool::eRepeatNever, false, false},
        {ATool::eDirtyDB, ATool::eRepeatDirty, true, true},
        {ATool::eDirtySelection, ATool::eRepeatDirty, false, true},
    };
    for (const Case& c : cases) {
        ATool::m_RepeatLastTool = nullptr;
        ATool::m_RepeatLastName = AString();
        RecordingTool* t = tool('F');
        t->setDirtyDB(0);
        t->setDirtyDoc(0);
        t->setDirtySelection(0);
        if (c.flags == ATool::eDirtyDB)
            t->setDirtyDB(1);
        else if (c.flags == ATool::eDirtyDoc)
            t->setDirtyDoc(1);
        else
            t->setDirtySelection(1);
        t->preChangeObject(0, nullptr);
        square->onMove(1, 0);
        AString name("Again");
        t->postChangeObject(&name, c.abort ? ATool::eTransAbort : ATool::eTransEnd, c.repeat);
        AString last;
        EXPECT_EQ(ATool::getRepeatLast(&last), c.recorded ? t : nullptr) << c.flags << " " << c.repeat;
        EXPECT_EQ(last, AString(c.recorded ? "Again" : ""));
    }
}

TEST_F(Changes, ReadoutsHearOfEveryChangeEvenWithoutATransaction)
{
    ChannelNine nine;
    app->attachListener(kChannelReadouts, &nine);
    editor->notifyChanges(nullptr, nullptr);
    EXPECT_EQ(nine.messages, (std::vector<unsigned>{1007}));
    nine.messages.clear();
    editor->preChangeObject(0, nullptr);
    square->onMove(1, 0);
    editor->postChangeObject(2020u, ATool::eRepeatNever);
    EXPECT_EQ(nine.messages, (std::vector<unsigned>{1007}));
    app->detachListener(kChannelReadouts, &nine);
}

TEST_F(Changes, AToolThatChangesOnlyTheViewRecordsNothing)
{
    RecordingTool* viewer = tool('F');
    viewer->setDirtyView(1);
    viewer->preChangeObject(0, nullptr);
    viewer->postChangeObject(2020u, ATool::eRepeatDirty);
    EXPECT_EQ(history()->countUndoSteps(), 0);
    EXPECT_EQ(ATool::getRepeatLast(nullptr), nullptr);
}

namespace
{

// A square that paints itself black and records every time it is drawn: on which device, under
// which clip rectangle and for which area.
class PaintedSquare : public Square
{
  public:
    using Square::Square;
    struct Drawn {
        ADevice* device;
        AFRect clip;
        AFRect area;
        ARect screenClip;
    };
    int draw(ADevice* device, ADrawInfo* info) override
    {
        drawn.push_back({device, device->GetClipRect(),
                         info && info->getInvalidRect() ? *info->getInvalidRect() : AFRect(),
                         device->GetScreenClipRect()});
        const AFPoint o = origin();
        device->Fill(AFRect(o.x, o.y, o.x + 1, o.y + 1), AColor(0x000000u));
        return 1;
    }
    std::vector<Drawn> drawn;
};

// A view with a window whose picture the device manager buffers: the change protocol's repaint
// can be seen in the buffer's and the window's pixels.
class Repaint : public ToolFixture
{
  protected:
    void SetUp() override
    {
        ToolFixture::SetUp();
        ASSERT_TRUE(frame->Create(nullptr, "repaint", WS_OVERLAPPEDWINDOW, CRect(0, 0, 500, 400)));
        frame->ShowWindow(SW_SHOW);
        windowed = new ADocView(doc.get());
        ASSERT_TRUE(windowed->CreateEx(0, "VxView", "", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, frame->m_hWnd,
                                       reinterpret_cast<HMENU>(static_cast<uintptr_t>(100))));
        windowed->OnInitialUpdate();
        scope.emplace(windowed);
        layer = addLayer();
        windowed->getViewRect(&shown);
        const AFPoint centre((shown.left + shown.right) / 2, (shown.top + shown.bottom) / 2);
        square = new PaintedSquare(centre.x - 1, centre.y - 0.5);
        layer->insertChild(square, nullptr, 0);
        ASSERT_EQ(VXGetDeviceMgr()->setView(windowed), 1);
        buffer = VXGetDeviceMgr()->getOffScreenDevice();
        ASSERT_TRUE(buffer);
        pixel = 1.0 / buffer->ScreenInfo()->getScaleX();
        editor = tool('C');
        editor->setDirtyDB(1);
        ATool::m_HandleRect = AFRect();
    }
    void TearDown() override
    {
        VXGetDeviceMgr()->setView(nullptr);
        scope.reset();
        if (windowed)
            windowed->DestroyWindow(); // the view deletes itself with its window
        frame->DestroyWindow();
        ToolFixture::TearDown();
    }
    // Every pixel of the buffer and of the window gets the marker colour.
    void mark()
    {
        CBitmap* bits = buffer->getBitmap();
        const APoint size = buffer->Dimensions();
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                bits->SetPixel(x, y, kMarker);
        CBitmap* surface = windowed->clientSurface();
        ASSERT_TRUE(surface);
        CRect client;
        windowed->GetClientRect(&client);
        for (int y = 0; y < client.Height(); ++y)
            for (int x = 0; x < client.Width(); ++x)
                surface->SetPixel(x, y, kMarker);
    }
    COLORREF bufferAt(const AFPoint& p)
    {
        BYTE rgb[3] = {};
        buffer->readBit(p, rgb);
        return RGB(rgb[0], rgb[1], rgb[2]);
    }
    static constexpr COLORREF kMarker = RGB(255, 0, 255);

    CFrameWnd* frame = new CFrameWnd; // deletes itself with its window
    ADocView* windowed = nullptr;
    std::optional<vxtest::ActiveViewScope> scope;
    ALayer* layer = nullptr;
    PaintedSquare* square = nullptr;
    AOffscreenDevice* buffer = nullptr;
    double pixel = 1;
    AFRect shown;
    RecordingTool* editor = nullptr;
};

} // namespace

TEST_F(Repaint, OnlyTheDamagedAreaWidenedByTwoPixelsIsRedrawnAndCopied)
{
    mark();
    square->drawn.clear();
    const AFPoint before = square->origin();
    editor->preChangeObject(0, nullptr);
    square->onMove(0.25, 0);
    editor->postChangeObject(2020u, ATool::eRepeatNever);
    ASSERT_EQ(history()->countUndoSteps(), 1);

    ASSERT_EQ(square->drawn.size(), 1u);
    const PaintedSquare::Drawn d = square->drawn[0];
    EXPECT_EQ(d.device, buffer); // drawn once, into the view's buffer
    // The buffer: the moved square is painted; pixels beyond the redrawn area keep the marker.
    const AFRect c = d.area;
    // The drawing is clipped to that area (the device keeps its clip in whole pixels).
    EXPECT_GE(d.clip.left, c.left - pixel);
    EXPECT_LE(d.clip.right, c.right + pixel);
    EXPECT_GE(std::min(d.clip.top, d.clip.bottom), std::min(c.top, c.bottom) - pixel);
    EXPECT_LE(std::max(d.clip.top, d.clip.bottom), std::max(c.top, c.bottom) + pixel);
    // Exactly: each edge of the area goes to its nearest pixel edge, the one rounding of every
    // mapping between drawing units and pixels, so the clip is the pixel rectangle that the
    // area's white fill and its copy to the window cover too, and it reads back as those pixel
    // edges, each within half a pixel of the area's (inward or outward).
    ARect expected;
    buffer->ScreenInfo()->drawingToScreen(&c, &expected);
    expected.NormalizeRect();
    EXPECT_EQ(d.screenClip, expected);
    AFRect back;
    buffer->ScreenInfo()->screenToDrawing(&expected, &back);
    back.NormalizeRect();
    EXPECT_DOUBLE_EQ(d.clip.left, back.left);
    EXPECT_DOUBLE_EQ(d.clip.right, back.right);
    EXPECT_DOUBLE_EQ(d.clip.top, back.top);
    EXPECT_DOUBLE_EQ(d.clip.bottom, back.bottom);
    AFRect area = c;
    area.NormalizeRect();
    for (const auto& [got, asked] : {std::pair{d.clip.left, area.left}, std::pair{d.clip.right, area.right},
                                     std::pair{d.clip.top, area.top}, std::pair{d.clip.bottom, area.bottom}})
        EXPECT_LE(std::abs(got - asked), pixel / 2 + 1e-9);
    // The buffer was redrawn on exactly those pixels: the first and last row and column inside
    // lost the marker, their neighbours outside kept it.
    auto pixelAt = [&](int x, int y) {
        AFPoint p;
        buffer->ScreenInfo()->screenToDrawing(x, y, &p.x, &p.y);
        return bufferAt(p);
    };
    const int row = (expected.top + expected.bottom) / 2, column = (expected.left + expected.right) / 2;
    EXPECT_NE(pixelAt(expected.left, row), kMarker);
    EXPECT_EQ(pixelAt(expected.left - 1, row), kMarker);
    EXPECT_NE(pixelAt(expected.right - 1, row), kMarker);
    EXPECT_EQ(pixelAt(expected.right, row), kMarker);
    EXPECT_NE(pixelAt(column, expected.top), kMarker);
    EXPECT_EQ(pixelAt(column, expected.top - 1), kMarker);
    EXPECT_NE(pixelAt(column, expected.bottom - 1), kMarker);
    EXPECT_EQ(pixelAt(column, expected.bottom), kMarker);
    const double midX = before.x + 0.6, midY = before.y + 0.5;
    EXPECT_EQ(bufferAt(AFPoint(before.x + 1.1, midY)), RGB(0, 0, 0));
    EXPECT_EQ(bufferAt(AFPoint(c.left - 1.5 * pixel, midY)), kMarker);
    EXPECT_EQ(bufferAt(AFPoint(c.right + 1.5 * pixel, midY)), kMarker);
    EXPECT_EQ(bufferAt(AFPoint(midX, std::max(c.top, c.bottom) + 1.5 * pixel)), kMarker);
    EXPECT_EQ(bufferAt(AFPoint(midX, std::min(c.top, c.bottom) - 1.5 * pixel)), kMarker);
    // The window shows the buffer: the new square, and the marker where nothing was redrawn.
    CBitmap* surface = windowed->clientSurface();
    CBitmap* bits = buffer->getBitmap();
    const APoint size = buffer->Dimensions();
    int differing = 0;
    for (int y = 0; y < size.y; y += 3)
        for (int x = 0; x < size.x; x += 3)
            differing += surface->GetPixel(x, y) != bits->GetPixel(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);

    // The redrawn area is the damage of the recorded step (the square before and after the move;
    // undoing the step names it) grown by two pixels on every side.
    AFRect damage;
    ASSERT_TRUE(history()->performUndo(1, damage));
    ASSERT_FALSE(damage.isEmpty());
    EXPECT_LE(damage.left, before.x);
    EXPECT_GE(damage.right, before.x + 1.25);
    EXPECT_NEAR(c.left, damage.left - 2 * pixel, 1e-9);
    EXPECT_NEAR(c.right, damage.right + 2 * pixel, 1e-9);
    EXPECT_NEAR(std::min(c.top, c.bottom), std::min(damage.top, damage.bottom) - 2 * pixel, 1e-9);
    EXPECT_NEAR(std::max(c.top, c.bottom), std::max(damage.top, damage.bottom) + 2 * pixel, 1e-9);
}

namespace
{

// Another view of the document, which records the redraw requests the document passes on to its
// views (channel 5): 0 stands for "everything".
class WatchingView : public ADocView
{
  public:
    using ADocView::ADocView;
    std::vector<long> redraws;
    void OnUpdate(ADocView* sender, long hint, const ADocViewHint* hintObject) override
    {
        if (hint == kChannelRedrawRegion && hintObject && hintObject->message == kMsgRedraw)
            redraws.push_back(hintObject->data);
        ADocView::OnUpdate(sender, hint, hintObject);
    }
};

} // namespace

TEST_F(Repaint, PageKeysScrollTheViewByItsPageAndRedrawIt)
{
    int mapMode = 0;
    SIZE total{}, page{}, line{};
    windowed->GetDeviceScrollSizes(mapMode, total, page, line);
    ASSERT_GT(page.cy, 0);
    // The view must be able to move by more than one page for the test to tell steps apart.
    ASSERT_GT(windowed->GetScrollLimit().y, page.cy);
    windowed->ScrollToPosition(CPoint(0, 0));
    ASSERT_EQ(windowed->GetScrollPosition().y, 0);
    WatchingView other(doc.get());
    editor->setCreateObj(1);
    const uint32_t flags = editor->getFlags();

    // Page Down moves one page down, twice; Page Up comes back by one page.
    EXPECT_EQ(editor->onFWKey(0, ATool::eKeyPageDown, 1), 1);
    EXPECT_EQ(windowed->GetScrollPosition().y, page.cy);
    EXPECT_EQ(editor->onFWKey(0, ATool::eKeyPageDown, 3), 1); // the repeat count does not matter
    EXPECT_EQ(windowed->GetScrollPosition().y, std::min<LONG>(2 * page.cy, windowed->GetScrollLimit().y));
    const LONG down = windowed->GetScrollPosition().y;
    EXPECT_EQ(editor->onFWKey(0, ATool::eKeyPageUp, 1), 1);
    EXPECT_EQ(windowed->GetScrollPosition().y, down - page.cy);
    EXPECT_EQ(windowed->GetScrollPosition().x, 0);
    // Each page key redrew the whole view and asked the document's other views to do the same.
    EXPECT_EQ(other.redraws, (std::vector<long>{0, 0, 0}));
    // The window shows the buffer at the new position.
    CBitmap* surface = windowed->clientSurface();
    CBitmap* bits = buffer->getBitmap();
    const APoint size = buffer->Dimensions();
    int differing = 0;
    for (int y = 0; y < size.y; y += 3)
        for (int x = 0; x < size.x; x += 3)
            differing += surface->GetPixel(x, y) != bits->GetPixel(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);

    // With Shift or Ctrl the page keys are not taken; nothing scrolls.
    const LONG at = windowed->GetScrollPosition().y;
    for (unsigned modifier : {0x2u, 0x4u}) {
        EXPECT_EQ(editor->onFWKey(modifier, ATool::eKeyPageDown, 1), 0);
        EXPECT_EQ(editor->onFWKey(modifier, ATool::eKeyPageUp, 1), 0);
    }
    EXPECT_EQ(windowed->GetScrollPosition().y, at);
    // Scrolling needs no selection, records no undo step and leaves the tool's flags as they were.
    EXPECT_EQ(windowed->getSelection()->getCount(), 0);
    EXPECT_EQ(history()->countUndoSteps(), 0);
    EXPECT_EQ(editor->getFlags(), flags);
}
