/*
 * Ties document, frame and view classes together by template and chooses the template that opens a
 * given file. The manager asks each template how well it matches a path and lets the best one open
 * it; the template then makes a document, a frame around it, and fills the document before the
 * views get their first update. Templates list their open documents by plain pointer, and each
 * document points back at its template, so AddDocument and RemoveDocument must keep both sides in
 * step. The names, filters and extensions used for titles, prompts and matching are
 * newline-separated fields of one resource string.
 */
#include "framework/CDocTemplate.h"

#include "framework/CCommonDialogs.h"
#include "framework/CDocument.h"
#include "framework/CFrameWnd.h"
#include "framework/CView.h"
#include "framework/CWinApp.h"
#include "linux/AUserAgent.h"
#include "vxutil/AStringTable.h"
#include "win/WinPath.h"

#include <algorithm>
#include <string>
#include <strings.h>
#include <utility>

IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)
IMPLEMENT_DYNAMIC(CMultiDocTemplate, CDocTemplate)
IMPLEMENT_DYNAMIC(CSingleDocTemplate, CDocTemplate)

CDocTemplate::CDocTemplate(UINT resourceId, const CRuntimeClass* documentClass,
                           const CRuntimeClass* frameClass, const CRuntimeClass* viewClass)
    : m_nIDResource(resourceId), m_pDocClass(documentClass), m_pFrameClass(frameClass),
      m_pViewClass(viewClass)
{
    LoadTemplate();
}

CDocTemplate::~CDocTemplate() = default;

void CDocTemplate::LoadTemplate()
{
    // A string already present is kept, so calling this again is harmless; after a failed load it
    // tries again.
    if (m_strDocStrings.IsEmpty())
        AStringTable::loadString(m_nIDResource, m_strDocStrings);
}

// Fields are counted from 0. In "A\nB\nC", index 1 skips one newline, so start is 2, end is 3 and
// the result is "B"; index 3 runs out of newlines and gives FALSE. An empty field still gives
// TRUE, which is why callers also test IsEmpty.
BOOL CDocTemplate::GetDocString(AString& out, DocStringIndex index) const
{
    out.Empty();
    const std::string& all = m_strDocStrings.str();
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        std::size_t newline = all.find('\n', start);
        if (newline == std::string::npos)
            return FALSE;
        start = newline + 1;
    }
    std::size_t end = all.find('\n', start);
    out = AString(all.substr(start, end == std::string::npos ? std::string::npos : end - start).c_str());
    return TRUE;
}

// Sets only the back pointer; the derived templates add the document to their lists.
void CDocTemplate::AddDocument(CDocument* document)
{
    document->m_pDocTemplate = this;
}

void CDocTemplate::RemoveDocument(CDocument* document)
{
    // A document that has since moved to another template keeps its new pointer.
    if (document->m_pDocTemplate == this)
        document->m_pDocTemplate = nullptr;
}

// An open document is looked for first, so it wins over an extension match. Both comparisons
// ignore case: with the extension field ".note", the last five characters of "/a/Plan.NOTE" match
// and the answer is yesAttemptNative.
CDocTemplate::Confidence CDocTemplate::MatchDocType(LPCSTR path, CDocument*& match)
{
    match = nullptr;
    if (!path || !*path)
        return noAttempt;
    for (CDocument* document : documents()) {
        if (strcasecmp(document->GetPathName().c_str(), path) == 0) {
            match = document;
            return yesAlreadyOpen;
        }
    }
    AString extension;
    if (GetDocString(extension, filterExt) && !extension.IsEmpty()) {
        std::string name(path);
        const std::string& ext = extension.str();
        if (name.size() >= ext.size() &&
            strcasecmp(name.c_str() + name.size() - ext.size(), ext.c_str()) == 0)
            return yesAttemptNative;
    }
    return yesAttemptForeign;
}

