// The device manager: lent devices and their pools, view buffers that follow the view rectangle,
// redrawing of damaged areas and scrolling that redraws only the strip that came in.
#include "gdi/CBitmap.h"
#include "gdi/CRecordingDC.h"
#include "tavion/app/ADocView.h"
#include "tavion/figures/ADeviceMgr.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/AViewServices.h"
#include "tavion/model/ADrawInfo.h"
#include "ui/window/CWnd.h"
#include "vxutil/AException.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Exercises the device manager in two ways. The pool tests lend offscreen devices for requested
// rectangles, return them and read sizes, pixels and pool counts back. The view tests run on a
// fixture that replaces the view services with lambdas, so a redraw goes from the manager to a
// drawing function that logs the invalid rectangle and paints stripes. A test changes the view
// rectangle or passes a damaged area, then compares the log, the buffer and the window. The log is
// cleared after setView where a test counts later redraws.
struct Reference {
    AScreenInfo info;
    CRecordingDC dc{800, 600};
    ADevice device{&dc, &info};
    Reference() { info.setZoomFactor(100); }
};

// A request whose grown rectangle is w × h pixels at 100 pixels per inch.
AFRect request(int w, int h)
{
    // The grown rectangle is one pixel larger on each side, hence the 2 taken off: request(302,
    // 102) is 3.00 × 1.00 inches, or 300 × 100 pixels before growing.
    return AFRect(0, 0, (w - 2) / 100.0, (h - 2) / 100.0);
}

TEST(DeviceMgrPools, SizesOfLentDevices)
{
    struct Case {
        int w, h;
        ADeviceMgr::EFillType type;
        APoint size;
        bool mono;
    } cases[] = {
        {12, 12, ADeviceMgr::eFillWhite, {64, 64}, false},
        {302, 102, ADeviceMgr::eFillWhite, {512, 384}, false},
        {102, 302, ADeviceMgr::eFillBlack, {512, 384}, false},
        {702, 502, ADeviceMgr::eFillWhite, {762, 571}, false},
        {2002, 102, ADeviceMgr::eFillNone, {2002, 102}, false},
        {12, 12, ADeviceMgr::eFillMask, {128, 96}, true},
        {130, 90, ADeviceMgr::eFillWhite, {256, 192}, false},
    };
    // One reference serves the whole table, while a new manager per case keeps the pools empty, so
    // the count of 1 at the end belongs to this case's device.
    Reference ref;
    for (const Case& k : cases) {
        ADeviceMgr mgr;
        AOffscreenDevice* d = mgr.GetOffscreenDevice(ref.device, request(k.w, k.h), k.type);
        EXPECT_EQ(d->Dimensions(), k.size) << k.w << "x" << k.h;
        EXPECT_EQ(d->getBitmap()->isMono(), k.mono);
        // The grown rectangle's top-left corner is the device's pixel (0, 0).
        APoint px;
        // Drawing y points up, so the top edge is the larger y. For h = 102 the request ends at
        // 1.00 and the grown corner lies at (-0.01, 1.01).
        const AFPoint corner(-0.01, (k.h - 2) / 100.0 + 0.01);
        d->ScreenInfo()->drawingToScreen(&corner, &px);
        EXPECT_EQ(px, APoint(0, 0));
        // Pixel (1, 1) lies inside the smallest request, so it shows the preparation. The black
        // fill gives black; the white, mask and unfilled cases are expected to read white.
        const COLORREF expected = k.type == ADeviceMgr::eFillBlack ? RGB(0, 0, 0) : RGB(255, 255, 255);
        EXPECT_EQ(d->getBitmap()->GetPixel(1, 1), expected);
        mgr.ReleaseDevice(d);
        // The pool follows from the kind and size of the device: masks have their own, 64-pixel
        // colour devices go to the small pool and larger ones, even the 2002-pixel one, to the
        // colour pool.
        EXPECT_EQ(k.mono ? mgr.maskPoolSize() : (k.size.x < 65 ? mgr.smallPoolSize() : mgr.colourPoolSize()),
                  1u);
    }
}

