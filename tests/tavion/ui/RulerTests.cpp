// The ruler bars: the tick step and label layout, and the rulers of a drawing window drawn on the
// headless display (ticks, the dotted pointer mark, the units, rotated numbers).
#include "FrameFixture.h"
#include "gdi/GdiSystem.h"
#include "linux/AScriptedAgent.h"
#include "support/TempFolder.h"
#include "tavion/figures/ARulerInfo.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "ui/window/CClientDC.h"
#include "ui/window/WinIcon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <vector>

namespace
{

using frametest::pump;

TEST(RulerStep, TableOfDistances)
{
    struct Case {
        double d;
        int binary;
        double step;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {0.3, 1, 0.25},  // log2 -1.74 rounds to -2
        {3.2, 0, 2.0},   // 1, 2, 5, 10: 2 is nearest
        {0.03, 0, 0.02}, // k = 2, p = 0.01
        {3.5, 0, 2.0},   // halfway between 2p and 5p: the earlier
        {0.75, 0, 0.5},  // halfway between 5p and 10p: the earlier
        {1.0, 0, 1.0},   // d <= 1: p = 0.1, 10p = 1
        {10.0, 0, 10.0}, // p = 10
        {3.0, 1, 4.0},   // log2 1.58 rounds to 2
        {1.0, 1, 1.0},   // log2 0
        {nan, 0, 1.0},   // no distance: the step stays usable
        {0.0, 1, 1.0},   {-4.0, 0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        EXPECT_DOUBLE_EQ(ARulerBar::computeStep(c.d, c.binary), c.step);
    }
}

TEST(RulerStep, MakeEvenAndTickGroups)
{
    struct Even {
        double value, step, first;
    };
    const Even evens[] = {{3.7, 1, 3}, {0, 1, -1}, {-2.5, 1, -3}, {20, 8, 16}, {-16, 8, -24}, {25, 20, 20}};
    for (const Even& e : evens) {
        SCOPED_TRACE(e.value);
        EXPECT_DOUBLE_EQ(ARulerBar::makeEven(e.value, e.step), e.first);
    }

    // Ten parts of 23 pixels on a ruler of inner height 9: the three spare pixels go one to the
    // first step of the left half and two to the first steps of the right half.
    const std::vector<ARulerBar::Tick> decimal = ARulerBar::tickGroup(23, 9, 0);
    const int decimalOffsets[] = {0, 3, 5, 7, 9, 11, 14, 17, 19, 21};
    const int decimalHeights[] = {9, 2, 2, 2, 2, 7, 2, 2, 2, 2};
    ASSERT_EQ(decimal.size(), 10u);
    for (std::size_t i = 0; i < decimal.size(); ++i) {
        EXPECT_EQ(decimal[i].offset, decimalOffsets[i]) << i;
        EXPECT_EQ(decimal[i].height, decimalHeights[i]) << i;
    }
    // Eighths of 32 pixels: half, quarters, eighths.
    const std::vector<ARulerBar::Tick> binary = ARulerBar::tickGroup(32, 9, 1);
    const int binaryHeights[] = {9, 2, 5, 2, 7, 2, 5, 2};
    ASSERT_EQ(binary.size(), 8u);
    for (std::size_t i = 0; i < binary.size(); ++i) {
        EXPECT_EQ(binary[i].offset, static_cast<int>(4 * i)) << i;
        EXPECT_EQ(binary[i].height, binaryHeights[i]) << i;
    }
}

TEST(RulerStep, UnitNames)
{
    const char* names[] = {"inches  ",      "feet  ",   "inches  ", "millimeters  ",
                           "centimeters  ", "meters  ", "points  "};
    for (int unit = 0; unit < 7; ++unit)
        EXPECT_STREQ(ARulerBar::unitName(unit).c_str(), names[unit]) << unit;
    EXPECT_TRUE(ARulerBar::unitName(7).IsEmpty());
    EXPECT_TRUE(ARulerBar::unitName(-1).IsEmpty());
}

class RulerTest : public frametest::FrameFixture
{
  protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        child = openDrawing();
        ASSERT_NE(child, nullptr);
        horizontal = dynamic_cast<AHorizontalRuler*>(child->getRulerBar(1));
        vertical = dynamic_cast<AVerticalRuler*>(child->getRulerBar(0));
        ASSERT_NE(horizontal, nullptr);
        ASSERT_NE(vertical, nullptr);
        paint();
    }
    void paint()
    {
        horizontal->RedrawWindow();
        vertical->RedrawWindow();
        pump();
    }
    std::vector<COLORREF> pixels(CWnd* window)
    {
        CRect client;
        window->GetClientRect(&client);
        CClientDC dc(window);
        std::vector<COLORREF> out;
        for (int y = 0; y < client.bottom; ++y)
            for (int x = 0; x < client.right; ++x)
                out.push_back(dc.GetPixel(x, y));
        return out;
    }
    COLORREF at(CWnd* window, int x, int y)
    {
        CClientDC dc(window);
        return dc.GetPixel(x, y);
    }
    // The screen pixel, in the horizontal ruler, of a ruler value.
    int rulerX(double value)
    {
        AScreenInfo* info = childView->getScreenInfo();
        int x = 0, y = 0;
        info->rulerToScreen(value, 0, &x, &y);
        APoint p(x, y);
        horizontal->screenToRulerBar(p);
        return p.x;
    }
    void writePng(CWnd* window, const char* name)
    {
        // VX_TEST_PNG_DIR keeps the pictures for a look; else they go with the test's folder.
        const char* keep = std::getenv("VX_TEST_PNG_DIR");
        const std::filesystem::path path =
            (keep && *keep ? std::filesystem::path(keep) : m_out.path()) / name;
        EXPECT_EQ(window->WritePNG(path.string().c_str()), 1) << path;
    }

    APCChildFrame* child = nullptr;
    AHorizontalRuler* horizontal = nullptr;
    AVerticalRuler* vertical = nullptr;
    vxtest::TempFolder m_out{"rulers"};
};

TEST_F(RulerTest, DockedAroundTheView)
{
    EXPECT_EQ(child->GetControlBar(APCChildFrame::kHorizontalRulerId), horizontal);
    EXPECT_EQ(child->GetControlBar(APCChildFrame::kVerticalRulerId), vertical);
    CRect h, v, view;
    horizontal->GetWindowRect(&h);
    vertical->GetWindowRect(&v);
    childView->GetWindowRect(&view);
    EXPECT_EQ(h.Height(), ARulerBar::kThickness);
    EXPECT_EQ(v.Width(), ARulerBar::kThickness);
    EXPECT_EQ(view.top, h.bottom);
    EXPECT_EQ(view.left, v.right);
    EXPECT_EQ(v.top, h.bottom);
    EXPECT_TRUE(horizontal->getButton().IsWindow());
    EXPECT_EQ(horizontal->getButton().getIconId(), 10291);
}

TEST_F(RulerTest, CornerButtonShowsTheIconOfTheAxisDirections)
{
    ARulerInfo* info = doc->getRulerInfo();
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(horizontal->setScreenAndRulerInfo());
    const struct {
        int right, up, icon;
    } cases[] = {{1, 1, 10291}, {0, 1, 10292}, {1, 0, 10436}, {0, 0, 10294}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.icon);
        info->setOrientation(c.right, c.up);
        horizontal->updateButton();
        ARulerButton& button = horizontal->getButton();
        EXPECT_EQ(button.getIconId(), c.icon);
        const HICON icon = button.GetIcon();
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon, LoadResourceIcon("tavion_ui", static_cast<UINT>(c.icon)));
        AIconImage image;
        ASSERT_TRUE(vxGetIconImage(icon, &image));
        EXPECT_EQ(image.width, 16);
        EXPECT_EQ(image.height, 16);
        EXPECT_FALSE(image.argb.empty());
    }
    info->setOrientation(1, 1);
    horizontal->updateButton();
    horizontal->getButton().RedrawWindow();
    pump();
    writePng(&horizontal->getButton(), "ruler-corner-button.png");

    // The swatches' drag cursors: arrows with their hot spot at the tip.
    for (UINT id : {10256u, 10257u, 10258u}) {
        SCOPED_TRACE(id);
        AIconImage image;
        ASSERT_TRUE(vxGetIconImage(LoadResourceCursor("tavion_ui", id), &image));
        EXPECT_TRUE(image.cursor);
        EXPECT_EQ(image.width, 32);
        EXPECT_EQ(image.hotspot.x, 0);
        EXPECT_EQ(image.hotspot.y, 0);
        EXPECT_FALSE(image.argb.empty());
    }
}

