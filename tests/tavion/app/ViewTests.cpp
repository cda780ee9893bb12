// Document views: print geometry, zoom and scrolling, damage and painting, the view's filter.
#include "framework/CDocTemplate.h"
#include "framework/CFrameWnd.h"
#include "gdi/CRecordingDC.h"
#include "linux/AClock.h"
#include "linux/AScriptedAgent.h"
#include "support/AppHost.h"
#include "support/DialogAnswers.h"
#include "support/TempFolder.h"
#include "tavion/app/AViewFilter.h"
#include "tavion/app/AViewPrinting.h"
#include "tavion/figures/APath.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AFileHeader.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/ALayerItem.h"
#include "tavion/model/AListener.h"
#include "tavion/model/APen.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/AToolServices.h"
#include "tavion/model/ATransaction.h"
#include "tavion/ui/ATool.h"
#include "tavion/ui/AToolEngine.h"
#include "ui/window/WinInput.h"
#include "vxutil/AFRegion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{

// ---------------------------------------------------------------- print geometry

TEST(ViewPrinting, PrintableAreaIsCentredAndShrunk)
{
    // Letter at 300 by 600 dpi; offsets 30 px left, 60 px right, 90 px top and bottom.
    APrinterGeometry p;
    p.dpiX = 300;
    p.dpiY = 600;
    p.paperWidth = 2550;
    p.paperHeight = 6600;
    p.offsetX = 30;
    p.offsetY = 90;
    p.printableWidth = 2550 - 30 - 60;
    p.printableHeight = 6600 - 180;
    struct Case {
        int full, job;
        AFRect area, jobArea;
    };
    const Case cases[] = {
        // Margins 60 px each side horizontally: left (60-30)/300, right (2550-60-30)/300.
        {1, 0, AFRect(0.1, 0.0, 8.2, 10.7), AFRect()},
        {0, 0, AFRect(0.3, 0.2, 8.0, 10.5), AFRect()},
        // Job block: bottom at a third of 10.5 but at most 3 inches below 0.2.
        {0, 1, AFRect(0.3, 3.4, 8.0, 10.5), AFRect(0.3, 0.2, 8.0, 3.2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.full << " " << c.job);
        AFRect job;
        AFRect area = vxPrintableArea(p, c.full, c.job, &job);
        EXPECT_NEAR(area.left, c.area.left, 1e-9);
        EXPECT_NEAR(area.top, c.area.top, 1e-9);
        EXPECT_NEAR(area.right, c.area.right, 1e-9);
        EXPECT_NEAR(area.bottom, c.area.bottom, 1e-9);
        EXPECT_NEAR(job.top, c.jobArea.top, 1e-9);
        EXPECT_NEAR(job.bottom, c.jobArea.bottom, 1e-9);
    }
}

TEST(ViewPrinting, FitScaleCountsEmptyBoxesAsAThousandth)
{
    const AFRect printable(0, 0, 8, 10);
    EXPECT_DOUBLE_EQ(vxFitScale(printable, AFRect(0, 0, 16, 10)), 0.5);
    EXPECT_DOUBLE_EQ(vxFitScale(printable, AFRect(0, 0, 4, 20)), 0.5);
    EXPECT_DOUBLE_EQ(vxFitScale(printable, AFRect(3, 3, 3, 3)), 8000.0);
}

TEST(ViewPrinting, TileWalk)
{
    struct Case {
        const char* name;
        std::vector<AFRect> boxes;
        double w, h, overlap;
        int sheets;
        // The tile of the last sheet.
        AFRect lastTile;
        int lastPage;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"exactly two tiles wide", {AFRect(0, 0, 20, 10)}, 10, 10, 0, 2, AFRect(10, 0, 20, 10), 0},
        {"a little over: a third, cut column",
         {AFRect(0, 0, 20.5, 10)},
         10,
         10,
         0,
         3,
         AFRect(20, 0, 20.5, 10),
         0},
        {"two by two with overlap", {AFRect(0, 0, 18, 18)}, 10, 10, 2, 4, AFRect(8, 0, 18, 10), 0},
        {"two pages", {AFRect(0, 0, 10, 10), AFRect(0, 0, 5, 15)}, 10, 10, 0, 3, AFRect(0, 0, 5, 5), 1},
        {"overlap capped at half a tile", {AFRect(0, 0, 30, 10)}, 10, 10, 9, 5, AFRect(20, 0, 30, 10), 0},
        {"zero tile", {AFRect(0, 0, 10, 10)}, 0, 10, 0, 0, AFRect(), 0},
        {"negative tile", {AFRect(0, 0, 10, 10)}, -1, 10, 0, 0, AFRect(), 0},
        {"NaN tile", {AFRect(0, 0, 10, 10)}, nan, 10, 0, 0, AFRect(), 0},
        {"infinite tile", {AFRect(0, 0, 10, 10)}, 10, inf, 0, 0, AFRect(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int sheets = vxCountTiles(c.boxes, c.w, c.h, c.overlap);
        EXPECT_EQ(sheets, c.sheets);
        if (c.sheets == 0) {
            EXPECT_FALSE(vxFindTile(c.boxes, c.w, c.h, c.overlap, 1, nullptr));
            continue;
        }
        APrintTile tile;
        for (int s = 1; s < c.sheets; ++s) {
            ASSERT_TRUE(vxFindTile(c.boxes, c.w, c.h, c.overlap, s, &tile));
            EXPECT_FALSE(tile.last) << s;
        }
        ASSERT_TRUE(vxFindTile(c.boxes, c.w, c.h, c.overlap, c.sheets, &tile));
        EXPECT_TRUE(tile.last);
        EXPECT_EQ(tile.page, c.lastPage);
        EXPECT_NEAR(tile.rect.left, c.lastTile.left, 1e-9);
        EXPECT_NEAR(tile.rect.top, c.lastTile.top, 1e-9);
        EXPECT_NEAR(tile.rect.right, c.lastTile.right, 1e-9);
        EXPECT_NEAR(tile.rect.bottom, c.lastTile.bottom, 1e-9);
        EXPECT_FALSE(vxFindTile(c.boxes, c.w, c.h, c.overlap, c.sheets + 1, &tile));
    }
    // A tile far too small for the box ends the walk at a bound instead of running on.
    EXPECT_EQ(vxCountTiles({AFRect(0, 0, 1e6, 1e6)}, 1e-6, 1e-6, 0), 100000);
}

// ---------------------------------------------------------------- windowed views

// A view that records what it hears on the geometry channel and what each paint redraws.
class ProbeView : public ADocView
{
  public:
    using ADocView::ADocView;
    using ADocView::calcScrollPos;
    using ADocView::setScrollInfo;
    void OnUpdate(ADocView* sender, long hint, const ADocViewHint* object) override
    {
        if (hint == kChannelViewGeometry)
            ++geometry;
        ADocView::OnUpdate(sender, hint, object);
    }
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override
    {
        ADocView::OnUpdate(sender, hint, object);
    }
    void OnDraw(CDC* dc) override
    {
        ++paints;
        painted = getPendingDamage().getRegionRect();
        ADocView::OnDraw(dc);
    }
    int geometry = 0;
    int paints = 0;
    AFRect painted;
};

class ViewTest : public vxtest::AppHost
{
  protected:
    void SetUp() override
    {
        AppHost::SetUp();
        ASSERT_TRUE(m_frame->Create(nullptr, "views", WS_OVERLAPPEDWINDOW, CRect(0, 0, 900, 700)));
        m_frame->ShowWindow(SW_SHOW);
    }
    void TearDown() override
    {
        for (ProbeView* v : m_views)
            v->DestroyWindow(); // the view deletes itself with its window
        m_views.clear();
        m_frame->DestroyWindow();
        AppHost::TearDown();
    }
    ProbeView* makeWindowedView(int width, int height)
    {
        auto* v = new ProbeView(doc.get());
        if (!v->CreateEx(0, "VxView", "", WS_CHILD | WS_VISIBLE, 0, 0, width, height, m_frame->m_hWnd,
                         reinterpret_cast<HMENU>(static_cast<uintptr_t>(100 + m_views.size())))) {
            delete v;
            return nullptr;
        }
        m_views.push_back(v);
        v->OnInitialUpdate();
        return v;
    }

    CFrameWnd* m_frame = new CFrameWnd; // deletes itself with its window
    std::vector<ProbeView*> m_views;
};

TEST_F(ViewTest, InitialUpdateFitsThePage)
{
    ProbeView* v = makeWindowedView(400, 300);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->getZoomMode(), ADocView::eFitPage);
    // 36 by 24 inches into the client area less 8 pixels (the scroll bars take their room).
    CRect client;
    v->GetClientRect(&client);
    EXPECT_LT(client.Width(), 400);
    EXPECT_DOUBLE_EQ(v->getZoomFactor(), std::min((client.Width() - 8) / 36.0, (client.Height() - 8) / 24.0));
    EXPECT_DOUBLE_EQ(v->getViewCenter().x, 18.0);
    EXPECT_DOUBLE_EQ(v->getViewCenter().y, 12.0);
    // The page's centre lies in the middle of the client area.
    AFRect shown;
    v->getViewRect(&shown);
    EXPECT_NEAR((shown.left + shown.right) / 2, 18.0, 2 / v->getZoomFactor());
    EXPECT_NEAR((shown.top + shown.bottom) / 2, 12.0, 2 / v->getZoomFactor());
    EXPECT_LT(shown.top, shown.bottom);
}

TEST_F(ViewTest, SmallClientIsRefused)
{
    ProbeView* v = makeWindowedView(20, 300);
    ASSERT_NE(v, nullptr);
    const double before = v->getZoomFactor();
    EXPECT_EQ(v->zoomSpecial(ADocView::eFitPage), 0);
    EXPECT_EQ(v->getZoomFactor(), before);
}

TEST_F(ViewTest, ZoomLimitsScrollUnitAndPrevious)
{
    ProbeView* v = makeWindowedView(400, 300);
    ASSERT_NE(v, nullptr);
    const double fit = v->getZoomFactor();
    struct Case {
        double factor;
        double expected;
    };
    for (const Case& c : {Case{20000, 11520}, Case{0.1, 0.28125}, Case{50, 50}}) {
        SCOPED_TRACE(c.factor);
        EXPECT_EQ(v->zoomArbitrary(c.factor, AFPoint(18, 12), 0), 1);
        EXPECT_DOUBLE_EQ(v->getZoomFactor(), c.expected);
        EXPECT_EQ(v->getZoomMode(), ADocView::eArbitrary);
    }
    // The same zoom again changes nothing.
    EXPECT_EQ(v->zoomArbitrary(50, AFPoint(18, 12), 0), 0);

    // 10 × 36 inches at 194.444 px/in is 70000 px: the unit becomes 4.
    doc->setPageSize(AFPoint(36, 24));
    v->zoomArbitrary(70000.0 / 360.0, AFPoint(18, 12), 0);
    EXPECT_EQ(v->getScrollUnit(), 4);
    int mode = 0;
    SIZE total{}, pageSize{}, line{};
    v->GetDeviceScrollSizes(mode, total, pageSize, line);
    EXPECT_EQ(total.cx, 70000 / 4);
    EXPECT_EQ(total.cy, (70000 * 24 / 36) / 4);

    // zoomPrev toggles: twice returns to where it was.
    v->zoomSpecial(ADocView::eFitPage);
    v->zoomArbitrary(2.5, AFPoint(10, 10), 1);
    const double zoomed = v->getZoomFactor();
    EXPECT_DOUBLE_EQ(zoomed, fit * 2.5);
    EXPECT_EQ(v->zoomPrev(), 1);
    EXPECT_DOUBLE_EQ(v->getZoomFactor(), fit);
    EXPECT_EQ(v->getZoomMode(), ADocView::eFitPage);
    EXPECT_EQ(v->zoomPrev(), 1);
    EXPECT_NEAR(v->getZoomFactor(), zoomed, 1e-9);
    EXPECT_NEAR(v->getViewCenter().x, 10, 1e-9);
}

TEST_F(ViewTest, EmptySelectionFitsToTheLargestZoom)
{
    ProbeView* v = makeWindowedView(400, 300);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->zoomSpecial(ADocView::eFitSelection), 1);
    EXPECT_DOUBLE_EQ(v->getZoomFactor(), ADocView::kMaxZoom);
}