TEST(DeviceMgrPools, PoolsKeepTheirLimitsAndReuseFittingDevices)
{
    Reference ref;
    ADeviceMgr mgr;
    std::vector<AOffscreenDevice*> small;
    for (int i = 0; i < 11; ++i)
        small.push_back(mgr.GetOffscreenDevice(ref.device, request(12, 12), ADeviceMgr::eFillWhite));
    // Devices still on loan are counted too, and the pool's limit does not restrict how many can
    // be lent at once.
    EXPECT_EQ(mgr.deviceCount(), 11u);
    for (AOffscreenDevice* d : small)
        mgr.ReleaseDevice(d);
    EXPECT_EQ(mgr.smallPoolSize(), 10u);
    // The eleventh return exceeds the limit of 10, so one device is deleted and the total falls
    // from 11 to 10.
    EXPECT_EQ(mgr.deviceCount(), 10u);

    std::vector<AOffscreenDevice*> colour;
    for (int i = 0; i < 8; ++i)
        colour.push_back(mgr.GetOffscreenDevice(ref.device, request(302, 102), ADeviceMgr::eFillWhite));
    for (AOffscreenDevice* d : colour)
        mgr.ReleaseDevice(d);
    EXPECT_EQ(mgr.colourPoolSize(), 6u);
    // The two returned first were deleted: the most recently returned comes back first.
    AOffscreenDevice* again = mgr.GetOffscreenDevice(ref.device, request(200, 150), ADeviceMgr::eFillBlack);
    // The pointers of the two deleted devices are still in the vector and must not be used. The
    // last one names a live device, whose 512 × 384 pixels are enough for 200 × 150.
    EXPECT_EQ(again, colour.back());
    EXPECT_EQ(again->getBitmap()->GetPixel(5, 5), RGB(0, 0, 0)) << "a reused device is prepared again";
    mgr.ReleaseDevice(again);

    // A larger request does not take a smaller pooled device.
    AOffscreenDevice* bigger = mgr.GetOffscreenDevice(ref.device, request(900, 700), ADeviceMgr::eFillWhite);
    EXPECT_EQ(bigger->Dimensions(), APoint(1024, 768));
    mgr.ReleaseDevice(bigger);
    // The pool was full with 6 when the 1024 × 768 device came back, so taking it in pushed
    // another out rather than raising the count.
    EXPECT_EQ(mgr.colourPoolSize(), 6u);
    mgr.Purge(1);
    EXPECT_EQ(mgr.colourPoolSize(), 0u);
    EXPECT_EQ(mgr.smallPoolSize(), 10u) << "the small pool is not purged";
}

TEST(DeviceMgrPools, LentDevicesClipToTheRequest)
{
    Reference ref;
    ADeviceMgr mgr;
    AOffscreenDevice* d = mgr.GetOffscreenDevice(ref.device, request(302, 102), ADeviceMgr::eFillWhite);
    // The device is 512 × 384 but the request covers 302 × 102, so this fill without a rectangle
    // stops at the request: x = 100 turns black and x = 400 keeps the white it was prepared with.
    d->Fill(AColor(0u));
    EXPECT_EQ(d->getBitmap()->GetPixel(100, 50), RGB(0, 0, 0));
    EXPECT_EQ(d->getBitmap()->GetPixel(400, 50), RGB(255, 255, 255)) << "outside the request";
    mgr.ReleaseDevice(d);
}

// A view on a window whose document draws a record of each redraw and fills the area grey.
struct ViewFixture : ::testing::Test {
    CWnd window;
    AScreenInfo viewInfo;
    ADrawInfo standing{ADrawInfo::kModeNormal, nullptr, 0};
    ADocView view;
    std::vector<AFRect> drawn;
    // Declared last, so it is destroyed before the view, the window and the screen info that it
    // works with.
    ADeviceMgr mgr;

