/*
 * Implements a document's life: it is filled from a file, shown by views, saved, and closed with
 * its frames. The view list ties these together, since it decides which frames get new captions,
 * whether a frame may close alone, and when an auto-deleting document ends. Loading and saving
 * pass through a memory file around Serialize, so the disk file is read before the old contents go
 * and written only after serialising has succeeded. Several calls can end in `delete this`, so a
 * caller must not use the document after OnCloseDocument or after removing its last view.
 */
#include "framework/CDocument.h"

#include "framework/CDocTemplate.h"
#include "framework/CFrameWnd.h"
#include "framework/CView.h"
#include "framework/CWinApp.h"
#include "vxutil/AArchive.h"
#include "vxutil/AException.h"
#include "vxutil/AFile.h"
#include "vxutil/AFilePath.h"
#include "vxutil/AMemFile.h"
#include "vxutil/ASafeFile.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>

namespace
{

// The framework's prompts (string resources of its module "framework").
constexpr UINT kFailedToOpen = 0xF101;
constexpr UINT kFailedToSave = 0xF102;

// The file name part of a path.
AString fileNameOf(LPCSTR path)
{
    std::string text(path ? path : "");
    // Either separator ends the folder part, so "a/b\c.txt" gives "c.txt". A path without one is
    // returned whole, and a path that ends in a separator gives an empty name.
    std::size_t slash = text.find_last_of("/\\");
    return AString((slash == std::string::npos ? text : text.substr(slash + 1)).c_str());
}

} // namespace

IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)

BEGIN_MESSAGE_MAP(CDocument, CCmdTarget)
ON_COMMAND(ID_FILE_CLOSE, OnFileClose)
ON_COMMAND(ID_FILE_SAVE, OnFileSave)
ON_COMMAND(ID_FILE_SAVE_AS, OnFileSaveAs)
END_MESSAGE_MAP()

CDocument::~CDocument()
{
    // Views still pointing here lose their document.
    for (CView* view : m_viewList)
        view->m_pDocument = nullptr;
    // The template lists its documents by plain pointer, so a document has to leave that list
    // before its memory goes.
    if (m_pDocTemplate)
        m_pDocTemplate->RemoveDocument(this);
}

void CDocument::SetTitle(LPCSTR title)
{
    m_strTitle = title;
    UpdateFrameCounts();
}

void CDocument::SetPathName(LPCSTR path, BOOL addToMRU)
{
    m_strPathName = path;
    SetTitle(fileNameOf(path).c_str());
    if (addToMRU)
        if (CWinApp* app = AfxGetApp())
            app->AddToRecentFileList(path);
}

void CDocument::AddView(CView* view)
{
    if (!view || std::find(m_viewList.begin(), m_viewList.end(), view) != m_viewList.end())
        return;
    m_viewList.push_back(view);
    // The back pointer is set before OnChangedViewList, because the frame titles refreshed there
    // find the document through the view.
    view->m_pDocument = this;
    OnChangedViewList();
}

void CDocument::RemoveView(CView* view)
{
    auto found = std::find(m_viewList.begin(), m_viewList.end(), view);
    if (found == m_viewList.end())
        return;
    m_viewList.erase(found);
    view->m_pDocument = nullptr;
    // With m_bAutoDelete set and no view left, this call closes and deletes the document, so no
    // member may be touched after it.
    OnChangedViewList();
}

void CDocument::OnChangedViewList()
{
    // The last view gone: an auto-deleting document closes.
    if (m_viewList.empty() && m_bAutoDelete) {
        OnCloseDocument();
        return;
    }
    UpdateFrameCounts();
}

void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CObject* hintObject)
{
    // A copy: a view's update may add or remove views.
    std::vector<CView*> views = m_viewList;
    for (CView* view : views) {
        // The copy can hold a view that an earlier update removed and perhaps deleted. Looking it
        // up in the live list avoids calling it; a view added meanwhile is not called in this
        // round.
        if (view != sender && std::find(m_viewList.begin(), m_viewList.end(), view) != m_viewList.end())
            view->OnUpdate(sender, hint, hintObject);
    }
}

void CDocument::UpdateFrameCounts()
{
    // Frames are gathered without duplicates first, so a frame holding two views of this document
    // refreshes its title once.
    std::vector<CFrameWnd*> frames;
    for (CView* view : m_viewList) {
        CFrameWnd* frame = view->GetParentFrame();
        if (frame && std::find(frames.begin(), frames.end(), frame) == frames.end())
            frames.push_back(frame);
    }
    for (CFrameWnd* frame : frames)
        frame->OnUpdateFrameTitle(TRUE);
}

