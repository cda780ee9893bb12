// The drawing device: point collection with 16-bit saturation and clipping, curve flattening,
// nesting, recording, fills, transfers with masks, pixel rows, handles and shapes.
#include "gdi/CDC.h"
#include "gdi/CRecordingDC.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/APen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Drives the drawing device through figures, fills, clips, pixel transfers and shapes, and
// compares what comes out. Tests that care about points or calls use a device over a recording
// context; tests that care about colours use a small offscreen bitmap and read pixels back. A
// figure runs from DrawStart through moves, lines and curves to DrawEnd, and with recording on its
// points are kept in the device for GetPolyPolygon. The colour constants hold red in the low byte,
// so 0x0000FF is red.
const AColor kBlackC(0u), kWhiteC(0xFFFFFFu), kRedC(0x0000FFu), kBlueC(0xFF0000u);

// A device over a recording context of the given pixel size at one pixel per inch (no flip).
struct Recorder {
    CRecordingDC dc;
    AScreenInfo info; // identity: one pixel per unit, y down
    // Takes the addresses of the context and the screen info, so both must be declared before it
    // and outlive it.
    ADevice device;
    explicit Recorder(int w = 100, int h = 100) : dc(w, h), device(&dc, &info) {}
    // Returns the points of the recorded polygons one after another without the borders between
    // them, so an exact comparison is meaningful when one polygon was recorded.
    std::vector<APoint> recorded()
    {
        AExPointArray* pts;
        ADWordArray* counts;
        device.GetPolyPolygon(pts, counts);
        return std::vector<APoint>(pts->GetData(), pts->GetData() + pts->GetSize());
    }
    int polygonCount()
    {
        AExPointArray* pts;
        ADWordArray* counts;
        // The return value is ignored: the helper counts on both pointers being set even when
        // nothing was recorded, where the expected count is 0.
        device.GetPolyPolygon(pts, counts);
        return counts->GetSize();
    }
};

// A colour offscreen device of w × h pixels at one pixel per inch, y up.
struct Surface {
    AScreenInfo refInfo;
    // The reference context can be one pixel large, since the offscreen device takes its size from
    // the rectangle passed to it and not from this context.
    CRecordingDC refDC{1, 1};
    ADevice ref{&refDC, &refInfo};
    std::unique_ptr<AOffscreenDevice> device;
    Surface(int w, int h, int mask = 0)
    {
        // Setting the zoom also turns y upwards, unlike the untouched screen info of the recording
        // helper. Drawing y = 0 is therefore the bottom row.
        refInfo.setZoomFactor(1.0);
        device = std::make_unique<AOffscreenDevice>(ref, AFRect(0, 0, w, h), mask);
    }
    // Takes bitmap coordinates with row 0 at the top. On a surface 10 high, drawing y from 5 to 10
    // is rows 0 to 4.
    COLORREF pixel(int x, int y) const { return device->getBitmap()->GetPixel(x, y); }
};

TEST(DeviceFigures, SaturationAndClippingOfLargePixels)
{
    Recorder r;
    r.device.EnableRecording(1);
    r.device.DrawStart(&kBlackC, nullptr);
    r.device.MoveTo(AFPoint(40000, -40000));
    EXPECT_EQ(r.device.DrawStart(nullptr, nullptr, &kBlackC, nullptr, 0), 1);
    r.device.DrawEnd(
        nullptr); // nested without push: draws the two points collected so far? no: one point only
    r.device.DrawEnd(nullptr);
    // The nested start opened a second level, so two ends are needed before the figure is finished
    // and the count says anything.
    EXPECT_EQ(r.polygonCount(), 0) << "a single point is not recorded";

    Recorder s;
    s.device.EnableRecording(1);
    s.device.DrawStart(&kBlackC, nullptr);
    s.device.MoveTo(AFPoint(0, 0));
    s.device.LineTo(AFPoint(65534, 100), 0);
    s.device.DrawEnd(nullptr);
    // The line leaves the 16-bit range at x = 32767, half of 65534, so the crossing point has y =
    // 50. Then comes the end point with its x limited to 32767, and last the closing copy of the
    // start. Limiting the end point alone would have changed the slope of the visible part.
    const std::vector<APoint> expected{{0, 0}, {32767, 50}, {32767, 100}, {0, 0}};
    EXPECT_EQ(s.recorded(), expected);

    Recorder t;
    t.device.EnableRecording(1);
    t.device.DrawStart(&kBlackC, nullptr);
    t.device.MoveTo(AFPoint(40000, -40000));
    t.device.LineTo(AFPoint(10, 10), 0);
    t.device.DrawEnd(nullptr);
    const std::vector<APoint> pts = t.recorded();
    ASSERT_GE(pts.size(), 3u);
    // Both coordinates are limited separately: 40000 becomes 32767 and -40000 becomes -32768.
    EXPECT_EQ(pts[0], APoint(32767, -32768));
    // The last recorded point is the closing copy of the start, so the end of the line is the one
    // before it.
    EXPECT_EQ(pts[pts.size() - 2], APoint(10, 10));
    for (const APoint& p : pts) {
        EXPECT_GE(p.x, -32768);
        EXPECT_LE(p.x, 32767);
    }
}

