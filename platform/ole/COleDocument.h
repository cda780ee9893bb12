// OLE documents over the framework's document: the root storage a load or save works on, the list
// of embedded items, the same-as-load and remember flags, committing the items after a save and
// telling the server items of a change.
//
// Embedded items (COleClientItem) keep their own storage, a compound file in memory: a load copies
// the item's storage "Embedding <n>" out of the root storage (so the file is not held once the load
// ends), a save copies it into the new root. So a save into a new file carries every item along.
//
// Items run their servers in this process (ole/OleServers.h), keep presentation caches in their
// storage and draw from them, and can be edited in place in a view.
#pragma once

#include "framework/CDocument.h"
#include "ui/clipboard/COleData.h"
#include "ui/window/CGeometry.h"
#include "vxutil/IStorage.h"

#include <string>
#include <vector>

class AArchive;
class COleDocument;
class COleServerDoc;

using LPSIZE = SIZE*;

// Update options of a linked item.
enum OLEUPDATE { OLEUPDATE_ALWAYS = 1, OLEUPDATE_ONCALL = 3 };
// Aspects an item is drawn or updated in (DVASPECT_CONTENT is the clipboard layer's).
using DVASPECT = DWORD;
inline constexpr DWORD DVASPECT_THUMBNAIL = 2;
inline constexpr DWORD DVASPECT_ICON = 4;
inline constexpr DWORD DVASPECT_DOCPRINT = 8;
// What an item tells its container.
enum OLE_NOTIFICATION {
    OLE_CHANGED = 0,
    OLE_SAVED = 1,
    OLE_CLOSED = 2,
    OLE_RENAMED = 3,
    OLE_CHANGED_STATE = 4,
    OLE_CHANGED_ASPECT = 5,
};
enum OLERENDER { OLERENDER_NONE = 0, OLERENDER_DRAW = 1, OLERENDER_FORMAT = 2 };
enum USERCLASSTYPE { USERCLASSTYPE_FULL = 1, USERCLASSTYPE_SHORT = 2, USERCLASSTYPE_APPNAME = 3 };
enum OLECLOSE { OLECLOSE_SAVEIFDIRTY = 0, OLECLOSE_NOSAVE = 1 };

// The class id of pictures embedded without a server (static items): they hold only their
// presentations.
inline constexpr CLSID CLSID_VxStaticPicture{0x56585350, 0x4943, 0x5400, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};

class CDC;
class CWnd;
class COleDataObject;
class COleDataSource;
class COleServerObject;

// An embedded item of an OLE document. Its data is a storage of its own (a compound file in
// memory): the server's streams and the presentations the container draws from, a recorded
// picture "\2OlePres000" and a bitmap "\2OlePres001" (each: u32 aspect, i32 width and height in
// 0.01 mm, then the picture or the 24-bit bitmap). A running server refreshes them on every
// change; an absent server leaves the storage as it was loaded, byte for byte.
class COleClientItem : public CCmdTarget
{
    DECLARE_DYNAMIC(COleClientItem)
  public:
    enum ItemState { emptyState = 0, loadedState = 1, openState = 2, activeState = 3, activeUIState = 4 };

    // Joins the document's item list (and takes its next item number) when a document is given.
    explicit COleClientItem(COleDocument* document = nullptr);
    // Stops the server, leaves the document's item list and releases the storage.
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
    // Linked items are not made by this layer; for an embedded item UpdateLink refreshes the
    // presentations from a running server (TRUE; FALSE for a blank item).
    virtual BOOL IsLinked() const { return FALSE; }
    virtual OLEUPDATE GetLinkUpdateOptions() const { return OLEUPDATE_ONCALL; }
    virtual BOOL UpdateLink();

