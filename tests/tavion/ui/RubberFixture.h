// A drawing window with a view on the headless display, on the manual clock, with a rubber-band
// tool current: drags are driven as a user makes them, through the input interface (press,
// moves, release, Shift and Ctrl), into the view, which hands them to the tool.
#pragma once

#include "Square.h"
#include "framework/CFrameWnd.h"
#include "linux/AClock.h"
#include "support/AppHost.h"
#include "tavion/app/ADocView.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/ADeviceMgr.h"
#include "tavion/figures/ARulerInfo.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/ALayerItem.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/ASelection.h"
#include "tavion/ui/ARubberTool.h"
#include "tavion/ui/AToolEngine.h"
#include "ui/window/WinInput.h"
#include "vxutil/AColor.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace rubbertest
{

inline int pump()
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

// A unit square painted in one colour.
class Block : public tooltest::Square
{
    VX_DECLARE_PERSISTENT(Block)
  public:
    Block() = default;
    Block(double x, double y, uint32_t c) : Square(x, y), colour(c) { updateBoundingBox(); }
    int draw(ADevice* device, ADrawInfo*) override
    {
        if (getObjectFlags(OF_HIDDEN))
            return 1;
        const AFPoint o = origin();
        device->Fill(AFRect(o.x, o.y, o.x + 1, o.y + 1), AColor(colour));
        return 1;
    }
    uint32_t colour = 0;
};

// The rubber-band tool as a host's selection tool would set it up.
class DragTool : public ARubberTool
{
  public:
    static constexpr uint16_t kCommand = 0xC1F0;
    DragTool()
    {
        SetCommandID(kCommand);
        setRegular(1);
        setDirtySelection(1);
    }
    const AString& getClassName() const override
    {
        static const AString name("DragTool");
        return name;
    }
};

class RubberFixture : public vxtest::AppHost
{
  protected:
    void SetUp() override
    {
        // A document made from the standard reference library: layer items, the grid and guides.
        freshRegistry();
        startApp();
        useReferenceTables();
        keepNewDocumentContent = true;
        openDocument();
        AInput::reset();
        ADocView::resetInputState();
        ARubberTool::setPreviewMode(1);
        ASSERT_TRUE(frame->Create(nullptr, "drawing", WS_OVERLAPPEDWINDOW, CRect(0, 0, 700, 500)));
        frame->ShowWindow(SW_SHOW);
        v = new ADocView(doc.get());
        ASSERT_TRUE(v->CreateEx(0, "VxView", "", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, frame->m_hWnd,
                                reinterpret_cast<HMENU>(static_cast<uintptr_t>(100))));
        v->OnInitialUpdate();
        frame->SetActiveView(v);
        v->SetFocus();
        clock.advance(100);
        pump();
        ASSERT_EQ(ADocView::GetActiveView(), v);
        // 50 pixels to the inch around the page's centre.
        v->zoomArbitrary(50, AFPoint(18, 12), 0);
        pump();
        if (VXGetDeviceMgr()->getView() != v)
            VXGetDeviceMgr()->setView(v);
        doc->getRulerInfo()->setSnapFlags(0xFFFF, 0);
        // The current layer, visible and editable: creation tools draw on it.
        layer = page->getCurrentLayer();
        ASSERT_NE(layer, nullptr);
        ASSERT_NE(layer->getLayerItem(), nullptr);
        ASSERT_TRUE(layer->IsLayerEditable());
        engine = app->getToolEngine();
        tool = new DragTool; // the engine owns it
        engine->addTool(tool);
        engine->onToolCommand(tool, nullptr, nullptr);
        ASSERT_EQ(engine->getActiveTool(), tool);
    }
    void TearDown() override
    {
        AInput::reset();
        pump();
        if (v)
            v->DestroyWindow(); // the view deletes itself with its window
        frame->DestroyWindow();
        pump();
        AppHost::TearDown();
        // The class-wide state other tests start from.
        ATool::m_HandleRect = AFRect();
        ARubberTool::setPreviewMode(1);
    }
    // A block whose lower left corner lies at the drawing point of the client point.
    Block* block(int x, int y, uint32_t colour = 0x000000u, bool select = true)
    {
        const AFPoint p = v->clientToDrawing(CPoint(x, y));
        auto* b = new Block(p.x, p.y, colour);
        layer->insertChild(b, nullptr, 0);
        if (select)
            v->getSelection()->addSelection(b, 0, 1);
        return b;
    }
    CPoint at(int x, int y)
    {
        CPoint p(x, y);
        v->ClientToScreen(&p);
        return p;
    }
    void press(int x, int y)
    {
        clock.advance(1000); // never a double click
        const CPoint p = at(x, y);
        AInput::mouseDown(AInput::Button::left, p.x, p.y);
        pump();
    }
    void move(int x, int y)
    {
        const CPoint p = at(x, y);
        AInput::mouseMove(p.x, p.y);
        pump();
    }
    void release(int x, int y)
    {
        const CPoint p = at(x, y);
        AInput::mouseUp(AInput::Button::left, p.x, p.y);
        pump();
    }
    void key(int vk, bool down)
    {
        if (down)
            AInput::keyDown(vk);
        else
            AInput::keyUp(vk);
        pump();
    }
    // A drag from one client point to another in 10-pixel steps.
    void drag(int x0, int y0, int x1, int y1)
    {
        press(x0, y0);
        const int steps = 4;
        for (int i = 1; i <= steps; ++i)
            move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
        release(x1, y1);
    }
    AFPoint delta(int dx, int dy) const
    {
        const AFPoint a = v->clientToDrawing(CPoint(0, 0));
        const AFPoint b = v->clientToDrawing(CPoint(dx, dy));
        return AFPoint(b.x - a.x, b.y - a.y);
    }
    int children() const { return layer->getChildCount(); }

    AManualClock clock{5};
    AClockScope clockScope{clock};
    CFrameWnd* frame = new CFrameWnd; // deletes itself with its window
    ADocView* v = nullptr;
    ALayer* layer = nullptr;
    AToolEngine* engine = nullptr;
    DragTool* tool = nullptr;
};

} // namespace rubbertest