TEST(DeviceFigures, RecordingClosesPolygonsAndHasNoPointLimit)
{
    Recorder r;
    // The call returns the previous state: 0 here, and 1 when recording is switched off at the
    // end.
    EXPECT_EQ(r.device.EnableRecording(1), 0);
    r.device.DrawStart(&kBlackC, nullptr);
    r.device.MoveTo(AFPoint(0, 0));
    r.device.LineTo(AFPoint(10, 0), 0);
    r.device.LineTo(AFPoint(0, 10), 0);
    r.device.DrawEnd(nullptr);
    EXPECT_EQ(r.recorded().size(), 4u);
    AExPointArray* pts;
    ADWordArray* counts;
    EXPECT_EQ(r.device.GetPolyPolygon(pts, counts), 1);
    // The count includes the closing point: three corners and the repeated start make 4.
    EXPECT_EQ((*counts)[0], 4u);

    // Mask outlines of many points are all kept.
    r.device.DrawStart(&kBlackC, nullptr);
    r.device.MoveTo(AFPoint(0, 0));
    // The x value jumps between 0 and 50, so neighbouring points differ after rounding and cannot
    // merge into one pixel.
    for (int i = 1; i < 20000; ++i)
        r.device.LineTo(AFPoint(i % 2 ? 50 : 0, i * 0.001 + (i % 2)), 0);
    r.device.DrawEnd(nullptr);
    // A second figure is added to the recording; the first triangle is still there.
    EXPECT_EQ(r.polygonCount(), 2);
    EXPECT_GT(r.recorded().size(), 16000u);

    EXPECT_EQ(r.device.EnableRecording(0), 1);
    EXPECT_EQ(r.device.GetPolyPolygon(pts, counts), 0) << "switching off empties the recording";
}

TEST(DeviceFigures, ContoursOfOneFigureReachTheContextAsContoursOfTheirOwn)
{
    // A ring (outer square, inner square begun elsewhere) as one figure: filled, stroked and
    // filled, or stroked, each contour reaches the context on its own. Joined into one polygon,
    // the line from the outer contour's end to the inner one's start is painted by any fill that
    // paints every pixel it touches (PostScript's).
    const std::vector<APoint> outer = {{10, 10}, {90, 10}, {90, 90}, {10, 90}, {10, 10}};
    const std::vector<APoint> inner = {{70, 70}, {30, 70}, {30, 30}, {70, 30}, {70, 70}};
    APen pen(kBlackC, 0.0);
    struct Case {
        const char* name;
        APen* pen;
        const AColor* fill;
        bool closedContours; // polygons rather than polylines
    } cases[] = {{"fill", nullptr, &kRedC, true},
                 {"stroke and fill", &pen, &kRedC, true},
                 {"stroke", &pen, nullptr, false}};
    for (const Case& c : cases) {
        Recorder r;
        // One start and one end enclose both contours; the move to the inner square is what
        // separates them.
        r.device.DrawStart(c.pen, nullptr, nullptr, c.fill, 1);
        for (const auto* contour : {&outer, &inner}) {
            r.device.MoveTo(AFPoint((*contour)[0].x, (*contour)[0].y));
            // A second move before the contour's first line only moves its start.
            if (contour == &inner)
                r.device.MoveTo(AFPoint((*contour)[0].x, (*contour)[0].y));
            for (size_t i = 1; i < contour->size(); ++i)
                r.device.LineTo(AFPoint((*contour)[i].x, (*contour)[i].y), 0);
        }
        r.device.DrawEnd(nullptr);
        const auto& got = r.dc.polygons();
        ASSERT_EQ(got.size(), 2u) << c.name;
        EXPECT_EQ(got[0].points, outer) << c.name;
        EXPECT_EQ(got[1].points, inner) << c.name;
        // A fill needs closed polygons, with or without a pen. A stroke alone arrives as open
        // polylines, even though these contours end where they began.
        EXPECT_EQ(got[0].closed, c.closedContours) << c.name;
        EXPECT_EQ(got[1].closed, c.closedContours) << c.name;
    }

    // A figure of one contour stays one polygon.
    Recorder one;
    one.device.DrawStart(nullptr, nullptr, nullptr, &kRedC, 1);
    one.device.MoveTo(AFPoint(10, 10));
    for (size_t i = 1; i < outer.size(); ++i)
        one.device.LineTo(AFPoint(outer[i].x, outer[i].y), 0);
    one.device.DrawEnd(nullptr);
    ASSERT_EQ(one.dc.calls().size(), 1u);
    // Searching backwards from position 0 tests for a prefix: the call text must begin with
    // "Polygon 5", the five points of the square.
    EXPECT_EQ(one.dc.calls()[0].rfind("Polygon 5", 0), 0u) << one.dc.calls()[0];
}

