// The drawing context's flag word, the pixel mappings of the screen info (both directions, the y
// flip, rounding, fixed point) and the ruler's conversions, texts and stored block.
#include "gdi/CRecordingDC.h"
#include "tavion/app/AConfig.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/ARulerInfo.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ADrawInfo.h"
#include "vxutil/AArchive.h"
#include "vxutil/AMemFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{

TEST(DrawInfo, FlagWordAccessors)
{
    ADrawInfo info(1, nullptr, 7);
    // The word starts as 0x20000, the default fill bitmap bit, plus draw mode 1, which gives
    // 0x20001.
    EXPECT_EQ(info.getFlags(), 0x20001u);
    EXPECT_EQ(info.getDrawMode(), 1u);
    EXPECT_EQ(info.getShowFillFlag(), 1);
    EXPECT_EQ(info.getFillBitmap(), 0x20000u);
    EXPECT_EQ(info.getDest(), 7u);
    EXPECT_EQ(info.getInvalidRect(), nullptr);

    info.setFlags(0x40020001);
    // The show-fill flag has no bit of its own but is expressed through the draw mode: on is mode
    // 1, off is mode 2. Here 0x40020001 becomes 0x40020002, and the higher bits stay.
    info.setShowFillFlag(0);
    EXPECT_EQ(info.getFlags(), 0x40020002u);
    // Any value other than zero means on; the 5 is not stored, so the mode becomes 1.
    info.setShowFillFlag(5);
    EXPECT_EQ(info.getFlags(), 0x40020001u);

    // Only the low six bits of a draw mode are taken.
    info.setDrawMode(0x48);
    // 0x48 cut to six bits is 0x08. It replaces the old mode 1 and leaves 0x40020000 above it
    // alone.
    EXPECT_EQ(info.getFlags(), 0x40020008u);

    // There is no object at this address. It serves only for comparison, so the accessors must
    // store it without following it.
    auto* top = reinterpret_cast<AObject*>(0x1000);
    // The setter returns the previous state, 0 here and 1 on the second call, so a caller can put
    // it back later. The top object is replaced each time, also by null.
    EXPECT_EQ(info.setIgnoreEffect(1, top), 0);
    EXPECT_EQ(info.getIgnoreEffect(), 1);
    EXPECT_EQ(info.getTopObject(), top);
    EXPECT_EQ(info.setIgnoreEffect(0, nullptr), 1);
    EXPECT_EQ(info.getIgnoreEffect(), 0);
    EXPECT_EQ(info.getTopObject(), nullptr);

    info.setFillBitmap(0x200000);
    EXPECT_EQ(info.getFillBitmap(), 0x200000u);
    info.setFillBitmap(0);
    EXPECT_EQ(info.getFillBitmap(), 0u);
    info.setUseLayerColor(1);
    EXPECT_EQ(info.getFlags() & 0x100000u, 0x100000u);

    AFRect r;
    // The rectangle is held by address, and the copy below points to the same one, so it has to
    // outlive both infos.
    info.setInvalidRect(&r);
    const ADrawInfo copy(&info);
    EXPECT_EQ(copy.getFlags(), info.getFlags());
    EXPECT_EQ(copy.getInvalidRect(), &r);
}

