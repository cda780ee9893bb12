/*
 * Keeps the layers of one page, or of a document's master page, and edits, draws, measures and
 * hit-tests them. A page reaches its master through the shell, and lookups such as the current
 * layer, a layer by class name or a hit object go on to the master when the page has no answer.
 * Layers are matched to layer items by pointer; the order of those items in the document's table
 * decides how page and master layers interleave when drawn. Edits run between beginTransaction and
 * endTransaction, which gather the steps of page and master in the document's group. Object
 * insertions and deletions are passed to the layer or parent concerned.
 */
#include "tavion/model/ADatabase.h"

#include "tavion/model/ACachedCast.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AEffect.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/ALayerItem.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/AShellServices.h"
#include "tavion/model/AStringIds.h"
#include "vxutil/AArchive.h"
#include "vxutil/AStringTable.h"
#include "vxutil/IStorage.h"

#include <memory>
#include <unordered_set>
#include <vector>

VX_IMPLEMENT_PERSISTENT(ADatabase)

namespace
{
const AStringTable s_databaseStrings("Tavion.database",
                                     {{IDS_MASTER_PAGE, "Master Page"}, {IDS_PAGE, "Page"}});

// Switches an object's recording bit off and puts the previous state back on scope exit.
class RecordingOff
{
  public:
    // The old state is read before the body clears the bit, so nested guards on one object work:
    // the inner one saves 0 and leaves recording off, the outer one brings the first state back.
    explicit RecordingOff(AObject* object) : m_object(object), m_was(object->getObjectFlags(OF_RECORDING))
    {
        m_object->setObjectFlags(OF_RECORDING, 0);
    }
    ~RecordingOff() { restore(); }
    // Clearing the pointer makes this work once: after an early call the destructor's own call
    // does nothing.
    void restore()
    {
        if (m_object)
            m_object->setObjectFlags(OF_RECORDING, m_was ? 1 : 0);
        m_object = nullptr;
    }

  private:
    AObject* m_object;
    // The bit as getObjectFlags returned it, which need not be 1; restore() therefore tests it for
    // zero instead of passing it on.
    uint32_t m_was;
};

// Tells by exact class name the layers that getBoundingBox leaves out when it measures a master,
// or a database without one.
bool isSpecialLayer(const AObject* layer)
{
    const AString& name = layer->getClassName();
    return name == "ASubstrateLayer" || name == "AGridLayer" || name == "AGuideLayer";
}

// The document's tables, pages and transaction, reached through the shell.
AShellServices& shell()
{
    return AShellServices::get();
}
} // namespace

// A null document is allowed: the methods that ask the shell for document data test m_document
// first and otherwise work on this database alone. cloneSelection passes a null undo manager.
ADatabase::ADatabase(ADocument* document, AUndoRedoManager* undo, int isMaster)
    : m_transaction(undo, this), m_document(document), m_undoManager(undo), m_isMaster(isMaster)
{
    setObjectCaps(OC_SHAPE_IMAGE, 0);
}

ADatabase::~ADatabase()
{
    releaseExtraMemory();
    // Cleared before the layers are deleted, so that getCurrentLayer cannot hand out a dead layer
    // while they go.
    m_currentLayer = nullptr;
    // The children go before the transaction that may still refer to them.
    AObList children;
    // The children are moved to a local list first, so each is already out of this database when
    // its destructor runs.
    removeAllChildren(&children);
    while (!children.IsEmpty())
        delete children.RemoveHead();
}

void ADatabase::releaseExtraMemory()
{
    AParent::releaseFreeItems();
    ATransaction::releaseExtraMemory();
}

// Null for the master itself, without a document, and when the shell names this same database as
// the master. The last test matters to methods that call themselves on the master, such as
// getBoundingBoxEx: without it such a database would call itself without end.
ADatabase* ADatabase::masterOf() const
{
    if (m_isMaster || !m_document)
        return nullptr;
    ADatabase* master = shell().getMasterDatabase(m_document);
    return master == this ? nullptr : master;
}

// Null without a document or reference manager. Callers must cope: mergeSortDatabase then lists
// the master's layers followed by the page's, and onChangeMasterLayer moves the layer without a
// neighbour.
AReferTable* ADatabase::layerTable() const
{
    AReferenceManager* refs = m_document ? shell().getReferenceManager(m_document) : nullptr;
    return refs ? refs->getReferTable("ALayerItem") : nullptr;
}

// ---------------------------------------------------------------- storage

int ADatabase::vextoStore(AArchive& ar, IStorage* storage)
{
    // A stream that cannot be made is reported by an exception, not by 0. The stream name must
    // stay the one vextoLoad opens, or stored pages are no longer found.
    if (!storage || !ar.createStream(storage, "Objects", 259))
        throw AArchiveException(AArchiveException::generic, AString("Objects"), "cannot create the stream");
    vextoSerialize(ar);
    ar.closeStream();
    return 1;
}

int ADatabase::vextoLoad(AArchive& ar, IStorage* storage)
{
    // A null storage and a missing stream end in the same exception. Reading then goes through the
    // same vextoSerialize as writing; the archive's own state chooses the direction.
    if (!storage || !ar.openStream(storage, "Objects", 1))
        throw AArchiveException(AArchiveException::badIndex, AString("Objects"), "the stream is missing");
    vextoSerialize(ar);
    ar.closeStream();
    return 1;
}