TEST(DeviceFigures, CurvesFlattenOrCollapse)
{
    // All control points right of the surface: one straight segment to the end point.
    Recorder r(100, 100);
    r.device.EnableRecording(1);
    r.device.DrawStart(&kBlackC, nullptr);
    r.device.MoveTo(AFPoint(150, 10));
    // The x values 150, 300, 300 and 160 all exceed the surface width of 100, so no part of the
    // curve can be visible and flattening would be wasted. The third recorded point is the closing
    // one.
    r.device.CurveTo(AFPoint(300, 0), AFPoint(300, 90), AFPoint(160, 80));
    r.device.DrawEnd(nullptr);
    EXPECT_EQ(r.recorded(), (std::vector<APoint>{{150, 10}, {160, 80}, {150, 10}}));

    // A curve of no bow is still split once: midpoint and end point.
    Recorder f;
    f.device.EnableRecording(1);
    f.device.DrawStart(&kBlackC, nullptr);
    f.device.MoveTo(AFPoint(0, 0));
    f.device.CurveTo(AFPoint(10, 0), AFPoint(20, 0), AFPoint(30, 0));
    f.device.DrawEnd(nullptr);
    // The control points lie at thirds of the line, so x grows evenly with t. The quarter points
    // are 7.5, 15, 22.5 and 30, and the halves round up to 8 and 23.
    EXPECT_EQ(f.recorded(), (std::vector<APoint>{{0, 0}, {8, 0}, {15, 0}, {23, 0}, {30, 0}, {0, 0}}));

    // A real bow: the points stay within a pixel of the curve.
    Recorder c;
    c.device.EnableRecording(1);
    c.device.DrawStart(&kBlackC, nullptr);
    c.device.MoveTo(AFPoint(0, 0));
    c.device.CurveTo(AFPoint(0, 80), AFPoint(80, 80), AFPoint(80, 0));
    c.device.DrawEnd(nullptr);
    const auto pts = c.recorded();
    EXPECT_GT(pts.size(), 8u);
    for (const APoint& p : pts) {
        // Bezier y(t) = 240 t (1-t) at most 60.
        EXPECT_LE(p.y, 61);
        EXPECT_GE(p.y, 0);
    }
}

TEST(DeviceFigures, PixelsJustBelowTheRangeDoNotOverflowFixedPoint)
{
    // -32768.4 rounds to -32768 (fits), but its 16.16 value does not fit 32 bits.
    AScreenInfo info;
    info.setZoomFactor(1.0);
    CRecordingDC dc(100, 100);
    ADevice device(&dc, &info);
    device.EnableRecording(1);
    device.DrawStart(&kBlackC, nullptr);
    // In 16.16 form the value is -32768.4 × 65536 = -2147509862.4, below the 32-bit minimum of
    // -2147483648, although the rounded pixel is still in range.
    device.MoveTo(AFPoint(-32768.4, 0));
    // With y pointing up, -10 and -50 are pixel rows 10 and 50. The last two points lie on the
    // surface, so the curve is really flattened and does not collapse to a straight segment.
    device.CurveTo(AFPoint(-100, -10), AFPoint(50, -10), AFPoint(50, -50));
    device.DrawEnd(nullptr);
    AExPointArray* pts;
    ADWordArray* counts;
    ASSERT_EQ(device.GetPolyPolygon(pts, counts), 1);
    EXPECT_EQ((*pts)[0], APoint(-32768, 0));
}

