/*
 * Keeps one embedded object as a compound file in memory, holding the object's own data beside up
 * to two pictures of it, a metafile and a bitmap. Creating, loading and cloning fill that storage,
 * and drawing reads only its pictures, so an item shows without its server running. Run starts the
 * server's object from the storage, DoVerb opens or activates it, and Deactivate and Close step
 * back down. A running object's change notices reach objectChanged, which saves the data and
 * remakes both pictures. Saving and data transfer bring the storage up to date before copying it.
 */
#include "framework/CWinApp.h"
#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "ole/COleDocument.h"
#include "ole/COleException.h"
#include "ole/COleServerObject.h"
#include "ole/OleDataFormats.h"
#include "ole/OlePackage.h"
#include "ole/OlePresentation.h"
#include "ole/OleServers.h"
#include "storage/CompoundFile.h"
#include "ui/AMessageBox.h"
#include "ui/window/CWnd.h"
#include "ui/window/WinWindow.h"
#include "vxutil/AArchive.h"
#include "vxutil/AComPtr.h"
#include "vxutil/AException.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

IMPLEMENT_DYNAMIC(COleClientItem, CCmdTarget)

namespace
{

// The picture stream carries metafile bytes and the bitmap stream a DIB. Readers try the picture
// first and fall back to the bitmap, and either may be absent.
const char* const kPictureStream = "\002OlePres000";
const char* const kBitmapStream = "\002OlePres001";
// The largest presentation read back from an item's storage.
constexpr uint64_t kMaxPresentation = uint64_t(1) << 26;
// Screen pixels per inch the presentations are made at, and the longest side of the bitmap.
constexpr int kPresentationDpi = 96;
// Only the bitmap is held to this limit; the metafile is recorded at the full pixel size.
constexpr int kMaxBitmapSide = 768;

// Names the item's substorage in the document's root, "Embedding 3" for item 3. Saving and loading
// both build the name here, so changing it makes existing documents unreadable.
std::string embeddingName(DWORD number)
{
    return "Embedding " + std::to_string(number);
}

// A new, empty compound file in memory.
AComPtr<IStorage> newMemoryStorage()
{
    // The compound file holds its own reference to this byte array, so the local one can go at
    // return. Failures are thrown, which is why callers that report a BOOL catch COleException.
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

// The aspects are single bits but are compared whole, so a combination such as content with
// thumbnail (1 | 2 = 3) is refused.
bool validAspect(DWORD aspect)
{
    return aspect == DVASPECT_CONTENT || aspect == DVASPECT_THUMBNAIL || aspect == DVASPECT_ICON ||
           aspect == DVASPECT_DOCPRINT;
}

bool writeStream(IStorage* storage, const char* name, const std::vector<uint8_t>& bytes)
{
    // The result is ignored because a first write finds no stream to remove.
    storage->DestroyElement(name);
    AComPtr<IStream> stream;
    if (FAILED(storage->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                     stream.put())))
        return false;
    ULONG written = 0;
    // A short write counts as a failure, even when the stream reports success.
    return SUCCEEDED(stream->Write(bytes.data(), ULONG(bytes.size()), &written)) && written == bytes.size();
}

bool readStream(IStorage* storage, const char* name, std::vector<uint8_t>* out)
{
    // Readers of the cached pictures rely on this test: an item without storage simply has no
    // presentation.
    if (!storage)
        return false;
    AComPtr<IStream> stream;
    if (FAILED(storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.put())))
        return false;
    STATSTG stat;
    // The flag 1 asks for no name, so there is no string to free. The size is checked before the
    // buffer is made, so a damaged stream cannot ask for more than 64 MB.
    if (FAILED(stream->Stat(&stat, 1)) || stat.cbSize > kMaxPresentation)
        return false;
    out->resize(std::size_t(stat.cbSize));
    ULONG read = 0;
    return SUCCEEDED(stream->Read(out->data(), ULONG(out->size()), &read)) && read == out->size();
}

// A presentation stream: u32 aspect, i32 width and height (0.01 mm), then the data.
struct Presentation {
    uint32_t aspect = DVASPECT_CONTENT;
    int32_t cx = 0, cy = 0;
    std::vector<uint8_t> data;
};

