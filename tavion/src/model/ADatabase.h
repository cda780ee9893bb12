// The drawing objects of one page, or of the master page, of a document, held in layers. The
// database owns its own transaction, which gathers every change of one edit into one undo step.
//
// Every child is a layer. Layers whose item has the master bit (0x10) live in the master database
// and are shared by all pages; a page defers to the master for its current layer when it has none,
// for layer lookup by class, and for drawing, where its layers and the master's are merged in the
// order of the document's "ALayerItem" table. A database is stored in the stream "Objects" of its
// page's storage.
#pragma once

#include "tavion/model/AGroup.h"
#include "tavion/model/ATransaction.h"

#include <utility>
#include <vector>

class ADocument;
class ALayer;
class ASelection;
class ALayerItem;
class AReferTable;
class AUndoRedoManager;
class IStorage;

class ADatabase : public AGroup
{
    VX_DECLARE_PERSISTENT(ADatabase)
  public:
    ADatabase() : ADatabase(nullptr, nullptr, 0) {}
    ADatabase(ADocument* document, AUndoRedoManager* undo, int isMaster);
    ~ADatabase() override;

    unsigned getDisplayNameID() const override { return 0; }
    unsigned getDisplayIconID() const override { return 0; }
    void getShapeImage(uint16_t& image, uint16_t& mask) override
    {
        image = 1013;
        mask = 1014;
    }

    ADocument* getDocument() const override { return m_document; }
    void setDocument(ADocument* document) { m_document = document; }
    AUndoRedoManager* getUndoManager() const { return m_undoManager; }
    int isMaster() const { return m_isMaster; }
    ATransaction* getCurTransaction() { return &m_transaction; }

    // ---- storage: the stream "Objects" of the page's storage (throws AArchiveException: cause
    // 1 when the stream cannot be created, 5 when it is missing)
    int vextoStore(AArchive& ar, IStorage* storage);
    int vextoLoad(AArchive& ar, IStorage* storage);

    // ---- transactions
    using AObject::beginTransaction;
    using AObject::endTransaction;
    // Master: the own transaction. Page: the master's, the own, then the document's group.
    virtual int beginTransaction();
    int abortTransaction() override;
    // The stored undo step, or null when nothing was recorded. Ending the master's edit directly
    // also ends the document's group, so an edit of the master page alone is one undo step.
    const ATransactionBase* endTransaction(const char* name);
    // Stores what was gathered so far into the group without ending: a page the master's first,
    // then its own.
    void getCurrentTransaction(const AGroupTransaction* group);
    // The database's own transaction alone (no master, no document group).
    int beginGroupTransaction();
    int abortGroupTransaction();
    const ATransactionBase* endGroupTransaction(const char* name, const AGroupTransaction* group);

    // ---- layers
    // The own current layer; a page without one gives the master's.
    ALayer* getCurrentLayer() const;
    // The child layer of the item (null for a null item or when there is none).
    void setCurrentLayer(const ALayerItem* item);
    // The first child layer of that class; a page continues with the master.
    ALayer* getLayerByClassName(const AString& name) const;
    // The database's own layer of the item, or null.
    ALayer* findLayer(const ALayerItem* item) const;
    // Undoable layer edits (1 done, 0 refused).
    int onInsertLayer(ALayerItem* item, ALayerItem* anchorItem);
    int onDeleteLayer(ALayerItem* item);
    int onDuplicateLayer(ALayerItem* newItem, ALayerItem* sourceItem);
    int onMergeLayer(ALayerItem* targetItem, ALayerItem* sourceItem);
    int onReorderLayer(ALayerItem* item, ALayerItem* anchorItem);
    // Moves the layer of the item between the master and a page (before the item's master bit
    // flips). target is the page that receives a master layer; null takes the active view's
    // database. Refused when there is no other database to move to.
    int onChangeMasterLayer(ALayerItem* item, ADatabase* target = nullptr);
    // The layers to draw, in the order of the document's layer table: the master's and the
    // page's merged; layers the table does not list follow at the end.
    void mergeSortDatabase(AObList* out);

