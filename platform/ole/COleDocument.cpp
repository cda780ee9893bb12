#include "ole/COleDocument.h"

#include "ole/COleException.h"
#include "ole/OleServers.h"
#include "storage/CompoundFile.h"
#include "vxutil/AArchive.h"
#include "vxutil/AComPtr.h"
#include "vxutil/AException.h"

#include <algorithm>
#include <string>

IMPLEMENT_DYNAMIC(COleClientItem, CCmdTarget)
IMPLEMENT_DYNAMIC(COleServerItem, CCmdTarget)
IMPLEMENT_DYNAMIC(COleDocument, CDocument)
IMPLEMENT_DYNAMIC(COleServerDoc, COleDocument)

namespace
{

std::string embeddingName(DWORD number)
{
    return "Embedding " + std::to_string(number);
}

// A new, empty compound file in memory.
AComPtr<IStorage> newMemoryStorage()
{
    AComPtr<ILockBytes> bytes;
    HRESULT hr = CreateILockBytesOnMemory(nullptr, 0, bytes.put());
    if (FAILED(hr))
        AfxThrowOleException(hr, "an item storage could not be made");
    AComPtr<IStorage> storage;
    hr = StgCreateDocfileOnILockBytes(bytes.get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                      storage.put());
    if (FAILED(hr))
        AfxThrowOleException(hr, "an item storage could not be made");
    return storage;
}

bool validAspect(DWORD aspect)
{
    return aspect == DVASPECT_CONTENT || aspect == DVASPECT_THUMBNAIL || aspect == DVASPECT_ICON ||
           aspect == DVASPECT_DOCPRINT;
}

} // namespace

// ---- COleClientItem

COleClientItem::COleClientItem(COleDocument* document)
{
    if (document)
        document->AddItem(this);
}

COleClientItem::~COleClientItem()
{
    if (m_pDocument)
        m_pDocument->RemoveItem(this);
    if (m_lpStorage)
        m_lpStorage->Release();
}

BOOL COleClientItem::CreateStorage(const CLSID& clsid)
{
    try {
        AComPtr<IStorage> storage = newMemoryStorage();
        if (FAILED(storage->SetClass(clsid)))
            return FALSE;
        if (m_lpStorage)
            m_lpStorage->Release();
        m_lpStorage = storage.detach();
        return TRUE;
    } catch (const COleException&) {
        return FALSE;
    }
}

CLSID COleClientItem::GetClassID() const
{
    CLSID clsid{};
    if (m_lpStorage)
        ReadClassStg(m_lpStorage, &clsid);
    return clsid;
}

void COleClientItem::Serialize(AArchive& ar)
{
    IStorage* root = m_pDocument ? m_pDocument->m_lpRootStg : nullptr;
    if (!root)
        throw AArchiveException(AArchiveException::generic, AString(),
                                "an embedded item needs the root storage");
    if (ar.IsStoring()) {
        ar << uint32_t(m_dwItemNumber) << uint32_t(m_nDrawAspect);
        const std::string name = embeddingName(m_dwItemNumber);
        root->DestroyElement(name.c_str());
        AComPtr<IStorage> target;
        HRESULT hr = root->CreateStorage(name.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                         0, target.put());
        if (FAILED(hr))
            AfxThrowOleException(hr, ("the storage \"" + name + "\" could not be created").c_str());
        if (m_lpStorage) {
            hr = m_lpStorage->CopyTo(0, nullptr, nullptr, target.get());
            if (FAILED(hr))
                AfxThrowOleException(hr, ("the storage \"" + name + "\" could not be written").c_str());
        }
        return;
    }
    uint32_t number = 0, aspect = 0;
    ar >> number >> aspect;
    if (number == 0 || !validAspect(aspect))
        throw AArchiveException(AArchiveException::badSchema, AString(),
                                "an embedded item's record is damaged");
    const std::string name = embeddingName(number);
    AComPtr<IStorage> source;
    if (FAILED(root->OpenStorage(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                 source.put())))
        throw AArchiveException(
            AArchiveException::badIndex, AString(),
            AString(("the storage \"" + name + "\" of an embedded item is missing").c_str()));
    AComPtr<IStorage> copy = newMemoryStorage();
    if (FAILED(source->CopyTo(0, nullptr, nullptr, copy.get())))
        throw AArchiveException(
            AArchiveException::badSchema, AString(),
            AString(("the storage \"" + name + "\" of an embedded item is damaged").c_str()));
    if (m_lpStorage)
        m_lpStorage->Release();
    m_lpStorage = copy.detach();
    m_dwItemNumber = number;
    m_nDrawAspect = aspect;
    // Later items number above the loaded ones.
    if (m_pDocument)
        m_pDocument->m_dwNextItemNumber = std::max(m_pDocument->m_dwNextItemNumber, number + 1);
}

void COleClientItem::CommitItem(BOOL)
{
    // The item's storage lives in memory and was copied into the saved root: nothing to switch.
}

// ---- COleServerItem

COleServerItem::COleServerItem(COleServerDoc* document) : m_pDocument(document)
{
    if (document)
        document->m_serverItems.push_back(this);
}

COleServerItem::~COleServerItem()
{
    if (m_pDocument)
        std::erase(m_pDocument->m_serverItems, this);
}

void COleServerItem::OnUpdate(COleServerItem*, LPARAM, CObject*, DVASPECT) {}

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

DWORD COleDocument::GetNewItemNumber()
{
    DWORD highest = 0;
    for (const COleClientItem* item : m_docItemList)
        highest = std::max(highest, item->m_dwItemNumber);
    m_dwNextItemNumber = std::max(m_dwNextItemNumber, highest + 1);
    return m_dwNextItemNumber++;
}

void COleDocument::SetRootStorage(IStorage* storage)
{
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
    for (COleServerItem* item : m_serverItems)
        item->m_pDocument = nullptr;
}

void COleServerDoc::UpdateAllItems(COleServerItem* sender, LPARAM hint, CObject* hintObject, DVASPECT aspect)
{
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
