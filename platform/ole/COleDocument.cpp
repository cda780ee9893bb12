/*
 * Keeps the lists of client items a document contains and server items it serves. Items and
 * documents point at each other, so joining or leaving a list has to update both sides. On
 * destruction a server document first deletes its embedded item and detaches the others, then its
 * base deletes the remaining client items and releases the root storage. Server items also render
 * themselves into a data source that feeds the clipboard and drag and drop.
 */
#include "ole/COleDocument.h"

#include "ole/COleException.h"
#include "ole/OleDataFormats.h"
#include "ole/OlePresentation.h"
#include "ole/OleServers.h"
#include "storage/CompoundFile.h"
#include "vxutil/AArchive.h"
#include "vxutil/AComPtr.h"
#include "vxutil/AException.h"

#include <algorithm>
#include <memory>
#include <string>

IMPLEMENT_DYNAMIC(COleServerItem, CCmdTarget)
IMPLEMENT_DYNAMIC(CDocObjectServerItem, COleServerItem)
IMPLEMENT_DYNAMIC(COleDocument, CDocument)
IMPLEMENT_DYNAMIC(COleServerDoc, COleDocument)

// ---- COleServerItem

COleServerItem::COleServerItem(COleServerDoc* document, BOOL autoDelete)
    : m_bAutoDelete(autoDelete), m_pDocument(document)
{
    if (document)
        document->m_serverItems.push_back(this);
}

COleServerItem::~COleServerItem()
{
    // The pointer is null when the document died first, since its destructor clears it. Resetting
    // m_pEmbeddedItem keeps the document from handing out a deleted item.
    if (m_pDocument) {
        std::erase(m_pDocument->m_serverItems, this);
        if (m_pDocument->m_pEmbeddedItem == this)
            m_pDocument->m_pEmbeddedItem = nullptr;
    }
}

void COleServerItem::OnUpdate(COleServerItem*, LPARAM, CObject*, DVASPECT) {}

BOOL COleServerItem::OnDraw(CDC*, CSize&)
{
    return FALSE;
}

BOOL COleServerItem::OnGetExtent(DVASPECT, CSize&)
{
    return FALSE;
}

BOOL COleServerItem::IsEmbeddedItem() const
{
    return m_pDocument && m_pDocument->m_pEmbeddedItem == this;
}

COleDataSource* COleServerItem::OnGetClipboardData(BOOL, LPPOINT offset, LPSIZE size)
{
    auto source = std::make_unique<COleDataSource>();
    CSize extent;
    OnGetExtent(DVASPECT_CONTENT, extent);
    AOleObjectDescriptor descriptor;
    if (m_pDocument)
        m_pDocument->GetServerClassID(&descriptor.clsid);
    // A size given by the caller wins over the item's extent; CopyToClipboard and DoDragDrop pass
    // null and so use the extent.
    descriptor.cx = size ? size->cx : extent.cx;
    descriptor.cy = size ? size->cy : extent.cy;
    if (offset) {
        descriptor.x = offset->x;
        descriptor.y = offset->y;
    }
    if (HGLOBAL memory = AfxOleGlobalFromBytes(AfxOleMakeObjectDescriptor(descriptor)))
        source->CacheGlobalData(AfxOleObjectDescriptorFormat(), memory);
    // The 1 by 1 size is provisional, since OnDraw reports the picture's extent only while
    // drawing. Each side is then raised to at least 1, so a reported 0 by 40 is recorded as 1 by
    // 40.
    COleMetaFileDC dc(1, 1);
    CSize pictureSize;
    if (OnDraw(&dc, pictureSize)) {
        dc.setExtent(std::max<LONG>(pictureSize.cx, 1), std::max<LONG>(pictureSize.cy, 1));
        if (HGLOBAL memory = AfxOleGlobalFromBytes(AfxOleMakeMetaFilePict(dc.bytes(), extent.cx, extent.cy)))
            source->CacheGlobalData(CLIPFORMAT(CF_METAFILEPICT), memory);
    }
    return source.release();
}

void COleServerItem::CopyToClipboard(BOOL includeLink)
{
    if (COleDataSource* source = OnGetClipboardData(includeLink, nullptr, nullptr))
        source->SetClipboard(); // takes the source
}

