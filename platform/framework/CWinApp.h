// The application object: the process's current application, its message loop with idle work,
// its profile in the registry, its recent-file list and its documents (through the document
// manager).
//
// The current application (AfxGetApp) is the program's: the first CWinApp made that still lives.
// A library that makes an application object of its own when it loads (the production core inside
// the design host) does not take the program's place, even when it loads before the program's
// object is made; its object is the current one only while the program has none.
//
// Run pumps the calling thread's queue: each message is offered to PreTranslateMessage (the
// window it is for and its parents up to the main window, then the application) before it is
// dispatched; whenever the queue is empty OnIdle runs with a count from 0 until it returns FALSE
// or a message arrives. Idle count 0 updates the main window's bars (WM_IDLEUPDATECMDUI) and asks
// for more; count 1 frees the temporary window objects. Run returns ExitInstance's result after
// WM_QUIT.
//
// The profile lives under HKEY_CURRENT_USER\Software\<registry key>\<profile name> once
// SetRegistryKey named the key (the profile name is the application name); before that profile
// reads give their defaults and writes fail.
#pragma once

#include "framework/FrameworkDefs.h"
#include "ui/AMessageBox.h"
#include "ui/window/CWnd.h"
#include "vxutil/AString.h"
#include "win/WinRegistry.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class CDocManager;
class CPrintDialog;
class CDocTemplate;
class CDocument;
class AException;

// The most recently used files, newest first, kept in one profile section as "File1".."FileN".
class CRecentFileList
{
  public:
    CRecentFileList(UINT start, LPCSTR section, LPCSTR entryFormat, int size);

    int GetSize() const { return m_size; }
    // Entries in order; empty strings for unused slots.
    const AString& operator[](int index) const { return m_names[static_cast<std::size_t>(index)]; }
    // Puts the path first (moving it up when present; names compare ignoring case).
    void Add(LPCSTR path);
    void Remove(int index);
    void ReadList();
    void WriteList();

  private:
    UINT m_start;
    AString m_section;
    AString m_entryFormat;
    int m_size;
    std::vector<AString> m_names;
};

class CWinApp : public CCmdTarget
{
    DECLARE_DYNAMIC(CWinApp)

  public:
    explicit CWinApp(LPCSTR appName = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    LPCSTR m_pszAppName = nullptr;     // the application's name (the message boxes' caption)
    LPCSTR m_pszRegistryKey = nullptr; // set by SetRegistryKey
    LPCSTR m_pszProfileName = nullptr; // the profile's key under the registry key
    CWnd* m_pMainWnd = nullptr;
    DWORD m_nThreadID = 0; // the thread that made the object
    CDocManager* m_pDocManager = nullptr;
    CRecentFileList* m_pRecentFileList = nullptr;

    virtual int ExitInstance();
    virtual int Run();
    virtual BOOL PreTranslateMessage(MSG* message);
    virtual BOOL OnIdle(LONG count);
    // Takes and handles one message; FALSE at WM_QUIT.
    virtual BOOL PumpMessage();
    // Whether a message ends the idle phase (paints and repeated mouse moves do not).
    virtual BOOL IsIdleMessage(MSG* message);
    // A window's handler threw an AException while handling `message` (the window layer hands
    // every such failure here): the message box of the failure, nothing for a user's cancel; -1
    // for WM_CREATE.
    virtual LRESULT ProcessWndProcException(AException* error, const MSG* message);
    virtual BOOL SaveAllModified();
    virtual int DoMessageBox(LPCSTR prompt, UINT type, UINT helpId);

    // Profile.
    void SetRegistryKey(LPCSTR registryKey);
    // The application's key (opened for reading and writing, created when missing); the caller closes it.
    HKEY GetAppRegistryKey();
    HKEY GetSectionKey(LPCSTR section);
    UINT GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue);
    BOOL WriteProfileInt(LPCSTR section, LPCSTR entry, int value);
    AString GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue = nullptr);
    // A null value deletes the entry; a null entry deletes the section.
    BOOL WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value);
    // Reads the recent-file list (maxMRU entries; 0 for none).
    void LoadStdProfileSettings(UINT maxMRU = 4);
    void SaveStdProfileSettings();
    virtual void AddToRecentFileList(LPCSTR path);

    // Documents.
    void AddDocTemplate(CDocTemplate* docTemplate);
    virtual CDocument* OpenDocumentFile(LPCSTR path);
    void CloseAllDocuments(BOOL endSession);
    int GetOpenDocumentCount();
    void OnFileNew();
    void OnFileOpen();
    // The print set-up: the print dialog in its set-up form, modal; the printer chosen becomes the
    // default one.
    void OnFilePrintSetup();
    // Runs a print dialog modally; on OK the printer chosen in it becomes the default one. The
    // dialog's result (IDOK, IDCANCEL).
    virtual INT_PTR DoPrintDialog(CPrintDialog* dialog);
    BOOL OnOpenRecentFile(UINT id);
    void OnAppExit();

    // The process's current application.
    static CWinApp* current() { return s_current.load(std::memory_order_acquire); }

    DECLARE_MESSAGE_MAP()

  private:
    AString m_appName;
    AString m_registryKey;
    AString m_profileName;
    std::unique_ptr<CDocManager> m_docManager;
    std::unique_ptr<CRecentFileList> m_recentFiles;
    int m_exitCode = 0;
    MSG m_lastMouseMove{};
    static std::atomic<CWinApp*> s_current;
};

CWinApp* AfxGetApp();
// The current application's main window, or null.
CWnd* AfxGetMainWnd();
// A message box through the current application (its name as caption) and the user agent.
int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);
// The same with the text of a string resource.
int AfxMessageBox(UINT promptId, UINT type = MB_OK, UINT helpId = (UINT)-1);