TEST(ScreenInfo, PixelMappingTable)
{
    // The rows follow x: (x + origin.x) * scale - scroll.x and y: (origin.y - y) * scale -
    // scroll.y. With scale 100, origin (1, 2) and scroll (10, 20), the point (0, 0) gives 100 - 10
    // = 90 and 200 - 20 = 180.
    struct Case {
        double scale;
        AFPoint origin;
        APoint scroll;
        AFPoint point;
        APoint pixel;
    } cases[] = {
        {96, {0, 0}, {0, 0}, {1, 1}, {96, -96}},
        {96, {0, 0}, {0, 0}, {0.5 / 96, 0}, {1, 0}},    // 0.5 px rounds up
        {96, {0, 0}, {0, 0}, {-0.5 / 96, 0}, {0, 0}},   // -0.5 px rounds up to 0
        {96, {0, 0}, {0, 0}, {-0.51 / 96, 0}, {-1, 0}}, // -0.51 px rounds down
        {100, {1, 2}, {10, 20}, {0, 0}, {90, 180}},
        {100, {1, 2}, {10, 20}, {1, 1}, {190, 80}},
        {50, {0, 11}, {0, 0}, {0, 11}, {0, 0}},
    };
    for (const Case& k : cases) {
        AScreenInfo info;
        ASSERT_TRUE(info.setZoomFactor(k.scale));
        info.setDocOrigin(k.origin);
        info.setScrollPos(k.scroll);
        int px, py;
        info.drawingToScreen(k.point.x, k.point.y, &px, &py);
        EXPECT_EQ(APoint(px, py), k.pixel) << k.point.x << "," << k.point.y;
        double x, y;
        info.screenToDrawing(px, py, &x, &y);
        // The way back leads to the whole pixel, not to the point: 0.5 / 96 went to pixel 1 and
        // returns as 1 / 96. For y the same formula fits despite the flip, since the y values used
        // here all fall on whole pixels.
        EXPECT_NEAR(x, std::floor(k.point.x * k.scale + 0.5) / k.scale, 1e-9);
        EXPECT_NEAR(y, std::floor(k.point.y * k.scale + 0.5) / k.scale, 1e-9);
    }
}

// The pixel rounding is floor(v + 0.5) held to the int range, to the last value: halves on either
// side of zero, values one step from a whole number, the ends of the range and beyond, and
// values that are not numbers.
TEST(ScreenInfo, PixelRoundingIsTheFloorOfTheValuePlusAHalf)
{
    // Both ends of the int range are exact as doubles. Converting a double beyond them to int is
    // undefined in C++, so the limits have to be applied before the conversion.
    const double big = 2147483647.0, low = -2147483648.0;
    // Two rows traced at the lower end: low + 0.25 plus a half is -2147483647.25, whose floor is
    // just in range; low - 0.75 plus a half has the floor -2147483649 and is held at -2147483648.
    struct Case {
        double value;
        int pixel;
    } cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {0.5, 1},
        {-0.5, 0},
        {1.5, 2},
        {-1.5, -1},
        {std::nextafter(0.5, 0.0), 1}, // the sum rounds to 1
        {std::nextafter(-0.5, -1.0), -1},
        {-2.25, -2},
        {-2.75, -3},
        {std::nextafter(-3.0, -4.0), -3},
        {std::nextafter(-2.5, -3.0), -3},
        {1e-300, 0},
        {-1e-300, 0},
        {big - 1.5, 2147483646},
        {big - 0.5, 2147483647},
        {big - 0.75, 2147483646},
        {big, 2147483647},
        {1e300, 2147483647},
        {low + 0.5, -2147483647},
        {low + 0.25, -2147483648},
        {low - 0.75, -2147483648},
        {low, -2147483648},
        {-1e300, -2147483648},
        {HUGE_VAL, 2147483647},
        {-HUGE_VAL, -2147483648},
        {std::nan(""), 0},
    };
    // Hexadecimal output shows the exact value, so that 0.5 and its nearest neighbour can be told
    // apart in a failure message.
    for (const Case& c : cases)
        EXPECT_EQ(AScreenInfo::roundPixel(c.value), c.pixel) << std::hexfloat << c.value;
}

TEST(ScreenInfo, DefaultDoesNotFlipButItsCopyDoes)
{
    AScreenInfo identity;
    int px, py;
    identity.drawingToScreen(1.5, 2.5, &px, &py);
    // Both halves round up, 1.5 to 2 and 2.5 to 3, and y keeps its sign.
    EXPECT_EQ(APoint(px, py), APoint(2, 3));
    EXPECT_EQ(identity.getScaleY(), 1.0);
    // Copying is not neutral: the copy of an untouched info has y scale -1, so code that copies a
    // default info gets a flipped mapping.
    const AScreenInfo copy(identity);
    EXPECT_EQ(copy.getScaleY(), -1.0);
}

