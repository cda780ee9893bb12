// The document's undo history: the steps that transactions produced, oldest at the head, with a
// cursor separating done steps from undone ones (redoCount undone steps at the tail). The depth
// comes from the application configuration on every step added; the oldest steps go first.
#pragma once

#include "vxutil/AFRect.h"
#include "vxutil/AObList.h"
#include "vxutil/AStringArray.h"

#include <cstdint>

class ADocument;
class ATransactionBase;

class AUndoRedoManager : public AObList
{
    VX_DECLARE_CLASSNAME(AUndoRedoManager)
  public:
    explicit AUndoRedoManager(ADocument* document = nullptr);
    AUndoRedoManager(const AUndoRedoManager&) = delete;
    AUndoRedoManager& operator=(const AUndoRedoManager&) = delete;
    ~AUndoRedoManager() override;

    ADocument* getDocument() const { return m_document; }

    // Drops the redo steps (or the oldest steps beyond the depth), then appends the step.
    void addUndoRedoStep(ATransactionBase* step);
    bool canUndo() const { return m_redoCount < GetCount(); }
    bool canRedo() const { return m_redoCount > 0; }
    int countUndoSteps() const { return GetCount() - m_redoCount; }
    int countRedoSteps() const { return m_redoCount; }
    const char* getUndoString() const;
    const char* getRedoString() const;
    // Names of the done steps, newest first (at most max; all for 0). An empty name is appended
    // as an empty entry.
    void getAllUndoString(AStringArray& out, int max) const;
    void getAllRedoString(AStringArray& out, int max) const;
    // One step; null when there is nothing to undo or redo.
    ATransactionBase* performUndo();
    ATransactionBase* performRedo();
    // Several steps; damaged receives the union of their areas. Every step but the last is
    // notified here; the caller notifies the returned last one. Null when steps is out of range.
    ATransactionBase* performUndo(int steps, AFRect& damaged);
    ATransactionBase* performRedo(int steps, AFRect& damaged);
    void clearUndoRedoInfo();

    // The undo depth in force (the configuration's, 50 without one).
    static unsigned getDepth();

  protected:
    void deleteUndoRedoStep(int fromHead);
    ATransactionBase* getNextTransaction(int undo, int advance);
    void resetCounts();

  private:
    ATransactionBase* stepAt(int index) const;
    ATransactionBase* performSteps(int steps, AFRect& damaged, bool undo);

    int32_t m_redoCount = 0;
    ADocument* m_document;
};