TEST_F(ViewTest, ScrollingBroadcastsGeometryUnlessNothingMoves)
{
    ProbeView* v = makeWindowedView(400, 300);
    ASSERT_NE(v, nullptr);
    v->zoomArbitrary(40, AFPoint(18, 12), 0);
    EXPECT_GT(v->geometry, 0);
    v->geometry = 0;
    EXPECT_TRUE(v->OnScrollBy(CSize(100, 0), TRUE));
    EXPECT_EQ(v->geometry, 1);
    const double x = v->getScreenInfo()->getScrollPos().x;
    // To the end of the range, then once more: nothing moves and nothing is said.
    v->OnScrollBy(CSize(1000000, 1000000), TRUE);
    EXPECT_GT(v->getScreenInfo()->getScrollPos().x, x);
    v->geometry = 0;
    EXPECT_FALSE(v->OnScrollBy(CSize(10, 10), TRUE));
    EXPECT_EQ(v->geometry, 0);
    // A pan moves the scroll position by the delta at the zoom.
    v->OnScrollBy(CSize(-1000000, -1000000), TRUE);
    v->zoomArbitrary(40, AFPoint(18, 12), 0);
    const APoint before = v->getScreenInfo()->getScrollPos();
    EXPECT_EQ(v->zoomPan(AFPoint(1, -0.5)), 1);
    EXPECT_EQ(v->getScreenInfo()->getScrollPos().x - before.x, 40);
    EXPECT_EQ(v->getScreenInfo()->getScrollPos().y - before.y, 20);
    EXPECT_EQ(v->zoomPan(AFPoint(0, 0)), 0);
}