TEST(DeviceFigures, DrawStartNestingAndNothingToDraw)
{
    Recorder r;
    // A result of 0 means there is neither pen nor fill, yet the figure is open. Points may still
    // be sent, and DrawEnd has to be called to balance it.
    EXPECT_EQ(r.device.DrawStart(nullptr, nullptr, nullptr, nullptr, 1), 0);
    r.device.MoveTo(AFPoint(1, 1));
    r.device.LineTo(AFPoint(5, 5), 0);
    EXPECT_TRUE(r.device.IsStarted());
    r.device.DrawEnd(nullptr);
    EXPECT_FALSE(r.device.IsStarted());
    EXPECT_TRUE(r.dc.calls().empty());
    r.device.DrawEnd(nullptr); // unbalanced: ignored
    EXPECT_FALSE(r.device.IsStarted());
    EXPECT_EQ(r.device.DrawStart(&kBlackC, nullptr), 1);
    EXPECT_TRUE(r.device.IsStarted());
    r.device.DrawEnd(nullptr);

    // A nested figure without push draws everything collected so far with the outer pen and
    // keeps the outer figure open.
    APen pen(AColor(0x0000FFu), 0.0);
    r.dc.clear();
    r.device.DrawStart(&pen, nullptr, nullptr, nullptr, 1);
    r.device.MoveTo(AFPoint(0, 0));
    r.device.LineTo(AFPoint(10, 0), 0);
    // The blue passed here has no effect, because a start without push continues the figure that
    // is already open.
    EXPECT_EQ(r.device.DrawStart(nullptr, nullptr, &kBlueC, nullptr, 0), 1);
    r.device.LineTo(AFPoint(10, 10), 0);
    r.device.DrawEnd(nullptr);
    ASSERT_EQ(r.dc.polygons().size(), 1u);
    // The two points from before the nested start and the one after it arrive together when the
    // nested end is reached.
    EXPECT_EQ(r.dc.polygons()[0].points.size(), 3u);
    // The call text shows the colour as six hex digits with red last, so this is the outer pen's
    // red and not the nested blue.
    EXPECT_NE(r.dc.calls()[0].find("0000FF"), std::string::npos) << r.dc.calls()[0];
    EXPECT_TRUE(r.device.IsStarted());
    r.device.DrawEnd(nullptr);
    EXPECT_FALSE(r.device.IsStarted());
    EXPECT_EQ(r.dc.GetCurrentPen()->color(), RGB(0, 0, 0)) << "the context's pen is selected back";
}

TEST(DeviceFigures, PushedFiguresRestoreTheEnclosingPen)
{
    Recorder r;
    r.device.DrawStart(&kRedC, nullptr);
    r.device.MoveTo(AFPoint(0, 0));
    // With push set, the enclosing figure's point and pen are put aside until the matching end.
    r.device.DrawStart(nullptr, nullptr, &kBlueC, nullptr, 1);
    r.device.MoveTo(AFPoint(5, 5));
    r.device.LineTo(AFPoint(6, 9), 0);
    r.device.DrawEnd(nullptr);
    r.device.LineTo(AFPoint(20, 0), 0);
    r.device.DrawEnd(nullptr);
    ASSERT_EQ(r.dc.polygons().size(), 2u);
    // The inner figure ends first and so reaches the context first.
    EXPECT_EQ(r.dc.polygons()[0].points.front(), APoint(5, 5));
    // The outer figure continues from its own point (0, 0); the inner points (5, 5) and (6, 9)
    // have not leaked into it.
    EXPECT_EQ(r.dc.polygons()[1].points, (std::vector<APoint>{{0, 0}, {20, 0}}));
    EXPECT_NE(r.dc.calls()[0].find("FF0000"), std::string::npos);
    EXPECT_NE(r.dc.calls()[1].find("0000FF"), std::string::npos);
}

TEST(DeviceFigures, RectangleUnderComplexClipIsPaintedAsRegion)
{
    for (bool complexClip : {false, true}) {
        Recorder r;
        if (complexClip) {
            CRgn a, b, both;
            a.CreateRectRgn(0, 0, 10, 10);
            b.CreateRectRgn(20, 0, 30, 10);
            // Two separate squares cannot be described by one rectangle, which is what makes the
            // clip complex. The rectangle drawn below spans x from 1 to 25 and touches both.
            both.CombineRgn(&a, &b, RGN_OR);
            r.dc.SelectClipRgn(&both);
        }
        const AFRect rect(1, 1, 25, 8);
        r.device.DrawRectangle(rect, nullptr, nullptr, nullptr, &kRedC);
        ASSERT_EQ(r.dc.calls().size(), 1u);
        EXPECT_EQ(r.dc.calls()[0].rfind(complexClip ? "PaintRgn" : "Polygon 5", 0), 0u) << r.dc.calls()[0];
    }
}

