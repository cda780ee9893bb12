/*
 * Drives the real tools with made-up pointer events in a temporary window and judges the result by
 * the undo history. vxRunSampleDrags moves the page's first figure, duplicates it with a
 * Ctrl-drag, then draws a rectangle with another tool. Each gesture starts from the state the one
 * before it left, so their order matters. DragWindow makes its view the active one for the length
 * of the run and restores the previous view on every return.
 */
#include "SampleDrag.h"

#include "framework/CFrameWnd.h"
#include "gdi/CBitmap.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/figures/ADeviceMgr.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/AObject.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/AUndoRedoManager.h"
#include "tavion/ui/ARubberTool.h"
#include "tavion/ui/AToolEngine.h"
#include "vxutil/AObList.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace
{

constexpr int kWidth = 600;
constexpr int kHeight = 400;

std::string pointText(double x, double y)
{
    char text[64];
    std::snprintf(text, sizeof text, "(%.3f, %.3f)", x, y);
    return text;
}

// With no undo name the history gives null, from which a std::string cannot be built, so callers
// get an empty text instead.
const char* lastUndo(AUndoRedoManager* history)
{
    return history->getUndoString() ? history->getUndoString() : "";
}

// A window with a view of the document that is the active view while it lives; the view that was
// active before comes back with the device manager's buffers.
struct DragWindow {
    CWnd host;
    ADocView* view = nullptr;
    // Read by its initialiser, before the constructor's body makes the new view active.
    ADocView* previous = ADocView::GetActiveView();

    explicit DragWindow(AOSDocument& document)
    {
        if (!host.CreateEx(0, CFrameWnd::windowClass(), "drag", WS_POPUP, 0, 0, kWidth, kHeight, nullptr,
                           nullptr))
            return;
        auto* v = new ADocView(&document); // deletes itself with its window
        if (!v->CreateEx(0, "VxView", "", WS_CHILD | WS_VISIBLE, 0, 0, kWidth, kHeight, host.m_hWnd,
                         reinterpret_cast<HMENU>(static_cast<uintptr_t>(1)))) {
            delete v;
            return;
        }
        v->OnInitialUpdate();
        // Set once the view's window exists. A null view after construction tells the caller that
        // the window could not be made; the destructor still runs then and copes with it.
        view = v;
        ADocView::SetActiveView(view);
        VXGetDeviceMgr()->setView(view);
    }
    ~DragWindow()
    {
        // The earlier view is put back first, so that neither the active view nor the device
        // manager still points at this one when its window, and the view with it, is destroyed.
        ADocView::SetActiveView(previous);
        VXGetDeviceMgr()->setView(previous);
        if (view)
            view->DestroyWindow();
        if (host.m_hWnd)
            host.DestroyWindow();
    }
};

} // namespace