    void SetUp() override
    {
        ASSERT_TRUE(window.Create(200, 100));
        viewInfo.setZoomFactor(100);
        viewInfo.setDocOrigin(AFPoint(0, 1)); // the view shows (0, 0)–(2, 1)
        view.setViewRect(AFRect(0, 0, 2, 1));
        AViewServices& s = AViewServices::get();
        s.window = [this](ADocView*) { return &window; };
        s.screenInfo = [this](ADocView*) { return &viewInfo; };
        s.drawInfo = [this](ADocView*) { return &standing; };
        s.activeTool = []() -> ATool* { return nullptr; };
        s.drawDocument = [this](ADocView*, ADevice* device, ADrawInfo* info) {
            // The rectangle is copied because the log outlives the call. The manager has to supply
            // an invalid rectangle here; a null one would be dereferenced.
            drawn.push_back(*info->getInvalidRect());
            // Vertical stripes every half inch, so that moved pixels can be recognised.
            for (int i = 0; i < 8; ++i)
                device->Fill(AFRect(i * 0.5, -2, i * 0.5 + 0.25, 3), AColor(i % 2 ? 0x0000FFu : 0x00FF00u));
            return 1;
        };
    }
    // The lambdas capture this fixture, so they have to be removed before it is destroyed.
    void TearDown() override { AViewServices::reset(); }
    COLORREF windowPixel(int x, int y) const { return window.clientSurface()->GetPixel(x, y); }
};

TEST_F(ViewFixture, SetViewDrawsTheWholeViewIntoTheBuffer)
{
    ASSERT_EQ(mgr.setView(&view), 1);
    ASSERT_NE(mgr.getOffScreenDevice(), nullptr);
    // The view of 2 × 1 inches at 100 pixels per inch needs 200 × 100 pixels; the buffer has
    // exactly the view's size, without the rounding up seen in pooled devices.
    EXPECT_EQ(mgr.getOffScreenDevice()->Dimensions(), APoint(200, 100));
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0], AFRect(0, 0, 2, 1));
    EXPECT_EQ(windowPixel(10, 10), RGB(255, 255, 255)) << "buffer only: the window is untouched";
    mgr.copyRegion(&view, nullptr, nullptr);
    EXPECT_EQ(windowPixel(10, 10), RGB(0, 255, 0));
    // Pixel 60 is at 0.6 inch, in the second stripe (0.5 to 0.75), which is red; pixel 10 falls in
    // the first, green one.
    EXPECT_EQ(windowPixel(60, 10), RGB(255, 0, 0));
    EXPECT_EQ(mgr.setView(&view), 1);
    EXPECT_EQ(drawn.size(), 1u) << "the same view again changes nothing";
}

TEST_F(ViewFixture, DamagedAreaIsRedrawnGrownAndCopied)
{
    mgr.setView(&view);
    drawn.clear();
    const AFRect damage(0.5, 0.2, 0.7, 0.4);
    mgr.redrawRegion(&view, nullptr, &damage, 0);
    ASSERT_EQ(drawn.size(), 1u);
    // The damage grows by 0.02 inch, two pixels, on each side: 0.5 becomes 0.48 and 0.4 becomes
    // 0.42.
    EXPECT_NEAR(drawn[0].left, 0.48, 1e-12);
    EXPECT_NEAR(drawn[0].bottom, 0.42, 1e-12);
    // Row 70 is y = 1 - 0.7 = 0.3, within the damage, and column 55 lies in the red stripe.
    EXPECT_EQ(windowPixel(55, 70), RGB(255, 0, 0)) << "inside the damage";
    EXPECT_EQ(windowPixel(10, 10), RGB(255, 255, 255)) << "outside it the window is untouched";
}

