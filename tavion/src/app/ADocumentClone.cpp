// Copying a database or a selection into a one-page mini document and merging such a document
// back: the path of copy, drag, export and paste.
#include "tavion/app/ADocument.h"

#include "framework/CWinApp.h"

#include "tavion/figures/APath.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/ALayerItem.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/ATransaction.h"
#include "vxutil/AStringTable.h"

#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

namespace
{

constexpr unsigned kPasteUndoName = 2018;
// The refusal the creation tools give too: the layer the content would go to is locked or hidden.
constexpr unsigned kLayerNotEditable = 2034;

// An undo name from the string table, cut at its first "." or "&".
AString undoName(unsigned id, const char* fallback)
{
    AString text;
    if (!AStringTable::loadString(id, text) || text.IsEmpty())
        text = fallback;
    std::string name(text.c_str());
    const auto cut = name.find_first_of(".&");
    if (cut != std::string::npos)
        name.erase(cut);
    return AString(name.c_str());
}

// A copy (made by duplicate, its pens and fills now the clone's) takes along the stroke outlines
// its original keeps: a page that has been drawn is copied without making them all again for the
// copy's renderings. Copies pair with their originals child by child while the classes agree.
void takeKeptOutlines(const AObject* original, AObject* copy)
{
    if (!original || !copy || typeid(*original) != typeid(*copy))
        return;
    if (auto* path = dynamic_cast<APath*>(copy))
        path->copyStrokeResultOf(static_cast<const APath&>(*original));
    const auto* from = dynamic_cast<const AParent*>(original);
    auto* to = dynamic_cast<AParent*>(copy);
    if (!from || !to || from->getChildrenList().GetCount() != to->getChildrenList().GetCount())
        return;
    POSITION a = from->getChildrenList().GetHeadPosition();
    POSITION b = to->getChildrenList().GetHeadPosition();
    while (a && b)
        takeKeptOutlines(static_cast<const AObject*>(from->getChildrenList().GetNext(a)),
                         static_cast<AObject*>(to->getChildrenList().GetNext(b)));
}

bool isSystemLayer(const ALayer* layer)
{
    const AString& name = layer->getClassName();
    return name == "AGridLayer" || name == "AGuideLayer" || name == "ASubstrateLayer";
}

} // namespace

ADocument* ADocument::cloneDocument(const ADatabase* database, const ASelection* selection) const
{
    return cloneInto(database, selection, false);
}

ADocument* ADocument::cloneDocumentToDraw(const ADatabase* database, const ASelection* selection) const
{
    return cloneInto(database, selection, true);
}

ADocument* ADocument::cloneInto(const ADatabase* database, const ASelection* selection, bool outlines) const
{
    if (!database)
        return nullptr;
    ADocument* mini = nullptr;
    ADatabase* copy = nullptr; // owned here until the mini document takes it
    std::vector<std::pair<const AObject*, AObject*>> copies;
    try {
        mini = const_cast<ADocument*>(this)->createMiniDocument();
        if (!mini)
            return nullptr;
        if (selection)
            copy = database->cloneSelection(selection, nullptr, nullptr, outlines ? &copies : nullptr);
        else
            copy = dynamic_cast<ADatabase*>(database->duplicate());
        if (!copy) {
            const_cast<ADocument*>(this)->releaseMiniDocument(mini);
            return nullptr;
        }
        mini->addDatabase(copy, -2);
        copy = nullptr; // the mini document owns it now
        if (!cloneDocumentHelper(mini)) {
            const_cast<ADocument*>(this)->releaseMiniDocument(mini);
            return nullptr;
        }
        for (const auto& [original, made] : copies)
            takeKeptOutlines(original, made);
        ADatabase* page = mini->getDatabase(0);
        ALayer* current = page ? page->getCurrentLayer() : nullptr;
        // Only a layer of the copy itself counts (a page without one defers to a master).
        if (current && current->getParent() != page)
            current = nullptr;
        mini->setCurrentLayerItem(current ? current->getLayerItem() : nullptr);
        page->setDocument(mini);
        return mini;
    } catch (...) {
        // Nothing passes on: whatever was made goes (the copy only while nobody owns it).
        delete copy;
        if (mini)
            const_cast<ADocument*>(this)->releaseMiniDocument(mini);
        return nullptr;
    }
}

int ADocument::cloneDocumentHelper(ADocument* other) const
{
    if (!other || other->m_pages.GetCount() > 1 || !m_references)
        return 0;
    std::unique_ptr<AReferenceManager> separated(m_references->separateReference(&other->m_pages));
    if (!separated)
        return 0;
    // The other document's items (if any) are released before its objects point at the new ones:
    // its current layer item is taken again from the new tables by the caller.
    other->setCurrentLayerItem(nullptr);
    other->m_references = std::move(separated);
    return 1;
}

