// Document templates and the document manager.
//
// A template ties a document class to the frame and view classes that show it, with its document
// strings (a string resource "<window title>\n<doc name>\n<file new name>\n<filter name>\n
// <filter ext>\n..."), and for MDI the shared menu and accelerators of its frames (held as opaque
// handles; the menu layer makes them). The document manager keeps the templates: new, open (an
// open document is found again instead of read twice), save all, close all.
#pragma once

#include "framework/FrameworkDefs.h"
#include "ui/window/CCmdTarget.h"
#include "vxutil/AString.h"

#include <memory>
#include <vector>

class CDocTemplate;
class CDocument;
class CFrameWnd;
class CView;
class CWnd;

// What a frame needs to make its view.
struct CCreateContext {
    const CRuntimeClass* m_pNewViewClass = nullptr;
    CDocument* m_pCurrentDoc = nullptr;
    CDocTemplate* m_pNewDocTemplate = nullptr;
    CView* m_pLastView = nullptr;
    CFrameWnd* m_pCurrentFrame = nullptr;
};

class CDocTemplate : public CCmdTarget
{
    DECLARE_DYNAMIC(CDocTemplate)

  public:
    enum DocStringIndex {
        windowTitle,
        docName,
        fileNewName,
        filterName,
        filterExt,
        regFileTypeId,
        regFileTypeName
    };
    enum Confidence {
        noAttempt,
        maybeAttemptForeign,
        maybeAttemptNative,
        yesAttemptForeign,
        yesAttemptNative,
        yesAlreadyOpen
    };

    CDocTemplate(UINT resourceId, const CRuntimeClass* documentClass, const CRuntimeClass* frameClass,
                 const CRuntimeClass* viewClass);
    ~CDocTemplate() override;
    CDocTemplate(const CDocTemplate&) = delete;
    CDocTemplate& operator=(const CDocTemplate&) = delete;

    UINT m_nIDResource;
    const CRuntimeClass* m_pDocClass;
    const CRuntimeClass* m_pFrameClass;
    const CRuntimeClass* m_pViewClass;
    AString m_strDocStrings; // the document strings (from the string resource, or set directly)
    // Menus and accelerators for OLE: the container's while an item is active in place, the
    // server's while a document is embedded and while it is active in place. Not owned.
    HMENU m_hMenuInPlace = nullptr;
    HACCEL m_hAccelInPlace = nullptr;
    HMENU m_hMenuEmbedding = nullptr;
    HACCEL m_hAccelEmbedding = nullptr;
    HMENU m_hMenuInPlaceServer = nullptr;
    HACCEL m_hAccelInPlaceServer = nullptr;

    virtual void LoadTemplate();
    BOOL GetDocString(AString& out, DocStringIndex index) const;

    virtual void AddDocument(CDocument* document);
    virtual void RemoveDocument(CDocument* document);
    virtual const std::vector<CDocument*>& documents() const = 0;
    virtual Confidence MatchDocType(LPCSTR path, CDocument*& match);
    virtual CDocument* CreateNewDocument();
    virtual CFrameWnd* CreateNewFrame(CDocument* document, CFrameWnd* other);
    virtual void InitialUpdateFrame(CFrameWnd* frame, CDocument* document, BOOL makeVisible = TRUE);
    virtual BOOL SaveAllModified();
    virtual void CloseAllDocuments(BOOL endSession);
    // Opens `path`, or makes a new document for null.
    virtual CDocument* OpenDocumentFile(LPCSTR path, BOOL makeVisible = TRUE) = 0;
    virtual void SetDefaultTitle(CDocument* document) = 0;

  protected:
    UINT m_nUntitledCount = 0;
};

// Any number of documents, each in child frames of an MDI frame.
class CMultiDocTemplate : public CDocTemplate
{
    DECLARE_DYNAMIC(CMultiDocTemplate)

  public:
    using CDocTemplate::CDocTemplate;
    ~CMultiDocTemplate() override;

    HMENU m_hMenuShared = nullptr;  // the menu of this template's child frames
    HACCEL m_hAccelTable = nullptr; // their accelerators

    void AddDocument(CDocument* document) override;
    void RemoveDocument(CDocument* document) override;
    const std::vector<CDocument*>& documents() const override { return m_docList; }
    CDocument* OpenDocumentFile(LPCSTR path, BOOL makeVisible = TRUE) override;
    void SetDefaultTitle(CDocument* document) override;

  private:
    std::vector<CDocument*> m_docList;
};

// One document at a time, in the main frame.
class CSingleDocTemplate : public CDocTemplate
{
    DECLARE_DYNAMIC(CSingleDocTemplate)

  public:
    using CDocTemplate::CDocTemplate;
    ~CSingleDocTemplate() override;

    void AddDocument(CDocument* document) override;
    void RemoveDocument(CDocument* document) override;
    const std::vector<CDocument*>& documents() const override { return m_docList; }
    CDocument* OpenDocumentFile(LPCSTR path, BOOL makeVisible = TRUE) override;
    void SetDefaultTitle(CDocument* document) override;

  private:
    std::vector<CDocument*> m_docList; // at most one
};

class CDocManager
{
  public:
    CDocManager() = default;
    virtual ~CDocManager();
    CDocManager(const CDocManager&) = delete;
    CDocManager& operator=(const CDocManager&) = delete;

    // Takes ownership of the template.
    void AddDocTemplate(CDocTemplate* docTemplate);
    const std::vector<std::unique_ptr<CDocTemplate>>& templates() const { return m_templates; }
    int GetOpenDocumentCount() const;

    // A new document of the only template, or of the one the user chooses.
    virtual void OnFileNew();
    // Asks for a path and opens it.
    virtual void OnFileOpen();
    virtual CDocument* OpenDocumentFile(LPCSTR path);
    virtual BOOL SaveAllModified();
    virtual void CloseAllDocuments(BOOL endSession);
    // Asks the user for a path in a file dialog (open or save as) titled `title`, proposing `path`,
    // filtered by `docTemplate`'s type (else every template's) and all files; on OK `path` is the
    // chosen host path. FALSE when cancelled.
    virtual BOOL DoPromptFileName(AString& path, LPCSTR title, BOOL openFile, CDocTemplate* docTemplate);

  private:
    std::vector<std::unique_ptr<CDocTemplate>> m_templates;
};