TEST_F(ViewTest, HugePageSizesComputeInSixtyFourBits)
{
    ProbeView* v = makeWindowedView(400, 300);
    ASSERT_NE(v, nullptr);
    doc->setPageSize(AFPoint(1e7, 1e7));
    v->zoomArbitrary(11520, AFPoint(0, 0), 0);
    int mode = 0;
    SIZE total{}, pageSize{}, line{};
    v->GetDeviceScrollSizes(mode, total, pageSize, line);
    EXPECT_GT(total.cx, 0);
    EXPECT_LE(total.cx, 32767);
    EXPECT_GT(v->getScrollUnit(), 1 << 20);
}

// Damage from a transaction: the record the document hands its views.
void sendDamage(AOSDocument* doc, void* fromView, ADatabase* database, const AFRect& rect)
{
    AFRegion region(rect);
    ATransactionRedraw record{fromView, database, &region};
    broadcastRedraw(doc, &record);
}

TEST_F(ViewTest, DamageIsCollectedAndPaintedOnce)
{
    ProbeView* v = makeWindowedView(400, 300);
    ASSERT_NE(v, nullptr);
    v->UpdateWindow();
    v->paints = 0;
    ADocView::SetActiveView(v);

    // From the view itself on its own page: ignored.
    sendDamage(doc.get(), v, page, AFRect(1, 1, 2, 2));
    EXPECT_TRUE(v->getPendingDamage().isEmpty());
    // The master page shows everywhere: taken even from the view itself.
    sendDamage(doc.get(), v, doc->getMasterDatabase(), AFRect(1, 1, 2, 2));
    EXPECT_FALSE(v->getPendingDamage().isEmpty());
    // A second damage from no view (a paste) before the paint: still one paint, of the union.
    sendDamage(doc.get(), nullptr, page, AFRect(5, 4, 6, 8));
    v->UpdateWindow();
    EXPECT_EQ(v->paints, 1);
    EXPECT_NEAR(v->painted.left, 1, 1e-9);
    EXPECT_NEAR(v->painted.right, 6, 1e-9);
    EXPECT_NEAR(v->painted.top, 1, 1e-9);
    EXPECT_NEAR(v->painted.bottom, 8, 1e-9);
    EXPECT_TRUE(v->getPendingDamage().isEmpty());

    // Damage outside the visible area first, then inside: the inside part is still shown.
    v->paints = 0;
    sendDamage(doc.get(), nullptr, page, AFRect(500, 500, 501, 501));
    v->UpdateWindow();
    EXPECT_EQ(v->paints, 0);
    sendDamage(doc.get(), nullptr, page, AFRect(3, 3, 4, 4));
    v->UpdateWindow();
    EXPECT_EQ(v->paints, 1);
}

// ---------------------------------------------------------------- input

// A tool that writes down what reaches it.
class RecordingTool : public ATool
{
  public:
    struct Event {
        std::string what;
        unsigned flags;
        AFPoint point;
        int value; // key code and step ×100, or the character
    };
    int onFWButtonDown(unsigned f, const AFPoint& p) override { return note("down", f, p); }
    int onFWButtonDblClk(unsigned f, const AFPoint& p) override { return note("dbl", f, p); }
    int onFWButtonTriClk(unsigned f, const AFPoint& p) override { return note("tri", f, p); }
    int onFWButtonUp(unsigned f, const AFPoint& p) override { return note("up", f, p); }
    int onFWMouseMove(unsigned f, const AFPoint& p) override { return note("move", f, p); }
    int onFWKey(unsigned f, KEY_CODE code, int step) override
    {
        events.push_back({"key", f, AFPoint(), code * 100 + step});
        return 1;
    }
    int onFWChar(unsigned f, unsigned ch) override
    {
        events.push_back({"char", f, AFPoint(), static_cast<int>(ch)});
        return 1;
    }
    std::string names() const
    {
        std::string out;
        for (const Event& e : events)
            out += (out.empty() ? "" : " ") + e.what;
        return out;
    }
    std::vector<Event> events;

  private:
    int note(const char* what, unsigned f, const AFPoint& p)
    {
        ATool::onFWMouseMove(f, p); // the last mouse event, as the framework keeps it
        events.push_back({what, f, p, 0});
        return 1;
    }
};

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