int ADatabase::vextoSerialize(AArchive& ar)
{
    // Tag 0 holds the children and tag 1 the current layer. The order matters on loading: the
    // current layer is checked against the children, which must have been read by then.
    ar.TagStart();
    int ok = AGroup::vextoSerialize(ar.Tag(0));
    if (ar.IsStoring()) {
        // The current layer may be null here, for instance after onDeleteLayer. A null read back
        // is accepted, since the parent check below applies to a layer that was really read.
        ar.Tag(1) << static_cast<const ARoot*>(m_currentLayer);
    } else if (ar.GetTag(1)) {
        // Reached when the record has tag 1; a record without it leaves m_currentLayer as it was.
        ar.Tag(1);
        ALayer* layer = ar.readObjectAs<ALayer>();
        // The current layer must be one of the children read before.
        if (layer && layer->getParent() != this)
            throw AArchiveException(AArchiveException::badIndex, AString(),
                                    "current layer is not a layer of the page");
        m_currentLayer = layer;
    }
    ar.TagEnd();
    return ok;
}

// ---------------------------------------------------------------- transactions

// A page's edits are gathered with the master's into the document's group step; the master's
// own step goes into that group.
int ADatabase::beginTransaction()
{
    // A master, or a database without a document, begins just its own transaction; the document's
    // group is begun by the page.
    if (m_isMaster || !m_document)
        return m_transaction.begin();
    // The order is master, page, group. The first 0 is returned at once and the later stages are
    // not begun.
    if (ADatabase* master = masterOf()) {
        int r = master->beginTransaction();
        if (!r)
            return r;
    }
    int r = m_transaction.begin();
    if (!r)
        return r;
    return shell().getCurTransaction(m_document)->begin();
}

int ADatabase::abortTransaction()
{
    // Follows the routing of beginTransaction, so that what was begun together is dropped
    // together: the master's edit, the page's and the group.
    if (m_isMaster || !m_document) {
        m_transaction.abort();
        return 1;
    }
    if (ADatabase* master = masterOf())
        master->abortTransaction();
    m_transaction.abort();
    shell().getCurTransaction(m_document)->abort();
    return 1;
}

const ATransactionBase* ADatabase::endOwnTransaction(const char* name)
{
    // Ends this database's edit alone and hands its step to the document's group. endTransaction
    // uses it for the master and for the page before it closes the group.
    AGroupTransaction* group = m_document ? shell().getCurTransaction(m_document) : nullptr;
    return m_transaction.end(name, group);
}

const ATransactionBase* ADatabase::endTransaction(const char* name)
{
    if (!m_document)
        return m_transaction.end(name, nullptr);
    AGroupTransaction* group = shell().getCurTransaction(m_document);
    // The group is ended last because it collects the steps ended before it. An edit that touched
    // a page and its master thus gives one result, the group's, which is also what the caller gets
    // back.
    if (ADatabase* master = masterOf())
        master->endOwnTransaction(name);
    endOwnTransaction(name);
    // For the master this ends its own edit too: its step would otherwise wait in the group.
    return group->end(name, nullptr);
}

void ADatabase::getCurrentTransaction(const AGroupTransaction* group)
{
    // The master comes first, the same order in which endTransaction adds the steps to the group.
    if (ADatabase* master = masterOf())
        master->getCurrentTransaction(group);
    m_transaction.get(group);
}

int ADatabase::beginGroupTransaction()
{
    // The three group methods act on this database's transaction alone. They reach neither the
    // master nor the document's current group; the caller supplies the group when it ends the
    // step.
    return m_transaction.begin();
}

int ADatabase::abortGroupTransaction()
{
    m_transaction.abort();
    return 1;
}

const ATransactionBase* ADatabase::endGroupTransaction(const char* name, const AGroupTransaction* group)
{
    return m_transaction.end(name, group);
}

// ---------------------------------------------------------------- layers

ALayer* ADatabase::getCurrentLayer() const
{
    // The result can belong to the master: a page without a current layer of its own answers with
    // the master's. Code that needs a layer of this very database has to compare getParent(), as
    // layerForCopies does.
    if (m_currentLayer)
        return m_currentLayer;
    ADatabase* master = masterOf();
    return master ? master->m_currentLayer : nullptr;
}

void ADatabase::setCurrentLayer(const ALayerItem* item)
{
    // The item is looked up among this database's own layers. One that has its layer on the master
    // leaves m_currentLayer null, and getCurrentLayer then falls back to the master's current
    // layer.
    m_currentLayer = item ? findLayer(item) : nullptr;
}

ALayer* ADatabase::findLayer(const ALayerItem* item) const
{
    // Without this test a null item would match the first layer that has no item.
    if (!item)
        return nullptr;
    for (POSITION pos = getChildrenList().GetHeadPosition(); pos;) {
        auto* layer = dynamic_cast<ALayer*>(getChildrenList().GetNext(pos));
        if (layer && layer->getLayerItem() == item)
            return layer;
    }
    return nullptr;
}

ALayer* ADatabase::getLayerByClassName(const AString& name) const
{
    // Own layers are searched before the master's, so a page's layer hides a master layer of the
    // same class.
    for (POSITION pos = getChildrenList().GetHeadPosition(); pos;) {
        auto* layer = dynamic_cast<ALayer*>(getChildrenList().GetNext(pos));
        if (layer && layer->getClassName() == name)
            return layer;
    }
    ADatabase* master = masterOf();
    return master ? master->getLayerByClassName(name) : nullptr;
}

