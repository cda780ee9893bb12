// The drawing objects of one page, or of the master page, of a document, held in layers. The
// database owns its own transaction, which gathers every change of one edit into one undo step.
#pragma once

#include "AParent.h"
#include "ATransaction.h"

class ADocument;
class AUndoRedoManager;

class ADatabase : public AParent {
    VX_DECLARE_PERSISTENT(ADatabase)
public:
    ADatabase() : ADatabase(nullptr, nullptr, 0) {}
    ADatabase(ADocument* document, AUndoRedoManager* undo, int isMaster);
    ~ADatabase() override;

    ADocument* getDocument() const override { return m_document; }
    void setDocument(ADocument* document) { m_document = document; }
    AUndoRedoManager* getUndoManager() const { return m_undoManager; }
    int isMaster() const { return m_isMaster; }
    ATransaction* getCurTransaction() { return &m_transaction; }

    using AObject::beginTransaction;
    using AObject::endTransaction;
    // Master: the own transaction. Page: the master's, the own, then the document's group.
    virtual int beginTransaction();
    int abortTransaction() override;
    // The stored undo step, or null when nothing was recorded.
    const ATransactionBase* endTransaction(const char* name);

    // Empties the free lists of position records and report items.
    static void releaseExtraMemory();

    // Tag 0 the parent block.
    int vextoSerialize(AArchive& ar) override;

private:
    ADatabase* masterOf() const;

    ATransaction m_transaction;
    ADocument* m_document;
    AUndoRedoManager* m_undoManager;
    int m_isMaster;
};
