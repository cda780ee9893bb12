// Path drawing: the calls a device receives in each draw mode, and pixels on an offscreen device.
#include "PathHost.h"
#include "gdi/APictureFiles.h"
#include "gdi/CPrinterDC.h"
#include "gdi/CRecordingDC.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/APen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

// A device that logs the figure calls it receives (and records polygons instead of drawing).
class LoggingDevice : public ADevice
{
  public:
    LoggingDevice(CDC* dc, const AScreenInfo* info) : ADevice(dc, info) {}
    int DrawStart(APen* pen, ABrush* brush, const AColor* penColor, const AColor* brushColor,
                  int push) override
    {
        log.push_back(std::string("start") + (pen ? " pen" : "") + (brush ? " brush" : "") +
                      (penColor ? " c1" : "") + (brushColor ? " c2" : ""));
        if (penColor)
            colours.push_back(*penColor);
        if (brushColor)
            fills.push_back(*brushColor);
        return ADevice::DrawStart(pen, brush, penColor, brushColor, push);
    }
    int DrawStart(APen* pen, ABrush* brush, const AColor* brushColor, int push) override
    {
        log.push_back(std::string("start3") + (pen ? " pen" : "") + (brush ? " brush" : "") +
                      (brushColor ? " c" : ""));
        return ADevice::DrawStart(pen, brush, brushColor, push);
    }
    void DrawEnd(const ADrawInfo* info) override
    {
        log.push_back("end");
        ADevice::DrawEnd(info);
    }
    void MoveTo(const AFPoint& p) override
    {
        log.push_back("move");
        points.push_back(p);
        ADevice::MoveTo(p);
    }
    void LineTo(const AFPoint& p, int tol) override
    {
        if (!m_inCurve) { // the device flattens curves through LineTo itself
            log.push_back("line");
            points.push_back(p);
        }
        ADevice::LineTo(p, tol);
    }
    void CurveTo(const AFPoint& a, const AFPoint& b, const AFPoint& c) override
    {
        log.push_back("curve");
        points.push_back(c);
        m_inCurve = true;
        ADevice::CurveTo(a, b, c);
        m_inCurve = false;
    }
    void MakePathOpen() override
    {
        log.push_back("open");
        ADevice::MakePathOpen();
    }
    std::string joined() const
    {
        std::string s;
        for (const std::string& e : log)
            s += (s.empty() ? "" : ",") + e;
        return s;
    }
    std::vector<std::string> log;
    std::vector<AFPoint> points;
    std::vector<AColor> colours;
    std::vector<AColor> fills;

  private:
    bool m_inCurve = false;
};

struct Stage {
    CRecordingDC dc{200, 200};
    AScreenInfo info;
    LoggingDevice device{&dc, &info};
    Stage() { info.setZoomFactor(1.0); }
};

APath* triangle()
{
    auto* p = new APath(AFPoint(1, 1));
    p->appendLine({20, 1});
    p->appendCurve({20, 10}, {10, 20}, {1, 20});
    p->appendLine({1, 1});
    return p;
}

} // namespace

class PathDraw : public PathHost
{
};

TEST_F(PathDraw, EachModeSendsTheCallsOfItsKind)
{
    std::unique_ptr<APath> p(triangle());
    p->setPen(new APen(AColor(0, 0, 0), 0.0));
    p->setBrush(new ASolidBrush(AColor(255, 0, 0), "red"));
    struct Case {
        const char* name;
        unsigned mode;
        bool fillFlag;
        const char* calls;
    };
    const Case cases[] = {
        {"mode 0 draws nothing", 0, true, ""},
        {"normal: fill, then stroke", ADrawInfo::kModeNormal, true,
         "start brush,move,line,curve,line,end,start pen brush,move,line,curve,line,end"},
        {"without the fill flag: outline only, made open", ADrawInfo::kModeNormal, false,
         "start pen,move,line,curve,line,end,open"},
    };
    for (const Case& c : cases) {
        Stage s;
        p->setObjectFlags(OF_RESULT_FLAG, c.fillFlag ? 1 : 0);
        ADrawInfo info(c.mode, nullptr, 0);
        EXPECT_EQ(p->draw(&s.device, &info), 1) << c.name;
        EXPECT_EQ(s.device.joined(), c.calls) << c.name;
    }
}

