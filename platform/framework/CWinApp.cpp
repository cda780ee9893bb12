/*
 * Runs the application: it tracks which application object is current, pumps messages with idle
 * work in between, and keeps settings in the registry. The AfxGetApp family reaches the current
 * object, which constructors and destructors re-choose under a lock. Profile calls go through
 * GetAppRegistryKey, so they yield defaults or failure until SetRegistryKey has been called;
 * LoadStdProfileSettings must therefore come after it. The recent file list is read through those
 * calls and written back by ExitInstance. Document commands are forwarded to a manager that exists
 * once a template has been added.
 */
#include "framework/CWinApp.h"

#include "framework/CCommonDialogs.h"
#include "framework/CDocTemplate.h"
#include "framework/CDocument.h"
#include "ui/AMessageBox.h"
#include "ui/resources/AResources.h"
#include "vxutil/AException.h"
#include "vxutil/AStringTable.h"
#include "win/WinThread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <strings.h>

std::atomic<CWinApp*> CWinApp::s_current{nullptr};

namespace
{

// The application objects alive, each marked when it lives in a shared library's static data.
std::mutex g_appsLock;
// A function-local static, so the list exists even when an application object in another source
// file is constructed first during static initialization. It is complete before such an object's
// constructor ends, and so outlives it at exit. Callers hold g_appsLock.
std::vector<std::pair<CWinApp*, bool>>& liveApps()
{
    static std::vector<std::pair<CWinApp*, bool>> apps;
    return apps;
}

// Whether an object lies in the static data of a shared library (a library's own application
// object, made when the library loads) rather than in the program, on the heap or on a stack.
bool insideSharedLibrary(const void* address)
{
    // dladdr1 finds no loaded object for a heap or stack address, and the answer is then false.
    // Otherwise the link map found is compared with the program's own, taken from the handle that
    // dlopen(nullptr) returns. The handle can be closed before the comparison, since the program
    // itself stays loaded.
    Dl_info info{};
    link_map* map = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map)
        return false;
    link_map* program = nullptr;
    if (void* self = dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD)) {
        dlinfo(self, RTLD_DI_LINKMAP, &program);
        dlclose(self);
    }
    return program && map != program;
}

// The current application: the first program application alive, else the first library one.
CWinApp* chooseCurrent(const std::vector<std::pair<CWinApp*, bool>>& apps)
{
    // With a library's object registered first and the program's second, the program's is chosen;
    // when it is destroyed the library's becomes current again. Among equals the earliest
    // registered wins.
    for (const auto& [app, library] : apps)
        if (!library)
            return app;
    return apps.empty() ? nullptr : apps.front().first;
}

// The text of a string resource: the registered string tables first, then the resource modules.
AString loadText(UINT id)
{
    // When neither source has the id the text is returned as loadString left it; no error is
    // reported to the caller.
    AString text;
    if (AStringTable::loadString(id, text))
        return text;
    for (const std::string& module : ui::AResourceSet::modules()) {
        if (const ui::AResourceSet* set = ui::AResourceSet::find(module))
            if (const std::string* found = set->string(id))
                return AString(found->c_str());
    }
    return text;
}

// Sends `message` to every descendant of `window`, parents before children.
void sendToDescendants(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The children are listed once before anything is sent. A handler may destroy windows that
    // come later in the list, so each is checked just before its turn.
    for (HWND child : windowChildren(window)) {
        if (!::IsWindow(child))
            continue;
        ::SendMessage(child, message, wParam, lParam);
        sendToDescendants(child, message, wParam, lParam);
    }
}

} // namespace

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
ON_COMMAND(ID_FILE_NEW, OnFileNew)
ON_COMMAND(ID_FILE_OPEN, OnFileOpen)
ON_COMMAND(ID_APP_EXIT, OnAppExit)
VX_MSG_ENTRY(WM_COMMAND, CN_COMMAND, ID_FILE_MRU_FILE1, ID_FILE_MRU_LAST, nullptr,
             return self->OnOpenRecentFile(call.commandId);)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCSTR appName) : m_appName(appName ? appName : "")
{
    // Points into m_appName, so a later change of m_appName must be followed by setting this
    // pointer again.
    m_pszAppName = m_appName.c_str();
    m_nThreadID = GetCurrentThreadId();
    std::lock_guard<std::mutex> lock(g_appsLock);
    // Registered from the constructor, so other threads can get this pointer through AfxGetApp
    // before a derived constructor has finished.
    liveApps().emplace_back(this, insideSharedLibrary(this));
    s_current.store(chooseCurrent(liveApps()), std::memory_order_release);
}