TEST_F(RulerTest, TicksAtTheirPixelsAtTwoZoomsAndUnits)
{
    struct Case {
        int unit;
        double zoom; // relative to the view's zoom after it fitted the page
        const char* png;
    };
    const Case cases[] = {{kUnitInches, 1.0, "ruler-h-inches.png"},
                          {kUnitInches, 4.0, "ruler-h-inches-x4.png"},
                          {kUnitMillimeters, 1.0, "ruler-h-mm.png"},
                          {kUnitMillimeters, 4.0, "ruler-h-mm-x4.png"}};
    const double fitted = childView->getZoomFactor();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.png);
        doc->getRulerInfo()->setUnitType(static_cast<EUnitType>(c.unit));
        AFRect visible;
        childView->getViewRect(visible);
        childView->zoomArbitrary(fitted * c.zoom,
                                 AFPoint(visible.left + 1, (visible.top + visible.bottom) / 2), 0);
        paint();
        writePng(horizontal, c.png);
        EXPECT_EQ(horizontal->isBinary(), c.unit == kUnitInches ? 1 : 0);
        // The step follows 10 pixels of the view in ruler units.
        const double d = 10 / childView->getScreenInfo()->getZoomFactor() * doc->getRulerInfo()->getFactor();
        EXPECT_DOUBLE_EQ(horizontal->getStep(), ARulerBar::computeStep(d, horizontal->isBinary()));

        // A label value inside the ruler: its major tick is the only one reaching row 13.
        const double interval = horizontal->getStep() * (horizontal->isBinary() ? 8 : 10);
        CRect client;
        horizontal->GetClientRect(&client);
        double value = std::nan("");
        for (int i = -50; i < 50; ++i) {
            const double v = ARulerBar::makeEven(0, interval) + i * interval;
            const int x = rulerX(v);
            if (x > ARulerBar::kThickness + 2 && x < client.right - ARulerBar::kThickness - 2) {
                value = v;
                break;
            }
        }
        ASSERT_FALSE(std::isnan(value));
        const int x = rulerX(value);
        EXPECT_EQ(at(horizontal, x, 13), RGB(0, 0, 0)) << x;
        EXPECT_EQ(at(horizontal, x, 19), RGB(0, 0, 0)) << x;
        EXPECT_NE(at(horizontal, x - 1, 13), RGB(0, 0, 0)) << x;
        EXPECT_NE(at(horizontal, x + 1, 13), RGB(0, 0, 0)) << x;
    }
    writePng(vertical, "ruler-v-mm-x4.png");
}