int ADatabase::insertLayer(ALayer* layer, ALayer* anchor)
{
    // The parent's method puts the layer straight into this database's child list. This class's
    // own onInsertChild would route it into another layer, as it does with drawing objects.
    return anchor ? AParent::onInsertChild(layer, anchor, 1, 1)
                  : AParent::onInsertChild(layer, nullptr, 0, 1);
}

int ADatabase::onInsertLayer(ALayerItem* item, ALayerItem* anchorItem)
{
    // Keeps the rule of one layer per item in a database: a second request for the same item
    // returns 0 and changes nothing.
    if (!item || findLayer(item))
        return 0;
    auto* layer = new ALayer(item);
    // On success the database owns the new layer; on failure it is still ours to delete. An anchor
    // item that has no layer here counts as no anchor.
    if (!insertLayer(layer, anchorItem ? findLayer(anchorItem) : nullptr)) {
        delete layer;
        return 0;
    }
    return 1;
}

int ADatabase::onDeleteLayer(ALayerItem* item)
{
    ALayer* layer = findLayer(item);
    // An item without a layer here leaves nothing to delete, which counts as success.
    if (!layer)
        return 1;
    // The layer's objects leave the active view's selection before they go.
    AShellServices& shell = AShellServices::get();
    if (ADocView* view = shell.getActiveView())
        if (ASelection* selection = shell.getSelection(view))
            selection->removeSelection(&layer->getChildrenList());
    // Must happen before the deletion, or m_currentLayer would point to a layer that is no longer
    // part of the page. Afterwards getCurrentLayer answers with the master's layer, if there is
    // one.
    if (layer == m_currentLayer)
        m_currentLayer = nullptr;
    return AParent::onDeleteChild(layer, 1);
}

int ADatabase::onDuplicateLayer(ALayerItem* newItem, ALayerItem* sourceItem)
{
    // The new item must already have its layer in this database, as made by onInsertLayer; this
    // method only fills it. The source may also be a layer of the master.
    ALayer* target = findLayer(newItem);
    ALayer* source = findLayer(sourceItem);
    if (!source) {
        ADatabase* master = masterOf();
        source = master ? master->findLayer(sourceItem) : nullptr;
    }
    if (!target || !source || target == source)
        return 0;
    // The copies are gathered first and inserted in one call, so the target takes them together or
    // refuses them together.
    AObList copies;
    for (POSITION pos = source->getChildrenList().GetHeadPosition(); pos;) {
        auto* copy = dynamic_cast<AObject*>(source->getChildrenList().GetNext(pos)->duplicate());
        if (copy)
            copies.AddTail(copy);
    }
    if (copies.IsEmpty())
        return 1;
    if (!target->onInsertChildren(&copies, nullptr, 0, 1)) {
        // A refused insertion leaves the copies in this list, still owned here.
        while (!copies.IsEmpty())
            delete copies.RemoveHead();
        return 0;
    }
    return 1;
}

int ADatabase::onMergeLayer(ALayerItem* targetItem, ALayerItem* sourceItem)
{
    ALayer* target = findLayer(targetItem);
    if (!target || targetItem == sourceItem)
        return 0;
    // Moves one layer's objects into the target by copying them and deleting the originals. It
    // returns 1 when there is nothing to do (no such layer, the target itself, an empty layer), so
    // that a page without the source layer does not stop the loop over the pages below.
    auto mergeFrom = [target](ALayer* source) {
        if (!source || source == target || source->getChildCount() == 0)
            return 1;
        AObList copies;
        // A separate list of the originals, so that the deletion does not walk the very list it is
        // emptying.
        AObList originals;
        for (POSITION pos = source->getChildrenList().GetHeadPosition(); pos;) {
            ARoot* child = source->getChildrenList().GetNext(pos);
            originals.AddTail(child);
            if (auto* copy = dynamic_cast<AObject*>(child->duplicate()))
                copies.AddTail(copy);
        }
        // Inserting comes before deleting: if the target refuses, the source still has its
        // objects.
        if (!target->onInsertChildren(&copies, nullptr, 0, 1)) {
            while (!copies.IsEmpty())
                delete copies.RemoveHead();
            return 0;
        }
        return source->onDeleteChildren(&originals, 1);
    };
    // The source is looked for here first, then on the master, and for a master on the pages. The
    // first place that applies decides the result.
    if (ALayer* source = findLayer(sourceItem))
        return mergeFrom(source);
    if (ADatabase* master = masterOf())
        return mergeFrom(master->findLayer(sourceItem));
    // The master without the source layer takes that layer's objects from every page.
    if (m_isMaster && m_document) {
        // If three pages hold 2, 0 and 3 objects in their layer of this item, the master's target
        // layer gains 5. The first page that fails ends the loop with 0, and pages handled before
        // it stay merged.
        AObList* pages = shell().getDatabaseList(m_document);
        for (POSITION pos = pages->GetHeadPosition(); pos;) {
            auto* page = static_cast<ADatabase*>(pages->GetNext(pos));
            if (!mergeFrom(page->findLayer(sourceItem)))
                return 0;
        }
    }
    return 1;
}

int ADatabase::onReorderLayer(ALayerItem* item, ALayerItem* anchorItem)
{
    ALayer* layer = findLayer(item);
    if (!layer)
        return 0;
    // An anchor item whose layer is not in this database is treated like no anchor at all.
    ALayer* anchor = anchorItem ? findLayer(anchorItem) : nullptr;
    return anchor ? AParent::onOrderChild(layer, anchor, 0) : AParent::onOrderChild(layer, nullptr, 0);
}