class ViewInputTest : public ViewTest
{
  protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        AInput::reset();
        ADocView::resetInputState();
        setUseDBLanguageKits(0);
        tool = new RecordingTool;
        app->getToolEngine()->addTool(tool);
        app->getToolEngine()->onToolCommand(tool, nullptr, nullptr);
        ASSERT_EQ(app->getToolEngine()->getActiveTool(), tool);
        v = makeWindowedView(400, 300);
        ASSERT_NE(v, nullptr);
        m_frame->SetActiveView(v);
        v->SetFocus();
        // The activation swallows the next click until timer 100 has run.
        clock.advance(100);
        pump();
        ASSERT_EQ(v->isActivationSwallowed(), 0);
        // Activating a view brings back the default tool (the shipped selection tool): the
        // recording tool is chosen again.
        app->getToolEngine()->onToolCommand(tool, nullptr, nullptr);
        ASSERT_EQ(app->getToolEngine()->getActiveTool(), tool);
        tool->events.clear();
    }
    void TearDown() override
    {
        m_frame->SetActiveView(nullptr, FALSE);
        AInput::reset();
        pump();
        ViewTest::TearDown();
    }
    // Screen point of a client point of the view.
    CPoint at(int x, int y)
    {
        CPoint p(x, y);
        v->ClientToScreen(&p);
        return p;
    }
    void press(int x, int y)
    {
        const CPoint p = at(x, y);
        AInput::mouseDown(AInput::Button::left, p.x, p.y);
        pump();
    }
    void release(int x, int y)
    {
        const CPoint p = at(x, y);
        AInput::mouseUp(AInput::Button::left, p.x, p.y);
        pump();
    }
    void move(int x, int y)
    {
        const CPoint p = at(x, y);
        AInput::mouseMove(p.x, p.y);
        pump();
    }

    AManualClock clock{5};
    AClockScope clockScope{clock};
    RecordingTool* tool = nullptr;
    ProbeView* v = nullptr;
};

TEST_F(ViewInputTest, ClickThreshold)
{
    struct Case {
        int dx, dy;
        const char* events;
        bool releaseAtPress;
    };
    const Case cases[] = {{2, 2, "down up", true},
                          {4, 0, "down up", true},
                          {3, 2, "down move up", false},
                          {0, -5, "down move up", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        clock.advance(1000);
        tool->events.clear();
        press(200, 150);
        move(200 + c.dx, 150 + c.dy);
        release(200 + c.dx, 150 + c.dy);
        EXPECT_EQ(tool->names(), c.events);
        ASSERT_GE(tool->events.size(), 2u);
        const auto& down = tool->events.front();
        const auto& up = tool->events.back();
        EXPECT_EQ(down.flags, 0x1u);
        const AFPoint pressed = v->clientToDrawing(CPoint(200, 150));
        const AFPoint moved = v->clientToDrawing(CPoint(200 + c.dx, 150 + c.dy));
        EXPECT_NEAR(down.point.x, pressed.x, 1e-9);
        if (c.releaseAtPress) {
            EXPECT_EQ(up.flags & 0x8u, 0u);
            EXPECT_NEAR(up.point.x, pressed.x, 1e-9);
            EXPECT_NEAR(up.point.y, pressed.y, 1e-9);
        } else {
            EXPECT_EQ(tool->events[1].flags, 0x9u);
            EXPECT_NEAR(up.point.x, moved.x, 1e-9);
            EXPECT_NEAR(up.point.y, moved.y, 1e-9);
        }
    }
}

TEST_F(ViewInputTest, TripleClickAndItsReset)
{
    // A first press on a clock near its start is an ordinary press.
    press(100, 100);
    release(100, 100);
    press(100, 100); // the platform's double click
    release(100, 100);
    clock.advance(100);
    press(100, 100); // within the double-click time after it
    release(100, 100);
    clock.advance(GetDoubleClickTime() + 1);
    press(100, 100);
    release(100, 100);
    EXPECT_EQ(tool->names(), "down up dbl up tri up down up");
}

TEST_F(ViewInputTest, ActivationClickIsSwallowedUntilTimer100)
{
    ProbeView* other = makeWindowedView(300, 200);
    ASSERT_NE(other, nullptr);
    other->SetWindowPos(nullptr, 420, 0, 300, 200, SWP_NOZORDER);
    m_frame->SetActiveView(other);
    EXPECT_EQ(ADocView::GetActiveView(), other);
    EXPECT_EQ(other->isActivationSwallowed(), 1);
    ASSERT_NE(app->getToolEngine()->getActiveTool(), nullptr);
    EXPECT_EQ(app->getToolEngine()->getActiveTool()->getClassName(), AString("ASelectTool")); // the default
    app->getToolEngine()->onToolCommand(tool, nullptr, nullptr);
    CPoint p(50, 50);
    other->ClientToScreen(&p);
    AInput::click(AInput::Button::left, p.x, p.y);
    pump();
    EXPECT_EQ(tool->names(), "up"); // the press only cleared the flag
    clock.advance(99);
    pump();
    m_frame->SetActiveView(v);
    EXPECT_EQ(v->isActivationSwallowed(), 1);
    app->getToolEngine()->onToolCommand(tool, nullptr, nullptr);
    clock.advance(100);
    pump();
    EXPECT_EQ(v->isActivationSwallowed(), 0);
    tool->events.clear();
    press(100, 100);
    release(100, 100);
    EXPECT_EQ(tool->names(), "down up");
}

TEST_F(ViewInputTest, APressElsewhereAfterTheActivationLetsTheNextClickThrough)
{
    // A view became active without a click (a window opened), then the user picked a tool on a
    // palette and pressed in the view at once: that press did not activate the view and reaches
    // the tool, even within the 100 ms of the activation.
    ProbeView* other = makeWindowedView(300, 200);
    ASSERT_NE(other, nullptr);
    other->SetWindowPos(nullptr, 420, 0, 300, 200, SWP_NOZORDER);
    m_frame->SetActiveView(other);
    ASSERT_EQ(other->isActivationSwallowed(), 1);
    app->getToolEngine()->onToolCommand(tool, nullptr, nullptr);
    CPoint elsewhere(600, 500); // the frame's own client area, outside both views
    m_frame->ClientToScreen(&elsewhere);
    AInput::click(AInput::Button::left, elsewhere.x, elsewhere.y);
    pump();
    tool->events.clear();
    CPoint p(50, 50);
    other->ClientToScreen(&p);
    AInput::click(AInput::Button::left, p.x, p.y);
    pump();
    EXPECT_EQ(tool->names(), "down up");
    EXPECT_EQ(other->isActivationSwallowed(), 0);
}

TEST_F(ViewInputTest, KeyStepsGrowAndStartAgain)
{
    std::vector<int> steps;
    for (int i = 0; i < 12; ++i) {
        AInput::keyDown(VK_LEFT);
        pump();
    }
    AInput::keyUp(VK_LEFT);
    pump();
    AInput::keyDown(VK_RIGHT);
    AInput::keyUp(VK_RIGHT);
    AInput::keyDown(VK_DOWN, 60); // one message with a repeat count of 60
    AInput::keyUp(VK_DOWN);
    pump();
    for (const auto& e : tool->events)
        if (e.what == "key")
            steps.push_back(e.value);
    const std::vector<int> expected = {1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 201, 310};
    EXPECT_EQ(steps, expected);
}

TEST_F(ViewInputTest, CtrlTabIsLeftToTheFrameAndModifiersResendTheLastPoint)
{
    press(120, 130);
    release(120, 130);
    tool->events.clear();
    AInput::keyDown(VK_CONTROL);
    pump();
    AInput::keyDown(VK_TAB);
    pump();
    AInput::keyUp(VK_TAB);
    AInput::keyUp(VK_CONTROL);
    pump();
    EXPECT_EQ(tool->names(), "move move");
    ASSERT_EQ(tool->events.size(), 2u);
    EXPECT_EQ(tool->events[0].flags, 0x4u);
    EXPECT_EQ(tool->events[1].flags, 0x0u);
    const AFPoint last = v->clientToDrawing(CPoint(120, 130));
    EXPECT_NEAR(tool->events[0].point.x, last.x, 1e-9);
}

TEST_F(ViewInputTest, CharactersAndDoubleByteKits)
{
    AInput::character(U'a');
    AInput::character(U'\u00e9');
    pump();
    setUseDBLanguageKits(1);
    AInput::character(0xB0);
    AInput::character(0xA1);
    pump();
    std::vector<int> got;
    for (const auto& e : tool->events)
        got.push_back(e.value);
    EXPECT_EQ(got, (std::vector<int>{'a', 0xE9, 0xB0A1}));
}

// Messages as the application's message loop runs them: each offered to the windows' own
// translation first.
int pumpTranslated()
{
    int count = 0;
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (!CWnd::WalkPreTranslateTree(nullptr, &message)) {
            TranslateMessage(&message);
            DispatchMessage(&message);
        }
        ++count;
    }
    return count;
}