int ADocument::mergeDocument(ADocument* source, ADatabase* target, AObList* objects)
{
    return mergeDocument(source, target, objects, {});
}

int ADocument::mergeDocument(ADocument* source, ADatabase* target, AObList* objects,
                             const std::function<void(ADatabase*)>& tablesMerged)
{
    // Without tables of its own this document cannot take the source's items (its objects would
    // keep pointing into the source, which goes).
    if (!source || source == this || source->m_pages.GetCount() > 1 || !m_references)
        return 0;
    ADatabase* sourcePage = source->getDatabase(0);
    const bool intoPage = !objects && sourcePage;
    // Everything that may refuse is asked before anything changes: a refused merge leaves both
    // documents as they were (no shared item of the source enters this document's tables, no page
    // is added).
    std::unique_ptr<ADatabase> newPage;
    if (intoPage && !target) {
        newPage = std::make_unique<ADatabase>(this, getUndoRedoManager(), 0);
        // The new page holds the layer of the current layer item (a master item's objects go to
        // the master).
        ALayerItem* item = getCurrentLayerItem();
        if (item && !item->getLayerProperty(ALayerItem::LP_MASTER)) {
            newPage->insertChild(new ALayer(item), nullptr, 0);
            newPage->setCurrentLayer(item);
        }
        target = newPage.get();
    }
    if (intoPage) {
        // The content goes to the target's current layer (a page without one defers to the
        // master's); none, a locked object, or a layer the user locked or hid refuses it, and
        // the user is told why as a creation tool tells it.
        const ALayer* layer = target->getCurrentLayer();
        if (!layer || layer->isLocked())
            return 0;
        if (!layer->IsLayerEditable()) {
            AString text;
            if (!AStringTable::loadString(kLayerNotEditable, text) || text.IsEmpty())
                text = "Current layer is either lock or not visible.";
            AfxMessageBox(text.c_str(), MB_OK | MB_TASKMODAL | MB_SETFOREGROUND);
            return 0;
        }
        if (!target->beginTransaction())
            return 0;
    }
    source->setCurrentLayerItem(nullptr);
    source->setCurrentPen(nullptr);
    source->setCurrentBrush(nullptr);
    if (!m_references->mergeReference(source)) {
        if (intoPage)
            target->abortTransaction();
        return 0;
    }
    if (tablesMerged && sourcePage) {
        try {
            tablesMerged(sourcePage);
        } catch (...) {
            if (intoPage)
                target->abortTransaction();
            throw;
        }
    }
    if (objects) {
        mergeDatabaseToObjList(sourcePage, objects);
    } else if (sourcePage) {
        if (newPage)
            addDatabase(newPage.release(), -2);
        int merged = 0;
        try {
            merged = target->mergeDatabase(sourcePage);
        } catch (...) {
            target->abortTransaction();
            throw;
        }
        if (!merged) {
            target->abortTransaction();
            return 0;
        }
        const AString name = undoName(kPasteUndoName, "Paste");
        if (const ATransactionBase* step = target->endTransaction(name.c_str()))
            const_cast<ATransactionBase*>(step)->notifyChanges(nullptr);
    }
    releaseMiniDocument(source);
    return 1;
}

void ADocument::mergeDatabaseToObjList(ADatabase* source, AObList* objects)
{
    if (!source || !objects)
        return;
    std::vector<AObject*> collected;
    for (POSITION pos = source->getChildrenList().GetHeadPosition(); pos;)
        collected.push_back(static_cast<AObject*>(source->getChildrenList().GetNext(pos)));
    ADocument* document = source->getDocument();
    ADatabase* master = document ? document->getMasterDatabase() : nullptr;
    if (master && master != source)
        for (POSITION pos = master->getChildrenList().GetHeadPosition(); pos;) {
            auto* layer =
                dynamic_cast<ALayer*>(static_cast<AObject*>(master->getChildrenList().GetNext(pos)));
            if (layer && !isSystemLayer(layer))
                collected.push_back(layer);
        }
    if (collected.empty())
        return;
    const POSITION firstNew = objects->GetTailPosition();
    if (dynamic_cast<ALayer*>(collected.front())) {
        for (AObject* element : collected) {
            auto* layer = dynamic_cast<ALayer*>(element);
            if (!layer)
                continue;
            AObList moved;
            layer->removeAllChildren(&moved);
            objects->AddTail(&moved);
        }
    } else {
        // Loose objects of the page itself: they leave it.
        AObList moved;
        source->removeAllChildren(&moved);
        objects->AddTail(&moved);
    }
    POSITION pos = firstNew;
    if (pos)
        objects->GetNext(pos);
    else
        pos = objects->GetHeadPosition();
    while (pos)
        if (auto* object = dynamic_cast<AObject*>(objects->GetNext(pos)))
            object->setParent(nullptr);
}
