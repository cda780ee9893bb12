#include "ADatabase.h"

#include "AArchive.h"
#include "ADocument.h"

VX_IMPLEMENT_PERSISTENT(ADatabase)

ADatabase::ADatabase(ADocument* document, AUndoRedoManager* undo, int isMaster)
    : m_transaction(undo, this), m_document(document), m_undoManager(undo), m_isMaster(isMaster)
{
    setObjectCaps(OC_SHAPE_IMAGE, 0);
}

ADatabase::~ADatabase()
{
    releaseExtraMemory();
    // The children go before the transaction that may still refer to them.
    AObList children;
    removeAllChildren(&children);
    while (!children.IsEmpty())
        delete children.RemoveHead();
}

void ADatabase::releaseExtraMemory()
{
    AParent::releaseFreeItems();
    ATransaction::releaseExtraMemory();
}

ADatabase* ADatabase::masterOf() const
{
    if (m_isMaster || !m_document)
        return nullptr;
    ADatabase* master = m_document->getMasterDatabase();
    return master == this ? nullptr : master;
}

// A page's edits are gathered with the master's into the document's group step; the master's
// own step goes into that group.
int ADatabase::beginTransaction()
{
    if (m_isMaster || !m_document)
        return m_transaction.begin();
    if (ADatabase* master = masterOf()) {
        int r = master->beginTransaction();
        if (!r)
            return r;
    }
    int r = m_transaction.begin();
    if (!r)
        return r;
    return m_document->getCurTransaction()->begin();
}

int ADatabase::abortTransaction()
{
    if (m_isMaster || !m_document) {
        m_transaction.abort();
        return 1;
    }
    if (ADatabase* master = masterOf())
        master->abortTransaction();
    m_transaction.abort();
    m_document->getCurTransaction()->abort();
    return 1;
}

const ATransactionBase* ADatabase::endTransaction(const char* name)
{
    AGroupTransaction* group = m_document ? m_document->getCurTransaction() : nullptr;
    if (m_isMaster || !m_document)
        return m_transaction.end(name, group);
    if (ADatabase* master = masterOf())
        master->endTransaction(name);
    m_transaction.end(name, group);
    return group->end(name, nullptr);
}

int ADatabase::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = AParent::vextoSerialize(ar.Tag(0));
    ar.TagEnd();
    return ok;
}