struct ChannelLog : AListener {
    std::vector<std::pair<unsigned, long>> heard;
    long listenMessage(unsigned, unsigned message, long param) override
    {
        heard.emplace_back(message, param);
        return 0;
    }
};

TEST_F(ViewInputTest, KeyCharactersDeadKeysAndKoreanComposition)
{
    constexpr UINT kDeadChar = 0x0103, kImeStart = 0x010D, kImeEnd = 0x010E, kImeComposition = 0x010F;
    ChannelLog korean;
    app->attachListener(25, &korean);
    auto chars = [&] {
        std::vector<int> got;
        for (const auto& e : tool->events)
            if (e.what == "char")
                got.push_back(e.value);
        tool->events.clear();
        return got;
    };
    // The system code page (1252): a key's character reaches the tool once, taken with its key.
    EXPECT_EQ(ADocView::getInputCodePage(), 1252u);
    AInput::typeText(U"a");
    pumpTranslated();
    EXPECT_EQ(chars(), std::vector<int>{'a'});
    // A dead key's character ends the press: nothing reaches the tool.
    AInput::keyDown('E');
    PostMessage(v->m_hWnd, kDeadChar, '`', 1);
    AInput::keyUp('E');
    pumpTranslated();
    EXPECT_TRUE(chars().empty());
    // Alt and a key: the system character stays queued for the menus.
    AInput::keyDown(VK_MENU);
    AInput::keyDown('F');
    AInput::character(U'f');
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE) &&
           !(message.message == WM_SYSKEYDOWN && message.wParam == 'F')) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
    ASSERT_EQ(message.message, WM_SYSKEYDOWN);
    EXPECT_FALSE(CWnd::WalkPreTranslateTree(nullptr, &message));
    ASSERT_TRUE(PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.message, WM_SYSCHAR);
    AInput::keyUp('F');
    AInput::keyUp(VK_MENU);
    pumpTranslated();
    EXPECT_TRUE(chars().empty());
    // Composition messages are nothing to the view under another code page.
    AInput::keyDown('G');
    PostMessage(v->m_hWnd, kImeComposition, 0, 0x1234);
    AInput::keyUp('G');
    pumpTranslated();
    EXPECT_TRUE(korean.heard.empty());

    // The Korean code page: the composition goes out on channel 25, never to the tool.
    ADocView::setInputCodePage(949);
    const struct {
        UINT key, message;
        LPARAM lParam;
    } steps[] = {{'G', kImeStart, 0}, {'K', kImeComposition, 0x1800}, {'S', kImeEnd, 0}};
    for (const auto& step : steps) {
        AInput::keyDown(step.key);
        PostMessage(v->m_hWnd, step.message, 0, step.lParam);
        AInput::keyUp(step.key);
    }
    pumpTranslated();
    EXPECT_EQ(korean.heard, (std::vector<std::pair<unsigned, long>>{{1001, 0}, {1003, 0x1800}, {1002, 0}}));
    EXPECT_TRUE(chars().empty());
    // Lead bytes of the code page pair with the next byte without the language kits; others stay
    // alone.
    AInput::character(0xB0);
    AInput::character(0xA1);
    AInput::character('z');
    AInput::character(0x80);
    pumpTranslated();
    EXPECT_EQ(chars(), (std::vector<int>{0xB0A1, 'z', 0x80}));
    ADocView::setInputCodePage(0);
    app->detachListener(25, &korean);
}