    // ---- creation (each FALSE, with the item left blank, when it cannot be made)
    // A new object of the server: it initialises its data, the presentations are recorded and
    // the object keeps running (open state).
    BOOL CreateNewItem(const CLSID& clsid, OLERENDER render = OLERENDER_DRAW, CLIPFORMAT format = 0,
                       LPFORMATETC formatEtc = nullptr);
    // An object made from a file by the server of clsid (CLSID_NULL: the file-package server).
    BOOL CreateFromFile(LPCSTR path, const CLSID& clsid = CLSID_NULL, OLERENDER render = OLERENDER_DRAW,
                        CLIPFORMAT format = 0, LPFORMATETC formatEtc = nullptr);
    // From data another item offered ("Embed Source" or "Embedded Object": a compound file; read
    // as untrusted bytes, bounded).
    BOOL CreateFromData(COleDataObject* data, OLERENDER render = OLERENDER_DRAW, CLIPFORMAT format = 0,
                        LPFORMATETC formatEtc = nullptr);
    // A static picture from the data's recorded picture (CF_METAFILEPICT) or bitmap (CF_DIB).
    BOOL CreateStaticFromData(COleDataObject* data, OLERENDER render = OLERENDER_DRAW, CLIPFORMAT format = 0,
                              LPFORMATETC formatEtc = nullptr);
    // A copy of another item's storage (the other item is saved first when it runs).
    BOOL CreateCloneFrom(const COleClientItem* source);
    // Stops the server, releases the storage and leaves the document; with autoDelete the item
    // deletes itself (it must have been made with new).
    virtual void Delete(BOOL autoDelete = TRUE);

    // ---- state and running
    UINT GetItemState() const;
    BOOL IsRunning() const { return m_pObject != nullptr; }
    BOOL IsInPlaceActive() const { return m_nItemState == activeState || m_nItemState == activeUIState; }
    // Runs a verb: the server is started (loading the item's data); primary and show edit the
    // object in place in `view` when the server can and the container allows it, else open it;
    // open opens; hide closes an in-place session. An absent server fails with a message box.
    virtual BOOL DoVerb(LONG verb, CWnd* view, LPMSG message = nullptr);
    // Ends an in-place session (user interface first).
    void Deactivate();
    void DeactivateUI();
    // Saves a running object (when asked) and stops it; the presentations are refreshed.
    void Close(OLECLOSE option = OLECLOSE_SAVEIFDIRTY);
    // The view the item is active in (null when not in place).
    CWnd* GetInPlaceView() const { return m_pView; }
    HWND GetInPlaceWindow() const { return m_hInPlaceWnd; }

    // ---- presentation
    // Running: the server's size; else the cached one. In 0.01 mm; FALSE when unknown.
    BOOL GetExtent(LPSIZE size, DVASPECT aspect = DWORD(-1));
    BOOL GetCachedExtent(LPSIZE size, DVASPECT aspect = DWORD(-1));
    // The server's names of its class (registry), else the class id as text; a static picture is
    // "Picture".
    std::string GetUserType(USERCLASSTYPE type) const;
    // Plays the cached picture (else the cached bitmap) into the rectangle; FALSE when there is no
    // presentation.
    virtual BOOL Draw(CDC* dc, LPCRECT rect, DVASPECT aspect = DWORD(-1));
    // The in-place window follows the item's rectangle (OnGetItemPosition when null).
    void SetItemRects(LPCRECT position = nullptr, LPCRECT clip = nullptr);
    // The presentations of the running object, recorded anew into the storage.
    BOOL UpdatePresentations();
    // The recorded picture and bitmap of the storage (empty when there is none).
    std::vector<BYTE> GetCachedPicture() const;
    std::vector<BYTE> GetCachedBitmap() const;

    // ---- data transfer
    // The item as data: "Embed Source" (the storage as a compound file), "Object Descriptor",
    // CF_METAFILEPICT and CF_DIB. FALSE for a blank item.
    BOOL GetIDataObject(COleDataObject* out);
    // A new data source with those formats (the caller owns it); null for a blank item.
    COleDataSource* PrepareDataSource();
    void CopyToClipboard(BOOL includeLink = FALSE);
    // Runs the window layer's drag loop with the item's data; the effect of the drop.
    DWORD DoDragDrop(LPCRECT itemRect, POINT offset, BOOL includeLink = FALSE, DWORD effects = 7,
                     LPCRECT startRect = nullptr);