// The header goes out field by field in the machine's own byte order, so padding in the struct
// never reaches the stream. 100 bytes of data make a stream of 112.
std::vector<uint8_t> presentationBytes(const Presentation& p)
{
    // Sized once for the header and the data: no growth, so no copy of the header on the way.
    std::vector<uint8_t> out(12 + p.data.size());
    std::memcpy(out.data(), &p.aspect, 4);
    std::memcpy(out.data() + 4, &p.cx, 4);
    std::memcpy(out.data() + 8, &p.cy, 4);
    std::copy(p.data.begin(), p.data.end(), out.begin() + 12);
    return out;
}

// Leaves `p` untouched on failure, so a caller can try the other stream with the same variable. A
// stream of exactly 12 bytes is accepted and gives a size with empty data.
bool readPresentation(IStorage* storage, const char* name, Presentation* p)
{
    std::vector<uint8_t> bytes;
    if (!readStream(storage, name, &bytes) || bytes.size() < 12)
        return false;
    std::memcpy(&p->aspect, &bytes[0], 4);
    std::memcpy(&p->cx, &bytes[4], 4);
    std::memcpy(&p->cy, &bytes[8], 4);
    p->data.assign(bytes.begin() + 12, bytes.end());
    return true;
}

// The size of a presentation at the screen's resolution, at least one pixel a side.
void pixelsOf(const SIZE& himetric, int* w, int* h)
{
    *w = std::max(1, int(std::lround(double(himetric.cx) * kPresentationDpi / 2540.0)));
    *h = std::max(1, int(std::lround(double(himetric.cy) * kPresentationDpi / 2540.0)));
}

// An empty presentation is skipped, not written as an empty stream, so a stream already in the
// storage under that name stays. The commit comes last, after both writes have succeeded.
bool writeStaticPicture(IStorage* storage, const Presentation& picture, const Presentation& bitmap)
{
    if (!picture.data.empty() && !writeStream(storage, kPictureStream, presentationBytes(picture)))
        return false;
    if (!bitmap.data.empty() && !writeStream(storage, kBitmapStream, presentationBytes(bitmap)))
        return false;
    return SUCCEEDED(storage->Commit(STGC_DEFAULT));
}

} // namespace

// ---- the running object

BOOL COleServerObject::InitFromFile(LPCSTR, IStorage*)
{
    // Server classes that cannot start from a file keep this refusal, and CreateFromFile then
    // fails for them.
    return FALSE;
}

BOOL COleServerObject::DoVerb(LONG)
{
    return TRUE;
}

HWND COleServerObject::ActivateInPlace(HWND, const RECT&)
{
    // Null means no in-place window; the item's DoVerb then hands the verb to the object's own
    // DoVerb instead.
    return nullptr;
}

void COleServerObject::SetInPlaceRect(const RECT&) {}

void COleServerObject::DeactivateInPlace() {}

// Server objects call this after a change to their data. It leads to objectChanged, which calls
// back into Save, GetExtent and Draw before returning, so the object must be in a consistent state
// by then.
void COleServerObject::NotifyChanged()
{
    if (m_site)
        m_site->objectChanged();
}

// ---- COleClientItem

COleClientItem::COleClientItem(COleDocument* document)
{
    if (document)
        document->AddItem(this);
}

COleClientItem::~COleClientItem()
{
    // The object goes before the storage it was loaded from or saved to.
    releaseObject();
    if (m_pDocument)
        m_pDocument->RemoveItem(this);
    if (m_lpStorage)
        m_lpStorage->Release();
}

// Ends the running object without saving it and without touching the item's state: callers save
// first if they want the data and set the state afterwards.
void COleClientItem::releaseObject()
{
    if (m_hInPlaceWnd && m_pObject)
        m_pObject->DeactivateInPlace();
    m_hInPlaceWnd = nullptr;
    m_pView = nullptr;
    // The member is cleared before the object is destroyed, so a change notice sent from its
    // destructor finds no object in objectChanged and is ignored.
    delete std::exchange(m_pObject, nullptr);
}

// Replaces the item's storage with an empty one marked with the class. The old storage is released
// only once the new one is complete, so a failure leaves the item as it was.
BOOL COleClientItem::CreateStorage(const CLSID& clsid)
{
    try {
        AComPtr<IStorage> storage = newMemoryStorage();
        if (FAILED(storage->SetClass(clsid)))
            return FALSE;
        if (m_lpStorage)
            m_lpStorage->Release();
        m_lpStorage = storage.detach();
        // Only an empty item moves to loaded here; any other state is left to the caller.
        if (m_nItemState == emptyState)
            m_nItemState = loadedState;
        return TRUE;
    } catch (const COleException&) {
        return FALSE;
    }
}