int ADatabase::onChangeMasterLayer(ALayerItem* item, ADatabase* target)
{
    ALayer* layer = findLayer(item);
    if (!layer)
        return 1;
    // The direction follows from this database: a master's layer goes to the given page or,
    // without one, to the page of the active view. A page's layer goes to its master, whatever
    // target was passed.
    if (m_isMaster) {
        if (!target) {
            ADocView* view = shell().getActiveView();
            target = view ? shell().getCurDatabase(view) : nullptr;
        }
    } else {
        target = m_document ? shell().getMasterDatabase(m_document) : nullptr;
    }
    // There must be another database to move the layer to.
    if (!target || target == this || target->m_isMaster == m_isMaster)
        return 0;
    // A master that already has a layer of this item (from another page) takes the objects into
    // that one layer instead of holding two layers of one item.
    if (ALayer* existing = target->findLayer(item)) {
        if (layer->getChildCount() > 0) {
            // The pointers are copied first because moving an object takes it out of the list that
            // would otherwise be walked. The objects are handed over one by one in their old
            // order.
            AObList moved;
            for (POSITION pos = layer->getChildrenList().GetHeadPosition(); pos;)
                moved.AddTail(layer->getChildrenList().GetNext(pos));
            for (POSITION pos = moved.GetHeadPosition(); pos;)
                if (!layer->onOrderChildEx(static_cast<AObject*>(moved.GetNext(pos)), -1, existing))
                    return 0;
        }
        // The emptied layer is deleted below, so it must not stay the current one.
        if (layer == m_currentLayer)
            m_currentLayer = nullptr;
        return AParent::onDeleteChild(layer, 1);
    }
    // The neighbour: the first item after this one in the table that lives on the target side.
    ALayer* neighbour = nullptr;
    if (AReferTable* table = layerTable()) {
        // Find gives the position of the item itself; the GetNext after it steps past, so the
        // search starts with the following item. An item missing from the table leaves no
        // neighbour.
        POSITION pos = table->Find(item);
        if (pos)
            table->GetNext(pos);
        while (pos && !neighbour) {
            auto* next = dynamic_cast<ALayerItem*>(table->GetNext(pos));
            if (!next)
                continue;
            const bool onMasterSide = next->getLayerProperty(ALayerItem::LP_MASTER) != 0;
            // Moving from a page looks for items marked as master, moving from the master for
            // unmarked ones. With the table A (page), B (master), C (page), D (master) and A
            // moving, B is tried first; if B has no layer in the target, C is passed over and D is
            // tried.
            if (onMasterSide == !m_isMaster)
                neighbour = target->findLayer(next);
        }
    }
    // Cleared before the layer changes hands. A current layer whose parent is another database
    // would be refused by vextoSerialize on loading.
    if (layer == m_currentLayer)
        m_currentLayer = nullptr;
    if (neighbour)
        return AParent::onOrderChildEx(layer, target->getObjectIndex(neighbour) + 1, target);
    return AParent::onOrderChildEx(layer, -1, target);
}

void ADatabase::mergeSortDatabase(AObList* out)
{
    // The layers are appended to the list without emptying it, and they stay owned by their
    // databases.
    if (!out)
        return;
    ADatabase* master = m_isMaster ? nullptr : masterOf();
    std::vector<ALayer*> masterLayers, pageLayers;
    if (master)
        for (POSITION pos = master->getChildrenList().GetHeadPosition(); pos;)
            if (auto* l = dynamic_cast<ALayer*>(master->getChildrenList().GetNext(pos)))
                masterLayers.push_back(l);
    for (POSITION pos = getChildrenList().GetHeadPosition(); pos;)
        if (auto* l = dynamic_cast<ALayer*>(getChildrenList().GetNext(pos)))
            pageLayers.push_back(l);
    // Cursors into the two lists. Both lists are expected in table order: with the table A, B, C,
    // D, master layers B, D and page layers A, C the result is A, B, C, D. Page layers in the
    // order C, A give B, C, D, A, because A's turn has passed when the cursor reaches it.
    size_t m = 0, p = 0;
    if (AReferTable* table = layerTable()) {
        for (POSITION pos = table->GetHeadPosition();
             pos && (m < masterLayers.size() || p < pageLayers.size());) {
            ARoot* item = table->GetNext(pos);
            // When an item has a layer on both sides the master's is taken. The page's layer stays
            // at its cursor, and it and the page layers behind it are added after the loop.
            if (m < masterLayers.size() && masterLayers[m]->getLayerItem() == item)
                out->AddTail(masterLayers[m++]);
            else if (p < pageLayers.size() && pageLayers[p]->getLayerItem() == item)
                out->AddTail(pageLayers[p++]);
        }
    }
    // Layers whose item is missing from the table or out of its order are still drawn.
    while (m < masterLayers.size())
        out->AddTail(masterLayers[m++]);
    while (p < pageLayers.size())
        out->AddTail(pageLayers[p++]);
}

// ---------------------------------------------------------------- routing