TEST_F(PathDraw, DrawInfoMatrixMapsPointsAndLeavesAttributesAlone)
{
    std::unique_ptr<APath> p(triangle());
    auto* pen = new APen(AColor(0, 0, 0), 0.5);
    p->setPen(pen);
    const AQuickMatrix penMatrixBefore = pen->getMatrix();
    AQuickMatrix m(2, 0, 0, 2, 5, 0);
    Stage s;
    ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
    info.setMatrix(&m);
    p->draw(&s.device, &info);
    EXPECT_EQ(pen->getMatrix(), penMatrixBefore) << "the figure's pen is not touched";
    bool sawMapped = false;
    for (const AFPoint& q : s.device.points)
        sawMapped = sawMapped || (q.x == 45 && q.y == 2);
    EXPECT_TRUE(sawMapped) << "(20, 1) maps to (45, 2)";
}

TEST_F(PathDraw, OpenPathWithFillOnlyIsOutlinedInTheFillColour)
{
    APath open(AFPoint(1, 1));
    open.appendLine({10, 1});
    open.appendLine({10, 10});
    open.setBrush(new ASolidBrush(AColor(0, 255, 0), "green"));
    Stage s;
    ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
    open.draw(&s.device, &info);
    ASSERT_FALSE(s.device.colours.empty());
    EXPECT_EQ(s.device.colours.back(), AColor(0, 255, 0));
    // drawPath of an open path with neither pen nor first colour draws nothing.
    Stage t;
    APath::drawPath(&t.device, &info, &open, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(t.device.log.empty());
}

TEST_F(PathDraw, PointEditMarkerNeedsTwelvePixels)
{
    struct Case {
        double size;
        bool marker;
    };
    for (const Case& c : {Case{11, false}, Case{12, true}}) {
        APath p(AFPoint(0, 0));
        p.appendLine({c.size, 0});
        p.appendLine({c.size, 0.5});
        Stage s;
        ADrawInfo info(ADrawInfo::kModePointEdit, nullptr, 0);
        p.draw(&s.device, &info);
        // A marker is a tool handle here (the direction arrow is off by default).
        EXPECT_EQ(s.dc.calls().empty(), !c.marker) << c.size;
    }
}

TEST_F(PathDraw, DirectionArrowPointsAlongThePathOrAgainstIt)
{
    APath p(AFPoint(0, 0));
    p.appendLine({10, 0});
    struct Case {
        bool reversed;
        double tipX;
    };
    for (bool reversed : {false, true}) {
        p.setObjectFlags(OF_DIR_REVERSED, reversed ? 1 : 0);
        Stage s;
        p.drawDirectionArrow(&s.device, ADevice::eHandleDisabled, 4);
        ASSERT_FALSE(s.device.points.empty()) << reversed;
        // The anchor is at 3.0 (t = 0.3), the tip half the size ahead of it along the direction.
        const double half = 2.0 / std::fabs(s.info.getScaleX());
        EXPECT_NEAR(s.device.points.front().x, reversed ? 3.0 - half : 3.0 + half, 1e-9) << reversed;
        EXPECT_NEAR(s.device.points.front().y, 0.0, 1e-9) << reversed;
    }
    // A first segment without direction gets no arrow (and no NaN polygon).
    APath dot(AFPoint(2, 2));
    dot.appendCurve({2, 2}, {2, 2}, {2, 2});
    Stage s;
    dot.drawDirectionArrow(&s.device, ADevice::eHandleDisabled, 7);
    EXPECT_TRUE(s.device.log.empty());
}

TEST_F(PathDraw, DirectionArrowTakesTheApplicationsMarkColour)
{
    const AColor mark(0, 128, 255), white(0xFFFFFFu), grey(0x808080u);
    app->setMarkColor(mark);
    // Both turning senses of a closed square: the outline takes the mark colour only for
    // orient code 3; the fill takes it unless the handle is disabled.
    APath forward(AFPoint(0, 0)), backward(AFPoint(0, 0));
    for (const AFPoint& p : {AFPoint(10, 0), AFPoint(10, 10), AFPoint(0, 10), AFPoint(0, 0)})
        forward.appendLine(p);
    for (const AFPoint& p : {AFPoint(0, 10), AFPoint(10, 10), AFPoint(10, 0), AFPoint(0, 0)})
        backward.appendLine(p);
    ASSERT_NE(forward.getCurrentOrient(), backward.getCurrentOrient());
    for (APath* p : {&forward, &backward}) {
        SCOPED_TRACE(p->getCurrentOrient());
        Stage s;
        p->drawDirectionArrow(&s.device, ADevice::eHandleNormal, 7);
        ASSERT_EQ(s.device.fills.size(), 1u);
        EXPECT_EQ(s.device.fills[0], mark);
        ASSERT_EQ(s.device.colours.size(), 1u);
        EXPECT_EQ(s.device.colours[0], p->getCurrentOrient() == 3 ? mark : white);
        Stage disabled;
        p->drawDirectionArrow(&disabled.device, ADevice::eHandleDisabled, 7);
        ASSERT_EQ(disabled.device.fills.size(), 1u);
        EXPECT_EQ(disabled.device.fills[0], grey);
    }
}

TEST_F(PathDraw, DashedHairlineDrawsItsPiecesAndWidePenItsOutline)
{
    // Dashes of 2/72 and gaps of 1/72 inch along one inch: 24 pieces, each its own figure.
    APath line(AFPoint(0, 0));
    line.appendLine({1, 0});
    line.setPen(new APen(AColor(0, 0, 0), 0.0, 1, 2, 1, 4.0f));
    Stage s;
    ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
    line.draw(&s.device, &info);
    int pieces = 0;
    for (const std::string& call : s.device.log)
        pieces += call == "start pen";
    EXPECT_EQ(pieces, 24);

    // A wide pen: the outline's contours are filled in one figure, then each is traced.
    std::unique_ptr<APath> square(triangle());
    square->setPen(new APen(AColor(0, 0, 0), 0.5, 0, 0, 1, 4.0f));
    square->setBrush(new ASolidBrush(AColor(0, 255, 0), "green"));
    Stage w;
    square->draw(&w.device, &info);
    ASSERT_FALSE(w.device.log.empty());
    EXPECT_EQ(w.device.log.front(), "start brush") << "the path's own fill first";
    int traces = 0, fills = 0;
    for (const std::string& call : w.device.log) {
        traces += call == "start pen";
        fills += call == "start brush";
    }
    EXPECT_EQ(fills, 2) << "the path's fill and the outline's fill";
    EXPECT_EQ(traces, 2) << "outer and inner contour of the outline: " << w.device.joined();
}

TEST_F(PathDraw, WideAndDashedPensDrawOnAnOffscreenDevice)
{
    // A thick red outline around an unfilled square: pixels on the edge are red, the middle stays
    // white.
    AScreenInfo refInfo;
    CRecordingDC refDC{1, 1};
    ADevice ref{&refDC, &refInfo};
    refInfo.setZoomFactor(1.0);
    const double scale = std::fabs(refInfo.getScaleX());
    AOffscreenDevice off(ref, AFRect(0, 0, 60 / scale, 60 / scale), 0);
    off.Fill(AColor(255, 255, 255));
    APath* square = placed(new APath(AFPoint(10 / scale, 10 / scale)));
    square->appendLine({50 / scale, 10 / scale});
    square->appendLine({50 / scale, 50 / scale});
    square->appendLine({10 / scale, 50 / scale});
    square->appendLine({10 / scale, 10 / scale});
    square->setPen(new APen(AColor(255, 0, 0), 6 / scale, 0, 0, 1, 4.0f));
    square->setObjectFlags(OF_RESULT_FLAG, 0);
    ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
    square->draw(&off, &info);
    const CBitmap* bmp = off.getBitmap();
    ASSERT_TRUE(bmp);
    int red = 0, white = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) {
            const COLORREF c = bmp->GetPixel(x, y);
            red += c == 0x0000FFu;
            white += c == 0xFFFFFFu;
        }
    // About 4 · 40 · 6 pixels of outline.
    EXPECT_GT(red, 800);
    EXPECT_LT(red, 1200);
    EXPECT_EQ(bmp->GetPixel(30, 30), 0xFFFFFFu) << "the unfilled middle";
}

