// The view's clipboard: copy, paste, paste special, insertion of OLE objects, and the file and OLE
// data drops that drag and drop shares.
#include "ole/COleDialogs.h"
#include "ole/COleServerObject.h"
#include "ole/OleDataFormats.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/AClipboardOutlines.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AImportFilter.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/app/AOleObject.h"
#include "tavion/app/APCCntrItem.h"
#include "tavion/app/APCSrvrItem.h"
#include "tavion/app/ASerializeStateScope.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/ATransaction.h"
#include "ui/clipboard/COleData.h"
#include "ui/dragdrop/DragDrop.h"
#include "ui/window/WinInput.h"
#include "vxutil/AException.h"
#include "vxutil/AFile.h"
#include "vxutil/AStringTable.h"

#include <memory>
#include <string>
#include <vector>

namespace
{

// The undo name is looked up in the string table by this id when a transaction ends; of the two
// string ids here, only the other one gets its text in this file.
constexpr unsigned kUndoCreate = 2014;
constexpr unsigned kUnformattedText = 11512;
constexpr unsigned kChannelCreated = 9;
constexpr unsigned kMsgCreated = 1002;

// One string in two halves split by the newline, a name and an explanation; OnPasteSpecial hands
// it whole to the dialog's format list.
const AStringTable
    s_strings("Tavion.viewClipboard",
              {{kUnformattedText,
                "Unformatted Text\nInserts the contents of the Clipboard as text without any formatting."}});

// The embedded objects below the object (inside groups too).
void collectOleObjects(AObject* object, std::vector<AOleObject*>& out)
{
    // The two tests are independent, so an object that is both an embedded object and a parent is
    // listed and then descended into. GetNext moves pos on before the recursive call starts, so
    // each level keeps its own place in its list.
    if (auto* ole = dynamic_cast<AOleObject*>(object))
        out.push_back(ole);
    if (auto* parent = dynamic_cast<AParent*>(object))
        for (POSITION pos = parent->getChildrenList().GetHeadPosition(); pos;)
            collectOleObjects(static_cast<AObject*>(parent->getChildrenList().GetNext(pos)), out);
}

// A clone's objects got their items cloned in the source document; the clone's items belong with
// the clone, which saves them with its objects.
void adoptOleItems(AOSDocument* mini)
{
    if (!mini)
        return;
    // All objects are gathered before any item changes document. The page loop ends at the first
    // index for which getDatabase gives null.
    std::vector<AOleObject*> objects;
    for (int i = 0; ADatabase* page = mini->getDatabase(i); ++i)
        collectOleObjects(page, objects);
    for (AOleObject* object : objects)
        if (APCCntrItem* item = object->getItem()) {
            // An item that already belongs to the clone is not added a second time.
            if (item->GetDocument() != mini)
                mini->AddItem(item);
            // Read after AddItem and for adopted and already present items alike, so the object
            // holds the number its item carries in the clone.
            object->setItemNumber(item->m_dwItemNumber);
        }
}

// Called once the transaction has ended, by the file and data drops; without an application
// nothing is sent.
void tellCreated()
{
    if (AApplication* app = AApplication::getApp())
        app->broadcastMessage(kChannelCreated, kMsgCreated, 1);
}

// The snap distance of the active view (the configuration's tolerance without one).
double snapDistance()
{
    // A missing active view and a view without screen information both fall through to a temporary
    // AScreenInfo.
    if (ADocView* view = ADocView::GetActiveView())
        if (AScreenInfo* screen = view->getScreenInfo())
            return screen->getSnapDistance();
    return AScreenInfo().getSnapDistance();
}

} // namespace