TEST(ScreenInfo, RectanglesAreOrderedForEitherSign)
{
    AScreenInfo flipped;
    flipped.setZoomFactor(10);
    const AFRect r(1, 2, 3, 5); // lower y 2, upper y 5
    ARect px;
    flipped.drawingToScreen(&r, &px);
    // With y flipped, 2 maps to -20 and 5 to -50, so the lower edge of the drawing has the larger
    // pixel value. The edges are swapped to keep top at or above bottom.
    EXPECT_EQ(px, ARect(10, -50, 30, -20));
    AFRect back;
    flipped.screenToDrawing(&px, &back);
    // The comparison can be exact because all edges fall on whole pixels at scale 10.
    EXPECT_EQ(back, r);

    AScreenInfo identity;
    identity.drawingToScreen(&r, &px);
    EXPECT_EQ(px, ARect(1, 2, 3, 5));
}

TEST(ScreenInfo, PositionFixedPointAndMatrix)
{
    AScreenInfo info;
    // The given point becomes pixel 0: at scale 100, x = 3 gives 0 and x = 4 gives 100.
    ASSERT_TRUE(info.setPosition(AFPoint(3, 4), 100.0));
    int px, py;
    info.drawingToScreen(3, 4, &px, &py);
    EXPECT_EQ(px, 0);
    info.drawingToScreen(4, 4, &px, &py);
    EXPECT_EQ(px, 100);

    int fx, fy;
    info.drawingToFixedScreen(3.5, 4, &fx, &fy);
    // Fixed values carry 16 fraction bits: half a unit right of the position is 50 pixels, stored
    // as 50 * 65536.
    EXPECT_EQ(fx, 50 << 16);
    // Far outside the 32-bit range of 16.16 values: saturated, not wrapped.
    info.drawingToFixedScreen(-1e6, 4, &fx, &fy);
    EXPECT_EQ(fx, INT32_MIN);
    int64_t wide;
    // The point lies 32768.4 pixels to the left, just outside what 32 bits can hold in this
    // format. The wide form keeps it: -2147509862.4 rounds to -2147509862. A null pointer is
    // accepted for a coordinate that is not wanted.
    info.drawingToFixedScreen64(3 - 327.684, 4, &wide, nullptr);
    EXPECT_EQ(wide, -int64_t(32768.4 * 65536 - 0.5) - 1);

    AQuickMatrix m;
    info.drawingToScreen(m);
    const AFPoint p = m.transform(AFPoint(4, 5));
    info.drawingToScreen(4, 5, &px, &py);
    // The matrix does not round, while the integer mapping does, so they may differ by up to half
    // a pixel.
    EXPECT_NEAR(p.x, px, 0.5);
    EXPECT_NEAR(p.y, py, 0.5);
}

TEST(ScreenInfo, ScalesThatAreNotPositiveAreRefused)
{
    for (double bad : {0.0, -2.0, double(NAN), double(INFINITY)}) {
        AScreenInfo info;
        // A valid scale is set first, so the checks can show that a refused value leaves the old
        // 50 in place and the offsets finite.
        info.setZoomFactor(50);
        EXPECT_EQ(info.setZoomFactor(bad), 0) << bad;
        EXPECT_EQ(info.setPosition(AFPoint(1, 1), bad), 0) << bad;
        EXPECT_EQ(info.getZoomFactor(), 50);
        EXPECT_TRUE(std::isfinite(info.getDrawingOffsetX()));
        EXPECT_TRUE(std::isfinite(info.getDrawingOffsetY()));
    }
}