// A wide pen's outline of one figure (a ring) is filled and its contours stroked with the
// hairline. A device that paints pixels takes both in one figure: the pixels must be those of a
// device of another class, which is given the fill and then each contour as figures of their own,
// in every mode, for outlines along pixel edges and across them, started at any corner.
TEST_F(PathDraw, AnOutlineTakenInOneFigureLeavesThePixelsOfItsFillAndEachContour)
{
    AScreenInfo refInfo;
    CRecordingDC refDC{1, 1};
    ADevice ref{&refDC, &refInfo};
    refInfo.setZoomFactor(1.0);
    const double scale = std::fabs(refInfo.getScaleX());
    // The same device, of a class of its own: it is given every figure as it is drawn.
    class FigureByFigure : public AOffscreenDevice
    {
      public:
        using AOffscreenDevice::AOffscreenDevice;
    };
    struct Case {
        const char* name;
        std::vector<AFPoint> points; // in pixels; the path closes at the first
        double width;                // of the pen, in pixels
        int rop;                     // the context's mix mode
    };
    const std::vector<AFPoint> square{{10, 10}, {50, 10}, {50, 50}, {10, 50}};
    const std::vector<AFPoint> fromBottomRight{{50, 50}, {10, 50}, {10, 10}, {50, 10}};
    const std::vector<AFPoint> slanted{{10, 10}, {50, 12}, {45, 50}, {20, 40}, {8, 25}};
    const std::vector<AFPoint> halfPixels{{10.3, 10.6}, {49.7, 10.6}, {49.7, 49.2}, {10.3, 49.2}};
    const Case cases[] = {
        {"square, copy", square, 6, R2_COPYPEN},
        {"square, thinner than a pixel", square, 0.5, R2_COPYPEN},
        {"square started at its lower right corner", fromBottomRight, 3, R2_COPYPEN},
        {"square started at its lower right corner, thin", fromBottomRight, 0.5, R2_COPYPEN},
        {"corners between pixels", halfPixels, 0.7, R2_COPYPEN},
        {"slanted edges", slanted, 4, R2_COPYPEN},
        {"square, exclusive or", square, 6, R2_XORPEN},
        {"slanted edges, exclusive or", slanted, 4, R2_XORPEN},
        {"square, not exclusive or", fromBottomRight, 0.5, R2_NOTXORPEN},
    };
    for (const Case& c : cases) {
        APath* shape = placed(new APath(AFPoint(c.points[0].x / scale, c.points[0].y / scale)));
        for (size_t i = 1; i <= c.points.size(); ++i) {
            const AFPoint& p = c.points[i % c.points.size()];
            shape->appendLine({p.x / scale, p.y / scale});
        }
        shape->setBrush(new ASolidBrush(AColor(0, 0, 255), "blue"));
        shape->setPen(new APen(AColor(255, 0, 0), c.width / scale, 0, 0, 0, 4.0f));
        shape->setObjectFlags(OF_RESULT_FLAG, 0);
        ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
        AOffscreenDevice drawn(ref, AFRect(0, 0, 60 / scale, 60 / scale), 0);
        FigureByFigure given(ref, AFRect(0, 0, 60 / scale, 60 / scale), 0);
        EXPECT_TRUE(drawn.outlinesContoursOfFills()) << c.name;
        EXPECT_FALSE(given.outlinesContoursOfFills()) << c.name;
        for (AOffscreenDevice* off :
             {static_cast<AOffscreenDevice*>(&drawn), static_cast<AOffscreenDevice*>(&given)}) {
            off->Fill(AColor(255, 255, 255));
            off->GetDC()->SetROP2(c.rop);
            shape->draw(off, &info);
        }
        const CBitmap* a = drawn.getBitmap();
        const CBitmap* b = given.getBitmap();
        ASSERT_TRUE(a && b);
        int differ = 0, red = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x) {
                differ += a->GetPixel(x, y) != b->GetPixel(x, y);
                red += b->GetPixel(x, y) == 0x0000FFu;
            }
        EXPECT_EQ(differ, 0) << c.name;
        if (c.rop == R2_COPYPEN) {
            EXPECT_GT(red, 100) << c.name << ": the outline is drawn";
        }
    }
    // A recording context keeps the fill (its two contours) and each contour as figures of their
    // own.
    APath* shape = placed(new APath(AFPoint(10 / scale, 10 / scale)));
    for (const AFPoint& p : {AFPoint(50, 10), AFPoint(50, 50), AFPoint(10, 50), AFPoint(10, 10)})
        shape->appendLine({p.x / scale, p.y / scale});
    shape->setPen(new APen(AColor(255, 0, 0), 6 / scale, 0, 0, 0, 4.0f));
    shape->setObjectFlags(OF_RESULT_FLAG, 0);
    CRecordingDC recorder{200, 200};
    ADevice device{&recorder, &refInfo};
    ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
    shape->draw(&device, &info);
    EXPECT_EQ(recorder.polygons().size(), 4u);
}