TEST_F(ViewFixture, VerticalScrollMovesPixelsAndRedrawsTheStrip)
{
    mgr.setView(&view);
    drawn.clear();
    // Mark a buffer pixel so that the move can be seen.
    mgr.getOffScreenDevice()->getBitmap()->SetPixel(10, 50, RGB(1, 2, 3));
    view.setViewRect(AFRect(0, -0.3, 2, 0.7)); // 30 pixels down
    mgr.redrawRegion(&view, nullptr, nullptr, 1);
    ASSERT_EQ(drawn.size(), 1u);
    // The view moved down by 0.3, so the strip from -0.3 to 0 is new, over the full width. It is
    // not grown as a damaged area is.
    EXPECT_NEAR(drawn[0].top, -0.3, 1e-12);
    EXPECT_NEAR(drawn[0].bottom, 0.0, 1e-12);
    EXPECT_NEAR(drawn[0].left, 0.0, 1e-12);
    EXPECT_NEAR(drawn[0].right, 2.0, 1e-12);
    // Vertical stripes look the same after a vertical move or a full redraw, so the marked pixel
    // is what proves that the old contents were moved: row 50 - 30 = 20.
    EXPECT_EQ(mgr.getOffScreenDevice()->getBitmap()->GetPixel(10, 20), RGB(1, 2, 3)) << "moved up 30 pixels";
    EXPECT_EQ(mgr.getBufferRect(), AFRect(0, -0.3, 2, 0.7));

    drawn.clear();
    view.setViewRect(AFRect(0.1, -0.2, 2.1, 0.8)); // diagonal
    mgr.redrawRegion(&view, nullptr, nullptr, 1);
    ASSERT_EQ(drawn.size(), 1u);
    // A move along both axes would bring in two strips; the whole view is redrawn in one call
    // instead.
    EXPECT_EQ(drawn[0], AFRect(0.1, -0.2, 2.1, 0.8));
}

TEST_F(ViewFixture, ScrollKeepsTheCallersDamagedArea)
{
    mgr.setView(&view);
    drawn.clear();
    view.setViewRect(AFRect(0, -0.3, 2, 0.7));
    const AFRect damage(1.0, 0.5, 1.2, 0.6); // outside the strip that comes in
    mgr.redrawRegion(&view, nullptr, &damage, 0);
    ASSERT_EQ(drawn.size(), 1u);
    // The incoming strip (-0.3 to 0) and the damage (0.5 to 0.6) are joined into one rectangle, so
    // a single redraw has to reach from -0.3 to at least 0.6.
    EXPECT_LE(drawn[0].top, -0.3 + 1e-12);
    EXPECT_GE(drawn[0].bottom, 0.6) << "the damage is drawn as well";
}

TEST_F(ViewFixture, ViewsThatAreNotCurrentDrawStraightOnTheDevice)
{
    ADocView other;
    other.setViewRect(AFRect(0, 0, 2, 1));
    mgr.redrawRegion(&other, nullptr, nullptr, 1);
    EXPECT_TRUE(drawn.empty()) << "buffer only for another view does nothing";
    mgr.redrawRegion(&other, nullptr, nullptr, 0);
    EXPECT_EQ(drawn.size(), 1u);
    EXPECT_EQ(windowPixel(10, 10), RGB(0, 255, 0));
    // Drawing a view that was not set with setView creates no buffer; the pixels went directly to
    // the window.
    EXPECT_EQ(mgr.getOffScreenDevice(), nullptr);
}

TEST_F(ViewFixture, FailedResizeKeepsTheOldBuffers)
{
    mgr.setView(&view);
    AOffscreenDevice* before = mgr.getOffScreenDevice();
    view.setViewRect(AFRect(0, 0, 400, 1)); // 40,000 pixels wide
    EXPECT_THROW(mgr.redrawRegion(&view, nullptr, nullptr, 1), AMemoryException);
    // The pointer is compared as well as the size, so a failed resize must leave the existing
    // buffer in place rather than build an equal one.
    EXPECT_EQ(mgr.getOffScreenDevice(), before);
    EXPECT_EQ(mgr.getOffScreenDevice()->Dimensions(), APoint(200, 100));
    mgr.setView(nullptr);
    EXPECT_EQ(mgr.getOffScreenDevice(), nullptr);
    EXPECT_EQ(mgr.getView(), nullptr);
}

TEST(DeviceMgrInstance, OneManagerForTheProcess)
{
    EXPECT_EQ(VXGetDeviceMgr(), VXGetDeviceMgr());
    EXPECT_NE(VXGetDeviceMgr(), nullptr);
}

} // namespace
