// The design document as a running embedded object in this process: a document of its own, read
// from and written to the item's storage, drawn from its first page, and edited in place in an
// APCInPlaceFrame holding a view of it.
#include "ole/COleServerObject.h"
#include "ole/OleServers.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/app/APCInPlaceFrame.h"
#include "tavion/app/APCSrvrItem.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ADrawInfo.h"
#include "ui/window/WinWindow.h"

#include <memory>
#include <utility>

namespace
{

// Runs one embedded drawing. InitNew or Load makes the document; until one of them has run, Save,
// GetExtent and ActivateInPlace report failure and Draw leaves the context untouched. The view and
// the frame window exist only between ActivateInPlace and DeactivateInPlace.
class ADesignObject : public COleServerObject
{
  public:
    // Ends in-place editing while m_doc is still alive, since taking the view out of the
    // document's list needs both objects.
    ~ADesignObject() override { DeactivateInPlace(); }

    BOOL InitNew(IStorage*) override
    {
        m_doc = std::make_unique<AOSDocument>();
        m_doc->initializeNewDocument();
        return TRUE;
    }
    BOOL Load(IStorage* storage) override
    {
        m_doc = std::make_unique<AOSDocument>();
        m_doc->SetRootStorage(storage);
        BOOL ok = FALSE;
        // An exception becomes a FALSE result, so the storage set above is released on the failing
        // path as well as on success.
        try {
            ok = m_doc->OnOpenDocument(nullptr);
        } catch (...) {
            ok = FALSE;
        }
        m_doc->ReleaseRootStorage();
        return ok;
    }
    BOOL Save(IStorage* storage) override
    {
        if (!m_doc)
            return FALSE;
        // The document holds the container's storage only for the length of this call; the null
        // path below means the storage, not a file name, is the target.
        m_doc->SetRootStorage(storage);
        BOOL ok = FALSE;
        try {
            ok = m_doc->OnSaveDocument(nullptr);
        } catch (...) {
            ok = FALSE;
        }
        m_doc->ReleaseRootStorage();
        return ok;
    }
    BOOL GetExtent(SIZE* himetric) override
    {
        if (!m_doc)
            return FALSE;
        // Inches become 0.01 mm with the fraction cut off: a page of 8.5 × 11 gives 21590 × 27940.
        const AFPoint page = m_doc->getPageSize();
        himetric->cx = LONG(page.x * 2540.0);
        himetric->cy = LONG(page.y * 2540.0);
        return TRUE;
    }
    void Draw(CDC* dc, const ARect& rect) override
    {
        ADatabase* page = m_doc ? m_doc->getDatabase(0) : nullptr;
        const AFPoint size = m_doc ? m_doc->getPageSize() : AFPoint();
        // Both page sides must be above 0 and the rectangle must have a width, because the scale
        // below divides one by the other.
        if (!page || !(size.x > 0) || !(size.y > 0) || rect.Width() <= 0)
            return;
        AScreenInfo screen;
        // The scale comes from the widths alone: a rectangle 850 wide for a page 8.5 wide gives
        // 100 per inch. The rectangle's height is not used, so the page keeps its proportions.
        screen.setPosition(AFPoint(0, size.y), rect.Width() / size.x);
        const int saved = dc->SaveDC();
        // The rectangle's corner is added to the origin already set, not put in its place: origin
        // 10 with left 5 gives 15. RestoreDC puts the caller's origin back.
        const APoint origin = dc->GetViewportOrg();
        dc->SetViewportOrg(origin.x + rect.left, origin.y + rect.top);
        ADevice device(dc, &screen);
        ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
        page->draw(&device, &info);
        dc->RestoreDC(saved);
    }
    HWND ActivateInPlace(HWND parent, const RECT& rect) override
    {
        CWnd* container = CWnd::FromHandle(parent);
        if (!m_doc || !container)
            return nullptr;
        // The frame deletes itself when its window goes (a frame whose window could not be made
        // has gone the same way).
        auto* frame = new APCInPlaceFrame;
        if (!frame->CreateInPlace(container, rect, m_doc.get()))
            return nullptr;
        frame->setSite(m_site);
        m_view = std::make_unique<ADocView>(m_doc.get());
        m_doc->SetInPlaceActive(TRUE);
        m_frame = frame->m_hWnd;
        return m_frame;
    }
    void SetInPlaceRect(const RECT& rect) override
    {
        if (m_frame && ::IsWindow(m_frame))
            ::MoveWindow(m_frame, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
    }
    void DeactivateInPlace() override
    {
        // Each part is tested before it is taken down, so a second call, or a call on an object
        // that was never activated, does no harm.
        if (m_view) {
            // The active view is cleared only when it is this one; a view of another document
            // stays active.
            if (ADocView::GetActiveView() == m_view.get())
                ADocView::SetActiveView(nullptr);
            // The view leaves the document's list of views before it goes: a later save of the
            // document walks that list.
            if (m_doc)
                m_doc->removeView(m_view.get());
            m_view->detachDocument();
            m_view.reset();
        }
        // m_frame is emptied before the window is destroyed, so a call that comes back in during
        // the destruction finds no frame. IsWindow covers a window that has already gone.
        if (HWND frame = std::exchange(m_frame, nullptr))
            if (::IsWindow(frame))
                ::DestroyWindow(frame);
        if (m_doc)
            m_doc->SetInPlaceActive(FALSE);
    }

  private:
    std::unique_ptr<AOSDocument> m_doc;
    std::unique_ptr<ADocView> m_view;
    HWND m_frame = nullptr;
};

COleServerObject* createDesignObject(const CLSID&)
{
    return new ADesignObject;
}

} // namespace

void APCSrvrItem::registerDesignServer(const CLSID& clsid, const char* progId)
{
    AOleServerInfo info;
    info.clsid = clsid;
    info.progId = progId ? progId : "";
    info.documentClass = RUNTIME_CLASS(AOSDocument);
    info.userType = "Vextomark Drawing";
    info.shortType = "Drawing";
    info.verbs = {"&Edit"};
    // The server table keeps this function and makes a separate ADesignObject, with a document of
    // its own, for each call.
    info.factory = &createDesignObject;
    AfxOleRegisterServer(info);
}