// A closed filled path is filled, then stroked by a figure that fills it again. A device painting
// pixels in copy mode may leave the second fill out: the pixels must be those of both fills, in
// every mode, and a recording context still receives both figures.
TEST_F(PathDraw, AFillPaintedAgainByTheStrokeLeavesThePixelsOfBothFills)
{
    AScreenInfo refInfo;
    CRecordingDC refDC{1, 1};
    ADevice ref{&refDC, &refInfo};
    refInfo.setZoomFactor(1.0);
    const double scale = std::fabs(refInfo.getScaleX());
    const AColor blue(0, 0, 255), yellow(255, 255, 0);
    struct Case {
        const char* name;
        bool pen; // a hairline pen of another colour; else the outline takes the fill's colour
        int rop;  // the context's mix mode
    };
    const Case cases[] = {{"hairline pen, copy", true, R2_COPYPEN},
                          {"no pen, copy", false, R2_COPYPEN},
                          {"hairline pen, exclusive or", true, R2_XORPEN},
                          {"no pen, exclusive or", false, R2_XORPEN}};
    for (const Case& c : cases) {
        // A pentagon with a slanted edge (not a rectangle).
        APath* shape = placed(new APath(AFPoint(10 / scale, 10 / scale)));
        shape->appendLine({50 / scale, 12 / scale});
        shape->appendLine({45 / scale, 50 / scale});
        shape->appendLine({20 / scale, 40 / scale});
        shape->appendLine({8 / scale, 25 / scale});
        shape->appendLine({10 / scale, 10 / scale});
        shape->setBrush(new ASolidBrush(blue, "blue"));
        shape->setPen(c.pen ? new APen(yellow, 0.0) : nullptr);
        ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
        // The path draws itself on one picture; on the other the same two figures are drawn as
        // they are given, each filling.
        AOffscreenDevice drawn(ref, AFRect(0, 0, 60 / scale, 60 / scale), 0);
        AOffscreenDevice given(ref, AFRect(0, 0, 60 / scale, 60 / scale), 0);
        for (AOffscreenDevice* off : {&drawn, &given}) {
            off->Fill(AColor(255, 255, 255));
            off->GetDC()->SetROP2(c.rop);
        }
        shape->draw(&drawn, &info);
        ABrush* brush = shape->getBrush();
        AColor outline = blue;
        APath::drawPath(&given, &info, shape, nullptr, brush, nullptr, nullptr);
        APath::drawPath(&given, &info, shape, shape->getPen(), brush, c.pen ? nullptr : &outline, nullptr);
        const CBitmap* a = drawn.getBitmap();
        const CBitmap* b = given.getBitmap();
        ASSERT_TRUE(a && b);
        int differ = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x)
                differ += a->GetPixel(x, y) != b->GetPixel(x, y);
        EXPECT_EQ(differ, 0) << c.name;
        // Filled blue in copy mode; painted twice in exclusive or, the inside is white again.
        EXPECT_EQ(a->GetPixel(30, 30), c.rop == R2_COPYPEN ? 0xFF0000u : 0xFFFFFFu) << c.name;
    }
    // A recording context keeps the fill and the stroked fill.
    APath* shape = placed(triangle());
    shape->setBrush(new ASolidBrush(blue, "blue"));
    shape->setPen(new APen(yellow, 0.0));
    CRecordingDC recorder{200, 200};
    ADevice device{&recorder, &refInfo};
    ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
    shape->draw(&device, &info);
    EXPECT_EQ(recorder.polygons().size(), 2u);
}