CWinApp::~CWinApp()
{
    std::lock_guard<std::mutex> lock(g_appsLock);
    auto& apps = liveApps();
    apps.erase(
        std::remove_if(apps.begin(), apps.end(), [this](const auto& entry) { return entry.first == this; }),
        apps.end());
    s_current.store(chooseCurrent(apps), std::memory_order_release);
}

CWinApp* AfxGetApp()
{
    return CWinApp::current();
}

CWnd* AfxGetMainWnd()
{
    CWinApp* app = AfxGetApp();
    return app ? app->m_pMainWnd : nullptr;
}

int AfxMessageBox(LPCSTR text, UINT type, UINT helpId)
{
    if (CWinApp* app = AfxGetApp())
        return app->DoMessageBox(text, type, helpId);
    return vxMessageBox(text, nullptr, type);
}

int AfxMessageBox(UINT promptId, UINT type, UINT helpId)
{
    AString text = loadText(promptId);
    // A help id of -1 stands for "none given" and is replaced by the prompt's own id.
    return AfxMessageBox(text.c_str(), type, helpId == static_cast<UINT>(-1) ? promptId : helpId);
}

int CWinApp::DoMessageBox(LPCSTR prompt, UINT type, UINT)
{
    return vxMessageBox(prompt, m_pszAppName, type);
}

// Message loop.

namespace
{
// A window's handler threw: the current application decides what the failure becomes.
LRESULT wndProcFailure(AException& error, const MSG& message)
{
    // The bare throw passes on the exception being handled, so this function must be called from
    // inside a catch block; anywhere else it would end the program.
    CWinApp* app = AfxGetApp();
    if (!app)
        throw;
    return app->ProcessWndProcException(&error, &message);
}

// A static object whose constructor installs the handler during static initialization, so no
// start-up call is needed.
const struct WndProcFailureInstaller {
    WndProcFailureInstaller() { AfxSetWndProcExceptionHandler(&wndProcFailure); }
} s_wndProcFailureInstaller;
} // namespace

int CWinApp::Run()
{
    // Idle work runs only while the queue is empty. With the OnIdle below, count 0 returns TRUE
    // and count 1 returns FALSE; the loop then enters PumpMessage, which blocks in GetMessage
    // until something arrives instead of spinning.
    BOOL idle = TRUE;
    LONG idleCount = 0;
    MSG message{};
    for (;;) {
        while (idle && !PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(idleCount++))
                idle = FALSE;
        }
        do {
            if (!PumpMessage())
                return ExitInstance();
            if (IsIdleMessage(&message)) {
                idle = TRUE;
                idleCount = 0;
            }
        } while (PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE));
    }
}

BOOL CWinApp::PumpMessage()
{
    MSG message{};
    if (!GetMessage(&message, nullptr, 0, 0)) {
        // GetMessage returns 0 for WM_QUIT, whose wParam is the code given to PostQuitMessage.
        // ExitInstance returns it as the result of Run.
        m_exitCode = static_cast<int>(message.wParam);
        return FALSE;
    }
    if (!PreTranslateMessage(&message)) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
    if (message.message == WM_MOUSEMOVE)
        m_lastMouseMove = message;
    return TRUE;
}

BOOL CWinApp::PreTranslateMessage(MSG* message)
{
    // Thread messages have no window and so no parent chain to walk. For the others the main
    // window is handed over as the end of the walk, or null when there is none.
    if (!message->hwnd)
        return FALSE;
    HWND stop = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
    return CWnd::WalkPreTranslateTree(stop, message);
}

