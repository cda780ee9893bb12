// OLE documents over the framework's document: the root storage a load or save works on, the list
// of embedded items, the same-as-load and remember flags, committing the items after a save and
// telling the server items of a change.
//
// Embedded items (COleClientItem) keep their own storage, a compound file in memory: a load copies
// the item's storage "Embedding <n>" out of the root storage (so the file is not held once the load
// ends), a save copies it into the new root. So a save into a new file carries every item along.
//
// Drawing, presentation caches, verbs and activation of items are not part of this layer: an item
// here is the bare storage and its serialisation, which derived classes extend.
#pragma once

#include "framework/CDocument.h"
#include "ui/clipboard/COleData.h"
#include "vxutil/IStorage.h"

#include <vector>

class AArchive;
class COleDocument;
class COleServerDoc;

// Update options of a linked item.
enum OLEUPDATE { OLEUPDATE_ALWAYS = 1, OLEUPDATE_ONCALL = 3 };
// Aspects an item is drawn or updated in (DVASPECT_CONTENT is the clipboard layer's).
using DVASPECT = DWORD;
inline constexpr DWORD DVASPECT_THUMBNAIL = 2;
inline constexpr DWORD DVASPECT_ICON = 4;
inline constexpr DWORD DVASPECT_DOCPRINT = 8;

class COleClientItem : public CCmdTarget
{
    DECLARE_DYNAMIC(COleClientItem)
  public:
    // Joins the document's item list (and takes its next item number) when a document is given.
    explicit COleClientItem(COleDocument* document = nullptr);
    // Leaves the document's item list and releases the storage.
    ~COleClientItem() override;
    COleClientItem(const COleClientItem&) = delete;
    COleClientItem& operator=(const COleClientItem&) = delete;

    COleDocument* GetDocument() const { return m_pDocument; }
    // The item's own storage (a compound file in memory); null for a blank item.
    IStorage* GetStorage() const { return m_lpStorage; }
    // A new, empty storage for an item of the server's class id (written into the storage). The
    // caller fills it. FALSE when a storage could not be made.
    BOOL CreateStorage(const CLSID& clsid);
    // Whether the item holds nothing (no storage).
    virtual BOOL IsBlank() const { return m_lpStorage == nullptr; }
    // The class id written in the item's storage (CLSID_NULL for a blank item).
    CLSID GetClassID() const;
    // Linked items are not made by this layer; an embedded item has no link to update.
    virtual BOOL IsLinked() const { return FALSE; }
    virtual OLEUPDATE GetLinkUpdateOptions() const { return OLEUPDATE_ONCALL; }
    virtual BOOL UpdateLink() { return FALSE; }

    // Stores: u32 item number, u32 aspect, then the item's storage goes into the document's root
    // storage as "Embedding <n>". Loads the same, copying the storage out of the root; a missing
    // or damaged storage throws AArchiveException. Both need the document's root storage.
    virtual void Serialize(AArchive& ar);
    // After a save: the item's storage stays its own (it was copied into the root).
    virtual void CommitItem(BOOL success);

    DWORD m_dwItemNumber = 0;
    DWORD m_nDrawAspect = DVASPECT_CONTENT;

  protected:
    friend class COleDocument;
    COleDocument* m_pDocument = nullptr;
    IStorage* m_lpStorage = nullptr; // one reference held
};

// What a server document tells when its content changed (the server items of "OLE objects,
// server item, clipboard and drag and drop" derive from it).
class COleServerItem : public CCmdTarget
{
    DECLARE_DYNAMIC(COleServerItem)
  public:
    // Joins the server document's list when given.
    explicit COleServerItem(COleServerDoc* document = nullptr);
    ~COleServerItem() override;
    COleServerItem(const COleServerItem&) = delete;
    COleServerItem& operator=(const COleServerItem&) = delete;

    COleServerDoc* GetDocument() const { return m_pDocument; }
    virtual void OnUpdate(COleServerItem* sender, LPARAM hint, CObject* hintObject, DVASPECT aspect);

  protected:
    friend class COleServerDoc;
    COleServerDoc* m_pDocument = nullptr;
};

class COleDocument : public CDocument
{
    DECLARE_DYNAMIC(COleDocument)
  public:
    COleDocument();
    // Deletes the items that are left and releases the root storage.
    ~COleDocument() override;

    // The storage a load or save works on (one reference held), or null.
    IStorage* m_lpRootStg = nullptr;
    // Whether the save goes to the storage the document was loaded from.
    BOOL m_bSameAsLoad = TRUE;
    // Whether the save's storage becomes the document's (false for a save of a copy).
    BOOL m_bRemember = TRUE;
    // The embedded items (not owned by the list: an item removes itself when deleted; the document
    // deletes what is left when its contents go).
    std::vector<COleClientItem*> m_docItemList;

    void AddItem(COleClientItem* item);
    void RemoveItem(COleClientItem* item);
    int GetItemCount() const { return static_cast<int>(m_docItemList.size()); }
    // The next free item number.
    DWORD GetNewItemNumber();
    // Sets the root storage (one reference taken; the old one released).
    void SetRootStorage(IStorage* storage);
    void ReleaseRootStorage() { SetRootStorage(nullptr); }

    // After a save: each item commits (or, without success, drops what the save prepared).
    virtual void CommitItems(BOOL success);
    // Deletes every item.
    void DeleteContents() override;

  private:
    friend class COleClientItem;
    DWORD m_dwNextItemNumber = 1;
};

class COleServerDoc : public COleDocument
{
    DECLARE_DYNAMIC(COleServerDoc)
  public:
    COleServerDoc();
    ~COleServerDoc() override;

    // Tells every server item of the document but the sender.
    void UpdateAllItems(COleServerItem* sender, LPARAM hint = 0, CObject* hintObject = nullptr,
                        DVASPECT aspect = DVASPECT_CONTENT);
    // The class id of the server registered for this document's class; FALSE when there is none
    // (the document then has no server object factory).
    BOOL GetServerClassID(CLSID* clsid) const;

  private:
    friend class COleServerItem;
    std::vector<COleServerItem*> m_serverItems;
};