TEST_F(PathDraw, DashedWidePenOnAClosedPathLeavesTheInsideUnfilled)
{
    // A closed square with a wide dashed pen and no fill: the dashes are drawn along the edge, the
    // middle stays white. Each dash fills as a figure of its own; chained into one polygon they
    // would enclose the middle.
    AScreenInfo refInfo;
    CRecordingDC refDC{1, 1};
    ADevice ref{&refDC, &refInfo};
    refInfo.setZoomFactor(1.0);
    const double scale = std::fabs(refInfo.getScaleX());
    AOffscreenDevice off(ref, AFRect(0, 0, 60 / scale, 60 / scale), 0);
    off.Fill(AColor(255, 255, 255));
    APath* square = placed(new APath(AFPoint(10 / scale, 10 / scale)));
    square->appendLine({50 / scale, 10 / scale});
    square->appendLine({50 / scale, 50 / scale});
    square->appendLine({10 / scale, 50 / scale});
    square->appendLine({10 / scale, 10 / scale});
    square->setPen(new APen(AColor(255, 0, 0), 3 / scale, 1, 0, 1, 4.0f));
    ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
    square->draw(&off, &info);
    const CBitmap* bmp = off.getBitmap();
    ASSERT_TRUE(bmp);
    int red = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            red += bmp->GetPixel(x, y) == 0x0000FFu;
    EXPECT_GT(red, 100) << "the dashes are drawn";
    EXPECT_EQ(bmp->GetPixel(30, 30), 0xFFFFFFu) << "the unfilled middle";
}

