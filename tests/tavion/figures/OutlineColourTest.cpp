// The colour of the hairline that strokes a wide pen's outline follows the colour settings: the
// screen colour it shows is the one a pen made at that draw would show, however often the same
// colour was drawn before under other settings.
#include "gdi/CRecordingDC.h"
#include "support/ColorHost.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/APath.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ACMSManager.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/APen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

// A device that notes the screen colour of every pen a figure starts with (the outline's hairline:
// the path's own fill and the outline's fill start without a pen).
class PenColours : public ADevice
{
  public:
    PenColours(CDC* dc, const AScreenInfo* info) : ADevice(dc, info) {}
    int DrawStart(APen* pen, ABrush* brush, const AColor* penColor, const AColor* brushColor,
                  int push) override
    {
        if (pen)
            colours.push_back(pen->Color());
        return ADevice::DrawStart(pen, brush, penColor, brushColor, push);
    }
    std::vector<AColor> colours;
};

// A headless application with the default profiles, its registry in memory.
class OutlineColour : public ColorHost
{
  public:
    using vxtest::AppHost::openDocument;
};

} // namespace

TEST_F(OutlineColour, TheHairlineShowsItsColourUnderTheSettingsOfEachDraw)
{
    openDocument(false);
    ACMSManager& settings = doc->getColorSettings();
    const int32_t on = 1, off = 0;
    // Each step changes the settings and draws again; the pen's colour item keeps the screen
    // colour it converted first, so the hairline is given the same colour at every draw.
    const struct {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"as opened", [] {}},
        {"printer simulated on screen",
         [&] {
             settings.setColorManagementOnOff(&on);
             settings.setDisplaySimulatedPrinterColor(&on);
         }},
        {"simulation off again", [&] { settings.setDisplaySimulatedPrinterColor(&off); }},
        {"simulated once more", [&] { settings.setDisplaySimulatedPrinterColor(&on); }},
        {"colour management and simulation off",
         [&] {
             settings.setDisplaySimulatedPrinterColor(&off);
             settings.setColorManagementOnOff(&off);
         }},
    };

    APath path(AFPoint(1, 1));
    path.appendLine({20, 1});
    path.appendLine({20, 20});
    path.appendLine({1, 20});
    path.appendLine({1, 1});
    path.setPen(new APen(AColor(0, 0, 255), 0.5, 0, 0, 1, 4.0f));
    path.setBrush(new ASolidBrush(AColor(0, 255, 0), "green"));
    ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
    std::vector<AColor> shown;
    for (const auto& step : steps) {
        step.change();
        CRecordingDC dc{200, 200};
        AScreenInfo screen;
        screen.setZoomFactor(1.0);
        PenColours device(&dc, &screen);
        path.draw(&device, &info);
        // What a hairline made now shows.
        const AColor want = ARGBColorItem(path.getPen()->Color()).getOutputColor(nullptr);
        ASSERT_EQ(device.colours.size(), 2u) << step.what << ": the outline's two contours";
        for (const AColor& c : device.colours)
            EXPECT_EQ(c, want) << step.what;
        shown.push_back(want);
    }
    EXPECT_NE(shown[1], shown[0]) << "the simulated printer shows the colour otherwise";
    EXPECT_EQ(shown[2], shown[0]);
    EXPECT_EQ(shown[3], shown[1]);
}
