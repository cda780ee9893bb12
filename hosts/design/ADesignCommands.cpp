/*
 * Carries out the design host's commands and sets the state of their menu items. Both run and
 * update hand profile commands to AProfileCommands first, then work on the active view, which is
 * looked up afresh on each call. Edits made here run inside a database transaction, and the step
 * it yields goes through announce so that listeners and views follow; undo and redo announce their
 * step the same way. The only state kept between calls is the record of hidden palettes, which run
 * changes and update reads for the check mark.
 */
#include "ADesignCommands.h"
#include "AKerningCommand.h"
#include "AProfileCommands.h"

#include "framework/CFrameWnd.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/ADocument.h"
#include "tavion/app/APCChildFrame.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/ATransaction.h"
#include "tavion/model/AUndoRedoManager.h"
#include "tavion/ui/ARulerBar.h"
#include "tavion/ui/AToolGUIManager.h"
#include "ui/window/CCmdTarget.h"
#include "vxutil/AStringTable.h"

using namespace design_commands;

namespace
{

// The names of the undo steps (the tools' change names).
constexpr unsigned kDeleteName = 2016;
constexpr unsigned kDuplicateName = 2030;
// How much one zoom command enlarges or shrinks the view.
constexpr double kZoomStep = 2.0;

ASelection* selectionOf(ADocView* view)
{
    return view ? view->getSelection() : nullptr;
}

bool hasSelection(ADocView* view)
{
    ASelection* selection = selectionOf(view);
    return selection && selection->getCount() > 0;
}

// Null when there is no view or the view has no document, so callers test one pointer for both
// cases.
AUndoRedoManager* historyOf(ADocView* view)
{
    ADocument* document = view ? view->getDocument() : nullptr;
    return document ? document->getUndoRedoManager() : nullptr;
}

// The view's parent window must be a drawing frame known to the framework. A view without a
// window, or one whose parent is something else, gives null, and the ruler commands then have
// nothing to act on.
APCChildFrame* drawingWindowOf(ADocView* view)
{
    return view && view->IsWindow()
               ? dynamic_cast<APCChildFrame*>(CWnd::FromHandlePermanent(::GetParent(view->m_hWnd)))
               : nullptr;
}

// A step made here (no tool redraws after it): the document's listeners hear what it changed and
// every view of the document redraws the areas it touched.
void announce(ADocView* view, const ATransactionBase* step)
{
    // A null step ends here, so the result of endTransaction can be passed in unchecked. The view
    // is not tested: callers must already have one with a document.
    if (!step)
        return;
    const_cast<ATransactionBase*>(step)->notifyChanges(nullptr);
    ADocView::redrawChange(step, view->getDocument());
}

// The selected objects leave their page as one undo step named after the command.
bool deleteSelection(ADocView* view, unsigned name)
{
    ADatabase* database = view->getCurDatabase();
    ASelection* selection = view->getSelection();
    // These checks come before beginTransaction, so an early return never leaves a transaction
    // open.
    if (!database || !selection || selection->getCount() == 0)
        return false;
    database->beginTransaction();
    selection->onDelete(1);
    announce(view, database->endTransaction(AStringTable::getString(name).c_str()));
    view->getDocument()->setModifiedFlag(1);
    return true;
}

} // namespace

bool ADesignCommands::isHostCommand(UINT id)
{
    switch (id) {
    case kEditClear:
    case kEditCopy:
    case kEditCut:
    case kEditPaste:
    case kEditPasteSpecial:
    case kEditInsertObject:
    case kEditKernPair:
    case kEditSelectAll:
    case kEditUndo:
    case kEditRedo:
    case kEditDuplicate:
    case kViewZoomIn:
    case kViewZoomOut:
    case kViewFitPage:
    case kViewActualSize:
    case kViewRulers:
    case kViewPalettes:
        return true;
    default:
        // Profile commands have no case above; AProfileCommands decides which ids are its own,
        // here as in run and update.
        return AProfileCommands::isCommand(id);
    }
}