int ADatabase::onInsertChildren(const AObList* objects, AObject* anchor, int before, ALayer* layer)
{
    // A layer named by the caller takes the objects directly, without regard to the current layer
    // or item.
    if (layer)
        return layer->onInsertChildren(objects, anchor, before, 1);
    // A page listed in the document sends objects to the master when the document's current item
    // is a master item. A database outside that list, such as a new clone, is not redirected here.
    if (!m_isMaster && m_document && shell().getDatabaseList(m_document)->Find(this)) {
        ALayerItem* item = shell().getCurrentLayerItem(m_document);
        ADatabase* master = masterOf();
        // The typed null picks the overload that takes a layer. The master does not enter this
        // branch again, as it is limited to pages.
        if (item && master && item->getLayerProperty(ALayerItem::LP_MASTER))
            return master->onInsertChildren(objects, anchor, before, static_cast<ALayer*>(nullptr));
    }
    if (ALayer* current = getCurrentLayer())
        return current->onInsertChildren(objects, anchor, before, 1);
    // No layer yet: make the layer of the document's current item, without recording its creation.
    ALayerItem* item = m_document ? shell().getCurrentLayerItem(m_document) : nullptr;
    if (!item)
        return 0;
    {
        // The inner block ends the guard before the objects are inserted, so that recording is
        // back in its former state for them.
        RecordingOff off(this);
        if (!onInsertLayer(item, nullptr))
            return 0;
    }
    // onInsertLayer does not make the new layer current; this step does, and the insertion below
    // depends on it.
    setCurrentLayer(item);
    if (!m_currentLayer)
        return 0;
    // The objects' insertion itself is recorded: undo takes them out again.
    return m_currentLayer->onInsertChildren(objects, anchor, before, 1);
}

int ADatabase::onInsertChild(AObject* child, AObject* anchor, int before, ALayer* layer)
{
    if (!child)
        return 0;
    // Wrapping the object in a list gives it the same routing as onInsertChildren.
    AObList list;
    list.AddTail(child);
    return onInsertChildren(&list, anchor, before, layer);
}

int ADatabase::onDeleteChild(AObject* child, int opArg)
{
    if (!child)
        return 0;
    // The object's parent decides the way. A layer of this database is deleted here; an object
    // further down, or on the master, is deleted by its own parent. An object without a parent
    // gives 0.
    AParent* owner = child->getParent();
    if (owner == this) {
        // A layer of this database: the plain parent deletion (not the routing below).
        if (isLocked() || child->isLocked())
            return 0;
        AObList list;
        list.AddTail(child);
        // The qualified call is essential: this class's own onDeleteChildren calls onDeleteChild
        // for its objects and would come straight back here.
        return AParent::onDeleteChildren(&list, opArg);
    }
    return owner ? owner->onDeleteChild(child, opArg) : 0;
}

int ADatabase::onDeleteChildren(const AObList* objects, int opArg)
{
    if (!objects)
        return 0;
    // The objects may have different parents, so they are routed one at a time. The first refusal
    // returns 0 with the earlier deletions done; an empty list gives 1.
    for (POSITION pos = objects->GetHeadPosition(); pos;)
        if (!onDeleteChild(static_cast<AObject*>(objects->GetNext(pos)), opArg))
            return 0;
    return 1;
}

AGroup* ADatabase::onMakeGroup(const AObList* objects)
{
    if (objects && !objects->IsEmpty()) {
        // The layer of the first object makes the group for the whole list. A result equal to this
        // database is refused, as calling it would lead back here.
        auto* first = dynamic_cast<AObject*>(objects->GetHead());
        ALayer* layer = first ? first->getLayer() : nullptr;
        return layer && layer != static_cast<AObject*>(this) ? layer->onMakeGroup(objects) : nullptr;
    }
    // With a null or empty list the current layer is asked for a group without objects. As with
    // insertion, a current master item sends the request to the master.
    if (!m_isMaster && m_document) {
        ALayerItem* item = shell().getCurrentLayerItem(m_document);
        ADatabase* master = masterOf();
        if (item && master && item->getLayerProperty(ALayerItem::LP_MASTER))
            return master->onMakeGroup(nullptr);
    }
    ALayer* current = getCurrentLayer();
    return current ? current->onMakeGroup(nullptr) : nullptr;
}

int ADatabase::onUngroup(AGroup* group)
{
    ALayer* layer = group ? group->getLayer() : nullptr;
    // The group's direct parent undoes it, which may be another group rather than the layer. A
    // group outside a layer gives 0.
    auto* owner = group ? dynamic_cast<AGroup*>(group->getParent()) : nullptr;
    if (!layer || !owner)
        return 0;
    return owner->onUngroup(group);
}

AComposite* ADatabase::onMakeComposite(const AObList* objects)
{
    // Unlike onMakeGroup, there is no form without objects: a null or empty list gives null.
    if (!objects || objects->IsEmpty())
        return nullptr;
    auto* first = dynamic_cast<AObject*>(objects->GetHead());
    ALayer* layer = first ? first->getLayer() : nullptr;
    return layer && layer != static_cast<AObject*>(this) ? layer->onMakeComposite(objects) : nullptr;
}

int ADatabase::onReleaseComposite(AComposite* composite)
{
    AObject* object = composite;
    ALayer* layer = object ? object->getLayer() : nullptr;
    // Same routing as onUngroup: the direct parent releases the composite, and it must lie in a
    // layer.
    auto* owner = object ? dynamic_cast<AGroup*>(object->getParent()) : nullptr;
    if (!layer || !owner)
        return 0;
    return owner->onReleaseComposite(composite);
}

int ADatabase::makeGroup(const AObList* objects, AGroup* group)
{
    if (!objects || objects->IsEmpty())
        return 0;
    // The group comes from the caller here, and the first object's layer fills it; onMakeGroup
    // lets the layer supply the group.
    auto* first = dynamic_cast<AObject*>(objects->GetHead());
    ALayer* layer = first ? first->getLayer() : nullptr;
    return layer ? layer->makeGroup(objects, group) : 0;
}

