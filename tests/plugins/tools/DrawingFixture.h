// A drawing window with a view on the headless display, on the manual clock, with the shipped
// tool plug-in's tools in the engine: presses, drags, keys and characters are driven as a user
// makes them, through the input interface into the view, which hands them to the current tool.
#pragma once

#include "framework/CFrameWnd.h"
#include "linux/AClock.h"
#include "support/AppHost.h"
#include "support/TempFolder.h"
#include "tavion/app/ADocView.h"
#include "tavion/figures/ADeviceMgr.h"
#include "tavion/figures/ARulerInfo.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/ALayerItem.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/AUndoRedoManager.h"
#include "tavion/ui/ARubberTool.h"
#include "tavion/ui/AToolEngine.h"
#include "ui/dragdrop/ADragRegistry.h"
#include "ui/window/WinInput.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace drawtest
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

class DrawingFixture : public vxtest::AppHost
{
  protected:
    void SetUp() override
    {
        // Drags look for other programs' windows in a folder of the test's own: windows that
        // other programs list at the same screen places never take its drops.
        setenv("VX_DRAGDROP_DIR", (folder.path() / "dragdrop").c_str(), 1);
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
        // No snapping: points land where the pointer is.
        doc->getRulerInfo()->setSnapFlags(0xFFFF, 0);
        layer = page->getCurrentLayer();
        ASSERT_NE(layer, nullptr);
        ASSERT_TRUE(layer->IsLayerEditable());
        engine = app->getToolEngine();
        ASSERT_NE(engine, nullptr);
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
        ATool::m_HandleRect = AFRect();
        ARubberTool::setPreviewMode(1);
        dragdrop::withdrawDropWindows();
        unsetenv("VX_DRAGDROP_DIR");
    }
    // Makes the named tool current; null when the plug-in has no such tool.
    ATool* use(const char* name)
    {
        ATool* tool = engine->getToolByName(name);
        if (!tool)
            return nullptr;
        engine->onToolCommand(tool, nullptr, nullptr);
        pump();
        return engine->getActiveTool() == tool ? tool : nullptr;
    }
    CPoint at(int x, int y)
    {
        CPoint p(x, y);
        v->ClientToScreen(&p);
        return p;
    }
    AFPoint drawing(int x, int y) const { return v->clientToDrawing(CPoint(x, y)); }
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
    void click(int x, int y)
    {
        press(x, y);
        release(x, y);
    }
    // A second click at once at the same place: a double click.
    void doubleClick(int x, int y)
    {
        click(x, y);
        clock.advance(50);
        const CPoint p = at(x, y);
        AInput::mouseDown(AInput::Button::left, p.x, p.y);
        pump();
        AInput::mouseUp(AInput::Button::left, p.x, p.y);
        pump();
    }
    void drag(int x0, int y0, int x1, int y1)
    {
        press(x0, y0);
        const int steps = 4;
        for (int i = 1; i <= steps; ++i)
            move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
        release(x1, y1);
    }
    void key(unsigned vk)
    {
        AInput::keyDown(vk);
        pump();
        AInput::keyUp(vk);
        pump();
    }
    void holdKey(unsigned vk, bool down)
    {
        if (down)
            AInput::keyDown(vk);
        else
            AInput::keyUp(vk);
        pump();
    }
    void type(char32_t ch)
    {
        AInput::character(ch);
        pump();
    }
    int children() const { return layer->getChildCount(); }
    ASelection* selection() const { return v->getSelection(); }
    AObject* selected(long i = 1) const { return selection()->getSelectedChild(i); }
    // Saves the document into the test's folder and opens the file again into `back`.
    void saveAndLoad(AOSDocument& back)
    {
        const std::string file = folder.file("drawing.vx");
        ASSERT_TRUE(doc->OnSaveDocument(file.c_str())) << doc->getLastError().str();
        ASSERT_TRUE(back.OnOpenDocument(file.c_str())) << back.getLastError().str();
    }

    AManualClock clock{5};
    AClockScope clockScope{clock};
    CFrameWnd* frame = new CFrameWnd; // deletes itself with its window
    ADocView* v = nullptr;
    ALayer* layer = nullptr;
    AToolEngine* engine = nullptr;
    vxtest::TempFolder folder{"vxtools"};
};

} // namespace drawtest