CLSID COleClientItem::GetClassID() const
{
    // Stays all zero, which is CLSID_NULL, when there is no storage or no class can be read from
    // it.
    CLSID clsid{};
    if (m_lpStorage)
        ReadClassStg(m_lpStorage, &clsid);
    return clsid;
}

UINT COleClientItem::GetItemState() const
{
    // Without storage the item counts as empty, whatever the state member says.
    return m_lpStorage ? UINT(m_nItemState) : UINT(emptyState);
}

// Announces real changes only. The create, load and delete paths assign m_nItemState directly
// instead, so they send no OnChange for the state.
void COleClientItem::setState(ItemState state)
{
    if (m_nItemState == state)
        return;
    m_nItemState = state;
    OnChange(OLE_CHANGED_STATE, DWORD(state));
}

BOOL COleClientItem::CreateNewItem(const CLSID& clsid, OLERENDER, CLIPFORMAT, LPFORMATETC)
{
    std::unique_ptr<COleServerObject> object(AfxOleCreateServerObject(clsid));
    // The server is looked up before the storage is replaced, so an unknown class leaves an
    // existing storage alone.
    if (!object || !CreateStorage(clsid))
        return FALSE;
    // The site is set before the object starts, but m_pObject is assigned only after the first
    // save. On a new item, a change notice sent during InitNew therefore finds no object in
    // objectChanged and does nothing.
    object->SetSite(this);
    if (!object->InitNew(m_lpStorage) || !object->Save(m_lpStorage)) {
        // Also takes the item out of its document; the C++ object itself remains the caller's to
        // delete.
        Delete(FALSE);
        return FALSE;
    }
    m_pObject = object.release();
    m_nItemState = openState;
    // An item that cannot be pictured is refused, since Draw would have nothing to show for it.
    if (!UpdatePresentations()) {
        Delete(FALSE);
        return FALSE;
    }
    return TRUE;
}

BOOL COleClientItem::CreateFromFile(LPCSTR path, const CLSID& clsid, OLERENDER, CLIPFORMAT, LPFORMATETC)
{
    // A file without a class of its own is wrapped as a package.
    const CLSID server = clsid == CLSID_NULL ? CLSID_VxPackage : clsid;
    std::unique_ptr<COleServerObject> object(AfxOleCreateServerObject(server));
    if (!path || !object || !CreateStorage(server))
        return FALSE;
    object->SetSite(this);
    if (!object->InitFromFile(path, m_lpStorage) || !object->Save(m_lpStorage)) {
        Delete(FALSE);
        return FALSE;
    }
    m_pObject = object.release();
    m_nItemState = openState;
    // The pictures are drawn by the object, so they must be made before it is released. The result
    // is kept and judged only after the release, so success and failure both end with nothing
    // running.
    const BOOL ok = UpdatePresentations();
    // An object made from a file is not left running.
    releaseObject();
    m_nItemState = loadedState;
    if (!ok) {
        Delete(FALSE);
        return FALSE;
    }
    return TRUE;
}