TEST(DeviceClip, SetClipRectOutsideClipsEverything)
{
    Surface s(20, 20);
    // The rectangle misses the 20 × 20 surface entirely. The clip has to become empty; treating
    // that as no clip would let the next fill paint everything.
    s.device->SetClipRect(AFRect(100, 100, 200, 200));
    s.device->Fill(kBlackC);
    EXPECT_EQ(s.pixel(5, 5), RGB(255, 255, 255));
    s.device->SetClipRect(AFRect(0, 10, 10, 20)); // upper-left quarter
    // Drawing y from 10 to 20 is the upper half, hence screen rows 0 to 10. The new clip replaces
    // the empty one, as an intersection with it would have stayed empty.
    EXPECT_EQ(s.device->GetScreenClipRect(), ARect(0, 0, 10, 10));
    s.device->Fill(kBlackC);
    EXPECT_EQ(s.pixel(5, 5), RGB(0, 0, 0));
    EXPECT_EQ(s.pixel(15, 15), RGB(255, 255, 255));
    const AFRect clip = s.device->GetClipRect();
    EXPECT_EQ(clip, AFRect(0, 10, 10, 20));
}

TEST(DeviceFills, FillFormsAndCurrentFigure)
{
    Surface s(10, 10);
    s.device->Fill(kBlackC);
    // Without arguments the colour comes from the current figure; outside a figure it is white, so
    // this wipes the black.
    s.device->Fill(); // no current figure: white
    EXPECT_EQ(s.pixel(3, 3), RGB(255, 255, 255));
    s.device->DrawStart(nullptr, nullptr, nullptr, &kRedC, 1);
    // The colour is taken from the figure's fill, so this call has to stand between start and end.
    // The form with a brush of its own, used below, needs no open figure.
    s.device->Fill(AFRect(0, 5, 5, 10)); // upper-left quarter in the brush colour
    s.device->DrawEnd(nullptr);
    EXPECT_EQ(s.pixel(2, 2), RGB(255, 0, 0));
    EXPECT_EQ(s.pixel(7, 7), RGB(255, 255, 255));
    ASolidBrush blue(kBlueC, "blue");
    s.device->Fill(AFRect(5, 0, 10, 5), blue);
    EXPECT_EQ(s.pixel(7, 7), RGB(0, 0, 255));
}

// A stroked closed figure whose fill is an item's (not a plain solid fill): the fill is drawn as a
// figure of its own, and the stroke drawn after it still uses the figure's own pen (the context
// must not be left on a pen that the fill's end replaced and freed).
TEST(DeviceFills, AnItemFillInsideAStrokedFigureLeavesTheFiguresPenSelected)
{
    Surface s(40, 40);
    APen pen(kRedC, 0.0);
    ABrush fill(new ASolidBrushItem(AString("Blue"), kBlueC));
    fill.setOwnerBrush(1);
    // Guards the purpose of the test: a brush reported as solid would not need a figure of its
    // own, and the nested end would not be exercised.
    ASSERT_FALSE(fill.IsSolid());
    ADevice& d = *s.device;
    ASSERT_EQ(d.DrawStart(&pen, &fill, nullptr, nullptr, 0), 1);
    d.MoveTo(AFPoint(5, 5));
    d.LineTo(AFPoint(35, 5), 0);
    d.LineTo(AFPoint(35, 35), 0);
    d.LineTo(AFPoint(5, 5), 0);
    d.DrawEnd(nullptr);
    int red = 0, blue = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            red += s.pixel(x, y) == RGB(255, 0, 0) ? 1 : 0;
            blue += s.pixel(x, y) == RGB(0, 0, 255) ? 1 : 0;
        }
    // The triangle's sides span 30 pixels each, and the diagonal also takes about one pixel per
    // column, so roughly 90 are red. The bound of 80 allows for shared corners and end pixels.
    EXPECT_GE(red, 80) << "the outline in the pen's colour";
    EXPECT_GT(blue, 100) << "the triangle filled";
}

TEST(DeviceFills, MaskFillOfTheWholeDeviceUsesItsRectangle)
{
    // A fill kind that only says which rectangle it was asked to mask.
    struct MaskProbe : ABrush {
        std::vector<AFRect> asked;
        // Overriding this form hides the base's other overloads, so the using declaration below is
        // needed to call the one without a rectangle.
        int fillMask(ADevice*, const AFRect& rect) override
        {
            asked.push_back(rect);
            return 1;
        }
        using ABrush::fillMask;
    };
    // Two sizes of different proportions, so a fixed rectangle could not match both.
    for (const auto& [w, h] : {std::pair{40, 30}, std::pair{7, 120}}) {
        Recorder r(w, h);
        MaskProbe probe;
        EXPECT_EQ(probe.fillMask(&r.device), 1);
        ASSERT_EQ(probe.asked.size(), 1u);
        EXPECT_EQ(probe.asked[0], r.device.Rect());
        EXPECT_NE(probe.asked[0], AFRect()); // not the empty rectangle of the old stand-in
        EXPECT_EQ(probe.fillMask(nullptr), 0);
    }
}