// ---------------------------------------------------------------- notifications

void ADatabase::invalidateForChild()
{
    invalidateResult();
}

void ADatabase::onNotifyChildChangeAttribute(AObject* child)
{
    invalidateResult();
    // A changed child may alter the extent, so the stored box no longer counts. The pen and brush
    // notices below leave this bit alone.
    m_flags &= ~OF_BBOX_VALID;
    if (AParent* owner = notifyParent())
        owner->onNotifyChildChangeAttribute(child);
}

void ADatabase::onNotifyChildrenDeleted(const AObList* objects, int depth)
{
    invalidateResult();
    m_flags &= ~OF_BBOX_VALID;
    // The depth grows by one per level passed upwards: a call with 0 reaches the parent as 1.
    if (AParent* owner = notifyParent())
        owner->onNotifyChildrenDeleted(objects, depth + 1);
}

void ADatabase::onNotifyChildrenInsert(const AObList* objects)
{
    invalidateResult();
    m_flags &= ~OF_BBOX_VALID;
    if (AParent* owner = notifyParent())
        owner->onNotifyChildrenInsert(objects);
}

void ADatabase::onNotifyChildPen(AObject* child, const APen* pen)
{
    invalidateResult();
    if (AParent* owner = notifyParent())
        owner->onNotifyChildPen(child, pen);
}

void ADatabase::onNotifyChildBrush(AObject* child, const ABrush* brush)
{
    invalidateResult();
    if (AParent* owner = notifyParent())
        owner->onNotifyChildBrush(child, brush);
}

// ---------------------------------------------------------------- collections

void ADatabase::getAllObjects(AObList& out, unsigned mask) const
{
    // Appends the direct children of the layers: a group is one entry and its members are not
    // listed. The page's objects come before the master's. With mask 0 the layer properties are
    // ignored; otherwise a layer without an item, or with none of the masked properties, is
    // skipped.
    auto collect = [&out, mask](const ADatabase* db) {
        for (POSITION pos = db->getChildrenList().GetHeadPosition(); pos;) {
            auto* layer = dynamic_cast<ALayer*>(db->getChildrenList().GetNext(pos));
            if (!layer || layer->getClassName() == "ASubstrateLayer")
                continue;
            if (mask && (!layer->getLayerItem() || !layer->getLayerItem()->getLayerProperties(mask)))
                continue;
            for (POSITION p = layer->getChildrenList().GetHeadPosition(); p;)
                out.AddTail(layer->getChildrenList().GetNext(p));
        }
    };
    collect(this);
    if (ADatabase* master = masterOf())
        collect(master);
}

int ADatabase::isEmpty() const
{
    // The master's objects count too: a page with nothing of its own is not empty when its master
    // has an object on a layer other than the substrate.
    AObList all;
    getAllObjects(all, 0);
    return all.IsEmpty() ? 1 : 0;
}

int ADatabase::getBoundingBox(AFRect* box)
{
    AFRect result;
    // The master, or a database without one, adds up its layers except substrate, grid and guides,
    // so those do not widen the extent.
    if (m_isMaster || !masterOf()) {
        for (POSITION pos = getChildrenList().GetHeadPosition(); pos;) {
            auto* layer = static_cast<AObject*>(getChildrenList().GetNext(pos));
            if (isSpecialLayer(layer))
                continue;
            AFRect b;
            if (layer->getBoundingBox(&b))
                result.unionRect(b);
        }
    } else {
        // A page joins its group box with the master's. The master's call takes the other branch,
        // so this goes one level deep.
        AGroup::getBoundingBox(&result);
        AFRect masterBox;
        masterOf()->getBoundingBox(&masterBox);
        result.unionRect(masterBox);
    }
    if (box)
        *box = result;
    return 1;
}

void ADatabase::getBoundingBoxEx(AFRect* box, int dest)
{
    // Starts empty at the origin, which unite replaces with the first real box. A plain union
    // would stretch a box with left 10 and right 50 back to 0.
    AFRect result(0, 0, 0, 0);
    // A box is skipped when it has no width and no height. One with left 10, right 50 and top and
    // bottom both 10 is a horizontal line and still counts.
    auto unite = [&result](const AFRect& b) {
        if (b.left >= b.right && b.top >= b.bottom)
            return;
        if (result.left >= result.right && result.top >= result.bottom)
            result = b;
        else
            result.unionRect(b);
    };
    for (POSITION pos = getChildrenList().GetHeadPosition(); pos;) {
        auto* layer = dynamic_cast<ALayer*>(getChildrenList().GetNext(pos));
        AFRect b;
        // Only layers that would be drawn for this destination count, so the result can differ
        // from getBoundingBox.
        if (layer && layer->IsLayerDrawable(dest) && layer->getBoundingBox(&b))
            unite(b);
    }
    if (ADatabase* master = masterOf()) {
        AFRect b;
        master->getBoundingBoxEx(&b, dest);
        unite(b);
    }
    if (box)
        *box = result;
}