// There are two outcomes with different owners. Flag 1 returns an item that still belongs to the
// selected object and must not be deleted; flag 0 returns a new server item that the caller has to
// delete. The flag also tells the caller which class to cast the result to.
CCmdTarget* ADocView::prepareOleItem(int* clientItemFlag, AFRect* box)
{
    // Cleared before the first check, so a null result also leaves the flag at 0.
    if (clientItemFlag)
        *clientItemFlag = 0;
    ASelection* selection = getSelection();
    AOSDocument* document = getOSDocument();
    ADatabase* database = getCurDatabase();
    if (!selection || !document || !database || selection->getCount() == 0)
        return nullptr;
    // Selected children are counted from 1, so index 1 is the sole selected object. An OLE object
    // that has no item falls through to the clone below.
    if (selection->getCount() == 1)
        if (auto* ole = dynamic_cast<AOleObject*>(selection->getSelectedChild(1)))
            if (APCCntrItem* item = ole->getItem()) {
                if (clientItemFlag)
                    *clientItemFlag = 1;
                if (box)
                    item->getRect(*box);
                return item;
            }
    auto* mini = dynamic_cast<AOSDocument*>(document->cloneDocumentToDraw(database, selection));
    if (!mini)
        return nullptr;
    // Done before the server item is built on the clone, so that the clone already owns its items
    // by the time it is copied or saved.
    adoptOleItems(mini);
    if (box)
        if (ADatabase* page = mini->getDatabase(0))
            page->getBoundingBox(box);
    return new APCSrvrItem(document, mini);
}

int ADocView::editCopy()
{
    CWaitCursor wait;
    int isClient = 0;
    CCmdTarget* item = prepareOleItem(&isClient, nullptr);
    if (!item)
        return 0;
    // The flag decides the cast: the container item is only borrowed, while the server item is
    // owned here and deleted when the function returns. FALSE leaves link data off the clipboard.
    if (isClient) {
        static_cast<APCCntrItem*>(item)->CopyToClipboard(FALSE);
        return 1;
    }
    std::unique_ptr<APCSrvrItem> server(static_cast<APCSrvrItem*>(item));
    server->CopyToClipboard(FALSE);
    // The clone was drawn for the picture and the bitmap: its outlines stay for a paste of what
    // was just put on the clipboard, instead of going with the clone.
    uint64_t digest = 0;
    // The copied document is reached through the server item, so this has to run while that item
    // is still alive.
    AOSDocument* copy = server->getCopyDocument();
    if (copy && server->getNativeDigest(digest))
        AClipboardOutlines::keep(digest, copy->getDatabase(0));
    return 1;
}

// The first kind of data that matches decides the result. A native paste that fails answers 0
// without trying the later kinds; only a file list whose handle cannot be fetched goes on to the
// embedded object.
int ADocView::editPaste(AFPoint* at)
{
    CWaitCursor wait;
    COleDataObject data;
    if (!data.AttachClipboard())
        return 0;
    AOSDocument* document = getOSDocument();
    ADatabase* database = getCurDatabase();
    if (!document || !database)
        return 0;
    // The later branches need a real point and get a default one when none is given. The native
    // branch passes the pointer itself on, so pasteNative can still tell that no point was chosen.
    AFPoint point = at ? *at : AFPoint();
    // 1. The native format: the pasted OLE objects clone their items into this document.
    if (data.IsDataAvailable(static_cast<CLIPFORMAT>(AApplication::m_cfNative))) {
        // The scope covers the whole native paste and puts the earlier state back on return or on
        // a throw.
        ASerializeStateScope pasting(2);
        return document->pasteNative(database, &data, at, getSelection()) ? 1 : 0;
    }
    // 2. An import filter.
    if (AImportFilter::isClipFilterAvailable(data)) {
        if (AObject* object = AImportFilter::importClip(data, point, document, this)) {
            // The old selection is dropped only once an object has been made to replace it.
            if (ASelection* selection = getSelection()) {
                selection->resetSelection(0);
                selection->addSelection(object, 0, 0);
            }
        }
        return 1;
    }
    // 3. A file list.
    if (data.IsDataAvailable(CLIPFORMAT(CF_HDROP))) {
        // FileDrop releases the list, so it must not be freed here.
        if (HGLOBAL list = data.GetGlobalData(CLIPFORMAT(CF_HDROP)))
            return FileDrop(list, point) ? 1 : 0;
    }
    // 4. An embedded object.
    return OleDrop(&data, DROPEFFECT_MOVE, point);
}