TEST(ScreenInfo, RulerConversions)
{
    AScreenInfo info;
    info.setZoomFactor(10);
    int px, py;
    // In this state the values are cut toward zero, with neither scale nor flip: 3.7 gives 3 and
    // -2.9 gives -2, where a floor would give -3.
    info.rulerToScreen(3.7, -2.9, &px, &py);
    EXPECT_EQ(APoint(px, py), APoint(3, -2)) << "without a ruler, ruler values are pixels";
    ARulerInfo ruler(kUnitMillimeters, AFPoint(0, 0), 1, 1, 10, 10, 0);
    info.setRulerInfo(&ruler);
    // 25.4 mm is one inch, which is 10 pixels at this zoom; y points up on the ruler, hence -10.
    info.rulerToScreen(25.4, 25.4, &px, &py);
    EXPECT_EQ(APoint(px, py), APoint(10, -10));
    // The form with one argument converts a length, so no direction applies: 254 mm is 10 inches,
    // or 100 pixels.
    EXPECT_EQ(info.rulerToScreen(254.0), 100);
    EXPECT_NEAR(info.screenToRuler(10), 25.4, 1e-9);
    double rx, ry;
    info.screenToRuler(10, -10, &rx, &ry);
    EXPECT_NEAR(rx, 25.4, 1e-9);
    EXPECT_NEAR(ry, 25.4, 1e-9);
    const AScreenInfo copy(info);
    EXPECT_EQ(copy.getRulerInfo(), nullptr) << "the copy constructor drops the ruler";
    AScreenInfo assigned;
    assigned = info;
    // Assignment, unlike copying, shares the ruler pointer, so the ruler must outlive the assigned
    // info too.
    EXPECT_EQ(assigned.getRulerInfo(), &ruler);
}

TEST(RulerInfo, UnitOriginDirectionAndGrid)
{
    // The ruler runs right in x but down in y, from the origin (1, 2). The point (3, 3) therefore
    // reads 3 - 1 = 2 and -(3 - 2) = -1.
    ARulerInfo ruler(kUnitInches, AFPoint(1, 2), 1, 0, 0.5, 0.25, ARulerInfo::eSnapGrid);
    double rx, ry;
    ruler.drawingToRuler(3, 3, &rx, &ry);
    EXPECT_DOUBLE_EQ(rx, 2);
    EXPECT_DOUBLE_EQ(ry, -1);
    double x, y;
    ruler.rulerToDrawing(rx, ry, &x, &y);
    EXPECT_DOUBLE_EQ(x, 3);
    EXPECT_DOUBLE_EQ(y, 3);
    AFPoint nc(3, 3);
    ruler.drawingToRulerNC(nc);
    ruler.rulerToDrawingNC(nc);
    EXPECT_EQ(nc, AFPoint(3, 3));

    // A change of unit re-expresses the origin, 1 inch becoming 25.4 mm, but getGridInterval()
    // still answers 0.5 and 0.25, because it reports inches.
    ruler.setUnitType(kUnitMillimeters);
    EXPECT_NEAR(ruler.getOrigin().x, 25.4, 1e-12);
    EXPECT_NEAR(ruler.getOrigin().y, 50.8, 1e-12);
    double gx, gy;
    ruler.getGridInterval(gx, gy);
    EXPECT_EQ(gx, 0.5);
    EXPECT_EQ(gy, 0.25);
    // The setter takes ruler units while the getter gives inches: 25.4 mm goes in and 1.0 comes
    // out.
    ruler.setGridInterval(25.4, 12.7);
    ruler.getGridInterval(gx, gy);
    EXPECT_NEAR(gx, 1.0, 1e-12);
    EXPECT_NEAR(gy, 0.5, 1e-12);

    ruler.setSnapFlags(ARulerInfo::eSnapPoints, 1);
    // The getter returns the bit itself, not 1, so compare it with the flag or with zero.
    EXPECT_EQ(ruler.getSnapFlag(ARulerInfo::eSnapPoints), ARulerInfo::eSnapPoints);
    ruler.setSnapFlags(ARulerInfo::eSnapGrid, 0);
    EXPECT_EQ(ruler.getSnapFlag(ARulerInfo::eSnapGrid), 0);
}