bool ADesignCommands::run(UINT id)
{
    // Profile commands, pair kerning and the palette toggle are dealt with before the test for a
    // document, so they don't depend on one being open.
    if (AProfileCommands::isCommand(id)) {
        if (!AProfileCommands::run(id))
            return false;
        // The load made new palettes, shown as the profile places them.
        m_hiddenPalettes.clear();
        m_palettesHidden = false;
        return true;
    }
    if (id == kEditKernPair)
        return kerning_command::run(m_app);
    ADocView* view = ADocView::GetActiveView();
    if (id == kViewPalettes) {
        AToolGUIManager* manager = m_app.getToolGUIManager();
        if (!manager)
            return false;
        // The handles returned by hiding are kept and given back on the next toggle. If hiding
        // returns two palettes, exactly those two are passed to showPalettes, and the list is then
        // emptied.
        if (m_palettesHidden) {
            manager->showPalettes(m_hiddenPalettes);
            m_hiddenPalettes.clear();
        } else {
            m_hiddenPalettes = manager->hideVisiblePalettes();
        }
        m_palettesHidden = !m_palettesHidden;
        // The frame is laid out again after the palettes change. A main window of another kind
        // skips this, and the command still counts as done.
        if (auto* frame = dynamic_cast<CFrameWnd*>(m_app.m_pMainWnd))
            frame->RecalcLayout();
        return true;
    }
    if (!view || !view->getDocument())
        return false;
    switch (id) {
    case kEditUndo:
    case kEditRedo: {
        AUndoRedoManager* history = historyOf(view);
        // Tested before the selection is emptied, so a command with nothing to undo or redo leaves
        // the selection alone.
        if (!history || !(id == kEditUndo ? history->canUndo() : history->canRedo()))
            return false;
        // The step may take selected objects away: the selection is emptied first, and then
        // holds the figures the step brought back or changed, as the step found them selected.
        view->getSelection()->resetSelection(1);
        AFRect damaged;
        ATransactionBase* step =
            id == kEditUndo ? history->performUndo(1, damaged) : history->performRedo(1, damaged);
        if (!step)
            return false;
        announce(view, step);
        AObList touched;
        ADocView::touchedFigures(step, touched);
        if (!touched.IsEmpty())
            view->getSelection()->addSelection(&touched, 0, 0);
        view->getDocument()->setModifiedFlag(1);
        return true;
    }
    case kEditCopy:
        return hasSelection(view) && view->editCopy() != 0;
    case kEditCut:
        // The order matters: the objects are deleted only once the copy has succeeded, so a failed
        // copy leaves them in place. The undo step bears the same name as that of a plain delete.
        return hasSelection(view) && view->editCopy() != 0 && deleteSelection(view, kDeleteName);
    case kEditPaste: {
        const bool pasted = view->editPaste(nullptr) != 0;
        if (pasted)
            view->Invalidate();
        return pasted;
    }
    case kEditPasteSpecial:
        view->OnPasteSpecial();
        view->Invalidate();
        return true;
    case kEditInsertObject:
        view->OnInsertObject();
        view->Invalidate();
        return true;
    case kEditClear:
        return deleteSelection(view, kDeleteName);
    case kEditSelectAll: {
        const bool selected = view->editSelectAll() != 0 && hasSelection(view);
        view->Invalidate();
        return selected;
    }
    case kEditDuplicate: {
        ADatabase* database = view->getCurDatabase();
        if (!database || !hasSelection(view))
            return false;
        database->beginTransaction();
        view->getSelection()->onDuplicate(1, 1);
        announce(view, database->endTransaction(AStringTable::getString(kDuplicateName).c_str()));
        view->getDocument()->setModifiedFlag(1);
        return true;
    }
    case kViewZoomIn:
    case kViewZoomOut: {
        AFRect shown;
        view->getViewRect(&shown);
        // The middle of the visible area becomes the zoom centre: with left 100 and right 300 its
        // x is 200.
        const AFPoint centre((shown.left + shown.right) / 2, (shown.top + shown.bottom) / 2);
        // Zooming out uses the reciprocal factor, 1.0 / 2.0 = 0.5, so one step in and one step out
        // multiply to 1.
        const bool zoomed =
            view->zoomArbitrary(id == kViewZoomIn ? kZoomStep : 1.0 / kZoomStep, centre, 1) != 0;
        view->Invalidate();
        return zoomed;
    }
    case kViewFitPage:
    case kViewActualSize: {
        const bool zoomed =
            view->zoomSpecial(id == kViewFitPage ? ADocView::eFitPage : ADocView::eActualSize) != 0;
        view->Invalidate();
        return zoomed;
    }
    case kViewRulers: {
        APCChildFrame* child = drawingWindowOf(view);
        ARulerBar* horizontal = child ? child->getRulerBar(1) : nullptr;
        ARulerBar* vertical = child ? child->getRulerBar(0) : nullptr;
        if (!horizontal || !vertical)
            return false;
        // The horizontal ruler decides for both: if it is visible both are hidden, otherwise both
        // are shown, so the two end up in the same state even if they differed before.
        const BOOL show = horizontal->IsWindowVisible() ? FALSE : TRUE;
        child->ShowControlBar(horizontal, show, FALSE);
        child->ShowControlBar(vertical, show, FALSE);
        child->RecalcLayout();
        return true;
    }
    default:
        return false;
    }
}

void ADesignCommands::update(UINT id, CCmdUI& state)
{
    if (AProfileCommands::isCommand(id)) {
        AProfileCommands::update(id, state);
        return;
    }
    ADocView* view = ADocView::GetActiveView();
    const bool document = view && view->getDocument();
    switch (id) {
    case kEditUndo:
    case kEditRedo: {
        AUndoRedoManager* history = historyOf(view);
        // The same test as in run, so the item is enabled just when the command would get as far
        // as performing a step.
        state.Enable(history && (id == kEditUndo ? history->canUndo() : history->canRedo()) ? TRUE : FALSE);
        break;
    }
    case kEditCopy:
    case kEditCut:
    case kEditClear:
    case kEditDuplicate:
        state.Enable(hasSelection(view) ? TRUE : FALSE);
        break;
    case kEditPaste:
        // With a document the view sets the item's state itself; without one nobody else would, so
        // it is disabled here.
        if (document)
            view->canPaste(&state);
        else
            state.Enable(FALSE);
        break;
    case kEditInsertObject:
        state.Enable(document ? TRUE : FALSE);
        break;
    case kEditKernPair:
        state.Enable(TRUE);
        break;
    case kEditPasteSpecial:
        if (document)
            view->OnUpdatePasteSpecial(&state);
        else
            state.Enable(FALSE);
        break;
    case kViewRulers: {
        APCChildFrame* child = drawingWindowOf(view);
        ARulerBar* horizontal = child ? child->getRulerBar(1) : nullptr;
        state.Enable(horizontal ? TRUE : FALSE);
        state.SetCheck(horizontal && horizontal->IsWindowVisible() ? 1 : 0);
        break;
    }
    case kViewPalettes:
        state.Enable(m_app.getToolGUIManager() ? TRUE : FALSE);
        // The check mark means the palettes are shown, the reverse of the flag; it starts checked
        // because the flag starts false.
        state.SetCheck(m_palettesHidden ? 0 : 1);
        break;
    // Select All and the zoom commands end here and need only a document. An unknown id is treated
    // the same way, although run refuses it.
    default:
        state.Enable(document ? TRUE : FALSE);
        break;
    }
}