BOOL CWinApp::IsIdleMessage(MSG* message)
{
    if (message->message == WM_PAINT)
        return FALSE;
    if (message->message == WM_MOUSEMOVE && m_lastMouseMove.message == WM_MOUSEMOVE &&
        m_lastMouseMove.hwnd == message->hwnd && m_lastMouseMove.lParam == message->lParam &&
        m_lastMouseMove.wParam == message->wParam)
        return FALSE;
    return TRUE;
}

BOOL CWinApp::OnIdle(LONG count)
{
    // Idle work is split in two: the first call refreshes the command state of the main window and
    // its descendants and asks for another turn, the second drops the temporary window objects.
    // Temporary CWnd pointers must therefore not be kept across messages.
    if (count <= 0) {
        if (m_pMainWnd && m_pMainWnd->IsWindow()) {
            HWND main = m_pMainWnd->m_hWnd;
            ::SendMessage(main, WM_IDLEUPDATECMDUI, TRUE, 0);
            sendToDescendants(main, WM_IDLEUPDATECMDUI, TRUE, 0);
        }
        return TRUE;
    }
    CWnd::DeleteTempMap();
    return FALSE;
}

int CWinApp::ExitInstance()
{
    if (m_recentFiles)
        SaveStdProfileSettings();
    return m_exitCode;
}

LRESULT CWinApp::ProcessWndProcException(AException* error, const MSG* message)
{
    // Creation fails with -1 and no message box; the code that asked for the window sees the
    // failure. Returning 0 here would let a half-initialized window live on.
    if (message && message->message == WM_CREATE)
        return -1;
    // A user's cancel is no failure: nothing to show.
    if (dynamic_cast<AUserException*>(error))
        return 0;
    AfxMessageBox(error ? error->what() : "An unexpected error occurred.", MB_ICONEXCLAMATION);
    return 0;
}

// Profile.

void CWinApp::SetRegistryKey(LPCSTR registryKey)
{
    m_registryKey = registryKey ? registryKey : "";
    // An empty key counts as none, which turns the profile functions off. Both pointers refer to
    // the member strings, so those must change only together with the pointers.
    m_pszRegistryKey = m_registryKey.IsEmpty() ? nullptr : m_registryKey.c_str();
    m_profileName = m_appName;
    m_pszProfileName = m_profileName.c_str();
}

HKEY CWinApp::GetAppRegistryKey()
{
    // The path has the form Software\key\application name. RegCreateKeyEx opens the key or creates
    // it, so even a read can leave an empty key behind. The caller must close the returned handle.
    if (!m_pszRegistryKey || !m_pszProfileName || !*m_pszProfileName)
        return nullptr;
    std::string path = std::string("Software\\") + m_pszRegistryKey + "\\" + m_pszProfileName;
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                       KEY_READ | KEY_WRITE, nullptr, &key, &disposition) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

HKEY CWinApp::GetSectionKey(LPCSTR section)
{
    if (!section || !*section)
        return nullptr;
    HKEY app = GetAppRegistryKey();
    if (!app)
        return nullptr;
    HKEY key = nullptr;
    DWORD disposition = 0;
    LONG result = RegCreateKeyEx(app, section, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                                 nullptr, &key, &disposition);
    // The section key stays valid after its parent is closed. The caller owns the returned key and
    // closes it.
    RegCloseKey(app);
    return result == ERROR_SUCCESS ? key : nullptr;
}