TEST(RulerInfo, LengthTexts)
{
    // Inches are shown as fractions. The value 0.1 is no exact binary fraction: 0.1 * 1024 = 102.4
    // gives 102/1024, which is not reduced. The other units show decimals, three for centimeters,
    // two for millimeters and none for points, and a value close enough to a whole number loses
    // them.
    struct Case {
        EUnitType unit;
        double length;
        int withUnit;
        const char* text;
    } cases[] = {
        {kUnitInches, 2.5, 0, "2 1/2"},
        {kUnitInches, 0.375, 0, "3/8"},
        {kUnitInches, -0.375, 0, "-3/8"},
        {kUnitInches, 3.0, 0, "3"},
        {kUnitInches, 0.1, 0, "102/1024"},
        {kUnitInches, 1.25, 1, "1 1/4\""},
        {kUnitMillimeters, 1.999, 0, "2"},
        {kUnitMillimeters, 1.001, 0, "1"},
        {kUnitMillimeters, -2.999, 0, "-3"},
        // Within a display step but not within half of one: shown with its decimals.
        {kUnitMillimeters, 1.991, 0, "1.99"},
        {kUnitMillimeters, 1.009, 0, "1.01"},
        {kUnitMillimeters, 12.5, 1, "12.50mm"},
        {kUnitPoints, 7.2, 1, "7pt"},
        {kUnitCentimeters, 0.1234, 0, "0.123"},
    };
    for (const Case& k : cases) {
        ARulerInfo ruler(k.unit, AFPoint(), 1, 1, 1, 1, 0);
        AString out;
        ruler.lengthToString(k.length, k.withUnit, out);
        EXPECT_EQ(out.str(), k.text) << k.unit << " " << k.length;
    }
    ARulerInfo mm(kUnitMillimeters, AFPoint(), 1, 1, 1, 1, 0);
    AString out;
    // inchToString() takes inches whatever the ruler's unit, while lengthToString() takes ruler
    // units; so 1.0 is converted to 25.40 here.
    mm.inchToString(1.0, 0, out);
    EXPECT_EQ(out.str(), "25.40");
}

// Stores a ruler in memory and loads it into a new one, which the caller owns.
ARulerInfo* roundTrip(const ARulerInfo& in, std::vector<uint8_t>* bytes = nullptr)
{
    AMemFile file;
    {
        AArchive ar(&file, AArchive::store);
        // One method serves for both storing and loading, so it cannot be const; when storing, the
        // cast is needed to pass the input.
        const_cast<ARulerInfo&>(in).vextoSerialize(ar);
        ar.Close();
    }
    std::vector<uint8_t> data(size_t(file.GetLength()));
    file.SeekToBegin();
    file.Read(data.data(), unsigned(data.size()));
    if (bytes)
        *bytes = data;
    // The loading side reads from "data", which therefore has to stay alive until the ruler has
    // been read.
    AMemFile src(data.data(), data.size());
    AArchive ar(&src, AArchive::load);
    // The target starts with other settings than the ruler under test, so values that match
    // afterwards came from the stored bytes.
    auto* out = new ARulerInfo(kUnitPoints, AFPoint(), 1, 1, 1, 1, 0);
    EXPECT_TRUE(out->vextoSerialize(ar));
    return out;
}