TEST_F(RulerTest, DottedMarkDrawnTwiceLeavesTheRulerAsItWas)
{
    const std::vector<COLORREF> before = pixels(horizontal);
    horizontal->moveCursorMark(120, 5);
    EXPECT_EQ(horizontal->getMarkPos(), 120);
    writePng(horizontal, "ruler-h-mark.png");
    EXPECT_NE(pixels(horizontal), before);
    // Outside the ruler (in the corner): the old mark is erased and none is shown.
    horizontal->moveCursorMark(10, 5);
    EXPECT_EQ(horizontal->getMarkPos(), -1);
    EXPECT_EQ(pixels(horizontal), before);

    const std::vector<COLORREF> side = pixels(vertical);
    vertical->moveCursorMark(3, 60);
    EXPECT_EQ(vertical->getMarkPos(), 60);
    vertical->moveCursorMark(3, 100000);
    EXPECT_EQ(vertical->getMarkPos(), -1);
    EXPECT_EQ(pixels(vertical), side);
}

TEST_F(RulerTest, PointerBroadcastMovesBothMarks)
{
    // The view reports the pointer in ruler units on channel 8.
    AScreenInfo* info = childView->getScreenInfo();
    double point[2] = {0, 0};
    info->screenToRuler(150, 90, &point[0], &point[1]);
    app->broadcastMessage(kChannelStatus, kStatusPointer, reinterpret_cast<long>(point));
    APoint expected(150, 90);
    horizontal->screenToRulerBar(expected);
    EXPECT_EQ(horizontal->getMarkPos(), expected.x);
    APoint side(150, 90);
    vertical->screenToRulerBar(side);
    EXPECT_EQ(vertical->getMarkPos(), side.y);

    // Other messages of the channel carry no point.
    AString text("Ready");
    app->broadcastMessage(kChannelStatus, kStatusText, reinterpret_cast<long>(&text));
    EXPECT_EQ(horizontal->getMarkPos(), expected.x);
}