TEST_F(PathDraw, DrawingTakesWhatTheModeDecides)
{
    std::unique_ptr<APath> p(triangle());
    p->setPen(new APen(AColor(0, 0, 0), 0.0));
    p->setBrush(new ASolidBrush(AColor(255, 0, 0), "red"));
    struct Case {
        const char* name;
        unsigned mode;
        bool contourCut;
        const char* calls;
        AColor lastPenColour; // of the last drawing pass with a pen colour
    };
    const Case cases[] = {
        {"outlines: one hairline in the fill colour", ADrawInfo::kModeOutline, false,
         "start c1,move,line,curve,line,end", AColor(255, 0, 0)},
        {"contour cut: the grey pen, no fill", ADrawInfo::kModeNormal, true,
         "start pen,move,line,curve,line,end", AColor(0, 0, 0)},
        {"no fill mode: the pen alone", 32, false, "start pen,move,line,curve,line,end", AColor(0, 0, 0)},
    };
    for (const Case& c : cases) {
        Stage s;
        p->setContourCut(c.contourCut ? 1 : 0);
        ADrawInfo info(c.mode, view.get(), 1);
        EXPECT_EQ(p->draw(&s.device, &info), 1) << c.name;
        EXPECT_EQ(s.device.joined(), c.calls) << c.name;
        if (!s.device.colours.empty()) {
            EXPECT_EQ(s.device.colours.back(), c.lastPenColour) << c.name;
        }
    }
}