int ADocView::canPaste(CCmdUI* cmdUI)
{
    // The formats are only queried, no data is fetched. Without a clipboard the command is
    // disabled. The metafile and bitmap formats count because OleDrop can fall back to a static
    // picture.
    COleDataObject data;
    bool enable = false;
    if (data.AttachClipboard())
        enable =
            data.IsDataAvailable(static_cast<CLIPFORMAT>(AApplication::m_cfNative)) ||
            AImportFilter::isClipFilterAvailable(data) || data.IsDataAvailable(AfxOleEmbedSourceFormat()) ||
            data.IsDataAvailable(AfxOleEmbeddedObjectFormat()) ||
            data.IsDataAvailable(CLIPFORMAT(CF_METAFILEPICT)) || data.IsDataAvailable(CLIPFORMAT(CF_DIB));
    if (cmdUI)
        cmdUI->Enable(enable ? TRUE : FALSE);
    return 1;
}

void ADocView::OnUpdatePasteSpecial(CCmdUI* cmdUI)
{
    canPaste(cmdUI);
}

void ADocView::OnPasteSpecial()
{
    COlePasteSpecialDialog dialog(PSF_SELECTPASTE);
    // A reference into the dialog, so the dialog has to outlive every paste below that reads from
    // it.
    COleDataObject& data = dialog.GetDataObject();
    const CLIPFORMAT native = static_cast<CLIPFORMAT>(AApplication::m_cfNative);
    const bool hasNative = data.IsDataAvailable(native);
    const std::string appName = AConfig::getAppName().str();
    if (hasNative)
        dialog.AddFormat(native, TYMED_HGLOBAL, appName);
    dialog.AddFormat(CLIPFORMAT(CF_TEXT), TYMED_HGLOBAL, AStringTable::getString(kUnformattedText).str());
    // Links are offered only when the clipboard holds no native data.
    dialog.AddStandardFormats(hasNative ? FALSE : TRUE);
    if (dialog.DoModal() != IDOK)
        return;

    // The page centre moved by four snap distances in both directions.
    const double d = 4 * snapDistance();
    // The default size serves when there is no active view or it has no document; otherwise the
    // active view's page counts, even if this view is another one.
    AFPoint size = ADocument::getDefaultPageSize();
    if (ADocView* active = GetActiveView())
        if (ADocument* activeDocument = active->getDocument())
            size = activeDocument->getPageSize();
    // For a page of 600 by 800 and a snap distance of 2, d is 8 and the point is (308, 408).
    const AFPoint point(size.x / 2 + d, size.y / 2 + d);
    AOSDocument* document = getOSDocument();
    ADatabase* database = getCurDatabase();
    if (!document || !database)
        return;
    // Pasting: put back whatever the state was, also when the paste throws.
    ASerializeStateScope pasting(2);
    const CLIPFORMAT format = dialog.GetSelectedFormat();
    if (format == native) {
        document->pasteNative(database, &data, &point, getSelection());
        return;
    }
    if (format == CLIPFORMAT(CF_TEXT)) {
        AImportFilter::importClip(data, point, document, this);
        return;
    }
    if (AImportFilter::isClipFilterAvailable(data, format)) {
        AImportFilter::importClip(data, format, point, document, this);
        return;
    }
    auto item = std::make_unique<APCCntrItem>(document);
    // On failure the pointer is released before Delete, which destroys the item itself; otherwise
    // the unique_ptr would delete it a second time.
    if (!dialog.CreateItem(item.get())) {
        item.release()->Delete();
        throw AMemoryException();
    }
    database->beginTransaction();
    auto* object = new AOleObject(item.get());
    // From here the item is no longer owned by the smart pointer; kept is a plain pointer for the
    // remaining steps.
    APCCntrItem* kept = item.release();
    database->onInsertChild(object, nullptr, 0, static_cast<ALayer*>(nullptr));
    // endTransaction can give null, and then there is no step to report.
    if (const ATransactionBase* step = database->endTransaction(AStringTable::getString(kUndoCreate).c_str()))
        const_cast<ATransactionBase*>(step)->notifyChanges(nullptr);
    // The extent is refreshed before the rectangle is read, so the offset is applied to the item's
    // current box. This path shifts the item by d from where it stands and does not use the point
    // computed above.
    kept->updateExtent();
    AFRect box;
    kept->getRect(box);
    box.OffsetRect(d, d);
    kept->setRect(box);
    kept->invalidateItem();
    document->setModifiedFlag(1);
}

