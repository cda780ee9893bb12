// Drawing: the area test before an object draws its result, and the samples shared items paint.
#include "ModelHost.h"
#include "gdi/CDC.h"
#include "gdi/CRecordingDC.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/APenItem.h"
#include "tavion/model/AResult.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Checks two things about drawing: an object outside the invalid area draws nothing, and shared
// colour, pen and brush items paint their own colour. For the first, a Generating object hands out
// a CountingPiece that counts into it, so the draws of the result can be checked without a device.
// For the second, a Surface supplies a small bitmap whose pixels are read back.
class CountingPiece : public BoxFigure
{
  public:
    int* calls = nullptr;
    int draw(ADevice*, ADrawInfo*) override
    {
        ++*calls;
        return 1;
    }
};

// A unit box whose result is one counting piece.
class Generating : public BoxFigure
{
  public:
    int calls = 0;
    AObject* convertToPath() override
    {
        auto* piece = new CountingPiece();
        // The piece counts into its maker's field, so it must not be drawn once the maker is gone.
        piece->calls = &calls;
        return piece;
    }
};

// A colour offscreen device of w x h pixels at one pixel per inch.
struct Surface {
    AScreenInfo refInfo;
    CRecordingDC refDC{1, 1};
    ADevice ref{&refDC, &refInfo};
    std::unique_ptr<AOffscreenDevice> device;
    Surface(int w, int h)
    {
        refInfo.setZoomFactor(1.0);
        // Made only after the zoom factor is set, because the pixel size of the device depends on
        // it.
        device = std::make_unique<AOffscreenDevice>(ref, AFRect(0, 0, w, h), 0);
    }
    COLORREF pixel(int x, int y) const { return device->getBitmap()->GetPixel(x, y); }
};

} // namespace

TEST(Drawing, ObjectsOutsideTheAreaDrawNothing)
{
    struct Case {
        AFRect area;
        int drawn;
    } cases[] = {
        {{0.5, 0.5, 2, 2}, 1},
        {{3, 3, 4, 4}, 0},
        {{1, 1, 2, 2}, 0}, // touches one corner only
        {{1, 0, 2, 1}, 1}, // shares an edge
    };
    for (const Case& c : cases) {
        Generating object;
        AFRect area = c.area;
        ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
        info.setInvalidRect(&area);
        // The device may be null since the counting piece ignores it; the return is 1 even when
        // nothing is drawn.
        EXPECT_EQ(object.draw(nullptr, &info), 1);
        EXPECT_EQ(object.calls, c.drawn) << c.area.left << "," << c.area.top;
    }
    Generating hidden;
    hidden.setObjectFlags(OF_HIDDEN, 1);
    ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
    EXPECT_EQ(hidden.draw(nullptr, &info), 1);
    EXPECT_EQ(hidden.calls, 0);
}

TEST(Drawing, SharedItemsPaintTheirSamples)
{
    ARGBColorItem red(AColor(255, 0, 0));
    APenItem green(AColor(0, 255, 0), 0.1);
    ASolidBrushItem blue(AString("blue"), AColor(0, 0, 255));
    struct Case {
        AReferItem* item;
        COLORREF expected;
    } cases[] = {{&red, 0x0000FF}, {&green, 0x00FF00}, {&blue, 0xFF0000}};
    // COLORREF keeps red in the low byte, so AColor(255, 0, 0) is expected as 0x0000FF and blue as
    // 0xFF0000.
    for (const Case& c : cases) {
        Surface s(4, 4);
        c.item->draw(s.device.get(), ARect(0, 0, 4, 4), AReferItem::eDrawNormal);
        EXPECT_EQ(s.pixel(1, 1), c.expected) << c.item->getClassName().c_str();
        EXPECT_EQ(s.pixel(3, 3), c.expected);
    }
    Surface s(4, 4);
    EXPECT_EQ(blue.fill(s.device.get(), AFRect(0, 0, 2, 4)), 1);
    EXPECT_EQ(s.pixel(0, 0), 0xFF0000u);
    ASolidBrush none;
    // A brush that was given no colour also returns 1.
    EXPECT_EQ(none.fill(s.device.get()), 1);
}