DWORD COleServerItem::DoDragDrop(LPCRECT, POINT offset, BOOL includeLink, DWORD effects, LPCRECT startRect)
{
    std::unique_ptr<COleDataSource> source(OnGetClipboardData(includeLink, &offset, nullptr));
    return source ? source->DoDragDrop(effects, startRect) : 0;
}

// ---- COleDocument

COleDocument::COleDocument() = default;

COleDocument::~COleDocument()
{
    COleDocument::DeleteContents();
    ReleaseRootStorage();
}

void COleDocument::AddItem(COleClientItem* item)
{
    if (!item || std::find(m_docItemList.begin(), m_docItemList.end(), item) != m_docItemList.end())
        return;
    if (item->m_pDocument && item->m_pDocument != this)
        item->m_pDocument->RemoveItem(item);
    item->m_pDocument = this;
    if (item->m_dwItemNumber == 0)
        item->m_dwItemNumber = GetNewItemNumber();
    m_docItemList.push_back(item);
}

void COleDocument::RemoveItem(COleClientItem* item)
{
    std::erase(m_docItemList, item);
    if (item && item->m_pDocument == this)
        item->m_pDocument = nullptr;
}

COleClientItem* COleDocument::GetInPlaceActiveItem(CWnd* view) const
{
    for (COleClientItem* item : m_docItemList)
        if (item->IsInPlaceActive() && item->m_pView == view)
            return item;
    return nullptr;
}

DWORD COleDocument::GetNewItemNumber()
{
    // Item numbers can also be set directly, so the counter must pass the highest in use: with the
    // counter at 1 and a highest number of 5, this returns 6 and leaves 7 for the next call.
    DWORD highest = 0;
    for (const COleClientItem* item : m_docItemList)
        highest = std::max(highest, item->m_dwItemNumber);
    m_dwNextItemNumber = std::max(m_dwNextItemNumber, highest + 1);
    return m_dwNextItemNumber++;
}

void COleDocument::SetRootStorage(IStorage* storage)
{
    // Taking the new reference before releasing the old one keeps the storage alive when the same
    // pointer is set again.
    if (storage)
        storage->AddRef();
    if (IStorage* old = std::exchange(m_lpRootStg, storage))
        old->Release();
}

void COleDocument::CommitItems(BOOL success)
{
    // A copy: an item may leave the list while it commits.
    const std::vector<COleClientItem*> items = m_docItemList;
    for (COleClientItem* item : items)
        item->CommitItem(success);
}

void COleDocument::DeleteContents()
{
    while (!m_docItemList.empty())
        delete m_docItemList.back(); // leaves the list itself
    m_dwNextItemNumber = 1;
}

// ---- COleServerDoc

COleServerDoc::COleServerDoc() = default;

COleServerDoc::~COleServerDoc()
{
    // The embedded item is the one server item deleted here. Those still listed are only detached,
    // so that their destructors do not reach into a document that is gone.
    if (COleServerItem* embedded = std::exchange(m_pEmbeddedItem, nullptr))
        delete embedded; // leaves the list
    for (COleServerItem* item : m_serverItems)
        item->m_pDocument = nullptr;
}

COleServerItem* COleServerDoc::GetEmbeddedItem()
{
    if (!m_pEmbeddedItem)
        m_pEmbeddedItem = OnGetEmbeddedItem();
    return m_pEmbeddedItem;
}

void COleServerDoc::UpdateAllItems(COleServerItem* sender, LPARAM hint, CObject* hintObject, DVASPECT aspect)
{
    // OnUpdate may change the list, so the walk uses a copy, and the search in the live list skips
    // an item that an earlier call removed. Items added meanwhile are not told.
    const std::vector<COleServerItem*> items = m_serverItems;
    for (COleServerItem* item : items)
        if (item != sender &&
            std::find(m_serverItems.begin(), m_serverItems.end(), item) != m_serverItems.end())
            item->OnUpdate(sender, hint, hintObject, aspect);
}

BOOL COleServerDoc::GetServerClassID(CLSID* clsid) const
{
    AOleServerInfo info;
    if (!AfxOleFindServerOfClass(GetRuntimeClass(), &info))
        return FALSE;
    if (clsid)
        *clsid = info.clsid;
    return TRUE;
}