void ADocView::OnInsertObject()
{
    COleInsertDialog dialog(IOF_SELECTCREATENEW);
    if (dialog.DoModal() != IDOK)
        return;
    // Created after the dialog closes, so the wait cursor does not show while the user is
    // choosing.
    CWaitCursor wait;
    AOSDocument* document = getOSDocument();
    ADatabase* database = getCurDatabase();
    if (!document || !database)
        return;
    auto item = std::make_unique<APCCntrItem>(document);
    if (!dialog.CreateItem(item.get())) {
        item.release()->Delete();
        throw AMemoryException();
    }
    database->beginTransaction();
    APCCntrItem* kept = item.release();
    auto* object = new AOleObject(kept);
    database->onInsertChild(object, nullptr, 0, static_cast<ALayer*>(nullptr));
    if (const ATransactionBase* step = database->endTransaction(AStringTable::getString(kUndoCreate).c_str()))
        const_cast<ATransactionBase*>(step)->notifyChanges(nullptr);
    // The link is updated first so that the extent is then taken from current content.
    kept->UpdateLink();
    kept->updateExtent();
    // Only a newly created object is opened for editing at once; one made any other way in the
    // dialog is just inserted.
    if (dialog.GetSelectionType() == COleInsertDialog::createNewItem)
        kept->DoVerb(OLEIVERB_SHOW, this);
}

AObject* ADocView::CreateOleObjectFromFile(const AString& path, AFPoint at)
{
    AOSDocument* document = getOSDocument();
    ADatabase* database = getCurDatabase();
    if (!document || !database)
        return nullptr;
    auto item = std::make_unique<APCCntrItem>(document);
    // Any failure to create the item ends in the same exception; FileDrop catches it and refuses
    // that one file.
    if (!item->CreateFromFile(path.c_str())) {
        item.release()->Delete();
        throw AMemoryException();
    }
    database->beginTransaction();
    APCCntrItem* kept = item.release();
    auto* object = new AOleObject(kept);
    AFRect box;
    object->getBoundingBox(&box);
    // With the box corner at (10, 20) and the target at (100, 50) the object moves by (90, 30).
    // The move comes before the insertion, so the object enters the database already in place.
    if (box.left != at.x || box.top != at.y)
        object->move(at.x - box.left, at.y - box.top);
    database->onInsertChild(object, nullptr, 0, static_cast<ALayer*>(nullptr));
    if (const ATransactionBase* step = database->endTransaction(AStringTable::getString(kUndoCreate).c_str()))
        const_cast<ATransactionBase*>(step)->notifyChanges(nullptr);
    kept->UpdateLink();
    kept->updateExtent();
    tellCreated();
    return object;
}

int ADocView::getObjectInfo(COleDataObject* data, CSize* size, CSize* offset)
{
    // Both outputs are zeroed before anything is read, so a missing or unreadable descriptor
    // leaves them at zero. Either pointer may be null.
    if (size)
        *size = CSize();
    if (offset)
        *offset = CSize();
    std::vector<uint8_t> bytes;
    AOleObjectDescriptor descriptor;
    if (!AfxOleGetBytes(data, AfxOleObjectDescriptorFormat(), &bytes) ||
        !AfxOleReadObjectDescriptor(bytes, &descriptor))
        return 0;
    if (size)
        *size = CSize(descriptor.cx, descriptor.cy);
    if (offset)
        *offset = CSize(descriptor.x, descriptor.y);
    return 1;
}