int vxRunSampleDrags(AOSDocument& document, AToolEngine* engine, const std::string& picture,
                     const std::function<void(const std::string&)>& log)
{
    AUndoRedoManager* history = document.getUndoRedoManager();
    ADatabase* page = document.getDatabase(0);
    if (!engine || !history || !page) {
        log("drags: no tool engine, history or page");
        return 0;
    }
    DragWindow window(document);
    ADocView* view = window.view;
    if (!view) {
        log("drags: the drag window could not be made");
        return 0;
    }
    engine->switchToDefaultTool();
    ATool* tool = engine->getActiveTool();
    if (!dynamic_cast<ARubberTool*>(tool)) {
        log("drags: the default tool does not drag (the tool plug-in was not loaded)");
        return 0;
    }
    AObList objects;
    page->getAllObjects(objects, 0);
    // The list's first object is the figure that the move and the Ctrl-drag work on.
    AObject* figure = objects.IsEmpty() ? nullptr : static_cast<AObject*>(objects.GetHead());
    AFRect box;
    if (!figure || !figure->getBoundingBox(&box)) {
        log("drags: the page has no figure to drag");
        return 0;
    }
    ASelection* selection = view->getSelection();
    selection->resetSelection(0);
    selection->addSelection(figure, 0, 1);
    // A point of the figure the tool takes hold of (an outline is taken near its line only).
    AFPoint grip;
    bool held = false;
    // Tries a grid of 21 by 21 points over the bounding box. With left 1 and right 3, i = 5 gives
    // x = 1.5. Both loops stop as soon as a point is hit, so grip keeps that point.
    for (int i = 0; i <= 20 && !held; ++i)
        for (int j = 0; j <= 20 && !held; ++j) {
            grip = AFPoint(box.left + (box.right - box.left) * i / 20,
                           box.top + (box.bottom - box.top) * j / 20);
            held = tool->hitTest(0, grip, ATool::getSelectDistance()) != 0;
        }
    if (!held) {
        log("drags: no point of the figure to take hold of");
        return 0;
    }
    const AFPoint travel(1.5, -0.75);
    // The history may already hold steps, so the final count is taken as a difference.
    const int stepsBefore = history->countUndoSteps();

    // A drag in four moves; the view during the second frame goes to the picture.
    auto drag = [&](unsigned keys, const AFPoint& from, const AFPoint& by, bool takePicture) {
        // `tool` is captured by reference, so the drag goes to whichever tool the variable names
        // at the time of the call.
        tool->onFWButtonDown(0x1 | keys, from);
        for (int i = 1; i <= 4; ++i) {
            // Positions are measured from the start, not from the last move: for a travel of (1.5,
            // -0.75) the second one is at (0.75, -0.375) from it.
            tool->onFWMouseMove(0x9 | keys, AFPoint(from.x + by.x * i / 4, from.y + by.y * i / 4));
            // Taken while the button is still down, so the picture shows the drag in progress. A
            // successful write clears takePicture, so the result is true when the picture was
            // written or none was asked for.
            if (takePicture && i == 2 && view->clientSurface())
                takePicture = view->clientSurface()->WritePNG(picture.c_str()) != 1;
        }
        tool->onFWButtonUp(0x8 | keys, AFPoint(from.x + by.x, from.y + by.y));
        return !takePicture;
    };
    const bool pictured = drag(0, grip, travel, true);
    AFRect moved;
    figure->getBoundingBox(&moved);
    log("drags: " + std::string(tool->getClassName().c_str()) + " dragged " + figure->getClassName().c_str() +
        " by the pointer's travel " + pointText(travel.x, travel.y) + ": it moved by " +
        pointText(moved.left - box.left, moved.top - box.top) + ", undo name \"" + lastUndo(history) + "\"");
    const bool moveOk = std::string(lastUndo(history)) == "Move";

    // The figure has moved by the travel, so the point to take hold of has moved with it.
    const AFPoint grip2(grip.x + travel.x, grip.y + travel.y);
    drag(0x4, grip2, AFPoint(0, 1.0), false);
    // Selected children are numbered from 1. After a duplicate the selection should hold one
    // object, and it has to differ from the original.
    AObject* copy = selection->getCount() == 1 ? selection->getSelectedChild(1) : nullptr;
    AFRect stays;
    figure->getBoundingBox(&stays);
    log("drags: Ctrl-drag: undo name \"" + std::string(lastUndo(history)) + "\", the original stays at " +
        pointText(stays.left, stays.top) + ", the copy is " +
        (copy && copy != figure ? "selected" : "missing"));
    const bool duplicateOk = std::string(lastUndo(history)) == "Duplicate" && copy && copy != figure;

    ATool* rectangle = engine->getToolByName("ARectangleTool");
    bool createOk = false;
    if (rectangle) {
        engine->onToolCommand(rectangle, nullptr, nullptr);
        // Fetched again so that the drag below uses the rectangle tool instead of the default one.
        tool = engine->getActiveTool();
        AFRect shown;
        view->getViewRect(&shown);
        // Away from the figures: the lower left of the view.
        const AFPoint corner(shown.left + (shown.right - shown.left) * 0.05,
                             shown.top + (shown.bottom - shown.top) * 0.05);
        selection->resetSelection(0);
        drag(0, corner, AFPoint(2.0, 1.0), false);
        createOk = std::string(lastUndo(history)) == "Create";
        log("drags: " + std::string(rectangle->getClassName().c_str()) + " drew a rectangle: undo name \"" +
            lastUndo(history) + "\"");
        engine->switchToDefaultTool();
    } else {
        log("drags: no rectangle tool");
    }
    const int steps = history->countUndoSteps() - stepsBefore;
    log("drags: " + std::to_string(steps) + " undo steps made; " +
        (pictured ? "wrote " + picture : "no picture"));
    // Each of the three gestures must leave exactly one undo step; a gesture split into several
    // steps fails here even when the names are right.
    return moveOk && duplicateOk && createOk && pictured && steps == 3 ? 1 : 0;
}
