#include "tavion/app/AOSDocument.h"

#include "framework/CDocTemplate.h"
#include "storage/CompoundFile.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/ADocView.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/model/AReferenceManager.h"
#include "ui/AMessageBox.h"
#include "vxutil/AArchive.h"
#include "vxutil/AComPtr.h"
#include "vxutil/AException.h"
#include "vxutil/ErrorText.h"

#include <algorithm>
#include <exception>

IMPLEMENT_DYNCREATE(AOSDocument, CDocument)

AOSDocument::AOSDocument()
{
    initialize();
    // A new document prints as the configuration says when there is one, else with the defaults.
    AApplication* app = AApplication::getApp();
    const APrintOptions* configured = app && app->getConfig() ? app->getConfig()->getPrintOptions() : nullptr;
    if (configured)
        m_printOptions = *configured;
    else
        m_printOptions.setDefaults();
}

AOSDocument::~AOSDocument()
{
    for (ADocView* view : m_views)
        view->detachDocument();
    m_views.clear();
    cleanup();
}

ADocView* AOSDocument::getDocView(int index) const
{
    return index >= 0 && index < static_cast<int>(m_views.size()) ? m_views[index] : nullptr;
}

void AOSDocument::addView(ADocView* view)
{
    if (view && std::find(m_views.begin(), m_views.end(), view) == m_views.end())
        m_views.push_back(view);
}

void AOSDocument::removeView(ADocView* view)
{
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

long AOSDocument::broadcastMessage(unsigned channel, unsigned message, long data)
{
    if (channel >= kChannelObjectsRemoved && channel <= kChannelViewGeometry) {
        ADocViewHint hint{message, data};
        // A view may close itself while it is told: walk a copy.
        std::vector<ADocView*> views = m_views;
        for (ADocView* view : views)
            view->OnUpdate(nullptr, static_cast<long>(channel), &hint);
    }
    if (channel >= kChannelObjectsChanged && channel <= kChannelObjectsInserted) {
        if (AApplication* app = AApplication::getApp())
            app->broadcastMessage(channel, message, data);
    }
    return 0;
}

int AOSDocument::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    if (ar.IsStoring())
        m_printOptions.storeToDocument(ar);
    else
        m_printOptions.loadFromDocument(ar);
    const int ok = ADocument::vextoSerialize(ar);
    ar.TagEnd();
    return ok;
}

void AOSDocument::DeleteContents()
{
    cleanup();
    initialize();
}

BOOL AOSDocument::OnNewDocument()
{
    if (!CDocument::OnNewDocument())
        return FALSE;
    initializeNewDocument();
    return TRUE;
}

namespace
{
std::string reasonOf(const std::exception& e)
{
    const char* text = e.what();
    return text && *text ? text : "unknown failure";
}
} // namespace

BOOL AOSDocument::OnOpenDocument(LPCSTR path)
{
    m_lastError.Empty();
    DeleteContents();
    AComPtr<IStorage> root;
    const HRESULT hr =
        StgOpenStorage(path ? path : "", nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, root.put());
    std::string error;
    if (FAILED(hr) || !root.get()) {
        error = "the compound file could not be opened: " + vxStorageErrorText(hr, path ? path : "");
    } else {
        try {
            AArchive ar(AArchive::load);
            ar.m_pDocument = static_cast<ADocument*>(this);
            if (!vextoLoad(ar, root.get(), nullptr))
                error = "the file is not a complete document";
        } catch (const std::exception& e) {
            error = reasonOf(e);
        }
    }
    if (!error.empty()) {
        m_lastError = AString(error.c_str());
        DeleteContents();
        vxMessageBox((std::string("The document could not be opened: ") + error).c_str(), nullptr,
                     MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL AOSDocument::OnSaveDocument(LPCSTR path)
{
    m_lastError.Empty();
    std::string error;
    if (AReferenceManager* references = getReferenceManager())
        references->purgeTables();
    AComPtr<IStorage> root;
    HRESULT hr = StgCreateDocfile(path ? path : "",
                                  STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED, 0,
                                  root.put());
    if (FAILED(hr) || !root.get()) {
        error = "the compound file could not be created: " + vxStorageErrorText(hr, path ? path : "");
    } else {
        try {
            AArchive ar(AArchive::store);
            ar.m_pDocument = static_cast<ADocument*>(this);
            ar.getContext()->setBufferPool(getSaveBuffers());
            if (!vextoStore(ar, root.get()))
                error = "a stream of the document could not be created";
        } catch (const std::exception& e) {
            error = reasonOf(e);
        }
        // A transacted file that is not committed is dropped: the old file stays.
        if (error.empty()) {
            hr = root.get()->Commit(0);
            if (FAILED(hr))
                error = "the compound file could not be written: " + vxStorageErrorText(hr, path ? path : "");
        }
    }
    if (!error.empty()) {
        m_lastError = AString(error.c_str());
        vxMessageBox((std::string("The document could not be saved: ") + error).c_str(), nullptr,
                     MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    SetModifiedFlag(FALSE);
    return TRUE;
}

ADocument* AOSDocument::createMiniDocument()
{
    AOSDocument* mini = nullptr;
    if (m_pDocTemplate)
        mini = dynamic_cast<AOSDocument*>(m_pDocTemplate->CreateNewDocument());
    if (!mini)
        mini = new AOSDocument();
    mini->setSaveSelection(0);
    mini->setSavePreview(0);
    return mini;
}

void AOSDocument::releaseMiniDocument(ADocument* document)
{
    if (auto* framework = dynamic_cast<CDocument*>(document))
        framework->OnCloseDocument();
    else
        delete document;
}