int ADocView::FileDrop(HGLOBAL list, AFPoint at)
{
    // The list is released once, here, however its files fare.
    struct Release {
        HGLOBAL list;
        ~Release() { DragFinish(list); }
    } release{list};
    // A view without a window skips the focus and still takes the files.
    if (m_hWnd)
        SetFocus();
    ASelection* selection = getSelection();
    // The selection is emptied before any file is tried, so it stays empty when all of them are
    // refused.
    if (selection)
        selection->resetSelection(1);
    AOSDocument* document = getOSDocument();
    // The index 0xFFFFFFFF asks for the number of files instead of a path.
    const UINT count = DragQueryFile(list, 0xFFFFFFFF, nullptr, 0);
    int made = 0;
    for (UINT i = 0; i < count; ++i) {
        // Paths of any length: the length first, then the path.
        const UINT length = DragQueryFile(list, i, nullptr, 0);
        // The reported length leaves out the terminating null: a path of 8 characters needs a
        // buffer of 9, and the resize below cuts it back to 8.
        std::string path(std::size_t(length) + 1, '\0');
        if (DragQueryFile(list, i, path.data(), length + 1) != length)
            continue;
        path.resize(length);
        // A file that can be neither imported nor embedded (a folder, a link, an unreadable file)
        // is refused alone: the files before it keep their objects and those after it are made.
        AObject* object = nullptr;
        try {
            if (AImportFilter* filter = AImportFilter::getFilterByType(AFilePath(path.c_str()), 0)) {
                // The reader object the filter opened is deleted after the import, never the file.
                std::unique_ptr<AFile> file(filter->openFile(AFilePath(path.c_str())));
                if (file) {
                    // Read first for this document and kept pending (an object another file left
                    // pending goes), so that the import centres the object on the drop point:
                    // the file lands where it was let go, as a placed file lands where it is put.
                    filter->cleanup();
                    {
                        // Limited to this inner block, so the reading scope has ended before the
                        // import starts.
                        AImportFilter::ReadingFor reading(document);
                        // The box itself is not used; the call is made so that the filter reads
                        // the file and keeps the object for importFile.
                        filter->getBoundingBox(file.get());
                    }
                    object = filter->importFile(file.get(), at, document, this);
                }
            }
            // Embedding is tried when no filter matches, the file does not open or the import
            // returns null. An exception from the filter skips it and goes straight to the
            // handler.
            if (!object)
                object = CreateOleObjectFromFile(AString(path.c_str()), at);
        } catch (...) {
            object = nullptr;
        }
        if (!object)
            continue;
        ++made;
        // Objects are added one by one to the selection emptied above, so all the files made end
        // up selected together.
        if (selection)
            selection->addSelection(object, 0, 0);
    }
    // A drop whose every file was refused is refused.
    return made > 0 ? 1 : 0;
}

int ADocView::OleDrop(COleDataObject* data, DWORD effect, AFPoint at)
{
    // The effect is tested as a bit, so move combined with others passes and copy alone is
    // refused. editPaste passes the move effect for this reason.
    if (!(effect & DROPEFFECT_MOVE) || !data)
        return 0;
    AOSDocument* document = getOSDocument();
    ADatabase* database = getCurDatabase();
    if (!document || !database)
        return 0;
    auto item = std::make_unique<APCCntrItem>(document);
    // The static picture is attempted only after embedding has failed; the exception follows when
    // both do.
    if (!item->CreateFromData(data) && !item->CreateStaticFromData(data)) {
        item.release()->Delete();
        throw AMemoryException();
    }
    database->beginTransaction();
    APCCntrItem* kept = item.release();
    auto* object = new AOleObject(kept);
    AFRect box;
    object->getBoundingBox(&box);
    object->move(at.x - box.left, at.y - box.top);
    database->onInsertChild(object, nullptr, 0, static_cast<ALayer*>(nullptr));
    kept->UpdateLink();
    kept->updateExtent();
    // The new object is selected in the active view, which need not be the view that took the
    // drop.
    if (ADocView* active = GetActiveView())
        if (ASelection* selection = active->getSelection()) {
            selection->resetSelection(1);
            selection->addSelection(object, 0, 0);
        }
    // Here the transaction stays open until the item is updated and the object selected, unlike
    // the other insertions, which close it first.
    if (const ATransactionBase* step = database->endTransaction(AStringTable::getString(kUndoCreate).c_str()))
        const_cast<ATransactionBase*>(step)->notifyChanges(nullptr);
    tellCreated();
    return 1;
}