BOOL CDocument::OnNewDocument()
{
    DeleteContents();
    m_strPathName.Empty();
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnOpenDocument(LPCSTR path)
{
    std::ifstream in(path ? path : "", std::ios::binary);
    if (!in) {
        AfxMessageBox(kFailedToOpen, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    // The whole file is in memory before DeleteContents runs, so a path that cannot be opened
    // leaves the present contents untouched.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        AfxMessageBox(kFailedToOpen, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    DeleteContents();
    SetModifiedFlag(TRUE); // until it is read whole
    try {
        AMemFile file;
        file.Attach(std::move(bytes));
        AArchive archive(&file, AArchive::load);
        Serialize(archive);
        archive.Close();
    } catch (const std::exception&) {
        DeleteContents();
        AfxMessageBox(kFailedToOpen, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnSaveDocument(LPCSTR path)
{
    try {
        AMemFile file;
        {
            // The inner scope ends the archive before Detach takes the bytes from the file it
            // writes to.
            AArchive archive(&file, AArchive::store);
            Serialize(archive);
            archive.Close();
        }
        std::vector<uint8_t> bytes = file.Detach();
        ASafeFile out{std::string(path ? path : "")};
        out.write(bytes.data(), bytes.size());
        // Nothing replaces the target before commit. An exception from Serialize or write skips
        // it, shows the message and leaves the modified flag as it was.
        out.commit();
    } catch (const std::exception&) {
        AfxMessageBox(kFailedToSave, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    SetModifiedFlag(FALSE);
    return TRUE;
}

void CDocument::OnCloseDocument()
{
    // Destroying the frames destroys the views, which leave the list; keep the document alive
    // meanwhile.
    BOOL autoDelete = m_bAutoDelete;
    m_bAutoDelete = FALSE;
    // The front is read anew in each round because destroying one frame can take several views off
    // the list. Auto-delete is off meanwhile, so the last RemoveView cannot start a second close
    // from inside this one.
    while (!m_viewList.empty()) {
        CView* view = m_viewList.front();
        CFrameWnd* frame = view->GetParentFrame();
        if (frame && frame->IsWindow()) {
            PreCloseFrame(frame);
            frame->DestroyWindow();
        } else if (view->IsWindow()) {
            view->DestroyWindow();
        }
        // A view that is still listed (no window) is taken out by hand.
        if (!m_viewList.empty() && m_viewList.front() == view)
            RemoveView(view);
    }
    m_bAutoDelete = autoDelete;
    // Called here and not left to the destructor, where a virtual call would no longer reach the
    // derived class's version.
    DeleteContents();
    if (m_bAutoDelete)
        delete this;
}

BOOL CDocument::DoSave(LPCSTR path, BOOL replace)
{
    AString target(path);
    if (target.IsEmpty()) {
        CWinApp* app = AfxGetApp();
        target = m_strPathName.IsEmpty() ? m_strTitle : m_strPathName;
        if (!app || !app->m_pDocManager ||
            !app->m_pDocManager->DoPromptFileName(target, "Save As", FALSE, m_pDocTemplate))
            return FALSE;
    }
    if (!OnSaveDocument(target.c_str()))
        return FALSE;
    if (replace)
        SetPathName(target.c_str());
    return TRUE;
}

BOOL CDocument::DoFileSave()
{
    // A document that has never been saved has an empty path; null then makes DoSave ask for one.
    return DoSave(m_strPathName.IsEmpty() ? nullptr : m_strPathName.c_str());
}

BOOL CDocument::SaveModified()
{
    if (!IsModified())
        return TRUE;
    AString name = m_strPathName.IsEmpty() ? m_strTitle : fileNameOf(m_strPathName.c_str());
    AString prompt;
    prompt.Format("Save changes to %s?", name.c_str());
    switch (AfxMessageBox(prompt.c_str(), MB_YESNOCANCEL, 0)) {
    case IDCANCEL:
        return FALSE;
    case IDYES:
        // Answering yes and then cancelling the file dialog gives FALSE too, so the caller's close
        // stops. Answering no gives TRUE without clearing the modified flag.
        return DoFileSave();
    default:
        return TRUE;
    }
}

BOOL CDocument::CanCloseFrame(CFrameWnd* frame)
{
    for (CView* view : m_viewList) {
        CFrameWnd* other = view->GetParentFrame();
        if (other && other != frame)
            return TRUE;
    }
    return SaveModified();
}

BOOL CDocument::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo)
{
    if (CCmdTarget::OnCmdMsg(id, code, extra, handlerInfo))
        return TRUE;
    return m_pDocTemplate && m_pDocTemplate->OnCmdMsg(id, code, extra, handlerInfo);
}

void CDocument::OnFileClose()
{
    if (!SaveModified())
        return;
    OnCloseDocument();
}