TEST_F(PathDraw, ClosedWidePenPrintsThroughPostScriptAsOnScreen)
{
    // A circle with a wide pen and no fill, drawn on screen and printed as PostScript at the same
    // pixel grid, the PostScript rendered by Ghostscript. The pen's outline is an outer and an
    // inner contour; printed as one polygon, the line joining them is painted by PostScript's
    // fill (every pixel the path touches), a line the screen does not show. Every inked pixel of
    // the print lies within a pixel of the screen's ink.
    if (!vxGhostscriptAvailable())
        GTEST_SKIP() << "no Ghostscript";
    AScreenInfo refInfo;
    CRecordingDC refDC{1, 1};
    ADevice ref{&refDC, &refInfo};
    refInfo.setZoomFactor(1.0);
    const double scale = std::fabs(refInfo.getScaleX());
    constexpr int kSide = 120;
    AOffscreenDevice screen(ref, AFRect(0, 0, kSide / scale, kSide / scale), 0);
    screen.Fill(AColor(255, 255, 255));
    // A circle of radius 40 about the middle, begun at its right, as four curves.
    const double c = kSide / 2.0, r = 40, k = 0.5523 * r;
    auto at = [&](double x, double y) { return AFPoint((c + x) / scale, (c + y) / scale); };
    APath* circle = placed(new APath(at(r, 0)));
    circle->appendCurve(at(r, k), at(k, r), at(0, r));
    circle->appendCurve(at(-k, r), at(-r, k), at(-r, 0));
    circle->appendCurve(at(-r, -k), at(-k, -r), at(0, -r));
    circle->appendCurve(at(k, -r), at(r, -k), at(r, 0));
    circle->setPen(new APen(AColor(255, 0, 0), 6 / scale, 0, 0, 1, 4.0f));
    circle->setObjectFlags(OF_RESULT_FLAG, 0);
    ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
    circle->draw(&screen, &info);

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vx-print-ring-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string ps = (dir / "ring.ps").string();
    {
        CPrinterDC printer;
        ASSERT_TRUE(printer.CreatePrinterDC(ps, CPrinterDC::kPostScript, kSide / 72.0, kSide / 72.0, 72));
        printer.StartDoc();
        printer.StartPage();
        APrinterDevice device(&printer, screen.ScreenInfo());
        circle->draw(&device, &info);
        printer.EndPage();
        ASSERT_TRUE(printer.EndDoc());
    }
    AGhostscriptRequest request;
    request.file = ps;
    request.dpi = 72;
    ARasterRGB print;
    std::string error;
    const bool rendered = vxRenderPostScriptPage(request, print, &error);
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(rendered) << error;
    ASSERT_EQ(print.width, kSide);
    ASSERT_EQ(print.height, kSide);

    const CBitmap* bmp = screen.getBitmap();
    ASSERT_TRUE(bmp);
    auto screenInk = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < kSide && y < kSide && bmp->GetPixel(x, y) != 0xFFFFFFu;
    };
    int printed = 0, shown = 0, stray = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            shown += screenInk(x, y);
            const uint8_t* p = &print.rgb[size_t(y * kSide + x) * 3];
            if (p[0] == 255 && p[1] == 255 && p[2] == 255)
                continue;
            ++printed;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx)
                    near = screenInk(x + dx, y + dy);
            stray += !near;
        }
    EXPECT_GT(shown, 1000) << "the ring is on the screen";
    EXPECT_GT(printed, shown * 3 / 4) << "and on paper";
    EXPECT_EQ(stray, 0) << "printed pixels off the drawing";
}