TEST_F(ViewInputTest, WheelZoomLandsOnTheLimitsAndShiftPans)
{
    const CPoint p = at(200, 150);
    AInput::keyDown(VK_CONTROL);
    v->zoomArbitrary(0.3, AFPoint(18, 12), 0);
    AInput::wheel(-1, p.x, p.y);
    pump();
    EXPECT_EQ(v->getZoomFactor(), 0.28125);
    v->zoomArbitrary(11000, AFPoint(18, 12), 0);
    AInput::wheel(1, p.x, p.y);
    pump();
    EXPECT_EQ(v->getZoomFactor(), 11520.0);
    v->zoomArbitrary(20, AFPoint(18, 12), 0);
    AInput::wheel(1, p.x, p.y);
    pump();
    EXPECT_DOUBLE_EQ(v->getZoomFactor(), 22.0);
    AInput::keyUp(VK_CONTROL);
    AInput::keyDown(VK_SHIFT);
    pump();
    const double x = v->getViewCenter().x;
    AInput::wheel(1, p.x, p.y);
    pump();
    EXPECT_DOUBLE_EQ(v->getViewCenter().x, x + 50.0 / 22.0);
    AInput::wheel(-1, p.x, p.y);
    pump();
    EXPECT_DOUBLE_EQ(v->getViewCenter().x, x);
    AInput::keyUp(VK_SHIFT);
    pump();
    // A plain wheel scrolls down and back up by lines, and the vertical bar follows.
    const APoint before = v->getScreenInfo()->getScrollPos();
    AInput::wheel(-1, p.x, p.y);
    pump();
    const APoint down = v->getScreenInfo()->getScrollPos();
    EXPECT_EQ(down.x, before.x);
    EXPECT_GT(down.y, before.y);
    EXPECT_EQ(GetScrollPos(v->m_hWnd, SB_VERT), v->GetScrollPosition().y);
    AInput::wheel(1, p.x, p.y);
    pump();
    EXPECT_EQ(v->getScreenInfo()->getScrollPos().y, before.y);
}