TEST(DeviceTransfers, CopyMaskTruthTable)
{
    // Destination black, image red; mask columns 0-1 set (transparent), 2-3 clear (opaque).
    Surface dst(4, 1), image(4, 1), mask(4, 1, 1);
    dst.device->Fill(kBlackC);
    image.device->Fill(kRedC);
    mask.device->Fill(kBlackC);
    // White sets mask bits and black clears them, so columns 0 and 1 become transparent.
    mask.device->Fill(AFRect(0, 0, 2, 1), kWhiteC);
    dst.device->CopyMask(*image.device, *mask.device);
    EXPECT_EQ(dst.pixel(0, 0), RGB(0, 0, 0)) << "set mask bits leave the destination untouched";
    EXPECT_EQ(dst.pixel(1, 0), RGB(0, 0, 0));
    EXPECT_EQ(dst.pixel(2, 0), RGB(255, 0, 0));
    EXPECT_EQ(dst.pixel(3, 0), RGB(255, 0, 0));
    // The copy changes its source image as well, so the same image cannot be copied again with
    // another mask and give its original colours.
    EXPECT_EQ(image.pixel(0, 0), RGB(255, 255, 255)) << "the image turns white where transparent";
    EXPECT_EQ(image.pixel(3, 0), RGB(255, 0, 0));
}

TEST(DeviceTransfers, ReadAndWriteBits)
{
    Surface s(2, 1);
    s.device->Fill(AFRect(0, 0, 1, 1), kRedC);
    s.device->Fill(AFRect(1, 0, 2, 1), kBlueC);
    BYTE out[6] = {};
    EXPECT_EQ(s.device->readBits(out), 1);
    // Bytes come in the order red, green, blue, three per pixel. Two pixels fill exactly 6 bytes,
    // with no padding at the end of the row.
    EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>{255, 0, 0, 0, 0, 255}));
    BYTE in[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(s.device->writeBits(s.device->Rect(), in), 1);
    EXPECT_EQ(s.pixel(1, 0), RGB(4, 5, 6));
    // A context without pixels gives no rows.
    Recorder r(2, 1);
    EXPECT_EQ(r.device.readBits(r.device.Rect(), out), 0);

    const BYTE v[3] = {200, 10, 10};
    s.device->writeBit(AFPoint(0.2, 0.8), v);
    BYTE rgb[3] = {};
    s.device->readBit(AFPoint(0.2, 0.8), rgb);
    // Just the first byte is used, as a grey level: 200 is written to the three channels and both
    // 10s are ignored.
    EXPECT_EQ(std::vector<int>(rgb, rgb + 3), (std::vector<int>{200, 200, 200}));
}

TEST(DeviceHandles, HandlesOutsideTheSurfaceAreNotDrawn)
{
    struct Case {
        AFPoint p;
        bool drawn;
    } cases[] = {
        {{50, 50}, true}, {{0, 100}, true}, {{-1, 50}, false}, {{101, 50}, false}, {{50, -1}, false}};
    for (const Case& k : cases) {
        Recorder r(100, 100);
        r.device.DrawToolHandle(k.p, ADevice::eHandleSelected, ADevice::eHandleSquare,
                                ADevice::eHandleMedium);
        EXPECT_EQ(!r.dc.calls().empty(), k.drawn) << k.p.x << "," << k.p.y;
    }
    Recorder r;
    r.device.DrawToolHandle(AFPoint(10, 10), ADevice::eHandleSelected, ADevice::eHandleSquare,
                            ADevice::eHandleMedium);
    ASSERT_FALSE(r.dc.calls().empty());
    // The medium square reaches 4 pixels to each side of its centre: 10 - 4 = 6 and 10 + 4 = 14.
    EXPECT_EQ(r.dc.calls()[0], "Rectangle 6 6 14 14");
    EXPECT_DOUBLE_EQ(r.device.GetToolHandleSize(ADevice::eHandleSquare, ADevice::eHandleLarge), 6.0);
}

