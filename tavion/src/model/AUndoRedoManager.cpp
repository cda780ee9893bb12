/*
 * Keeps one list of steps, oldest at the head, split by a count of the undone steps at its tail;
 * undoing or redoing moves that count and leaves the list itself alone. A new step first goes
 * through a trimming that either discards the undone tail or makes room at the head, and is then
 * appended. Running several steps repeats the single-step path and gathers the area to redraw on
 * the way. The list owns its steps, so those dropped here are deleted.
 */
#include "tavion/model/AUndoRedoManager.h"

#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/AShellServices.h"
#include "tavion/model/ATransaction.h"

VX_IMPLEMENT_CLASSNAME(AUndoRedoManager)

AUndoRedoManager::AUndoRedoManager(ADocument* document) : AObList(10), m_document(document) {}

AUndoRedoManager::~AUndoRedoManager()
{
    clearUndoRedoInfo();
}

unsigned AUndoRedoManager::getDepth()
{
    unsigned levels = 50;
    AShellServices::get().getMaximumURLevel(levels);
    return levels;
}

ATransactionBase* AUndoRedoManager::stepAt(int index) const
{
    POSITION pos = FindIndex(index);
    return pos ? static_cast<ATransactionBase*>(GetAt(pos)) : nullptr;
}

void AUndoRedoManager::deleteUndoRedoStep(int fromHead)
{
    ARoot* step = fromHead ? RemoveHead() : RemoveTail();
    delete dynamic_cast<ATransactionBase*>(step);
}

void AUndoRedoManager::resetCounts()
{
    // Discarding the undone tail is enough: with five steps of which two are undone, three remain,
    // so a list that was within the depth already has room for the next step.
    if (m_redoCount > 0) {
        int drop = m_redoCount;
        m_redoCount = 0;
        while (drop-- > 0 && !IsEmpty())
            deleteUndoRedoStep(0);
        return;
    }
    // Stops one below the depth because a step is about to be added: at depth 50, a list of 50
    // shrinks to 49. The signed arithmetic matters for depth 0, where the limit becomes -1 instead
    // of wrapping to a huge unsigned number, and the loop then ends on the empty list.
    while (!IsEmpty() && static_cast<long long>(GetCount()) > static_cast<long long>(getDepth()) - 1)
        deleteUndoRedoStep(1);
}

void AUndoRedoManager::addUndoRedoStep(ATransactionBase* step)
{
    // Null returns before the trimming, so the undone steps can still be redone.
    if (!step)
        return;
    resetCounts();
    AddTail(step);
}

const char* AUndoRedoManager::getUndoString() const
{
    if (!canUndo())
        return nullptr;
    // The newest done step lies just before the undone tail: with five steps and two undone it has
    // index 2, and the next one to redo has index 3.
    ATransactionBase* step = stepAt(GetCount() - m_redoCount - 1);
    return step ? step->getUndoString() : nullptr;
}

const char* AUndoRedoManager::getRedoString() const
{
    if (m_redoCount < 1)
        return nullptr;
    ATransactionBase* step = stepAt(GetCount() - m_redoCount);
    return step ? step->getUndoString() : nullptr;
}

void AUndoRedoManager::getAllUndoString(AStringArray& out, int max) const
{
    const int done = countUndoSteps();
    const int n = (max <= 0 || max >= done) ? done : max;
    for (int i = 0; i < n; ++i) {
        ATransactionBase* step = stepAt(done - 1 - i);
        out.Add(step ? step->getName() : AString());
    }
}

void AUndoRedoManager::getAllRedoString(AStringArray& out, int max) const
{
    const int n = (max <= 0 || max >= m_redoCount) ? m_redoCount : max;
    const int first = GetCount() - m_redoCount;
    for (int i = 0; i < n; ++i) {
        ATransactionBase* step = stepAt(first + i);
        out.Add(step ? step->getName() : AString());
    }
}

ATransactionBase* AUndoRedoManager::getNextTransaction(int undo, int advance)
{
    if (undo ? !canUndo() : !canRedo())
        return nullptr;
    ATransactionBase* step = stepAt(undo ? GetCount() - m_redoCount - 1 : GetCount() - m_redoCount);
    // The cursor moves before the caller runs the step, so a step that looks at the history while
    // it runs already sees the new counts.
    if (advance)
        m_redoCount += undo ? 1 : -1;
    return step;
}

ATransactionBase* AUndoRedoManager::performUndo()
{
    ATransactionBase* step = getNextTransaction(1, 1);
    if (step)
        step->performUndo();
    return step;
}

ATransactionBase* AUndoRedoManager::performRedo()
{
    ATransactionBase* step = getNextTransaction(0, 1);
    if (step)
        step->performRedo();
    return step;
}

ATransactionBase* AUndoRedoManager::performSteps(int steps, AFRect& damaged, bool undo)
{
    damaged = AFRect();
    const int available = undo ? countUndoSteps() : m_redoCount;
    // A count that is too large runs nothing at all, rather than as many steps as there are.
    if (steps < 1 || steps > available)
        return nullptr;
    bool tellApplication = false;
    ATransactionBase* step = nullptr;
    for (int remaining = steps; remaining > 0; --remaining) {
        step = undo ? performUndo() : performRedo();
        if (!step)
            break;
        if (auto* t = dynamic_cast<ATransaction*>(step)) {
            damaged.unionRect(t->getInvalidRegion().getRegionRect());
        } else if (auto* g = dynamic_cast<AGroupTransaction*>(step)) {
            const AObList& members = g->getTransactionList();
            for (POSITION pos = members.GetHeadPosition(); pos;) {
                auto* member = static_cast<ATransaction*>(members.GetNext(pos));
                AFRect box;
                // A member without the region flag adds no area of its own; if it announces
                // instead, it can contribute the whole active view.
                if (member->getTransactionFlag(TF_GROUP_REGION)) {
                    box = member->getInvalidRegion().getRegionRect();
                } else if (member->getTransactionFlag(TF_ANNOUNCE)) {
                    tellApplication = true;
                    if (member->getTransactionFlag(TF_FULL_REDRAW)) {
                        AShellServices& shell = AShellServices::get();
                        if (ADocView* view = shell.getActiveView())
                            shell.getViewRect(view, &box);
                    }
                }
                damaged.unionRect(box);
            }
        }
        if (remaining > 1)
            step->notifyChanges(nullptr);
    }
    if (tellApplication) {
        AShellServices::get().broadcastMessage(kChannelItemManagers, kMsgRedraw, 0);
    }
    return step;
}

ATransactionBase* AUndoRedoManager::performUndo(int steps, AFRect& damaged)
{
    return performSteps(steps, damaged, true);
}

ATransactionBase* AUndoRedoManager::performRedo(int steps, AFRect& damaged)
{
    return performSteps(steps, damaged, false);
}

void AUndoRedoManager::clearUndoRedoInfo()
{
    if (m_document)
        ADatabase::releaseExtraMemory();
    // The undone steps are deleted too, so a count left standing would exceed the list's length
    // and make countUndoSteps negative.
    m_redoCount = 0;
    while (!IsEmpty())
        deleteUndoRedoStep(1);
}
