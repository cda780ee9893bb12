// The cut a page sends: the outlines of every figure on the layers that print, as the design
// core converts figures to outlines, read back from the cut file the sender writes. The sample
// page holds plain paths, a group, a welded compound, wide and dashed pens, an editable path (the
// pen tool's kind of figure) and, on the master's guide layer, a frame that does not print.
#include "ADesignHostApp.h"
#include "ASendToProduction.h"
#include "SampleDrawing.h"

#include "production/CutFile.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/model/ADatabase.h"
#include "win/WinRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

struct Contour {
    double startX = 0, startY = 0;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300; // the box of its points
    void take(double x, double y)
    {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
};

std::vector<Contour> contoursOf(const std::vector<uint8_t>& bytes)
{
    std::vector<Contour> out;
    ACutFileReader reader;
    EXPECT_TRUE(reader.Load(bytes)) << reader.Error();
    ACutRecord record;
    int got = 0;
    while ((got = reader.Next(record)) == 1) {
        const std::size_t values = record.size / 8;
        if (record.kind == kCutLineStart) {
            out.emplace_back();
            out.back().startX = record.Value(0);
            out.back().startY = record.Value(1);
        }
        if (out.empty() ||
            (record.kind != kCutLineStart && record.kind != kCutLineRun && record.kind != kCutBezierRun))
            continue;
        for (std::size_t i = 0; i + 1 < values; i += 2)
            out.back().take(record.Value(i), record.Value(i + 1));
    }
    EXPECT_EQ(got, 0) << reader.Error();
    return out;
}

TEST(CutOutlines, EveryFigureOfThePrintingLayersIsCutAndNothingOfTheGuideLayer)
{
    ARegistry::useMemoryHive();
    auto app = std::make_unique<ADesignHostApp>([](const std::string&) {});
    ASSERT_EQ(app->initialize(), 1);
    AOSDocument* document = app->newDocument();
    ASSERT_NE(document, nullptr);
    const AFRect sheet = vxSamplePageRect();
    document->setPageSize(AFPoint(sheet.Width(), sheet.Height()));
    std::string said;
    ASSERT_GT(vxBuildSampleDrawing(*document, [&](const std::string& line) { said += line + "\n"; }), 0)
        << said;

    ACutFileHeader header;
    ACutFileWriter writer(header);
    const size_t count = ASendToProduction::addCutOutlines(*document->getDatabase(0), writer);
    writer.End();
    const std::vector<Contour> contours = contoursOf(writer.Bytes());
    EXPECT_EQ(contours.size(), count);

    const auto near = [](double a, double b) { return std::fabs(a - b) < 0.02; };
    // The pen's editable open curve (from (0.8, 4.4)) is cut.
    EXPECT_EQ(std::count_if(contours.begin(), contours.end(),
                            [&](const Contour& c) { return near(c.startX, 0.8) && near(c.startY, 4.4); }),
              1)
        << "the editable path";
    // The guide layer's frame (0.3 in inside the sheet's edges) is not.
    EXPECT_EQ(std::count_if(contours.begin(), contours.end(),
                            [&](const Contour& c) {
                                return near(c.x0, sheet.left + 0.3) && near(c.y0, sheet.top + 0.3) &&
                                       near(c.x1, sheet.right - 0.3) && near(c.y1, sheet.bottom - 0.3);
                            }),
              0)
        << "the guide layer's frame";
    // The badge, the star and the leaf (a group's members), the cloud, the wave, the base line
    // and the editable curve: at least one contour each.
    EXPECT_GE(contours.size(), 7u);
    // The badge: a circle of radius 1.4 about (2.2, 3.4).
    EXPECT_EQ(std::count_if(contours.begin(), contours.end(),
                            [&](const Contour& c) {
                                return near(c.x0, 0.8) && near(c.x1, 3.6) && near(c.y0, 2.0) &&
                                       near(c.y1, 4.8);
                            }),
              1);
    app->cleanup();
}

} // namespace