TEST_F(ViewInputTest, AutoScrollRunsOnTimer101)
{
    v->zoomArbitrary(40, AFPoint(18, 12), 0);
    const APoint before = v->getScreenInfo()->getScrollPos();
    press(200, 150);
    CRect client;
    v->GetClientRect(&client);
    move(client.right - 2, 150); // into the band on the right, button down
    EXPECT_EQ(v->isAutoScrollRunning(), 1);
    tool->events.clear();
    clock.advance(100);
    pump();
    const APoint after = v->getScreenInfo()->getScrollPos();
    EXPECT_GT(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    EXPECT_EQ(tool->names(), ""); // moves in the band go nowhere
    release(client.right - 2, 150);
    EXPECT_EQ(v->isAutoScrollRunning(), 0);
}

TEST_F(ViewInputTest, RightButtonWithoutAMenuAndLostReleases)
{
    const CPoint p = at(200, 150);
    AInput::click(AInput::Button::right, p.x, p.y);
    pump();
    EXPECT_EQ(ADocView::getRightButtonState(), 0);
    EXPECT_EQ(tool->names(), "");
    // A left press whose release never comes back: losing the focus frees the right button.
    press(200, 150);
    EXPECT_EQ(ADocView::getRightButtonState(), 1);
    m_frame->SetFocus();
    pump();
    EXPECT_EQ(ADocView::getRightButtonState(), 0);
}

// ---------------------------------------------------------------- printing through the framework

struct Box {
    double x0, y0, x1, y1;
};

// The pages of a PDF file and Ghostscript's bounding box of each, in points.
std::vector<Box> pageBoxes(const std::string& pdf)
{
    const std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=bbox '" + pdf + "' 2>&1";
    std::vector<Box> boxes;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return boxes;
    char line[256];
    while (fgets(line, sizeof(line), pipe)) {
        Box b{};
        if (sscanf(line, "%%%%HiResBoundingBox: %lf %lf %lf %lf", &b.x0, &b.y0, &b.x1, &b.y1) == 4)
            boxes.push_back(b);
    }
    pclose(pipe);
    return boxes;
}

int pdfPages(const std::string& pdf)
{
    FILE* pipe = popen(("pdfinfo '" + pdf + "' 2>/dev/null").c_str(), "r");
    if (!pipe)
        return -1;
    char line[256];
    int pages = -1;
    while (fgets(line, sizeof(line), pipe))
        sscanf(line, "Pages: %d", &pages);
    pclose(pipe);
    return pages;
}

class ViewPrintTest : public vxtest::AppHost
{
  protected:
    void SetUp() override
    {
        AppHost::SetUp();
        APrinterSetup printer;
        printer.outputPath = m_folder.file("out.pdf");
        printer.paperWidthInches = 8.5;
        printer.paperHeightInches = 11;
        printer.dpi = 100;
        APrinterSetup::setCurrent(printer);
        // A page exactly two sheets wide at scale 1 on the whole paper.
        doc->setPageSize(AFPoint(17, 10));
        APrintOptions& o = view->getPrintOptions();
        o.m_fullPrintableArea = 1;
        o.m_scaleMode = 2;
        o.m_scale = 1.0;
        o.m_includePageFrame = 1;
        o.m_tiling = 1;
        o.m_tileOverlap = 0;
    }
    void TearDown() override
    {
        APrinterSetup::setCurrent(APrinterSetup());
        AppHost::TearDown();
    }
    std::vector<Box> print()
    {
        std::filesystem::remove(APrinterSetup::current().outputPath);
        vxtest::answerPrintDialog(m_agent);
        view->OnFilePrint();
        return pageBoxes(APrinterSetup::current().outputPath);
    }

    AScriptedAgent m_agent;
    AUserAgentScope m_scope{m_agent};
    vxtest::TempFolder m_folder{"view-print"};
};

// Sheets with anything drawn on them (a job without sheets still makes one blank page).
size_t inked(const std::vector<Box>& boxes)
{
    return static_cast<size_t>(
        std::count_if(boxes.begin(), boxes.end(), [](const Box& b) { return b.x1 > b.x0 && b.y1 > b.y0; }));
}

void expectBox(const Box& got, const Box& want)
{
    EXPECT_NEAR(got.x0, want.x0, 3);
    EXPECT_NEAR(got.y0, want.y0, 3);
    EXPECT_NEAR(got.x1, want.x1, 3);
    EXPECT_NEAR(got.y1, want.y1, 3);
}

// A rectangle of the given corners outlined with a thin black pen on a new layer.
APath* outlined(ALayer* layer, const AFRect& r, double pen = 0.01)
{
    auto* p = new APath(AFPoint(r.left, r.top));
    p->appendLine({r.right, r.top});
    p->appendLine({r.right, r.bottom});
    p->appendLine({r.left, r.bottom});
    p->appendLine({r.left, r.top});
    p->setPen(new APen(AColor(0, 0, 0), pen));
    layer->insertChild(p, nullptr, 0);
    return p;
}

TEST_F(ViewPrintTest, TilesLandWhereTheBoundingBoxesSay)
{
    // The page outlined by a drawn rectangle just inside it (its pen stays on the page), whose ink
    // shows where each tile lands.
    outlined(addLayer(), AFRect(0.01, 0.01, 16.99, 9.99));
    // Two columns, one row: the page (10 inches high) centred vertically on the 11-inch sheet.
    std::vector<Box> boxes = print();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(pdfPages(APrinterSetup::current().outputPath), 2);
    expectBox(boxes[0], {0, 36, 612, 756});
    expectBox(boxes[1], {0, 36, 612, 756});

    // Tiling off: one sheet.
    view->getPrintOptions().m_tiling = 0;
    boxes = print();
    ASSERT_EQ(boxes.size(), 1u);
    view->getPrintOptions().m_tiling = 1;

    // Fit the page: half size, centred (8.5 by 5 inches).
    view->getPrintOptions().m_scaleMode = 1;
    boxes = print();
    ASSERT_EQ(boxes.size(), 1u);
    expectBox(boxes[0], {0, 216, 612, 576});

    // Fit the objects with the frame: the page itself.
    view->getPrintOptions().m_scaleMode = 0;
    boxes = print();
    ASSERT_EQ(boxes.size(), 1u);
    expectBox(boxes[0], {0, 216, 612, 576});

    // An overlap of 1 inch: a second column starting 1 inch back, so three columns. (Fitting
    // stored its scale: the scale is set again.)
    view->getPrintOptions().m_scaleMode = 2;
    view->getPrintOptions().m_scale = 1.0;
    view->getPrintOptions().m_tileOverlap = 1;
    boxes = print();
    ASSERT_EQ(boxes.size(), 3u);
    // The last column holds the page's last two inches, centred horizontally.
    EXPECT_NEAR(boxes[2].x1 - boxes[2].x0, 144, 4);
    EXPECT_NEAR((boxes[2].x0 + boxes[2].x1) / 2, 306, 3);
}

TEST_F(ViewPrintTest, ThePageFrameAddsNoLinesToThePrint)
{
    // With the page frame included, a sheet holding the whole page has ink only where the drawing
    // is: no lines along the page's edges (its border is the screen's picture of the sheet). The
    // frame still counts as printed area: fitting the objects fits the page.
    outlined(addLayer(), AFRect(6, 3, 11, 7), 0.1);
    for (const uint32_t mode : {1u, 0u}) {
        SCOPED_TRACE(mode);
        view->getPrintOptions().m_scaleMode = mode;
        const std::vector<Box> boxes = print();
        ASSERT_EQ(boxes.size(), 1u);
        // The page (17 by 10 inches) at half size from (0, 216) points; the outline reaches half
        // the pen (0.05 inch, 0.9 point at this scale) beyond the rectangle's corners.
        expectBox(boxes[0], {6 * 36 - 0.9, 216 + 3 * 36 - 0.9, 11 * 36 + 0.9, 216 + 7 * 36 + 0.9});
    }
}

TEST_F(ViewPrintTest, LayersThatDoNotPrintAreLeftOutOfThePrint)
{
    // Two sheets side by side, no page frame: a square on the left sheet's half in a layer whose
    // item does not print (the property bits a guide layer lacks), one on the right sheet's half
    // in a plain layer. Only the right sheet has ink.
    view->getPrintOptions().m_includePageFrame = 0;
    auto* item = new ALayerItem(AString("Notes"), nullptr);
    doc->getReferenceManager()->getTableFor(item, 1)->addItem(item, 1, nullptr); // the table owns it
    item->setLayerProperties(ALayerItem::LP_DEST1 | ALayerItem::LP_DEST2, 0);
    ASSERT_EQ(item->getPropertyWord(), ALayerItem::LP_VISIBLE | ALayerItem::LP_EDITABLE);
    auto* notes = new ALayer(item);
    page->insertChild(notes, nullptr, 0);
    ALayer* plain = addLayer();
    const auto square = [&](ALayer* layer, double left) {
        auto* p = new APath(AFPoint(left, 2));
        p->appendLine({left + 4, 2});
        p->appendLine({left + 4, 6});
        p->appendLine({left, 6});
        p->appendLine({left, 2});
        p->setPen(new APen(AColor(0, 0, 0), 0.1));
        layer->insertChild(p, nullptr, 0);
    };
    square(notes, 2);
    square(plain, 11);
    const std::vector<Box> boxes = print();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_FALSE(boxes[0].x1 > boxes[0].x0) << "the layer that does not print";
    EXPECT_TRUE(boxes[1].x1 > boxes[1].x0) << "the plain layer";
}

TEST_F(ViewPrintTest, ImpossibleTileSizesAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double scale : {0.0, -1.0, nan}) {
        SCOPED_TRACE(scale);
        m_agent.clear();
        view->getPrintOptions().m_scale = scale;
        EXPECT_EQ(inked(print()), 0u);
        EXPECT_FALSE(view->getPrintError().IsEmpty());
        // The print dialog, then the error.
        ASSERT_EQ(m_agent.prompts().size(), 2u);
        EXPECT_EQ(m_agent.prompts()[1].kind, AUserPrompt::Kind::MessageBox);
    }
    // Fitting a page of no size at all.
    doc->setPageSize(AFPoint(0, 0));
    view->getPrintOptions().m_scaleMode = 1;
    m_agent.clear();
    EXPECT_EQ(inked(print()), 0u);
    ASSERT_EQ(m_agent.prompts().size(), 2u);
    EXPECT_EQ(m_agent.prompts()[1].kind, AUserPrompt::Kind::MessageBox);
}