TEST(RulerInfo, StoredBlockRoundTripsAndBadUnitsFallBackToInches)
{
    ARulerInfo ruler(kUnitCentimeters, AFPoint(3, 4), 0, 1, 2.54, 5.08, 5);
    std::unique_ptr<ARulerInfo> back(roundTrip(ruler));
    EXPECT_EQ(back->getUnitType(), kUnitCentimeters);
    // The factor is units per inch. The grid of 2.54 by 5.08 cm accordingly reads back as 1 by 2
    // inches below.
    EXPECT_EQ(back->getFactor(), 2.54);
    EXPECT_NEAR(back->getOrigin().x, 3, 1e-12);
    EXPECT_NEAR(back->getOrigin().y, 4, 1e-12);
    EXPECT_EQ(back->isXPointRight(), 0);
    EXPECT_EQ(back->getSnapFlags(), 5);
    double gx, gy;
    back->getGridInterval(gx, gy);
    EXPECT_NEAR(gx, 1, 1e-12);
    EXPECT_NEAR(gy, 2, 1e-12);

    // A stored unit past the unit table reads as inches.
    for (int bad : {8, 13, 1000000}) {
        AMemFile file;
        {
            AArchive ar(&file, AArchive::store);
            // The block is written by hand in the ruler's own layout: the base class under tag 0
            // and the unit under tag 1. Later fields are left out, and loading has to cope with
            // that.
            ar.TagStart();
            ARoot base;
            base.vextoSerialize(ar.Tag(0));
            ar.Tag(1) << uint32_t(bad);
            ar.TagEnd();
            ar.Close();
        }
        std::vector<uint8_t> data(size_t(file.GetLength()));
        file.SeekToBegin();
        file.Read(data.data(), unsigned(data.size()));
        AMemFile src(data.data(), data.size());
        AArchive ar(&src, AArchive::load);
        ARulerInfo loaded(kUnitPoints, AFPoint(), 1, 1, 1, 1, 0);
        loaded.vextoSerialize(ar);
        // The ruler was built in points, so inches can only be the result of the fallback. Factor
        // and unit sign have to follow it, as the next checks show.
        EXPECT_EQ(loaded.getUnitType(), kUnitInches) << bad;
        EXPECT_EQ(loaded.getFactor(), 1.0);
        AString out;
        loaded.lengthToString(1.5, 1, out);
        EXPECT_EQ(out.str(), "1 1/2\"");
    }
}

TEST(ScreenInfo, PositionAtAPointOfAnotherDevice)
{
    AScreenInfo viewInfo;
    viewInfo.setZoomFactor(100);
    viewInfo.setDocOrigin(AFPoint(0, 5));
    viewInfo.setScrollPos(APoint(7, 9));
    CRecordingDC dc(10, 10);
    ADevice view(&dc, &viewInfo);
    AScreenInfo placed;
    // The view gives its zoom, but its origin and scroll position do not carry over: the view
    // itself would show (1, 4) at pixel (93, 91), while the placed info has it at (0, 0).
    placed.setPosition(AFPoint(1, 4), view);
    int px, py;
    placed.drawingToScreen(1, 4, &px, &py);
    EXPECT_EQ(APoint(px, py), APoint(0, 0));
    placed.drawingToScreen(2, 3, &px, &py);
    EXPECT_EQ(APoint(px, py), APoint(100, 100));
    EXPECT_EQ(placed.getZoomFactor(), 100);
}

TEST(RulerInfo, DefaultsWithoutApplication)
{
    ARulerInfo ruler;
    // The system setting differs between machines, so the expected unit is asked for and not
    // written down.
    const int unit = VXGetSystemUnits();
    EXPECT_EQ(ruler.getUnitType(), unit);
    EXPECT_EQ(ruler.getFactor(), AUnits::factor(unit));
    EXPECT_EQ(ruler.isXPointRight(), 1);
    EXPECT_EQ(ruler.isYPointUp(), 1);
    EXPECT_EQ(ruler.getOrigin(), AFPoint(0, 0));
    double gx, gy;
    ruler.getGridInterval(gx, gy);
    EXPECT_EQ(gx, 1.0);
    EXPECT_EQ(gy, 1.0);
}

} // namespace