UINT CWinApp::GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue)
{
    HKEY key = GetSectionKey(section);
    if (!key)
        return static_cast<UINT>(defaultValue);
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof(value);
    LONG result = RegQueryValueEx(key, entry, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
    RegCloseKey(key);
    // A value of another type or size counts as absent, so a string stored under this name yields
    // the default. Negative numbers survive as bit patterns: -1 is stored as 0xFFFFFFFF and is -1
    // again once the result is cast to int.
    if (result != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(value))
        return static_cast<UINT>(defaultValue);
    return value;
}

BOOL CWinApp::WriteProfileInt(LPCSTR section, LPCSTR entry, int value)
{
    HKEY key = GetSectionKey(section);
    if (!key || !entry)
        return key ? (RegCloseKey(key), FALSE) : FALSE;
    DWORD word = static_cast<DWORD>(value);
    LONG result = RegSetValueEx(key, entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&word), sizeof(word));
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

AString CWinApp::GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue)
{
    AString fallback(defaultValue);
    HKEY key = GetSectionKey(section);
    if (!key)
        return fallback;
    DWORD type = 0;
    DWORD size = 0;
    // The first query asks only for type and size; the second fills a buffer of that size.
    LONG result = RegQueryValueEx(key, entry, nullptr, &type, nullptr, &size);
    if (result != ERROR_SUCCESS || type != REG_SZ) {
        RegCloseKey(key);
        return fallback;
    }
    std::string text(size, '\0');
    result = RegQueryValueEx(key, entry, nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS)
        return fallback;
    // The stored size normally includes the terminator: "abc" takes 4 bytes and is cut back to 3
    // characters. Data without a terminator is kept whole, and anything after an embedded null is
    // dropped.
    text.resize(std::min<std::size_t>(size, text.size()));
    std::size_t end = text.find('\0');
    if (end != std::string::npos)
        text.resize(end);
    return AString(text.c_str());
}

BOOL CWinApp::WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value)
{
    if (!section)
        return FALSE;
    // A null entry deletes the whole section, and further down a null value deletes that one
    // entry. WriteList relies on the first form.
    if (!entry) {
        HKEY app = GetAppRegistryKey();
        if (!app)
            return FALSE;
        LONG result = RegDeleteKey(app, section);
        RegCloseKey(app);
        return result == ERROR_SUCCESS;
    }
    HKEY key = GetSectionKey(section);
    if (!key)
        return FALSE;
    LONG result;
    if (!value)
        result = RegDeleteValue(key, entry);
    else
        result = RegSetValueEx(key, entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                               static_cast<DWORD>(std::strlen(value) + 1));
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

// Recent files.

CRecentFileList::CRecentFileList(UINT start, LPCSTR section, LPCSTR entryFormat, int size)
    : m_start(start), m_section(section), m_entryFormat(entryFormat), m_size(size < 0 ? 0 : size),
      m_names(static_cast<std::size_t>(m_size))
{
}

void CRecentFileList::Add(LPCSTR path)
{
    if (!path || !*path || m_size == 0)
        return;
    // If the path is not listed the last slot is the one given up. With A, B, C in three slots,
    // adding D gives D, A, B, and adding C gives C, A, B. The comparison ignores case, and the
    // newly passed spelling replaces the old one.
    int found = m_size - 1;
    for (int i = 0; i < m_size; ++i) {
        if (strcasecmp(m_names[static_cast<std::size_t>(i)].c_str(), path) == 0) {
            found = i;
            break;
        }
    }
    for (int i = found; i > 0; --i)
        m_names[static_cast<std::size_t>(i)] = m_names[static_cast<std::size_t>(i - 1)];
    m_names[0] = path;
}

void CRecentFileList::Remove(int index)
{
    if (index < 0 || index >= m_size)
        return;
    // An empty name is appended for the erased one, so the list always has m_size slots and the
    // used ones stay in front.
    m_names.erase(m_names.begin() + index);
    m_names.emplace_back();
}

void CRecentFileList::ReadList()
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return;
    for (int i = 0; i < m_size; ++i) {
        AString entry;
        entry.Format(m_entryFormat.c_str(), i + 1);
        m_names[static_cast<std::size_t>(i)] = app->GetProfileString(m_section.c_str(), entry.c_str(), "");
    }
}

void CRecentFileList::WriteList()
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return;
    // The section is deleted first, otherwise entries from a longer list saved earlier would
    // remain after the new ones. Writing stops at the first empty slot, as the names have no gaps
    // after Add and Remove.
    app->WriteProfileString(m_section.c_str(), nullptr, nullptr);
    for (int i = 0; i < m_size; ++i) {
        const AString& name = m_names[static_cast<std::size_t>(i)];
        if (name.IsEmpty())
            break;
        AString entry;
        entry.Format(m_entryFormat.c_str(), i + 1);
        app->WriteProfileString(m_section.c_str(), entry.c_str(), name.c_str());
    }
    (void)m_start;
}