CDocument* CDocTemplate::CreateNewDocument()
{
    if (!m_pDocClass)
        return nullptr;
    CObject* made = m_pDocClass->CreateObject();
    auto* document = dynamic_cast<CDocument*>(made);
    if (!document) {
        // The class made something that is not a document, or nothing at all; deleting null does
        // no harm.
        delete made;
        return nullptr;
    }
    AddDocument(document);
    return document;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* document, CFrameWnd* other)
{
    if (!m_pFrameClass)
        return nullptr;
    // The context carries the document and the view class into LoadFrame.
    CCreateContext context;
    context.m_pCurrentFrame = other;
    context.m_pCurrentDoc = document;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pNewDocTemplate = this;
    CObject* made = m_pFrameClass->CreateObject();
    auto* frame = dynamic_cast<CFrameWnd*>(made);
    if (!frame) {
        delete made;
        return nullptr;
    }
    // Must exist before LoadFrame, which can end with the frame deleted. After a failure gone() is
    // asked first, because frame may no longer be touched if it says yes.
    CWndLifeWatch watch(frame);
    if (!frame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | CFrameWnd::FWS_ADDTOTITLE, nullptr,
                          &context)) {
        // A frame whose window was made and then ended has deleted itself; one whose window was
        // never made is deleted here.
        if (!watch.gone() && !frame->IsWindow())
            delete frame;
        return nullptr;
    }
    return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* frame, CDocument* document, BOOL makeVisible)
{
    frame->InitialUpdateFrame(document, makeVisible);
}

BOOL CDocTemplate::SaveAllModified()
{
    // Works on a copy, so the loop holds even if saving changes the template's list. The first
    // refusal stops it; documents saved before that stay saved.
    std::vector<CDocument*> docs = documents();
    for (CDocument* document : docs)
        if (!document->SaveModified())
            return FALSE;
    return TRUE;
}

// Saving is not offered here; callers that want it run SaveAllModified first. The loop ends only
// when the list is empty, so each round has to take the front document out. After OnCloseDocument
// the document may be deleted, so its pointer is only compared until the list shows that it is
// still there.
void CDocTemplate::CloseAllDocuments(BOOL)
{
    while (!documents().empty()) {
        CDocument* document = documents().front();
        document->m_bAutoDelete = TRUE;
        document->OnCloseDocument();
        // A document that does not delete itself must still leave the list.
        if (!documents().empty() && documents().front() == document)
            RemoveDocument(document);
    }
}

// Opening a document: new document, frame, then read (or start empty); failures undo both.
static CDocument* openInNewFrame(CDocTemplate& docTemplate, LPCSTR path, BOOL makeVisible)
{
    CDocument* document = docTemplate.CreateNewDocument();
    if (!document)
        return nullptr;
    BOOL autoDelete = document->m_bAutoDelete;
    document->m_bAutoDelete = FALSE; // a failed frame must not delete it
    CFrameWnd* frame = docTemplate.CreateNewFrame(document, nullptr);
    // Restored before any later failure, because from here on the undo step is destroying the
    // frame, not deleting the document directly.
    document->m_bAutoDelete = autoDelete;
    if (!frame) {
        delete document;
        return nullptr;
    }
    if (!path) {
        // The title is set before OnNewDocument, so an override may replace it.
        docTemplate.SetDefaultTitle(document);
        if (!document->OnNewDocument()) {
            frame->DestroyWindow();
            return nullptr;
        }
    } else {
        CWaitCursor wait;
        if (!document->OnOpenDocument(path)) {
            frame->DestroyWindow();
            return nullptr;
        }
        // Set only after a successful read. MatchDocType compares against this path to find
        // documents that are already open.
        document->SetPathName(path);
    }
    // Comes last, so that the views first update from a filled document.
    docTemplate.InitialUpdateFrame(frame, document, makeVisible);
    return document;
}

CMultiDocTemplate::~CMultiDocTemplate()
{
    // The base version is named on purpose: this class's own RemoveDocument would erase from
    // m_docList while the loop runs over it.
    for (CDocument* document : m_docList)
        CDocTemplate::RemoveDocument(document);
}

void CMultiDocTemplate::AddDocument(CDocument* document)
{
    CDocTemplate::AddDocument(document);
    m_docList.push_back(document);
}

void CMultiDocTemplate::RemoveDocument(CDocument* document)
{
    CDocTemplate::RemoveDocument(document);
    // Nothing happens to the list if the document is not in it.
    m_docList.erase(std::remove(m_docList.begin(), m_docList.end(), document), m_docList.end());
}

CDocument* CMultiDocTemplate::OpenDocumentFile(LPCSTR path, BOOL makeVisible)
{
    return openInNewFrame(*this, path, makeVisible);
}

