// The reference library's colours beside the drawing: a click on a swatch of the design host's
// swatch bar gives its colour to the selected figures as their fill, as one "Fill" step, and the
// keyboard goes back to the drawing. The drawing shows the fill at once, and Undo and Redo from the
// Edit menu show theirs and leave the figures they touched selected.
#include "ADesignCommands.h"
#include "ADesignHostApp.h"
#include "ADrawingWindow.h"
#include "AHostMainFrame.h"
#include "ASwatchBar.h"

#include "framework/CDocTemplate.h"
#include "gdi/CBitmap.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/figures/APath.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/APen.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/AUndoRedoManager.h"
#include "tavion/ui/APCStatusBar.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "win/WinRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

void pump()
{
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
}

class SwatchBar : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ARegistry::useMemoryHive();
        app = std::make_unique<ADesignHostApp>([](const std::string&) {});
        ASSERT_EQ(app->initialize(), 1);
        frame = dynamic_cast<AHostMainFrame*>(app->m_pMainWnd);
        ASSERT_NE(frame, nullptr);
        frame->MoveWindow(0, 0, 800, 600);
        frame->ShowWindow(SW_SHOWNA);
        document = app->newDocument();
        ASSERT_NE(document, nullptr);
        std::string error;
        view = openDrawingWindow(frame, app->getDocTemplate(), *document, error);
        ASSERT_NE(view, nullptr) << error;
        ADocView::SetActiveView(view);
        for (const AFRect& r : {AFRect(1, 5, 3, 3), AFRect(4, 5, 6, 3)}) {
            auto* path = new APath(AFPoint(r.left, r.top));
            path->appendLine({r.right, r.top});
            path->appendLine({r.right, r.bottom});
            path->appendLine({r.left, r.bottom});
            path->appendLine({r.left, r.top});
            ADatabase* page = document->getDatabase(0);
            ASSERT_EQ(page->beginTransaction(), 1);
            ASSERT_TRUE(page->onInsertChild(path, nullptr, 0, static_cast<ALayer*>(nullptr)));
            page->endTransaction("Create");
            figures.push_back(path);
        }
        AInput::reset();
    }
    void TearDown() override
    {
        AInput::reset();
        bar.reset();
        ADocView::SetActiveView(nullptr);
        if (view && view->IsWindow())
            if (CWnd* child = CWnd::FromHandlePermanent(::GetParent(view->m_hWnd)))
                child->DestroyWindow();
        app->cleanup();
        app.reset();
    }
    void click(const CPoint& at)
    {
        AInput::mouseDown(AInput::Button::left, at.x, at.y);
        pump();
        AInput::mouseUp(AInput::Button::left, at.x, at.y);
        pump();
    }
    int steps() { return document->getUndoRedoManager()->countUndoSteps(); }
    // The swatch of the library's colour `name`, or -1.
    int swatchNamed(const char* name)
    {
        for (int i = 0; i < bar->getSwatchCount(); ++i)
            if (AReferItem* item = bar->getSwatchItem(i))
                if (item->getItemName() && std::string(item->getItemName()) == name)
                    return i;
        return -1;
    }

    std::unique_ptr<ADesignHostApp> app;
    AHostMainFrame* frame = nullptr;
    AOSDocument* document = nullptr;
    ADocView* view = nullptr;
    std::vector<AObject*> figures;
    std::unique_ptr<ASwatchBar> bar;
};

TEST_F(SwatchBar, ShowsTheLibrarysColoursAndAClickFillsTheSelectionInOneStep)
{
    bar = std::make_unique<ASwatchBar>();
    ASSERT_TRUE(bar->Create(frame));
    frame->RecalcLayout();
    pump();
    // Every colour of the library, in its order, each with a place on the screen.
    AReferTable* library = AReferenceManager::getReferLibrary("AColorItem");
    ASSERT_NE(library, nullptr);
    std::vector<AReferItem*> shown;
    for (POSITION at = library->GetHeadPosition(); at;)
        shown.push_back(static_cast<AReferItem*>(library->GetNext(at)));
    ASSERT_GE(shown.size(), 5u);
    ASSERT_EQ(bar->getSwatchCount(), static_cast<int>(shown.size()));
    for (int i = 0; i < bar->getSwatchCount(); ++i)
        EXPECT_EQ(bar->getSwatchItem(i), shown[static_cast<size_t>(i)]);
    EXPECT_EQ(bar->describeSwatches().size(), shown.size());
    // The bar stands on the frame's right, beside the drawing.
    CRect barRect, viewRect;
    bar->GetWindowRect(&barRect);
    view->GetWindowRect(&viewRect);
    EXPECT_GE(barRect.left, viewRect.right);
    const int red = swatchNamed("Red");
    ASSERT_GE(red, 0);
    CPoint at;
    ASSERT_TRUE(bar->swatchCentre(red, at));

    // Nothing selected: the click changes nothing.
    const int before = steps();
    click(at);
    EXPECT_EQ(steps(), before);

    // Both figures selected: one "Fill" step gives them the red fill.
    view->getSelection()->addSelection(figures[0], 0, 0);
    view->getSelection()->addSelection(figures[1], 0, 0);
    click(at);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_STREQ(document->getUndoRedoManager()->getUndoString(), "Fill");
    for (AObject* figure : figures) {
        ASSERT_NE(figure->getBrush(), nullptr);
        EXPECT_EQ(figure->getBrush()->Color(), AColor(255, 0, 0));
    }
    // The keyboard is the drawing's again.
    EXPECT_EQ(::GetFocus(), view->m_hWnd);
    ASSERT_TRUE(document->getUndoRedoManager()->performUndo());
    for (AObject* figure : figures)
        EXPECT_TRUE(!figure->getBrush() || figure->getBrush()->Color() != AColor(255, 0, 0));
}