    // ---- what the container overrides
    // After the framework's handling of a notification (state and presentation changes).
    virtual void OnChange(OLE_NOTIFICATION notification, DWORD param);
    // The item's rectangle in the view's client pixels.
    virtual BOOL OnGetItemPosition(CRect& position);
    virtual BOOL OnChangeItemPosition(const CRect& position);
    virtual BOOL CanActivate();
    virtual void OnActivate();
    virtual void OnActivateUI();
    virtual void OnDeactivateUI(BOOL undoable);
    virtual void OnDeactivate();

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
    friend class COleServerObject;
    // Starts the server on the item's data; FALSE (and a message when asked) when it is absent.
    BOOL Run(bool tell);
    void setState(ItemState state);
    void releaseObject();
    // Notification of the running object: it changed.
    void objectChanged();

    COleDocument* m_pDocument = nullptr;
    IStorage* m_lpStorage = nullptr;       // one reference held
    COleServerObject* m_pObject = nullptr; // owned while running
    ItemState m_nItemState = emptyState;
    CWnd* m_pView = nullptr;
    HWND m_hInPlaceWnd = nullptr;
    bool m_inChange = false;
};

// An item a server document serves: its embedded object (the document itself, when another
// container embeds it) or a copy of part of it on the clipboard. It tells its extent, draws, and
// renders its data into a data source.
class COleServerItem : public CCmdTarget
{
    DECLARE_DYNAMIC(COleServerItem)
  public:
    // Joins the server document's list when given.
    explicit COleServerItem(COleServerDoc* document = nullptr, BOOL autoDelete = TRUE);
    ~COleServerItem() override;
    COleServerItem(const COleServerItem&) = delete;
    COleServerItem& operator=(const COleServerItem&) = delete;

    COleServerDoc* GetDocument() const { return m_pDocument; }
    virtual void OnUpdate(COleServerItem* sender, LPARAM hint, CObject* hintObject, DVASPECT aspect);
    // The item's presentation drawn into the context; size receives the picture's extent.
    virtual BOOL OnDraw(CDC* dc, CSize& size);
    // The item's size in 0.01 mm for the aspect; FALSE when unknown.
    virtual BOOL OnGetExtent(DVASPECT aspect, CSize& size);
    // A new data source with the item's formats (the caller owns it): by default the object
    // descriptor and the picture OnDraw records. May throw; nothing is left behind then.
    virtual COleDataSource* OnGetClipboardData(BOOL includeLink, LPPOINT offset, LPSIZE size);
    // OnGetClipboardData onto the clipboard.
    void CopyToClipboard(BOOL includeLink = FALSE);
    // Runs the window layer's drag loop with the item's data; the effect of the drop.
    DWORD DoDragDrop(LPCRECT itemRect, POINT offset, BOOL includeLink = FALSE, DWORD effects = 7,
                     LPCRECT startRect = nullptr);
    // Whether this is its document's embedded item (the document served whole).
    BOOL IsEmbeddedItem() const;

    BOOL m_bAutoDelete = TRUE;

  protected:
    friend class COleServerDoc;
    COleServerDoc* m_pDocument = nullptr;
};

// The server item of a document that can also be shown as a document object; here a plain server
// item.
class CDocObjectServerItem : public COleServerItem
{
    DECLARE_DYNAMIC(CDocObjectServerItem)
  public:
    explicit CDocObjectServerItem(COleServerDoc* document = nullptr, BOOL autoDelete = TRUE)
        : COleServerItem(document, autoDelete)
    {
    }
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
    // The item active in place in the given view (with or without its user interface), or null.
    COleClientItem* GetInPlaceActiveItem(CWnd* view) const;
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
    // The item that serves the whole document (made by OnGetEmbeddedItem on first use; owned by
    // the document).
    COleServerItem* GetEmbeddedItem();
    virtual COleServerItem* OnGetEmbeddedItem() { return nullptr; }
    // Whether the document is being edited in place inside another container (its in-place frame
    // sets it while it shows).
    BOOL IsInPlaceActive() const { return m_bInPlaceActive; }
    void SetInPlaceActive(BOOL active) { m_bInPlaceActive = active; }

  private:
    friend class COleServerItem;
    std::vector<COleServerItem*> m_serverItems;
    BOOL m_bInPlaceActive = FALSE;
    COleServerItem* m_pEmbeddedItem = nullptr;
};