TEST(DeviceShapes, ArcPiecesAndPie)
{
    struct Case {
        double angle;
        int figures;
    } cases[] = {{2 * M_PI, 4}, {M_PI / 2, 1}, {M_PI / 2 + 0.1, 2}, {-M_PI, 2}, {0.000001, 0},
                 {1e12, 4},     {NAN, 0}};
    for (const Case& k : cases) {
        Recorder r;
        r.device.EnableRecording(1);
        r.device.DrawArc(AFPoint(50, 50), AFPoint(80, 50), k.angle);
        EXPECT_EQ(r.polygonCount(), k.figures) << k.angle;
    }
    Recorder r;
    r.device.EnableRecording(1);
    r.device.DrawArc(AFPoint(50, 50), AFPoint(80, 50), M_PI / 2);
    const auto pts = r.recorded();
    ASSERT_GE(pts.size(), 3u);
    EXPECT_EQ(pts.front(), APoint(80, 50));
    // With y down, a positive quarter turn leads from (80, 50) to (50, 80). The closing copy of
    // the start follows it.
    EXPECT_EQ(pts[pts.size() - 2], APoint(50, 80));
    for (const APoint& p : pts) {
        if (!(p == pts.back())) {
            // The radius is 80 - 50 = 30, and whole pixels may be off by up to 1. Points equal to
            // the closing point are skipped.
            EXPECT_NEAR(std::hypot(p.x - 50, p.y - 50), 30, 1.0);
        }
    }

    Recorder pie;
    pie.device.EnableRecording(1);
    pie.device.DrawPie(AFPoint(50, 50), AFPoint(80, 50), M_PI);
    // Half a turn takes two arc pieces, but in a pie they belong to one closed outline together
    // with the centre lines.
    EXPECT_EQ(pie.polygonCount(), 1);
}

TEST(DeviceShapes, PieKeepsNestingWhenNothingIsDrawn)
{
    struct Refusing : ADevice {
        using ADevice::ADevice;
        int DrawStart(APen* p, ABrush* b, const AColor* pc, const AColor* bc, int push) override
        {
            // The base still opens the level before 0 is returned, which is the state DrawPie
            // meets when there is nothing to draw. It must call DrawEnd all the same, or the
            // device would stay started.
            ADevice::DrawStart(p, b, pc, bc, push);
            return 0;
        }
    };
    CRecordingDC dc(10, 10);
    Refusing device(&dc, nullptr);
    device.DrawPie(AFPoint(5, 5), AFPoint(8, 5), 1.0);
    EXPECT_FALSE(device.IsStarted());
}

TEST(DeviceShapes, OvalPolygonAndRectanglePixels)
{
    Surface s(20, 20);
    s.device->DrawOval(AFPoint(10, 10), 16, 10, nullptr, nullptr, nullptr, &kBlackC);
    EXPECT_EQ(s.pixel(10, 10), RGB(0, 0, 0));
    EXPECT_EQ(s.pixel(1, 1), RGB(255, 255, 255));
    // The oval is 10 high around y = 10, so it covers rows 5 to 15 and row 3 is outside.
    EXPECT_EQ(s.pixel(10, 3), RGB(255, 255, 255)) << "outside the 10-unit height";
    const AFPoint tri[4] = {{0, 0}, {4, 0}, {0, 4}, {0, 0}};
    Surface t(8, 8);
    t.device->DrawPolygon(tri, 4, nullptr, nullptr, nullptr, &kRedC);
    EXPECT_EQ(t.pixel(0, 7), RGB(255, 0, 0)); // y up: drawing y 0 is the bottom row
    EXPECT_EQ(t.pixel(7, 0), RGB(255, 255, 255));
    Surface u(8, 8);
    u.device->DrawRectangle(AFRect(2, 2, 6, 6));
    // Drawing corner (2, 6) is row 8 - 6 = 2, on the outline. The inside stays white because no
    // fill was passed.
    EXPECT_EQ(u.pixel(2, 2), RGB(0, 0, 0)) << "the default outline is black";
    EXPECT_EQ(u.pixel(4, 4), RGB(255, 255, 255));
}