// The stroke from the swatches, as the fill: a Shift+click on a swatch strokes the selection
// (its tool-tip says so), and a swatch dragged onto the status bar's Stroke swatch becomes the
// document's default stroke and the selection's; a drag released on no swatch changes nothing.
TEST_F(SwatchBar, AShiftClickOrADropOnTheStrokeSwatchSetsTheStroke)
{
    bar = std::make_unique<ASwatchBar>();
    ASSERT_TRUE(bar->Create(frame));
    frame->RecalcLayout();
    pump();
    EXPECT_EQ(ASwatchBar::tipText("Red"), "Red (click: fill, Shift+click: stroke)");
    const int red = swatchNamed("Red"), blue = swatchNamed("Blue");
    ASSERT_GE(red, 0);
    ASSERT_GE(blue, 0);
    CPoint redAt, blueAt;
    ASSERT_TRUE(bar->swatchCentre(red, redAt));
    ASSERT_TRUE(bar->swatchCentre(blue, blueAt));
    view->getSelection()->addSelection(figures[0], 0, 0);
    view->getSelection()->addSelection(figures[1], 0, 0);
    const int before = steps();

    AInput::keyDown(VK_SHIFT);
    click(redAt);
    AInput::keyUp(VK_SHIFT);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_STREQ(document->getUndoRedoManager()->getUndoString(), "Stroke");
    for (AObject* figure : figures) {
        ASSERT_NE(figure->getPen(), nullptr);
        EXPECT_EQ(figure->getPen()->Color(), AColor(255, 0, 0));
        EXPECT_TRUE(!figure->getBrush() || figure->getBrush()->Color() != AColor(255, 0, 0))
            << "a Shift+click filled";
    }

    // Blue dragged from its swatch onto the status bar's Stroke swatch.
    APCStatusBar* status = frame->getStatusBar();
    ASSERT_NE(status, nullptr);
    CRect strokeSwatch;
    status->GetItemRect(APCStatusBar::eStrokeSwatch, &strokeSwatch);
    status->ClientToScreen(&strokeSwatch);
    const CPoint onStroke((strokeSwatch.left + strokeSwatch.right) / 2,
                          (strokeSwatch.top + strokeSwatch.bottom) / 2);
    auto drag = [&](const CPoint& from, const CPoint& to) {
        AInput::mouseDown(AInput::Button::left, from.x, from.y);
        pump();
        AInput::mouseMove((from.x + to.x) / 2, (from.y + to.y) / 2);
        pump();
        AInput::mouseMove(to.x, to.y);
        pump();
        AInput::mouseUp(AInput::Button::left, to.x, to.y);
        pump();
    };
    drag(blueAt, onStroke);
    ASSERT_NE(document->getCurrentPen(), nullptr);
    EXPECT_EQ(document->getCurrentPen()->Color(), AColor(0, 0, 255));
    for (AObject* figure : figures) {
        ASSERT_NE(figure->getPen(), nullptr);
        EXPECT_EQ(figure->getPen()->Color(), AColor(0, 0, 255));
        EXPECT_TRUE(!figure->getBrush() || figure->getBrush()->Color() != AColor(0, 0, 255))
            << "the drop filled";
    }
    // Released over the drawing, off every swatch: nothing changes.
    const int afterDrop = steps();
    CRect pane;
    view->GetWindowRect(&pane);
    drag(redAt, CPoint(pane.left + 5, pane.top + 5));
    EXPECT_EQ(steps(), afterDrop);
    for (AObject* figure : figures)
        EXPECT_EQ(figure->getPen()->Color(), AColor(0, 0, 255));
}