void CMultiDocTemplate::SetDefaultTitle(CDocument* document)
{
    AString name;
    if (!GetDocString(name, fileNewName) || name.IsEmpty())
        name = "Untitled";
    AString title;
    // The number goes up with each call, even if OnNewDocument then fails. With the name "Note"
    // and a count of 2, the title is "Note3".
    title.Format("%s%u", name.c_str(), ++m_nUntitledCount);
    document->SetTitle(title.c_str());
}

CSingleDocTemplate::~CSingleDocTemplate()
{
    // Calls the base version for the same reason as the multi-document template: the list must not
    // change during the loop.
    for (CDocument* document : m_docList)
        CDocTemplate::RemoveDocument(document);
}

void CSingleDocTemplate::AddDocument(CDocument* document)
{
    CDocTemplate::AddDocument(document);
    // Replaces the whole list, so it never holds more than one document.
    m_docList.assign(1, document);
}

void CSingleDocTemplate::RemoveDocument(CDocument* document)
{
    CDocTemplate::RemoveDocument(document);
    m_docList.erase(std::remove(m_docList.begin(), m_docList.end(), document), m_docList.end());
}

CDocument* CSingleDocTemplate::OpenDocumentFile(LPCSTR path, BOOL makeVisible)
{
    // The one document is replaced: the old one must agree to close first.
    if (!m_docList.empty()) {
        CDocument* old = m_docList.front();
        // A refusal keeps the old document and opens nothing. Once it has agreed, it is closed
        // before the new one is tried, so it does not come back if that fails.
        if (!old->SaveModified())
            return nullptr;
        old->m_bAutoDelete = TRUE;
        old->OnCloseDocument();
    }
    return openInNewFrame(*this, path, makeVisible);
}

void CSingleDocTemplate::SetDefaultTitle(CDocument* document)
{
    AString name;
    if (!GetDocString(name, docName) || name.IsEmpty())
        name = "Untitled";
    document->SetTitle(name.c_str());
}

// The document manager.

CDocManager::~CDocManager()
{
    // Done while the templates are still whole: closing relies on their virtual functions, which a
    // base destructor could no longer reach.
    for (auto& docTemplate : m_templates)
        docTemplate->CloseAllDocuments(TRUE);
}

// The list takes ownership: the caller must neither delete the template afterwards nor add it
// twice. Null is ignored.
void CDocManager::AddDocTemplate(CDocTemplate* docTemplate)
{
    if (docTemplate)
        m_templates.emplace_back(docTemplate);
}

int CDocManager::GetOpenDocumentCount() const
{
    int count = 0;
    for (const auto& docTemplate : m_templates)
        count += static_cast<int>(docTemplate->documents().size());
    return count;
}

void CDocManager::OnFileNew()
{
    if (m_templates.empty())
        return;
    CDocTemplate* chosen = m_templates.front().get();
    if (m_templates.size() > 1) {
        std::vector<std::string> names;
        for (const auto& docTemplate : m_templates) {
            AString name;
            docTemplate->GetDocString(name, CDocTemplate::fileNewName);
            // A template without a name still adds an empty entry, so that the chosen index fits
            // m_templates.
            names.push_back(name.str());
        }
        int index = AUserAgent::current().choose("New", names, 0);
        // An index outside the list, such as a negative one, means no choice, and nothing is
        // opened.
        if (index < 0 || index >= static_cast<int>(names.size()))
            return;
        chosen = m_templates[static_cast<std::size_t>(index)].get();
    }
    chosen->OpenDocumentFile(nullptr);
}

void CDocManager::OnFileOpen()
{
    AString path;
    if (!DoPromptFileName(path, "Open", TRUE, nullptr))
        return;
    // Goes through the application object when there is one, so its own handling of opened files
    // applies.
    if (CWinApp* app = AfxGetApp())
        app->OpenDocumentFile(path.c_str());
    else
        OpenDocumentFile(path.c_str());
}