TEST(DevicePens, WidthCapAndJoinReachTheContext)
{
    AScreenInfo info;
    info.setZoomFactor(10);
    CRecordingDC dc(100, 100);
    ADevice device(&dc, &info);
    APen wide(AColor(0x00FF00u), 0.5, 0, 2 /*flat*/, 0 /*bevel*/, 4.0f);
    device.DrawStart(&wide, nullptr, nullptr, nullptr, 1);
    // The pen is selected by DrawStart, before any point is sent, and has to be inspected before
    // DrawEnd selects the context's own pen back.
    const CPen* pen = dc.GetCurrentPen();
    EXPECT_TRUE(pen->isGeometric());
    // The width is scaled by the zoom: 0.5 units × 10 = 5 pixels.
    EXPECT_EQ(pen->width(), 5);
    EXPECT_EQ(pen->endCap(), uint32_t(PS_ENDCAP_FLAT));
    EXPECT_EQ(pen->join(), uint32_t(PS_JOIN_BEVEL));
    EXPECT_EQ(dc.GetMiterLimit(), 4.0f);
    EXPECT_EQ(dc.GetBkMode(), TRANSPARENT);
    device.DrawEnd(nullptr);
    APen hair(AColor(0u), 0.0, 3, 1, 1, 4.0f);
    device.DrawStart(&hair, nullptr, nullptr, nullptr, 1);
    // A width of 0 gives a cosmetic pen, which can carry the dash style directly.
    EXPECT_FALSE(dc.GetCurrentPen()->isGeometric());
    EXPECT_EQ(dc.GetCurrentPen()->style(), uint32_t(PS_DASHDOT));
    device.DrawEnd(nullptr);
    APen empty(AColor(0u), 1.0, 5, 1, 1, 4.0f);
    EXPECT_EQ(device.DrawStart(&empty, nullptr, nullptr, nullptr, 1), 0) << "the empty pen counts as no pen";
    // The end is still required after a start that returned 0.
    device.DrawEnd(nullptr);
}

TEST(DeviceXor, SetXorSelectsNotXorAndCopy)
{
    Surface s(10, 10);
    s.device->SetXOR(1);
    EXPECT_EQ(s.device->GetDC()->GetROP2(), R2_NOTXORPEN);
    s.device->DrawPolygon(std::vector<AFPoint>{{1, 5}, {9, 5}}.data(), 2);
    // The result is the inverse of pen xor destination: black on white gives black, and black on
    // that black gives white again. Drawing the same line twice therefore restores the surface.
    EXPECT_EQ(s.pixel(4, 5), RGB(0, 0, 0)) << "black not-xor white is black";
    s.device->DrawPolygon(std::vector<AFPoint>{{1, 5}, {9, 5}}.data(), 2);
    EXPECT_EQ(s.pixel(4, 5), RGB(255, 255, 255));
    s.device->SetXOR(0);
    EXPECT_EQ(s.device->GetDC()->GetROP2(), R2_COPYPEN);
}

TEST(DeviceFills, PatternFillsAreClippedToTheOutline)
{
    // A fill that is not solid paints its own area; the device clips it to the figure.
    struct Pattern : ABrush {
        AFRect area;
        int calls = 0;
        // Paints the full rectangle it is given and ignores the outline, so the corner outside the
        // triangle stays white only if the device has set a clip first.
        int fill(ADevice* device, const AFRect& rect) override
        {
            area = rect;
            ++calls;
            device->Fill(rect, AColor(0u));
            return 1;
        }
    };
    Surface s(10, 10);
    Pattern pattern;
    const AFPoint tri[4] = {{0, 0}, {10, 0}, {0, 10}, {0, 0}};
    s.device->DrawPolygon(tri, 4, nullptr, &pattern, nullptr, nullptr);
    EXPECT_EQ(pattern.calls, 1);
    // Row 8 is about y = 1.5, near the right angle at the origin. Pixel (8, 1) lies beyond the
    // slanted side, where x + y exceeds 10.
    EXPECT_EQ(s.pixel(1, 8), RGB(0, 0, 0)) << "inside the triangle";
    EXPECT_EQ(s.pixel(8, 1), RGB(255, 255, 255)) << "outside it the clip held";
    EXPECT_EQ(s.device->GetDC()->GetClipRgn(nullptr), 0) << "the clip is restored";
    EXPECT_NEAR(pattern.area.left, 0, 1e-9);
    // The brush receives the bounds of the figure, here x from 0 to 10.
    EXPECT_NEAR(pattern.area.right, 10, 1e-9);
}

TEST(DeviceMasks, FiguresOnMasksSetAndClearBits)
{
    Surface m(8, 8, 1);
    const AColor black(0u);
    // On a one-bit surface a black fill clears the bits inside the rectangle, and the white fill
    // further down sets them again.
    m.device->DrawRectangle(AFRect(2, 2, 6, 6), nullptr, nullptr, nullptr, &black);
    EXPECT_EQ(m.pixel(3, 3), RGB(0, 0, 0));
    EXPECT_EQ(m.pixel(0, 0), RGB(255, 255, 255));
    EXPECT_EQ(m.pixel(7, 7), RGB(255, 255, 255));
    m.device->Fill(AColor(0xFFFFFFu));
    EXPECT_EQ(m.pixel(3, 3), RGB(255, 255, 255));
}

} // namespace