    // ---- routing of edits to the layer concerned
    using AParent::onInsertChild;
    using AParent::onInsertChildren;
    // With a layer: that layer. A page whose document's current layer item is a master item: the
    // master. Else the current layer; a page without one makes the layer of the document's current
    // layer item first (not recorded).
    virtual int onInsertChildren(const AObList* objects, AObject* anchor, int before, ALayer* layer);
    virtual int onInsertChild(AObject* child, AObject* anchor, int before, ALayer* layer);
    int onDeleteChild(AObject* child, int opArg) override;
    int onDeleteChildren(const AObList* objects, int opArg) override;
    AGroup* onMakeGroup(const AObList* objects) override;
    int onUngroup(AGroup* group) override;
    int makeGroup(const AObList* objects, AGroup* group) override;
    // The same operation of the layer of the first object, or of the compound's owner.
    AComposite* onMakeComposite(const AObList* objects) override;
    int onReleaseComposite(AComposite* composite) override;

    // ---- collections (mask: layer property bits every taken layer must have)
    void getAllObjects(AObList& out, unsigned mask) const;
    int isEmpty() const;

    int getBoundingBox(AFRect* box) override;
    using AObject::getBoundingBox;
    // The union of the boxes of every layer drawable for dest, special layers included (empty
    // boxes skipped); a page adds the master's. All zeros when nothing counts.
    void getBoundingBoxEx(AFRect* box, int dest);

    // ---- hit testing: the editable layers from the top, then (a page) the master. The master,
    // having found nothing, gives its substrate layer for hit flag 0x40 at a point strictly inside
    // the page.
    AObject* getTopHitObject(const AFPoint& point, unsigned flags, double tolerance) override;
    // The same walk asking for an object of the class; no substrate step.
    AObject* getTopHitObject(const AFPoint& point, const AString& className, unsigned flags,
                             double tolerance) override;
    int draw(ADevice* device, ADrawInfo* info) override;
    AString getInfoString() const override;

    // ---- clipboard and drag data
    // A new database (of doc, else this database's document; recording off; the caller owns it)
    // holding copies of the selected objects (of every layer's objects without a selection),
    // each in the layer of the document's current layer item.
    ADatabase* cloneSelection(const ASelection* selection, ADocument* doc, ADocument* targetDoc) const;
    // The same, also giving each original with its copy (in the order they were made).
    ADatabase* cloneSelection(const ASelection* selection, ADocument* doc, ADocument* targetDoc,
                              std::vector<std::pair<const AObject*, AObject*>>* copies) const;
    // Moves the objects of other into the current layer (undoably): other's own objects or its
    // layers' objects, and, when other belongs to another document, that document's master
    // layers' objects (guides go to this document's master guide layer; grid and substrate
    // layers stay). A page without a current layer passes the call to the master. 1 done.
    int mergeDatabase(ADatabase* other);

    // Kept for callers: position records and report items go back to the list node pool, which
    // keeps their memory for its next nodes.
    static void releaseExtraMemory();

    // Tag 0 the group block; tag 1 the current layer (object reference, one of the children).
    int vextoSerialize(AArchive& ar) override;

    // The notifications from the layers invalidate the database's result and pass on, as a
    // layer's do: the changed objects have reported their own areas, so the database damages
    // nothing itself (its box would be rebuilt over every object after each change).
    void onNotifyChildChangeAttribute(AObject* child) override;
    void onNotifyChildrenDeleted(const AObList* objects, int depth) override;
    void onNotifyChildrenInsert(const AObList* objects) override;
    void onNotifyChildPen(AObject* child, const APen* pen) override;
    void onNotifyChildBrush(AObject* child, const ABrush* brush) override;

  protected:
    void invalidateForChild() override;

  private:
    ADatabase* masterOf() const;
    AReferTable* layerTable() const;
    int insertLayer(ALayer* layer, ALayer* anchor);
    const ATransactionBase* endOwnTransaction(const char* name);

    ATransaction m_transaction;
    ADocument* m_document;
    AUndoRedoManager* m_undoManager;
    int m_isMaster;
    ALayer* m_currentLayer = nullptr;
};