BOOL COleClientItem::CreateFromData(COleDataObject* data, OLERENDER, CLIPFORMAT, LPFORMATETC)
{
    // The embed source format is preferred; the embedded object format is tried only when the
    // first yields no bytes.
    std::vector<uint8_t> bytes;
    if (!AfxOleGetBytes(data, AfxOleEmbedSourceFormat(), &bytes) &&
        !AfxOleGetBytes(data, AfxOleEmbeddedObjectFormat(), &bytes))
        return FALSE;
    try {
        AComPtr<ILockBytes> lockBytes;
        if (FAILED(CreateILockBytesOnMemory(bytes.data(), bytes.size(), lockBytes.put())))
            return FALSE;
        AComPtr<IStorage> source;
        if (FAILED(StgOpenStorageOnILockBytes(lockBytes.get(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE,
                                              nullptr, 0, source.put())))
            return FALSE;
        // The source is open read-only over `bytes`, which ends with this function, so the item
        // takes a writable copy of its own.
        AComPtr<IStorage> copy = newMemoryStorage();
        if (FAILED(source->CopyTo(0, nullptr, nullptr, copy.get())))
            return FALSE;
        CLSID clsid{};
        ReadClassStg(copy.get(), &clsid);
        // Neither blank nor without any presentation: an item that cannot be shown is refused.
        Presentation probe;
        if (clsid == CLSID_NULL || (!readPresentation(copy.get(), kPictureStream, &probe) &&
                                    !readPresentation(copy.get(), kBitmapStream, &probe)))
            return FALSE;
        // Everything has been checked by now, so refused data leaves the item's earlier storage in
        // place.
        if (m_lpStorage)
            m_lpStorage->Release();
        m_lpStorage = copy.detach();
        m_nItemState = loadedState;
        return TRUE;
    } catch (const COleException&) {
        return FALSE;
    }
}

// Makes an item of class CLSID_VxStaticPicture from a metafile, a DIB or both. One usable format
// is enough, and one that cannot be read is dropped without failing the other.
BOOL COleClientItem::CreateStaticFromData(COleDataObject* data, OLERENDER, CLIPFORMAT, LPFORMATETC)
{
    Presentation picture, bitmap;
    std::vector<uint8_t> bytes;
    if (AfxOleGetBytes(data, CLIPFORMAT(CF_METAFILEPICT), &bytes))
        if (!AfxOleReadMetaFilePict(bytes, &picture.data, &picture.cx, &picture.cy))
            picture.data.clear();
    if (AfxOleGetBytes(data, CLIPFORMAT(CF_DIB), &bytes)) {
        // Decoding the DIB proves it readable and gives its size in pixels. The bytes are stored
        // as they came.
        CBitmap probe;
        if (oleDibToBitmap(bytes, &probe)) {
            bitmap.data = bytes;
            // The size counts 96 pixels to the inch whatever resolution the DIB states: 192 pixels
            // become 192 * 2540 / 96 = 5080, or two inches.
            bitmap.cx = int32_t(std::lround(probe.GetWidth() * 2540.0 / kPresentationDpi));
            bitmap.cy = int32_t(std::lround(probe.GetHeight() * 2540.0 / kPresentationDpi));
        }
    }
    if (picture.data.empty() && bitmap.data.empty())
        return FALSE;
    if (picture.data.empty()) {
        picture.cx = bitmap.cx;
        picture.cy = bitmap.cy;
    } else if (bitmap.data.empty()) {
        bitmap.cx = picture.cx;
        bitmap.cy = picture.cy;
    }
    if (!CreateStorage(CLSID_VxStaticPicture) || !writeStaticPicture(m_lpStorage, picture, bitmap)) {
        Delete(FALSE);
        return FALSE;
    }
    return TRUE;
}

BOOL COleClientItem::CreateCloneFrom(const COleClientItem* source)
{
    if (!source || !source->m_lpStorage || source == this)
        return FALSE;
    // The source is const to the caller, yet a running object has to be saved into its storage
    // first, or the clone would miss its latest edits.
    auto* from = const_cast<COleClientItem*>(source);
    if (from->m_pObject) {
        from->m_pObject->Save(from->m_lpStorage);
        from->m_lpStorage->Commit(STGC_DEFAULT);
    }
    try {
        AComPtr<IStorage> copy = newMemoryStorage();
        if (FAILED(from->m_lpStorage->CopyTo(0, nullptr, nullptr, copy.get())))
            return FALSE;
        if (m_lpStorage)
            m_lpStorage->Release();
        m_lpStorage = copy.detach();
        // The aspect is a member and not part of the storage, so it is copied separately. The
        // clone starts as loaded, even when the source is running.
        m_nDrawAspect = source->m_nDrawAspect;
        m_nItemState = loadedState;
        return TRUE;
    } catch (const COleException&) {
        return FALSE;
    }
}

// Empties the item and removes it from its document. With `autoDelete` the item itself is gone on
// return, so the caller must not touch it again.
void COleClientItem::Delete(BOOL autoDelete)
{
    releaseObject();
    if (m_lpStorage)
        std::exchange(m_lpStorage, nullptr)->Release();
    m_nItemState = emptyState;
    if (m_pDocument)
        m_pDocument->RemoveItem(this);
    if (autoDelete)
        delete this;
}

// Makes sure an object is running, loading it from the storage when needed. The state is not
// changed here; DoVerb raises it once the verb has been carried out.
BOOL COleClientItem::Run(bool tell)
{
    if (m_pObject)
        return TRUE;
    if (!m_lpStorage)
        return FALSE;
    std::unique_ptr<COleServerObject> object(AfxOleCreateServerObject(GetClassID()));
    // A failed load leaves the storage and its pictures untouched, so the item can still be drawn.
    if (!object || !object->Load(m_lpStorage)) {
        if (tell)
            AfxMessageBox(("The program that serves this object (" + GetUserType(USERCLASSTYPE_FULL) +
                           ") is not available, so the object cannot be opened. Its picture is kept.")
                              .c_str(),
                          MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    object->SetSite(this);
    m_pObject = object.release();
    return TRUE;
}

BOOL COleClientItem::DoVerb(LONG verb, CWnd* view, LPMSG)
{
    if (!m_lpStorage)
        return FALSE;
    // Handled before Run, so hiding never starts a server.
    if (verb == OLEIVERB_HIDE) {
        if (IsInPlaceActive())
            Deactivate();
        return TRUE;
    }
    if (!Run(true))
        return FALSE;
    // Only these verbs try to activate in the view. Others, and these when there is no view window
    // or the server gives no in-place window, go to the object's own DoVerb.
    const bool inPlaceVerb = verb == OLEIVERB_PRIMARY || verb == OLEIVERB_SHOW ||
                             verb == OLEIVERB_INPLACEACTIVATE || verb == OLEIVERB_UIACTIVATE;
    if (inPlaceVerb && view && view->m_hWnd && !IsInPlaceActive() && CanActivate()) {
        OnActivate();
        CRect position;
        OnGetItemPosition(position);
        // The window and view are recorded before the state changes, so an OnChange override
        // already sees them.
        if (HWND window = m_pObject->ActivateInPlace(view->m_hWnd, position)) {
            m_pView = view;
            m_hInPlaceWnd = window;
            setState(activeState);
            // OLEIVERB_INPLACEACTIVATE stops at activeState; the other in-place verbs go on to
            // activeUIState.
            if (verb != OLEIVERB_INPLACEACTIVATE) {
                OnActivateUI();
                setState(activeUIState);
            }
            return TRUE;
        }
    }
    // An item already active in place answers here, and the verb does not reach the object.
    if (IsInPlaceActive())
        return TRUE;
    const BOOL done = m_pObject->DoVerb(verb);
    // Relies on the order of the states, with empty and loaded below open. The state rises even
    // when the verb reports failure, because the object is running by now.
    if (m_nItemState < openState)
        setState(openState);
    return done;
}

// Steps from activeUIState to activeState and does nothing in any other state, so Deactivate can
// call it unconditionally.
void COleClientItem::DeactivateUI()
{
    if (m_nItemState != activeUIState)
        return;
    setState(activeState);
    OnDeactivateUI(FALSE);
}

void COleClientItem::Deactivate()
{
    // The user interface level goes first, bringing activeUIState down to the activeState tested
    // next. An item that is merely open or loaded leaves at that test.
    DeactivateUI();
    if (m_nItemState != activeState)
        return;
    if (m_pObject)
        m_pObject->DeactivateInPlace();
    // Cleared before the notifications, so overrides of OnChange and OnDeactivate see an item
    // without a window. The object itself keeps running in openState.
    m_hInPlaceWnd = nullptr;
    m_pView = nullptr;
    setState(openState);
    OnDeactivate();
}

// Deactivation and saving both need the live object, so they come before its release. Any option
// other than OLECLOSE_SAVEIFDIRTY drops what the object has not yet saved.
void COleClientItem::Close(OLECLOSE option)
{
    if (!m_pObject)
        return;
    Deactivate();
    if (option == OLECLOSE_SAVEIFDIRTY && m_lpStorage) {
        // Saves without asking whether anything changed.
        m_pObject->Save(m_lpStorage);
        UpdatePresentations();
    }
    releaseObject();
    setState(loadedState);
    OnChange(OLE_CLOSED, 0);
}

BOOL COleClientItem::UpdateLink()
{
    if (!m_lpStorage)
        return FALSE;
    // With no object running nothing can have changed, so the stored pictures count as current.
    return m_pObject ? UpdatePresentations() : TRUE;
}

void COleClientItem::objectChanged()
{
    if (!m_pObject || !m_lpStorage || m_inChange)
        return;
    // Saving or drawing may make the object report another change; without this flag that would
    // start the same work again, without end. It is lowered before OnChange, so a change caused by
    // that handler is processed normally.
    m_inChange = true;
    m_pObject->Save(m_lpStorage);
    UpdatePresentations();
    m_inChange = false;
    OnChange(OLE_CHANGED, m_nDrawAspect);
}

// Has the running object draw itself twice, once into a metafile and once into a bitmap, and
// stores both with the same extent. Fails when no object runs or when its extent is not positive
// on both sides.
BOOL COleClientItem::UpdatePresentations()
{
    if (!m_pObject || !m_lpStorage)
        return FALSE;
    SIZE extent{};
    if (!m_pObject->GetExtent(&extent) || extent.cx <= 0 || extent.cy <= 0)
        return FALSE;
    int w = 0, h = 0;
    // An extent of 25400 by 12700 (ten inches by five) gives 960 by 480 pixels.
    pixelsOf(extent, &w, &h);
    Presentation picture;
    picture.aspect = m_nDrawAspect;
    picture.cx = extent.cx;
    picture.cy = extent.cy;
    {
        COleMetaFileDC dc(w, h);
        m_pObject->Draw(&dc, ARect(0, 0, w, h));
        picture.data = dc.bytes();
    }
    // Copied for the aspect and extent; the metafile bytes are replaced by the DIB below.
    Presentation bitmap = picture;
    {
        // The longer side is brought down to 768 and smaller pictures are never enlarged. 960 by
        // 480 gives a factor of 0.8 and a bitmap of 768 by 384.
        const double shrink = std::min(1.0, double(kMaxBitmapSide) / std::max(w, h));
        // A very thin picture could otherwise shrink to zero pixels on its short side.
        const int bw = std::max(1, int(w * shrink)), bh = std::max(1, int(h * shrink));
        CBitmap raster;
        if (!raster.CreateBitmap(bw, bh, 1, 24))
            return FALSE;
        CDC dc;
        dc.CreateCompatibleDC(nullptr);
        dc.SelectObject(&raster);
        // The object need not paint its whole area, and a 24-bit bitmap has no transparency, so
        // the ground is made white first.
        dc.FillSolidRect(ARect(0, 0, bw, bh), RGB(255, 255, 255));
        m_pObject->Draw(&dc, ARect(0, 0, bw, bh));
        dc.SelectObject(static_cast<CBitmap*>(nullptr));
        // The resolution shrinks with the bitmap, so the DIB still describes the original physical
        // size: 96 * 0.8 / 0.0254 rounds to 3024 pixels per metre, against 3780 unshrunk.
        const int32_t perMetre = int32_t(std::lround(kPresentationDpi * shrink / 0.0254));
        bitmap.data = oleBitmapToDib(raster, perMetre, perMetre);
    }
    return writeStaticPicture(m_lpStorage, picture, bitmap);
}

// Returns the metafile without its 12-byte header, or an empty vector when none is stored.
std::vector<BYTE> COleClientItem::GetCachedPicture() const
{
    Presentation p;
    return readPresentation(m_lpStorage, kPictureStream, &p) ? p.data : std::vector<BYTE>();
}

std::vector<BYTE> COleClientItem::GetCachedBitmap() const
{
    Presentation p;
    return readPresentation(m_lpStorage, kBitmapStream, &p) ? p.data : std::vector<BYTE>();
}

// A running object is asked first, as its size may be newer than the stored one. When it gives
// none, the stored extent answers.
BOOL COleClientItem::GetExtent(LPSIZE size, DVASPECT aspect)
{
    if (m_pObject && size) {
        SIZE extent{};
        if (m_pObject->GetExtent(&extent)) {
            *size = extent;
            return TRUE;
        }
    }
    return GetCachedExtent(size, aspect);
}

// Reads the size from the header of whichever presentation exists. `size` is left alone on
// failure.
BOOL COleClientItem::GetCachedExtent(LPSIZE size, DVASPECT)
{
    Presentation p;
    if (!size || !(readPresentation(m_lpStorage, kPictureStream, &p) ||
                   readPresentation(m_lpStorage, kBitmapStream, &p)))
        return FALSE;
    size->cx = p.cx;
    size->cy = p.cy;
    return TRUE;
}

std::string COleClientItem::GetUserType(USERCLASSTYPE type) const
{
    const CLSID clsid = GetClassID();
    // Static pictures are named here without a server lookup.
    if (clsid == CLSID_VxStaticPicture)
        return "Picture";
    AOleServerInfo info;
    // A class with no known server is shown by its identifier, so the message in Run still has
    // something to name.
    if (!AfxOleFindServer(clsid, &info))
        return AfxOleClsidToString(clsid);
    if (type == USERCLASSTYPE_SHORT && !info.shortType.empty())
        return info.shortType;
    if (type == USERCLASSTYPE_APPNAME && !info.progId.empty())
        return info.progId;
    return info.userType.empty() ? info.progId : info.userType;
}

// Draws from the stored pictures even while the object runs, which is why changes must pass
// through UpdatePresentations to become visible. The bitmap is used when the metafile is missing
// or does not play.
BOOL COleClientItem::Draw(CDC* dc, LPCRECT rect, DVASPECT)
{
    if (!dc || !rect)
        return FALSE;
    const ARect target(rect->left, rect->top, rect->right, rect->bottom);
    Presentation p;
    if (readPresentation(m_lpStorage, kPictureStream, &p) && olePlayMetaFile(p.data, dc, target))
        return TRUE;
    if (readPresentation(m_lpStorage, kBitmapStream, &p) && oleDrawDib(p.data, dc, target))
        return TRUE;
    return FALSE;
}

void COleClientItem::SetItemRects(LPCRECT position, LPCRECT)
{
    // Only an object with an in-place window has a rectangle to move; otherwise the call does
    // nothing.
    if (!m_pObject || !m_hInPlaceWnd)
        return;
    CRect rect;
    if (position)
        rect = CRect(*position);
    else
        OnGetItemPosition(rect);
    m_pObject->SetInPlaceRect(rect);
}

BOOL COleClientItem::GetIDataObject(COleDataObject* out)
{
    std::unique_ptr<COleDataSource> source(PrepareDataSource());
    if (!source || !out)
        return FALSE;
    out->attachFormats(source->renderedFormats(), false);
    return TRUE;
}

// Builds the formats for the clipboard, a drag or GetIDataObject: the whole storage, a descriptor
// and whichever pictures exist. The caller owns the result, which is null when there is no storage
// or it cannot be copied.
COleDataSource* COleClientItem::PrepareDataSource()
{
    if (!m_lpStorage)
        return nullptr;
    if (m_pObject) {
        // Brings data and pictures up to date first, so that the formats offered agree with each
        // other.
        m_pObject->Save(m_lpStorage);
        UpdatePresentations();
    }
    m_lpStorage->Commit(STGC_DEFAULT);
    std::vector<uint8_t> storageBytes;
    try {
        // The item's storage gives no access to its raw bytes, so it is copied into a compound
        // file whose byte array is at hand.
        AComPtr<ILockBytes> bytes;
        if (FAILED(CreateILockBytesOnMemory(nullptr, 0, bytes.put())))
            return nullptr;
        AComPtr<IStorage> copy;
        if (FAILED(StgCreateDocfileOnILockBytes(
                bytes.get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, copy.put())) ||
            FAILED(m_lpStorage->CopyTo(0, nullptr, nullptr, copy.get())) ||
            FAILED(copy->Commit(STGC_DEFAULT)))
            return nullptr;
        // The copy is closed before its bytes are taken, so the compound file has nothing left to
        // write into them.
        copy.reset();
        if (FAILED(GetMemoryOfILockBytes(bytes.get(), &storageBytes)))
            return nullptr;
    } catch (const COleException&) {
        return nullptr;
    }
    auto source = std::make_unique<COleDataSource>();
    // Stays zero by zero in the descriptor when no presentation is stored.
    SIZE extent{};
    GetCachedExtent(&extent);
    AOleObjectDescriptor descriptor;
    descriptor.clsid = GetClassID();
    descriptor.drawAspect = m_nDrawAspect;
    descriptor.cx = extent.cx;
    descriptor.cy = extent.cy;
    descriptor.userType = GetUserType(USERCLASSTYPE_FULL);
    if (HGLOBAL memory = AfxOleGlobalFromBytes(storageBytes))
        source->CacheGlobalData(AfxOleEmbedSourceFormat(), memory);
    if (HGLOBAL memory = AfxOleGlobalFromBytes(AfxOleMakeObjectDescriptor(descriptor)))
        source->CacheGlobalData(AfxOleObjectDescriptorFormat(), memory);
    Presentation p;
    if (readPresentation(m_lpStorage, kPictureStream, &p))
        if (HGLOBAL memory = AfxOleGlobalFromBytes(AfxOleMakeMetaFilePict(p.data, p.cx, p.cy)))
            source->CacheGlobalData(CLIPFORMAT(CF_METAFILEPICT), memory);
    // The stored bitmap is already a DIB, so it goes out as it is, while the metafile above has to
    // be wrapped with its size.
    if (readPresentation(m_lpStorage, kBitmapStream, &p))
        if (HGLOBAL memory = AfxOleGlobalFromBytes(p.data))
            source->CacheGlobalData(CLIPFORMAT(CF_DIB), memory);
    return source.release();
}

void COleClientItem::CopyToClipboard(BOOL)
{
    if (COleDataSource* source = PrepareDataSource())
        source->SetClipboard(); // takes the source
}

// Returns the effect of the drop, or 0 when there is nothing to drag. After a move the item is
// still here: removing it is left to the caller.
DWORD COleClientItem::DoDragDrop(LPCRECT, POINT, BOOL, DWORD effects, LPCRECT startRect)
{
    std::unique_ptr<COleDataSource> source(PrepareDataSource());
    if (!source)
        return 0;
    return source->DoDragDrop(effects, startRect);
}

void COleClientItem::OnChange(OLE_NOTIFICATION, DWORD) {}

// DoVerb and SetItemRects use the rectangle and ignore the result, so without an override an
// object activated in place gets an empty rectangle.
BOOL COleClientItem::OnGetItemPosition(CRect& position)
{
    position = CRect();
    return FALSE;
}

BOOL COleClientItem::OnChangeItemPosition(const CRect& position)
{
    if (m_pObject && m_hInPlaceWnd)
        m_pObject->SetInPlaceRect(position);
    return TRUE;
}

// DoVerb has already checked the storage when it asks, so this default never stops an activation;
// an override can.
BOOL COleClientItem::CanActivate()
{
    return m_lpStorage != nullptr;
}

void COleClientItem::OnActivate() {}

void COleClientItem::OnActivateUI() {}

void COleClientItem::OnDeactivateUI(BOOL) {}

void COleClientItem::OnDeactivate() {}

// Splits the item between two places: the archive holds its number and aspect, the root storage
// holds its data under the name made from that number. Loading finds the data only if both come
// from the same save.
void COleClientItem::Serialize(AArchive& ar)
{
    // An item without a document, or whose document has no root storage, throws before anything is
    // read or written.
    IStorage* root = m_pDocument ? m_pDocument->m_lpRootStg : nullptr;
    if (!root)
        throw AArchiveException(AArchiveException::generic, AString(),
                                "an embedded item needs the root storage");
    if (ar.IsStoring()) {
        // A running object's latest data goes along.
        if (m_pObject && m_lpStorage && m_pObject->Save(m_lpStorage))
            UpdatePresentations();
        ar << uint32_t(m_dwItemNumber) << uint32_t(m_nDrawAspect);
        const std::string name = embeddingName(m_dwItemNumber);
        // Removes what an earlier save left under this number. An item without storage still gets
        // an empty substorage, so loading finds the name.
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
    // Must match the order and widths written above. Item number 0 is refused as damaged, as is an
    // aspect outside the four accepted ones.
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
    // The data is copied into memory before the item is touched, so a missing or damaged storage
    // throws with the item's old contents intact. The copy also lets the item live on without the
    // root storage.
    AComPtr<IStorage> copy = newMemoryStorage();
    if (FAILED(source->CopyTo(0, nullptr, nullptr, copy.get())))
        throw AArchiveException(
            AArchiveException::badSchema, AString(),
            AString(("the storage \"" + name + "\" of an embedded item is damaged").c_str()));
    releaseObject();
    if (m_lpStorage)
        m_lpStorage->Release();
    m_lpStorage = copy.detach();
    m_nItemState = loadedState;
    // The number is kept, so the next save writes under the same name. Loading item 7 while the
    // document's next number is 3 raises that to 8.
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