AObject* ADatabase::getTopHitObject(const AFPoint& point, unsigned flags, double tolerance)
{
    const AObList& layers = getChildrenList();
    // Runs from the tail because draw goes from the head: the layer drawn last lies on top and is
    // asked first.
    for (POSITION pos = layers.GetTailPosition(); pos;) {
        auto* layer = dynamic_cast<ALayer*>(layers.GetPrev(pos));
        if (!layer || !layer->IsLayerEditable())
            continue;
        if (AObject* hit = layer->getTopHitObject(point, flags, tolerance))
            return hit;
    }
    // A page with a master stops here, so the substrate test below is left to the master, after
    // the page's and the master's editable layers have had no hit.
    if (ADatabase* master = masterOf())
        return master->getTopHitObject(point, flags, tolerance);
    if (!m_isMaster || !(flags & HT_SUBSTRATE) || !m_document)
        return nullptr;
    // The substrate counts only strictly inside the page: its edge is not the page.
    AFPoint size;
    if (!shell().getPageSize(m_document, size))
        return nullptr;
    // On a page of 200 by 100 the point (199.5, 50) is inside, while (200, 50) and (10, 0) are
    // not.
    if (!(point.x > 0 && point.x < size.x && point.y > 0 && point.y < size.y))
        return nullptr;
    for (POSITION pos = layers.GetHeadPosition(); pos;) {
        auto* layer = static_cast<AObject*>(layers.GetNext(pos));
        if (layer->getClassName() == "ASubstrateLayer" && layer->hitTest(point, flags, tolerance))
            return layer;
    }
    return nullptr;
}

AObject* ADatabase::getTopHitObject(const AFPoint& point, const AString& className, unsigned flags,
                                    double tolerance)
{
    const AObList& layers = getChildrenList();
    for (POSITION pos = layers.GetTailPosition(); pos;) {
        auto* layer = dynamic_cast<ALayer*>(layers.GetPrev(pos));
        if (!layer || !layer->IsLayerEditable())
            continue;
        // The layers are searched without HT_CHILDREN. The master gets the flags unchanged and
        // takes the bit out itself.
        if (AObject* hit = layer->getTopHitObject(point, className, flags & ~HT_CHILDREN, tolerance))
            return hit;
    }
    ADatabase* master = masterOf();
    return master ? master->getTopHitObject(point, className, flags, tolerance) : nullptr;
}

int ADatabase::draw(ADevice* device, ADrawInfo* info)
{
    AObList layers;
    // The list holds page and master layers in table order, so a master layer can lie between two
    // page layers.
    mergeSortDatabase(&layers);
    for (POSITION pos = layers.GetHeadPosition(); pos;) {
        auto* layer = static_cast<ALayer*>(layers.GetNext(pos));
        // Without draw info the destination counts as 0.
        const int dest = info ? static_cast<int>(info->getDest()) : 0;
        // A layer not drawable for the destination is passed over without harm; one that fails to
        // draw ends the whole drawing with 0.
        if (layer->IsLayerDrawable(dest) && !layer->draw(device, info))
            return 0;
    }
    return 1;
}

AString ADatabase::getInfoString() const
{
    if (m_isMaster)
        return AStringTable::getString(IDS_MASTER_PAGE);
    int number = 1;
    if (m_document) {
        // Page numbers start at 1: index 2 gives "Page 3". A page that is not in the document's
        // list, such as a clone, shows as 1.
        int index = shell().getDatabaseList(m_document)->getIndex(this);
        number = index >= 0 ? index + 1 : 1;
    }
    AString text;
    text.Format("%s %d", AStringTable::getString(IDS_PAGE).c_str(), number);
    return text;
}

namespace
{
// The layer of a new clone that its copies go to: its own layer of the document's current layer
// item, made (unrecorded) when missing. Never a master's layer: the copies belong to the clone.
ALayer* layerForCopies(ADatabase* clone)
{
    // getCurrentLayer may answer with the master's layer, hence the comparison of the parent here
    // and again at the end.
    ALayer* current = clone->getCurrentLayer();
    if (current && current->getParent() == clone)
        return current;
    ADocument* document = clone->getDocument();
    ALayerItem* item = document ? shell().getCurrentLayerItem(document) : nullptr;
    if (!item)
        return nullptr;
    if (!clone->findLayer(item)) {
        RecordingOff off(clone);
        if (!clone->onInsertLayer(item, nullptr))
            return nullptr;
    }
    clone->setCurrentLayer(item);
    current = clone->getCurrentLayer();
    return current && current->getParent() == clone ? current : nullptr;
}
} // namespace

ADatabase* ADatabase::cloneSelection(const ASelection* selection, ADocument* doc, ADocument* targetDoc) const
{
    return cloneSelection(selection, doc, targetDoc, nullptr);
}

