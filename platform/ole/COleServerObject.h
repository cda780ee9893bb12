// The running object of an embedded item: what a server in this process (or in a shared object
// loaded for it) does for one item. The container item (COleClientItem) owns it while the item
// runs: it keeps the object's data in the item's storage and asks it for its extent, pictures,
// verbs and in-place window.
#pragma once

#include "gdi/ARect.h"
#include "ui/window/WindowDefs.h"
#include "vxutil/IStorage.h"

class CDC;
class COleClientItem;
class COleDataObject;

// Standard verbs.
inline constexpr LONG OLEIVERB_PRIMARY = 0;
inline constexpr LONG OLEIVERB_SHOW = -1;
inline constexpr LONG OLEIVERB_OPEN = -2;
inline constexpr LONG OLEIVERB_HIDE = -3;
inline constexpr LONG OLEIVERB_UIACTIVATE = -4;
inline constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;

// Misc status bits of a server.
inline constexpr DWORD OLEMISC_RECOMPOSEONRESIZE = 0x1;
inline constexpr DWORD OLEMISC_INSIDEOUT = 0x80;
inline constexpr DWORD OLEMISC_ACTIVATEWHENVISIBLE = 0x100;

class COleServerObject
{
  public:
    virtual ~COleServerObject() = default;

    // A new object: its first data goes into the storage.
    virtual BOOL InitNew(IStorage* storage) = 0;
    // An object made from a file (FALSE: the server does not take files).
    virtual BOOL InitFromFile(LPCSTR path, IStorage* storage);
    // Reads the object's data from the storage (FALSE: damaged or not this server's).
    virtual BOOL Load(IStorage* storage) = 0;
    // Writes the object's data into the storage (its own streams; the presentations are the
    // container's).
    virtual BOOL Save(IStorage* storage) = 0;
    // The object's size in 0.01 mm.
    virtual BOOL GetExtent(SIZE* himetric) = 0;
    // Draws the object into the rectangle (the container records it as the picture cache).
    virtual void Draw(CDC* dc, const ARect& rect) = 0;
    // A verb of the object's own (0 and up) or a standard one; TRUE when done.
    virtual BOOL DoVerb(LONG verb);
    // Editing in place: a window of the object as a child of `parent` over `rect` (parent's client
    // pixels); null when the object cannot be edited in place.
    virtual HWND ActivateInPlace(HWND parent, const RECT& rect);
    virtual void SetInPlaceRect(const RECT& rect);
    virtual void DeactivateInPlace();

    COleClientItem* GetSite() const { return m_site; }
    void SetSite(COleClientItem* site) { m_site = site; }
    // Tells the container that the object changed: it saves the object, refreshes the
    // presentations and hears OnChange(OLE_CHANGED).
    void NotifyChanged();

  protected:
    COleClientItem* m_site = nullptr; // not owned
};

// What a server module exports under the name "VxOleCreateObject": a new running object of the
// class id (null when the module does not serve it). The caller owns it.
extern "C" {
using AOleCreateObjectFn = COleServerObject* (*)(const CLSID* clsid);
}