// Returns null for an empty path, when no template accepts it, or when opening fails.
CDocument* CDocManager::OpenDocumentFile(LPCSTR path)
{
    if (!path || !*path)
        return nullptr;
    CDocTemplate* best = nullptr;
    CDocTemplate::Confidence bestMatch = CDocTemplate::noAttempt;
    CDocument* open = nullptr;
    for (const auto& docTemplate : m_templates) {
        CDocument* match = nullptr;
        CDocTemplate::Confidence confidence = docTemplate->MatchDocType(path, match);
        // Relies on the Confidence values rising from noAttempt to yesAlreadyOpen. Only a strictly
        // better match replaces the best, so the first template added wins a tie: two foreign
        // matches go to the first, while a native match in the second beats a foreign one in the
        // first.
        if (confidence > bestMatch) {
            bestMatch = confidence;
            best = docTemplate.get();
            open = match;
        }
        if (confidence == CDocTemplate::yesAlreadyOpen)
            break;
    }
    if (open) {
        // Already open: its first view's frame comes forward.
        if (!open->views().empty())
            if (CFrameWnd* frame = open->views().front()->GetParentFrame())
                frame->ActivateFrame();
        return open;
    }
    return best ? best->OpenDocumentFile(path) : nullptr;
}

// Stops at the first refusal, so later templates are not asked.
BOOL CDocManager::SaveAllModified()
{
    for (const auto& docTemplate : m_templates)
        if (!docTemplate->SaveAllModified())
            return FALSE;
    return TRUE;
}

void CDocManager::CloseAllDocuments(BOOL endSession)
{
    for (const auto& docTemplate : m_templates)
        docTemplate->CloseAllDocuments(endSession);
}

namespace
{

// A template's filter entry ("Notes (*.note)|*.note;*.nt|") and its first extension without the dot;
// nothing without a filter name or extension.
std::pair<std::string, std::string> filterOf(const CDocTemplate& docTemplate)
{
    AString name;
    AString extensions;
    if (!docTemplate.GetDocString(name, CDocTemplate::filterName) || name.IsEmpty() ||
        !docTemplate.GetDocString(extensions, CDocTemplate::filterExt) || extensions.IsEmpty())
        return {};
    std::string patterns;
    std::string first;
    const std::string& all = extensions.str();
    std::size_t start = 0;
    // The <= lets a trailing ";" give one last empty piece, which is skipped below. For
    // ".note;.nt" the rounds give "note" and "nt", so patterns is "*.note;*.nt" and first is
    // "note".
    while (start <= all.size()) {
        std::size_t end = all.find(';', start);
        std::string extension = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!extension.empty() && extension[0] == '.')
            extension.erase(0, 1);
        if (!extension.empty()) {
            patterns += (patterns.empty() ? "*." : ";*.") + extension;
            if (first.empty())
                first = extension;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // A field made only of separators or dots gives no entry, just like a missing one.
    if (patterns.empty())
        return {};
    return {name.str() + "|" + patterns + "|", first};
}

} // namespace

BOOL CDocManager::DoPromptFileName(AString& path, LPCSTR title, BOOL openFile, CDocTemplate* docTemplate)
{
    // The filter lists the given template, or every template, then all files; the default
    // extension is the given template's, else the first template's.
    std::string filter;
    std::string extension;
    auto add = [&](const CDocTemplate& t) {
        auto [entry, first] = filterOf(t);
        filter += entry;
        // The first extension found is kept; templates without a usable filter return an empty one
        // and are passed over.
        if (extension.empty())
            extension = first;
    };
    if (docTemplate)
        add(*docTemplate);
    else
        for (const auto& t : m_templates)
            add(*t);
    // Each entry ends with one bar, and the second bar here closes the list. One template gives,
    // for example, "Notes|*.note|All Files (*.*)|*.*||".
    filter += "All Files (*.*)|*.*||";

    const DWORD flags = openFile ? OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST
                                 : OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
    // A path passed in is proposed as the file name. Together with caption and filter, this copy
    // stays alive until the dialog has returned, since the dialog is given pointers into them.
    const std::string proposed = path.str();
    CFileDialog dialog(openFile, extension.empty() ? nullptr : extension.c_str(),
                       proposed.empty() ? nullptr : proposed.c_str(), flags, filter.c_str());
    const std::string caption = title ? title : "";
    dialog.m_ofn.lpstrTitle = caption.empty() ? nullptr : caption.c_str();
    // On cancel or an empty choice the caller's path is left as it was.
    if (dialog.DoModal() != IDOK)
        return FALSE;
    const AString chosen = dialog.GetPathName();
    if (chosen.IsEmpty())
        return FALSE;
    // The documents read and write host paths.
    path = AString(vxHostPath(chosen.str()).c_str());
    return TRUE;
}