void CWinApp::LoadStdProfileSettings(UINT maxMRU)
{
    if (maxMRU == 0)
        return;
    // Each entry needs its own command id, so the list may not be longer than the range of ids
    // handled by the message map.
    if (maxMRU > ID_FILE_MRU_LAST - ID_FILE_MRU_FILE1 + 1)
        maxMRU = ID_FILE_MRU_LAST - ID_FILE_MRU_FILE1 + 1;
    m_recentFiles =
        std::make_unique<CRecentFileList>(0, "Recent File List", "File%d", static_cast<int>(maxMRU));
    m_pRecentFileList = m_recentFiles.get();
    m_recentFiles->ReadList();
}

void CWinApp::SaveStdProfileSettings()
{
    if (m_recentFiles)
        m_recentFiles->WriteList();
}

void CWinApp::AddToRecentFileList(LPCSTR path)
{
    if (m_recentFiles)
        m_recentFiles->Add(path);
}

BOOL CWinApp::OnOpenRecentFile(UINT id)
{
    if (!m_recentFiles)
        return FALSE;
    int index = static_cast<int>(id - ID_FILE_MRU_FILE1);
    if (index < 0 || index >= m_recentFiles->GetSize() || (*m_recentFiles)[index].IsEmpty())
        return FALSE;
    // Copied, because opening a file may reorder the list and a reference to the slot could then
    // name another file.
    AString path = (*m_recentFiles)[index];
    if (!OpenDocumentFile(path.c_str()))
        m_recentFiles->Remove(index);
    return TRUE;
}

// Documents.

void CWinApp::AddDocTemplate(CDocTemplate* docTemplate)
{
    // The manager is created with the first template. Until then opening yields null, the document
    // count is 0 and the file commands do nothing.
    if (!m_docManager) {
        m_docManager = std::make_unique<CDocManager>();
        m_pDocManager = m_docManager.get();
    }
    m_docManager->AddDocTemplate(docTemplate);
}

CDocument* CWinApp::OpenDocumentFile(LPCSTR path)
{
    return m_docManager ? m_docManager->OpenDocumentFile(path) : nullptr;
}

void CWinApp::CloseAllDocuments(BOOL endSession)
{
    if (m_docManager)
        m_docManager->CloseAllDocuments(endSession);
}

int CWinApp::GetOpenDocumentCount()
{
    return m_docManager ? m_docManager->GetOpenDocumentCount() : 0;
}

BOOL CWinApp::SaveAllModified()
{
    // With no manager there is nothing unsaved, so the answer is TRUE and a close may go ahead.
    return m_docManager ? m_docManager->SaveAllModified() : TRUE;
}

void CWinApp::OnFileNew()
{
    if (m_docManager)
        m_docManager->OnFileNew();
}

void CWinApp::OnFileOpen()
{
    if (m_docManager)
        m_docManager->OnFileOpen();
}

void CWinApp::OnFilePrintSetup()
{
    CPrintDialog dialog(TRUE);
    DoPrintDialog(&dialog);
}

INT_PTR CWinApp::DoPrintDialog(CPrintDialog* dialog)
{
    if (!dialog)
        return IDCANCEL;
    const INT_PTR result = dialog->DoModal();
    // The choice becomes the default for later direct prints and previews too, since those take
    // the current printer without asking. A cancel leaves it as it was.
    if (result == IDOK)
        APrinterSetup::setDefaultPrinter(dialog->GetPrinterIndex());
    return result;
}

void CWinApp::OnAppExit()
{
    // Exit takes the same route as closing the main window by hand, so the window's WM_CLOSE
    // handling still decides whether to close.
    if (m_pMainWnd && m_pMainWnd->IsWindow())
        m_pMainWnd->SendMessage(WM_CLOSE);
}
