// A document: the data behind one or more views, with a title, a path and a modified flag.
//
// Opening reads the whole file and serialises the document from it (Serialize with a loading
// archive); saving serialises into memory and writes the file through a safe replace, so a failed
// save leaves the old file whole. Failures are reported with the framework's messages and leave
// the document as it was.
#pragma once

#include "framework/FrameworkDefs.h"
#include "ui/window/CCmdTarget.h"
#include "vxutil/AString.h"

#include <vector>

class AArchive;
class CDocTemplate;
class CFrameWnd;
class CView;

class CDocument : public CCmdTarget
{
    DECLARE_DYNAMIC(CDocument)

  public:
    CDocument() = default;
    ~CDocument() override;
    CDocument(const CDocument&) = delete;
    CDocument& operator=(const CDocument&) = delete;

    BOOL m_bAutoDelete = TRUE; // deleted when its last view goes

    const AString& GetTitle() const { return m_strTitle; }
    // Sets the title and updates the captions of the frames showing the document.
    virtual void SetTitle(LPCSTR title);
    const AString& GetPathName() const { return m_strPathName; }
    // Sets the full path, the title (the file's name) and, when asked, the recent-file list entry.
    virtual void SetPathName(LPCSTR path, BOOL addToMRU = TRUE);
    CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }

    virtual BOOL IsModified() { return m_bModified; }
    virtual void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified; }

    // Views.
    const std::vector<CView*>& views() const { return m_viewList; }
    void AddView(CView* view);
    void RemoveView(CView* view);
    // Calls OnUpdate of every view but `sender` with the hints.
    void UpdateAllViews(CView* sender, LPARAM hint = 0, CObject* hintObject = nullptr);
    virtual void OnChangedViewList();
    void UpdateFrameCounts();

    // Life.
    virtual BOOL OnNewDocument();
    virtual BOOL OnOpenDocument(LPCSTR path);
    virtual BOOL OnSaveDocument(LPCSTR path);
    virtual void OnCloseDocument();
    virtual void DeleteContents() {}
    virtual void Serialize(AArchive&) {}
    // Saves to `path`, or asks for a path when it is null (or the document has none); with
    // `replace` the document takes the new path. FALSE when cancelled or the save failed.
    virtual BOOL DoSave(LPCSTR path, BOOL replace = TRUE);
    virtual BOOL DoFileSave();
    // Asks whether to save a modified document: TRUE to go on (saved or not), FALSE when cancelled.
    virtual BOOL SaveModified();
    // Whether the frame may close: yes when another frame shows the document, else SaveModified.
    virtual BOOL CanCloseFrame(CFrameWnd* frame);
    virtual void PreCloseFrame(CFrameWnd*) {}

    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;

    void OnFileClose();
    void OnFileSave() { DoFileSave(); }
    void OnFileSaveAs() { DoSave(nullptr); }

    DECLARE_MESSAGE_MAP()

  protected:
    friend class CDocTemplate;
    AString m_strTitle;
    AString m_strPathName;
    CDocTemplate* m_pDocTemplate = nullptr;
    std::vector<CView*> m_viewList;
    BOOL m_bModified = FALSE;
};