TEST_F(ViewPrintTest, JobInformationIsPrintedAboveTheDrawing)
{
    AFileHeader* header = doc->getFileHeader();
    ASSERT_NE(header, nullptr);
    header->company = "Acme Signs";
    header->jobNumber = "J-4711";
    header->state = "OR";
    header->zip = "97201";
    header->price = 1234.5;
    header->comments = "Deliver & mount";
    APrintOptions& o = view->getPrintOptions();
    o.m_scaleMode = 1;
    o.m_jobInformation = 1;
    // The page's place shown by a rectangle drawn just inside it.
    outlined(addLayer(), AFRect(0.01, 0.01, 16.99, 9.99));
    std::vector<Box> boxes = print();
    ASSERT_EQ(boxes.size(), 1u);
    // The job block's frame runs along the top three inches of the sheet; the page, fitted at half
    // size into the 7.8 inches below it (from 3.2 inches down), ends 9.6 inches down.
    expectBox(boxes[0], {0, 792 - 9.6 * 72, 612, 792});

    // Without job information the page is centred on the whole sheet again.
    o.m_jobInformation = 0;
    boxes = print();
    ASSERT_EQ(boxes.size(), 1u);
    expectBox(boxes[0], {0, 216, 612, 576});
}

// Where the job sheet's texts go: the frame along the area and each column's items one row below
// the one before, at the printer's own resolution on each axis.
struct JobSheetDC : CRecordingDC {
    int dpiX = 100, dpiY = 100;
    int GetDeviceCaps(int index) const override
    {
        return index == LOGPIXELSX ? dpiX : index == LOGPIXELSY ? dpiY : CRecordingDC::GetDeviceCaps(index);
    }
};

TEST(ViewPrinting, JobInformationLayout)
{
    AFileHeader header(nullptr);
    header.company = "C";
    header.jobNumber = "J";
    header.description = "D";
    for (const auto& [dpiX, dpiY] : {std::pair{100, 100}, std::pair{300, 150}}) {
        SCOPED_TRACE(dpiX);
        JobSheetDC dc;
        dc.dpiX = dpiX;
        dc.dpiY = dpiY;
        header.PrintJobInfo(&dc, AFRect(0.5, 0.25, 6.5, 3.25));
        // Inches through hundredths of a millimetre, truncated, to device pixels.
        auto dev = [](double inches, int dpi) { return static_cast<int>(inches * 2540.0) * dpi / 2540; };
        ASSERT_FALSE(dc.calls().empty());
        int l = 0, t = 0, r = 0, b = 0;
        ASSERT_EQ(sscanf(dc.calls().front().c_str(), "Rectangle %d %d %d %d", &l, &t, &r, &b), 4)
            << dc.calls().front();
        EXPECT_EQ(l, dev(0.5, dpiX));
        EXPECT_EQ(t, dev(0.25, dpiY));
        EXPECT_EQ(r, dev(6.5, dpiX));
        EXPECT_EQ(b, dev(3.25, dpiY));
        struct Text {
            int x, y;
            std::string text;
        };
        std::vector<Text> texts;
        for (const std::string& call : dc.calls()) {
            Text text{};
            char body[200] = {};
            if (sscanf(call.c_str(), "ExtTextOut %d %d %*u \"%199[^\"]\"", &text.x, &text.y, body) == 3) {
                text.text = body;
                texts.push_back(text);
            }
        }
        // Empty values leave the label alone: every item is drawn.
        ASSERT_EQ(texts.size(), 19u);
        EXPECT_EQ(texts[0].text, "Company: C");
        EXPECT_EQ(texts[0].x, dev(0.5 + 0.2, dpiX));
        // Column 1 holds nine items, one row (2.6 / 9 inches) apart; Description is the eighth.
        const double rowHeight = (3.25 - 0.25 - 0.4) / 9.0;
        const int step = dev(0.25 + 0.2 + rowHeight, dpiY) - dev(0.25 + 0.2, dpiY);
        EXPECT_EQ(texts[1].text, "Street: ");
        EXPECT_EQ(texts[1].y - texts[0].y, step);
        EXPECT_EQ(texts[7].text, "Description: D");
        EXPECT_EQ(texts[7].y, texts[0].y + 7 * step);
        EXPECT_EQ(texts[7].x, texts[0].x);
        // Column 2 starts in the first row with Job Number, one column (5.6 / 3 inches) right.
        EXPECT_EQ(texts[9].text, "Job Number: J");
        EXPECT_EQ(texts[9].y, texts[0].y);
        EXPECT_NEAR(texts[9].x - texts[0].x, 5.6 / 3 * dpiX, 1.0);
        EXPECT_EQ(texts[16].text, "P.O. Number: ");
    }
}

// ---------------------------------------------------------------- the view's own state

TEST_F(ViewTest, FilterIsOwnedAndShowFillKeepsOtherBits)
{
    static int alive = 0;
    struct Counted : AViewFilter {
        Counted() { ++alive; }
        ~Counted() override { --alive; }
    };
    view->setViewFilter(new Counted);
    view->setViewFilter(new Counted);
    EXPECT_EQ(alive, 1);
    view->setViewFilter(nullptr);
    EXPECT_EQ(alive, 0);
    view->setViewFilter(new Counted);
    closeDocument();
    EXPECT_EQ(alive, 0);
    openDocument();

    const unsigned flags = view->getDrawInfo()->getFlags();
    view->setShowFillFlag(0);
    EXPECT_EQ(view->getShowFillFlag(), 0);
    EXPECT_EQ(view->getDrawInfo()->getFlags() & ~0x3Fu, flags & ~0x3Fu);
    view->setShowFillFlag(1);
    EXPECT_EQ(view->getShowFillFlag(), 1);
    EXPECT_EQ(view->enableAutoScroll(0), 1);
    EXPECT_EQ(view->enableAutoScroll(1), 0);
}

} // namespace

namespace
{
// Counts the switches to the default tool and answers everything else as "none".
class CountingToolServices : public AToolServices
{
  public:
    void switchToDefaultTool() override { ++switches; }
    int switches = 0;
};
} // namespace

// The first document of its kind starts with the default tool; a view of a second open document
// of the same kind leaves the current tool alone.
TEST_F(ViewTest, InitialUpdateOfTheOnlyDocumentOfItsKindTakesTheDefaultTool)
{
    AToolServices& previous = AToolServices::get();
    CountingToolServices counting;
    AToolServices::install(&counting);
    CMultiDocTemplate kind(0, nullptr, nullptr, nullptr);
    kind.AddDocument(doc.get());
    ProbeView* first = makeWindowedView(400, 300);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(counting.switches, 1);

    AOSDocument other;
    kind.AddDocument(&other);
    first->OnInitialUpdate();
    EXPECT_EQ(counting.switches, 1);

    kind.RemoveDocument(&other);
    kind.RemoveDocument(doc.get());
    AToolServices::install(&previous);
}