// A swatch dragged onto a figure of the drawing (nothing selected) fills that figure alone as one
// "Fill" step and leaves it selected; with Shift held at the release it strokes it instead.
TEST_F(SwatchBar, ASwatchDroppedOnAFigureFillsItOrWithShiftStrokesIt)
{
    bar = std::make_unique<ASwatchBar>();
    ASSERT_TRUE(bar->Create(frame));
    frame->RecalcLayout();
    pump();
    const int red = swatchNamed("Red"), blue = swatchNamed("Blue");
    ASSERT_GE(red, 0);
    ASSERT_GE(blue, 0);
    CPoint redAt, blueAt;
    ASSERT_TRUE(bar->swatchCentre(red, redAt));
    ASSERT_TRUE(bar->swatchCentre(blue, blueAt));
    // Inside the second rectangle, on the screen.
    auto onScreen = [&](double x, double y) {
        int px = 0, py = 0;
        view->getScreenInfo()->drawingToScreen(x, y, &px, &py);
        CPoint p(px, py);
        view->ClientToScreen(&p);
        return p;
    };
    const CPoint inside = onScreen(5, 4);
    auto drag = [&](const CPoint& from, const CPoint& to, bool shift) {
        AInput::mouseDown(AInput::Button::left, from.x, from.y);
        pump();
        AInput::mouseMove((from.x + to.x) / 2, (from.y + to.y) / 2);
        pump();
        AInput::mouseMove(to.x, to.y);
        pump();
        if (shift)
            AInput::keyDown(VK_SHIFT);
        AInput::mouseUp(AInput::Button::left, to.x, to.y);
        pump();
        if (shift)
            AInput::keyUp(VK_SHIFT);
    };
    const int before = steps();
    drag(redAt, inside, false);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_STREQ(document->getUndoRedoManager()->getUndoString(), "Fill");
    ASSERT_NE(figures[1]->getBrush(), nullptr);
    EXPECT_EQ(figures[1]->getBrush()->Color(), AColor(255, 0, 0));
    EXPECT_TRUE(!figures[0]->getBrush() || figures[0]->getBrush()->Color() != AColor(255, 0, 0))
        << "the figure beside it was filled too";
    ASSERT_EQ(view->getSelection()->getCount(), 1);
    EXPECT_EQ(view->getSelection()->getSelectedChild(1), figures[1]);

    drag(blueAt, inside, true);
    EXPECT_EQ(steps(), before + 2);
    EXPECT_STREQ(document->getUndoRedoManager()->getUndoString(), "Stroke");
    ASSERT_NE(figures[1]->getPen(), nullptr);
    EXPECT_EQ(figures[1]->getPen()->Color(), AColor(0, 0, 255));
    EXPECT_EQ(figures[1]->getBrush()->Color(), AColor(255, 0, 0));
}

// What the drawing window shows at a point of the drawing (after the paints waiting ran).
COLORREF shownAt(ADocView* view, double x, double y)
{
    pump();
    int px = 0, py = 0;
    view->getScreenInfo()->drawingToScreen(x, y, &px, &py);
    CBitmap* surface = windowSurface(view->m_hWnd);
    return surface ? surface->GetPixel(px, py) : CLR_INVALID;
}

TEST_F(SwatchBar, TheFillAndItsUndoAndRedoShowAtOnceAndLeaveTheFiguresSelected)
{
    bar = std::make_unique<ASwatchBar>();
    ASSERT_TRUE(bar->Create(frame));
    frame->RecalcLayout();
    pump();
    const int red = swatchNamed("Red");
    ASSERT_GE(red, 0);
    CPoint at;
    ASSERT_TRUE(bar->swatchCentre(red, at));
    // Inside each rectangle: the paper's white before the fill.
    const AFPoint inside[] = {{2, 4}, {5, 4}};
    for (const AFPoint& p : inside)
        ASSERT_NE(shownAt(view, p.x, p.y), RGB(255, 0, 0));
    view->getSelection()->addSelection(figures[0], 0, 0);
    view->getSelection()->addSelection(figures[1], 0, 0);
    click(at);
    ASSERT_STREQ(document->getUndoRedoManager()->getUndoString(), "Fill");
    for (const AFPoint& p : inside)
        EXPECT_EQ(shownAt(view, p.x, p.y), RGB(255, 0, 0)) << "the fill is not drawn";
    struct Step {
        UINT command;
        bool filled;
    };
    for (const Step& step : {Step{design_commands::kEditUndo, false}, Step{design_commands::kEditRedo, true},
                             Step{design_commands::kEditUndo, false}}) {
        ::SendMessage(frame->m_hWnd, WM_COMMAND, step.command, 0);
        for (const AFPoint& p : inside)
            EXPECT_EQ(shownAt(view, p.x, p.y) == RGB(255, 0, 0), step.filled)
                << (step.command == design_commands::kEditUndo ? "undo" : "redo") << " is not drawn";
        // The figures the step changed are selected, as they were for the fill.
        EXPECT_EQ(view->getSelection()->getCount(), 2);
        for (AObject* figure : figures)
            EXPECT_TRUE(view->getSelection()->isObjectSelected(figure));
    }
}

} // namespace
