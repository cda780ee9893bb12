// The feedback of a drag in its five modes on a small drawing: what a frame touches on the
// screen, an erased XOR frame restoring the view's image, a redraw during the drag going through
// the tool's background hook, and the screen after the release equal to a fresh full redraw.
#include "RubberFixture.h"

#include "gdi/CBitmap.h"
#include "support/TempFolder.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/model/AGroup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace rubbertest;

namespace
{

// A block that asks to be dragged in full XOR preview (no box).
class WideBlock : public Block
{
  public:
    using Block::Block;
    uint32_t getObjectCaps(uint32_t mask) const override { return mask & 0x800000u; }
};

class CountingTool : public DragTool
{
  public:
    int onFWDrawBackGround(ADevice* background, ADevice* offscreen, AFRect* area) override
    {
        const int drawn = ARubberTool::onFWDrawBackGround(background, offscreen, area);
        hooks += drawn;
        return drawn;
    }
    void drawDirect(int on) { setDrawDirect(on); }
    int hooks = 0;
};

std::vector<COLORREF> pixels(const CBitmap* bits)
{
    std::vector<COLORREF> out;
    for (int y = 0; y < bits->GetHeight(); ++y)
        for (int x = 0; x < bits->GetWidth(); ++x)
            out.push_back(bits->GetPixel(x, y));
    return out;
}

std::string fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Feedback : public RubberFixture
{
  protected:
    void SetUp() override
    {
        RubberFixture::SetUp();
        counting = new CountingTool;
        engine->addTool(counting);
        engine->onToolCommand(counting, nullptr, nullptr);
        ASSERT_EQ(engine->getActiveTool(), counting);
        // The drawing: a red block that stays and the blocks that move.
        block(60, 200, 0x0000FFu, false);
        VXGetDeviceMgr()->redrawRegion(v, nullptr, nullptr, 0);
    }
    CBitmap* screen() { return v->clientSurface(); }
    CBitmap* image() { return VXGetDeviceMgr()->getOffScreenDevice()->getBitmap(); }
    // Sets up the selection for the mode.
    void prepare(ARubberTool::DRAW_MODE mode)
    {
        counting->drawDirect(mode == ARubberTool::eDrawDirect);
        ARubberTool::setPreviewMode(mode == ARubberTool::eDrawXOR || mode == ARubberTool::eDrawQuickXOR ||
                                    mode == ARubberTool::eDrawDirect);
        if (mode == ARubberTool::eDrawXOR) {
            const AFPoint p = v->clientToDrawing(CPoint(100, 150));
            auto* b = new WideBlock(p.x, p.y, 0);
            layer->insertChild(b, nullptr, 0);
            v->getSelection()->addSelection(b, 0, 1);
        } else if (mode == ARubberTool::eDrawWireBox) {
            auto* group = new AGroup();
            for (int i = 0; i < 31; ++i) {
                const AFPoint p = v->clientToDrawing(CPoint(100 + (i % 8) * 6, 150 - (i / 8) * 6));
                group->insertChild(new Block(p.x, p.y, 0x00FF00u), nullptr, 0);
            }
            group->updateBoundingBox();
            layer->insertChild(group, nullptr, 0);
            v->getSelection()->addSelection(group, 0, 1);
        } else {
            block(100, 150);
        }
        VXGetDeviceMgr()->redrawRegion(v, nullptr, nullptr, 0);
    }
    CountingTool* counting = nullptr;
};

TEST_F(Feedback, EveryModeEndsWithTheScreenOfAFullRedraw)
{
    vxtest::TempFolder folder("feedback");
    for (ARubberTool::DRAW_MODE mode :
         {ARubberTool::eDrawDirect, ARubberTool::eDrawXOR, ARubberTool::eDrawWire, ARubberTool::eDrawWireBox,
          ARubberTool::eDrawQuickXOR}) {
        SCOPED_TRACE(static_cast<int>(mode));
        v->getSelection()->resetSelection(0);
        prepare(mode);
        press(110, 140);
        move(120, 140);
        EXPECT_EQ(ARubberTool::getDrawMode(), mode);
        EXPECT_EQ(ARubberTool::isViewUpdating(), 1);
        // A redraw of the view during the drag goes through the tool's hook.
        counting->hooks = 0;
        VXGetDeviceMgr()->redrawRegion(v, nullptr, nullptr, 0);
        EXPECT_EQ(counting->hooks, 1);
        move(140, 130);
        move(160, 125);
        release(160, 125);
        EXPECT_EQ(ARubberTool::isViewUpdating(), 0);
        EXPECT_EQ(history()->getUndoString(), std::string("Move"));
        const std::string name = "mode" + std::to_string(static_cast<int>(mode));
        const auto after = folder.path() / (name + "-after.png");
        const auto fresh = folder.path() / (name + "-fresh.png");
        ASSERT_EQ(screen()->WritePNG(after.c_str()), 1);
        const std::vector<COLORREF> shown = pixels(screen());
        VXGetDeviceMgr()->redrawRegion(v, nullptr, nullptr, 0);
        ASSERT_EQ(screen()->WritePNG(fresh.c_str()), 1);
        EXPECT_TRUE(shown == pixels(screen()));
        EXPECT_EQ(fileBytes(after), fileBytes(fresh));
    }
}

TEST_F(Feedback, AnErasedXorFrameLeavesTheImageAsItWas)
{
    for (ARubberTool::DRAW_MODE mode : {ARubberTool::eDrawXOR, ARubberTool::eDrawQuickXOR}) {
        SCOPED_TRACE(static_cast<int>(mode));
        v->getSelection()->resetSelection(0);
        prepare(mode);
        press(110, 140);
        move(120, 140);
        ASSERT_EQ(ARubberTool::getDrawMode(), mode);
        const std::vector<COLORREF> first = pixels(image());
        move(150, 120);
        EXPECT_FALSE(first == pixels(image()));
        move(120, 140);
        EXPECT_TRUE(first == pixels(image()));
        release(120, 140);
    }
}

// Each XOR frame leaves the view's image a redraw during the drag would make at that place, also
// where the background held other pixels (it is scratch space) and the selection moves away, back
// and on to where it never was.
TEST_F(Feedback, EachXorFrameLeavesTheImageOfARedrawAtItsPlace)
{
    prepare(ARubberTool::eDrawXOR);
    AOffscreenDevice* background = VXGetDeviceMgr()->getBackgroundDevice();
    ASSERT_NE(background, nullptr);
    background->Fill(AColor(0x00406080u));
    press(110, 140);
    ASSERT_EQ(ARubberTool::getDrawMode(), ARubberTool::eDrawXOR);
    const int places[][2] = {{120, 140}, {150, 120}, {130, 150}, {110, 140},
                             {60, 180},  {61, 181},  {200, 100}, {260, 40}};
    for (const auto& at : places) {
        SCOPED_TRACE(std::to_string(at[0]) + ", " + std::to_string(at[1]));
        move(at[0], at[1]);
        const std::vector<COLORREF> framed = pixels(image());
        VXGetDeviceMgr()->redrawRegion(v, nullptr, nullptr, 0);
        const std::vector<COLORREF> redrawn = pixels(image());
        ASSERT_EQ(framed.size(), redrawn.size());
        size_t differing = 0;
        for (size_t i = 0; i < framed.size(); ++i)
            differing += framed[i] != redrawn[i] ? 1 : 0;
        EXPECT_EQ(differing, 0u);
        // The next frame goes on from a freshly filled background: scribble over it again away
        // from the selection.
        background->Fill(AFRect(v->clientToDrawing(CPoint(250, 60)), v->clientToDrawing(CPoint(300, 20))),
                         AColor(0x00406080u));
    }
    release(260, 40);
}

TEST_F(Feedback, AFrameCopiesOnlyTheAreaOfItsOldAndNewPlace)
{
    const int base = layer->getChildCount();
    for (ARubberTool::DRAW_MODE mode :
         {ARubberTool::eDrawXOR, ARubberTool::eDrawWire, ARubberTool::eDrawQuickXOR}) {
        SCOPED_TRACE(static_cast<int>(mode));
        // Only the red block stays from the drags before (XOR over another black block would
        // show white).
        v->getSelection()->resetSelection(0);
        while (layer->getChildCount() > base)
            layer->deleteChild(static_cast<AObject*>(layer->getChildrenList().GetTail()), 1);
        history()->clearUndoRedoInfo();
        prepare(mode);
        press(110, 140);
        move(120, 140);
        // Paint the screen in a marker colour: the next frame repaints only near the block.
        CBitmap* bits = screen();
        const COLORREF marker = RGB(255, 0, 255);
        for (int y = 0; y < bits->GetHeight(); ++y)
            for (int x = 0; x < bits->GetWidth(); ++x)
                bits->SetPixel(x, y, marker);
        move(130, 140);
        // The block's new place shows it (black) and its old place no longer the marker.
        EXPECT_EQ(bits->GetPixel(135, 130), RGB(0, 0, 0));
        EXPECT_NE(bits->GetPixel(122, 130), marker);
        // Far away nothing was copied.
        EXPECT_EQ(bits->GetPixel(5, 5), marker);
        EXPECT_EQ(bits->GetPixel(300, 250), marker);
        EXPECT_EQ(bits->GetPixel(70, 190), marker);
        release(130, 140);
    }
}

} // namespace

namespace
{

TEST_F(Feedback, DrawingWithoutTheSelectionGivesEachObjectItsOwnVisibilityBack)
{
    prepare(ARubberTool::eDrawQuickXOR);
    // A selected object that was hidden before the drag stays hidden; the others are shown.
    Block* hidden = block(300, 100);
    hidden->setObjectFlags(OF_HIDDEN, 1);
    auto* shown = dynamic_cast<Block*>(v->getSelection()->getSelectedChild(1));
    ASSERT_NE(shown, nullptr);
    press(110, 140);
    move(130, 140);
    ASSERT_EQ(ARubberTool::getDrawMode(), ARubberTool::eDrawQuickXOR);
    VXGetDeviceMgr()->redrawRegion(v, nullptr, nullptr, 0);
    EXPECT_EQ(counting->hooks, 1);
    EXPECT_NE(hidden->getObjectFlags(OF_HIDDEN), 0u);
    EXPECT_EQ(shown->getObjectFlags(OF_HIDDEN), 0u);
    release(130, 140);
    EXPECT_NE(hidden->getObjectFlags(OF_HIDDEN), 0u);
    EXPECT_EQ(shown->getObjectFlags(OF_HIDDEN), 0u);
}

} // namespace