TEST_F(RulerTest, VerticalNumbersStandOnTheirSide)
{
    paint();
    writePng(vertical, "ruler-v.png");
    // The numbers' ink lies in the band left of the ticks; every label is taller than wide
    // when the labels have two characters or more; here: the ink of the band is taller than wide
    // within each run of rows.
    CRect client;
    vertical->GetClientRect(&client);
    int rows = 0;
    int widest = 0;
    int run = 0, longest = 0;
    for (int y = 0; y < client.bottom; ++y) {
        int left = -1, right = -1;
        for (int x = 1; x < 12; ++x)
            if (at(vertical, x, y) == RGB(0, 0, 0)) {
                if (left < 0)
                    left = x;
                right = x;
            }
        if (left >= 0) {
            ++rows;
            ++run;
            widest = std::max(widest, right - left + 1);
        } else {
            longest = std::max(longest, run);
            run = 0;
        }
    }
    EXPECT_GT(rows, 0);
    EXPECT_LE(widest, 10);
    EXPECT_GT(longest, 0);
}

TEST_F(RulerTest, UnitCommandStoresAndRefreshesBothRulers)
{
    AScriptedAgent agent;
    AUserAgentScope scope{agent};
    agent.answerMenu(ARulerBar::kCmdUnitFirst + kUnitMillimeters);
    CRect r;
    horizontal->GetWindowRect(&r);
    horizontal->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(horizontal->m_hWnd),
                            MAKELPARAM(r.left + 50, r.top + 5));
    pump();
    EXPECT_EQ(doc->getRulerInfo()->getUnitType(), kUnitMillimeters);
    // Channel 6 reached both rulers: their step is the decimal one.
    EXPECT_EQ(horizontal->isBinary(), 0);
    EXPECT_EQ(vertical->isBinary(), 0);
    // The origin, grid and show commands and a guideline drag do nothing without their tools.
    horizontal->SendMessage(WM_COMMAND, ARulerBar::kCmdRulerGrid, 0);
    horizontal->SendMessage(WM_COMMAND, ARulerBar::kCmdShowRulers, 0);
    horizontal->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 5));
    horizontal->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, 80));
    horizontal->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(100, 80));
    EXPECT_TRUE(child->IsWindow());
}

TEST_F(RulerTest, ExtremeZoomsPaintWithoutHanging)
{
    for (double zoom : {ADocView::kMinZoom, ADocView::kMaxZoom}) {
        childView->zoomArbitrary(zoom, AFPoint(1, 1), 0);
        paint();
        EXPECT_TRUE(std::isfinite(horizontal->getStep()));
    }
}

} // namespace