ADatabase* ADatabase::cloneSelection(const ASelection* selection, ADocument* doc, ADocument*,
                                     std::vector<std::pair<const AObject*, AObject*>>* copies) const
{
    // Filled when there is no selection, and then with the master's objects as well as the page's.
    AObList everything;
    if (!selection)
        getAllObjects(everything, 0);
    // The clone belongs to the caller, also when it comes back empty. A null document means the
    // clone shares this page's.
    auto* clone = new ADatabase(doc ? doc : getDocument(), nullptr, 0);
    clone->setObjectFlags(OF_RECORDING, 0);
    // The originals in drawing order: the selection's own, or every object of the page.
    const long count = selection ? selection->getCount() : everything.GetCount();
    try {
        ALayer* layer = count > 0 ? layerForCopies(clone) : nullptr;
        // Without a layer that takes them the clone stays empty.
        if (!layer || layer->isLocked())
            return clone;
        // The clone is new and nobody undoes on it or sees it drawn: the copies are appended as
        // they are made, without position or undo records.
        POSITION next = everything.GetHeadPosition();
        ACachedCast<ARoot, AObject> asObject;
        // The selection counts from 1, which sets the bounds of the loop; without a selection the
        // index just counts while the list position moves on.
        for (long i = 1; i <= count; ++i) {
            AObject* object =
                selection ? selection->getSelectedChild(i) : dynamic_cast<AObject*>(everything.GetNext(next));
            // Holds the copy until the layer has taken it, so a copy that is skipped, or an
            // exception from the insertion, does not leak it.
            std::unique_ptr<ARoot> made(object ? object->duplicate() : nullptr);
            auto* copy = asObject(made.get());
            if (!copy)
                continue;
            layer->insertChild(copy, nullptr, 0);
            made.release();
            // Pairs the original with its copy. An object that gave no usable copy has no pair, so
            // the list can be shorter than the selection.
            if (copies)
                copies->emplace_back(object, copy);
            // Each copy's box is known before its pens and fills are separated, as for any
            // object inserted.
            AFRect box;
            if (!copy->getObjectFlags(OF_HIDDEN))
                copy->getBoundingBox(&box);
        }
        // Reported once after the loop, because insertChild was used to append without notices for
        // the single objects.
        layer->reportChange(static_cast<AUndoRedoOp*>(nullptr), 0);
        if (layer->getObjectFlags(OF_NOTIFY_PARENT))
            layer->onNotifyChildrenInsert(&layer->getChildrenList());
        else
            layer->invalidateResult();
    } catch (...) {
        // The clone goes with the copies it holds.
        delete clone;
        throw;
    }
    return clone;
}

int ADatabase::mergeDatabase(ADatabase* other)
{
    if (!other || other == this)
        return 0;
    // A page without a current layer of its own hands the merge to its master. A page that has one
    // takes the objects itself.
    if (!m_isMaster && !m_currentLayer) {
        ADatabase* master = masterOf();
        return master ? master->mergeDatabase(other) : 0;
    }
    ALayer* target = getCurrentLayer();
    if (!target)
        return 0;
    // Guide lines are kept on the master's guide layer, whichever database takes the other
    // objects.
    ADatabase* ownMaster = m_isMaster ? this : masterOf();
    ALayer* guides = ownMaster ? ownMaster->getLayerByClassName(AString("AGuideLayer")) : nullptr;

    // Pointers copied before anything moves, because the loops below empty the layers. The objects
    // are moved, not copied: the other database ends up without them.
    std::vector<AObject*> candidates;
    for (POSITION pos = other->getChildrenList().GetHeadPosition(); pos;)
        candidates.push_back(static_cast<AObject*>(other->getChildrenList().GetNext(pos)));
    AShellServices& shell = AShellServices::get();
    ADocument* otherDoc = other->getDocument();
    // Looked up when the other database belongs to a different document. Within one document both
    // share the master, whose content must stay in place.
    ADatabase* otherMaster = otherDoc && otherDoc != m_document ? shell.getMasterDatabase(otherDoc) : nullptr;
    if (otherMaster && otherMaster != other)
        for (POSITION pos = otherMaster->getChildrenList().GetHeadPosition(); pos;) {
            auto* layer = dynamic_cast<ALayer*>(otherMaster->getChildrenList().GetNext(pos));
            if (!layer || layer->getClassName() == "AGridLayer" || layer->getClassName() == "ASubstrateLayer")
                continue;
            if (layer->getClassName() == "AGuideLayer") {
                AObList moved;
                // Guides of the other master go straight to the guide layer here and are deleted
                // when there is none.
                layer->removeAllChildren(&moved);
                if (guides && !moved.IsEmpty())
                    guides->onInsertChildren(&moved, nullptr, 0, 1);
                else
                    while (!moved.IsEmpty())
                        delete moved.RemoveHead();
                continue;
            }
            candidates.push_back(layer);
        }
    if (candidates.empty())
        return 1;
    // A first child that is not a layer means the other database holds its objects directly. They
    // move in one call, and on refusal they are put back in their old order.
    if (!dynamic_cast<ALayer*>(candidates.front())) {
        AObList objects;
        other->removeAllChildren(&objects);
        const int done = target->onInsertChildren(&objects, nullptr, 0, 1);
        if (!done)
            for (POSITION pos = objects.GetHeadPosition(); pos;)
                other->insertChild(static_cast<AObject*>(objects.GetNext(pos)), nullptr, 0);
        return done;
    }
    for (AObject* candidate : candidates) {
        auto* layer = dynamic_cast<ALayer*>(candidate);
        if (!layer)
            continue;
        // What does not go to the guides stays in this list, in its order, for the target layer.
        AObList rest;
        layer->removeAllChildren(&rest);
        if (guides)
            for (POSITION pos = rest.GetHeadPosition(); pos;) {
                // GetNext moves pos on, so the node to remove has to be remembered first; removing
                // at pos would drop the next object instead.
                const POSITION here = pos;
                auto* child = static_cast<AObject*>(rest.GetNext(pos));
                // A guide line that the guide layer refuses stays in the list and goes to the
                // target layer with the rest.
                if (child->getClassName() == "AGuideLine" && guides->onInsertChild(child, nullptr, 0, 1))
                    rest.RemoveAt(here);
            }
        if (!rest.IsEmpty() && !target->onInsertChildren(&rest, nullptr, 0, 1)) {
            // What could not move goes back where it was.
            for (POSITION pos = rest.GetHeadPosition(); pos;)
                layer->insertChild(static_cast<AObject*>(rest.GetNext(pos)), nullptr, 0);
            // Layers handled before this one keep their objects in the target; what is put back is
            // this layer's remainder.
            return 0;
        }
    }
    return 1;
}
