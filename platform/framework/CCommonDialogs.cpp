/*
 * Runs the common file, colour and print dialogs on templates of the framework. Each one fills its
 * controls in OnInitDialog; OnOK checks the input, stores the results and ends the dialog, or
 * returns early to keep it open. The file dialog holds its folder in Windows form and converts it
 * to the host's form for disk access and display. Its m_ofn is shared with an optional hook child
 * dialog, which is told of changes by WM_NOTIFY, can query the dialog through the CDM_ messages in
 * WindowProc, and can refuse the chosen file.
 */
#include "framework/CCommonDialogs.h"

#include "framework/CPrintInfo.h"
#include "framework/CWinApp.h"
#include "ui/dialog/ColorGrid.h"
#include "win/WinPath.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fnmatch.h>
#include <unistd.h>

namespace
{

constexpr int kOpenTemplate = 1536;
constexpr int kSaveTemplate = 1537;
constexpr int kColorTemplate = 1538;
constexpr int kPrintTemplate = 1539;

// Gives the caller its own copy of the template, so that a changed caption stays with that one
// dialog. On failure the user is told and *out is left untouched.
bool loadStandard(int id, ui::ADialogTemplate* out)
{
    std::string error;
    const ui::ADialogTemplate* found = FindDialogTemplate("framework", id, &error);
    if (!found) {
        AfxMessageBox(("The dialog cannot be shown: " + error + ".").c_str(), MB_ICONERROR);
        return false;
    }
    *out = *found;
    return true;
}

// Strips blanks and tabs at both ends; text made of nothing else gives an empty string.
std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::string lower(std::string s)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF. Bytes are converted one at a time.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A folder in Windows form on the disk.
std::string hostOf(const std::string& folder)
{
    // A drive's root is kept as "C:" inside, so it gets its separator back before the conversion.
    return vxHostPath(folder.size() == 2 && folder[1] == ':' ? folder + "\\" : folder);
}

// A path as the person sees it: the host's form ("/home/ann/Signs"), not the Windows form kept
// inside ("Z:\home\ann\Signs").
std::string shown(const std::string& windowsPath)
{
    return hostOf(windowsPath);
}

// A name typed in the name field, in the Windows form: the host's absolute paths ("/..."), the
// home folder ("~", "~/..."), drive paths and names relative to `folder` (with '/' or '\'
// between folders).
std::string typedPath(const std::string& name, const std::string& folder)
{
    // With HOME=/home/ann, "~/Signs" becomes "/home/ann/Signs" and then its Windows form. "~bob"
    // is not expanded, and without an absolute HOME the tilde is taken as part of an ordinary
    // name.
    if (name == "~" || name.rfind("~/", 0) == 0) {
        const char* home = std::getenv("HOME");
        if (home && *home == '/')
            return vxWinPath(std::string(home) + name.substr(1));
    }
    if (!name.empty() && name[0] == '/')
        return vxWinPath(name);
    std::string windows = name;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    // A leading backslash or a drive letter with a colon counts as absolute. Otherwise "a/b.vx" in
    // "Z:\home" gives "Z:\home\a\b.vx".
    const bool absolute =
        (!windows.empty() && windows[0] == '\\') ||
        (windows.size() >= 2 && std::isalpha(static_cast<unsigned char>(windows[0])) && windows[1] == ':');
    return absolute || folder.empty() ? windows : folder + "\\" + windows;
}

bool isDirectory(const std::string& windowsPath)
{
    // The error_code form makes a missing or unreadable path answer false instead of throwing.
    std::error_code ec;
    return std::filesystem::is_directory(hostOf(windowsPath), ec);
}

// Makes a folder (with the folders above it that are missing); false when it cannot be made.
bool makeFolder(const std::string& windowsPath)
{
    std::error_code ec;
    // The return value of create_directories is not used, because it is also false when the folder
    // is already there; the error code and a look at the disk decide.
    std::filesystem::create_directories(hostOf(windowsPath), ec);
    return !ec && isDirectory(windowsPath);
}

// The extension of a filter's first plain pattern ("*.vx;*.vxt" gives "vx"); empty when the
// patterns name none ("*.*", "*").
std::string filterExtension(const std::string& patterns)
{
    std::size_t start = 0;
    while (start <= patterns.size()) {
        // The min turns "no further semicolon" into the end of the text; start then becomes size()
        // + 1 and ends the loop after the last pattern.
        const std::size_t end = std::min(patterns.find(';', start), patterns.size());
        const std::string pattern = patterns.substr(start, end - start);
        // A pattern with a second dot or a wildcard after "*." is passed over: "*.v?;*.vx" gives
        // "vx".
        if (pattern.size() > 2 && pattern.compare(0, 2, "*.") == 0 &&
            pattern.find_first_of("*?[]. ", 2) == std::string::npos)
            return pattern.substr(2);
        start = end + 1;
    }
    return {};
}

bool exists(const std::string& windowsPath)
{
    std::error_code ec;
    return std::filesystem::exists(vxHostPath(windowsPath), ec);
}

// The folder part of a Windows path ("" without one) and the name after it.
std::pair<std::string, std::string> splitPath(const std::string& path)
{
    // "Z:\home\a.vx" gives "Z:\home" and "a.vx", "C:\a.vx" gives "C:" and "a.vx", and "\a.vx"
    // keeps "\" as its folder. A path that ends in a separator has an empty name.
    const auto at = path.find_last_of("\\/");
    if (at == std::string::npos)
        return {"", path};
    std::string folder = path.substr(0, at);
    if (folder.empty() || (folder.size() == 2 && folder[1] == ':'))
        folder = folder.empty() ? std::string("\\") : folder;
    return {folder, path.substr(at + 1)};
}

// A folder without its trailing separator ("C:" for a drive's root).
std::string normalFolder(std::string folder)
{
    // The loop stops at two characters, so "C:\" ends as "C:" and a lone "\" survives. Without a
    // trailing separator, joinPath can add exactly one.
    while (folder.size() > 2 && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    if (folder.size() == 3 && folder[1] == ':')
        folder.pop_back();
    return folder;
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "\\" + name;
}

bool matches(const std::string& name, const std::string& patterns)
{
    // No patterns means no filtering, which is the case for a dialog without file types.
    if (patterns.empty())
        return true;
    std::size_t start = 0;
    while (start <= patterns.size()) {
        const auto end = patterns.find(';', start);
        const std::string pattern =
            trimmed(patterns.substr(start, end == std::string::npos ? end : end - start));
        // By Windows custom "*.*" also covers names without a dot, which fnmatch would reject.
        if (pattern == "*.*" || pattern == "*")
            return true;
        // Both sides are lowered, so "*.VX" finds "sign.vx" on a file system that tells case
        // apart.
        if (!pattern.empty() && fnmatch(lower(pattern).c_str(), lower(name).c_str(), 0) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

std::string controlString(HWND dialog, int id)
{
    return GetDlgItemString(dialog, id);
}

// Copies as much as fits, with a terminating zero, and returns the size the whole text needs.
// "abcdef" into 4 bytes writes "abc" and returns 7, so a caller can see the cut, or pass a null
// buffer to learn the size.
std::size_t copyOut(const std::string& text, LPSTR out, std::size_t size)
{
    if (out && size > 0) {
        const std::size_t n = std::min(text.size(), size - 1);
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }
    return text.size() + 1;
}

// The hook's child dialog: its messages go to the file dialog's hook procedure.
INT_PTR hookTrampoline(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The owner is found through the parent window, so the child needs no data of its own. FALSE
    // leaves the message to the dialog's default handling.
    auto* owner = dynamic_cast<CFileDialog*>(CWnd::FromHandlePermanent(GetParent(dialog)));
    if (!owner || !owner->m_ofn.lpfnHook)
        return FALSE;
    return static_cast<INT_PTR>(owner->m_ofn.lpfnHook(dialog, message, wParam, lParam));
}

} // namespace

// ---- CFileDialog ----

IMPLEMENT_DYNAMIC(CFileDialog, CDialog)

CFileDialog::CFileDialog(BOOL openFileDialog, LPCSTR defaultExtension, LPCSTR fileName, DWORD flags,
                         LPCSTR filter, CWnd* parent)
    : CDialog(openFileDialog ? kOpenTemplate : kSaveTemplate, parent), m_bOpenFileDialog(openFileDialog)
{
    m_ofn.Flags = flags | OFN_EXPLORER;
    m_ofn.lpstrDefExt = defaultExtension;
    // lpstrFile points into this member buffer unless the caller sets a buffer of its own before
    // DoModal.
    m_fileBuffer.assign(1024, '\0');
    if (fileName)
        copyOut(fileName, m_fileBuffer.data(), m_fileBuffer.size());
    m_ofn.lpstrFile = m_fileBuffer.data();
    m_ofn.nMaxFile = static_cast<DWORD>(m_fileBuffer.size());
    if (filter) {
        m_filterBuffer = filter;
        std::replace(m_filterBuffer.begin(), m_filterBuffer.end(), '|', '\0');
        // This zero and the one c_str() adds form the double zero that ends the list, even when
        // the filter text lacks its closing bars.
        m_filterBuffer.push_back('\0');
        m_ofn.lpstrFilter = m_filterBuffer.c_str();
    }
}

// Splits the zero-separated list into pairs of description and patterns. It runs at each DoModal,
// so a list the caller put into m_ofn after construction is used.
void CFileDialog::readFilters()
{
    m_filters.clear();
    const char* at = m_ofn.lpstrFilter;
    // An empty description ends the list; the count limits how far a list without a proper end is
    // read.
    while (at && *at && m_filters.size() < 256) {
        std::string description = at;
        at += description.size() + 1;
        std::string patterns = at;
        at += patterns.size() + 1;
        m_filters.emplace_back(description, patterns);
        // Empty patterns may already be the end of the list, and reading on could leave the
        // buffer.
        if (patterns.empty())
            break;
    }
}

INT_PTR CFileDialog::DoModal()
{
    readFilters();
    // The folder: the initial one when it exists, else the proposed name's, else the current one.
    // Paths of the host ("/...") are taken in their Windows form.
    auto windowsForm = [](const char* path) {
        const std::string text = path ? path : "";
        return !text.empty() && text[0] == '/' ? vxWinPath(text) : text;
    };
    // Copied into a string now, because m_fileBuffer, where lpstrFile points by default, is
    // overwritten below.
    const std::string proposed = windowsForm(m_ofn.lpstrFile);
    auto [proposedFolder, proposedName] = splitPath(proposed);
    const std::string initial = windowsForm(m_ofn.lpstrInitialDir);
    std::string folder;
    if (!initial.empty() && isDirectory(initial))
        folder = initial;
    else if (!proposedFolder.empty() && isDirectory(proposedFolder))
        folder = proposedFolder;
    else {
        char cwd[4096] = {};
        folder = getcwd(cwd, sizeof cwd) ? vxWinPath(cwd) : std::string("Z:");
    }
    m_folder = normalFolder(folder);
    m_fileBuffer.assign(std::max<std::size_t>(m_ofn.nMaxFile, 1), '\0');
    copyOut(proposedName, m_fileBuffer.data(), m_fileBuffer.size());
    if (!m_haveTemplate) {
        // The template is loaded once and kept for later runs of the same object; -1 tells the
        // caller that the dialog was not shown.
        if (!loadStandard(m_bOpenFileDialog ? kOpenTemplate : kSaveTemplate, &m_template))
            return -1;
        if (m_ofn.lpstrTitle && *m_ofn.lpstrTitle)
            m_template.caption = m_ofn.lpstrTitle;
        m_haveTemplate = true;
    }
    // Cleared so that a cancelled run does not return the path of an earlier one.
    m_result.clear();
    m_hook = nullptr;
    return CDialog::DoModal();
}

BOOL CFileDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    HWND self = m_hWnd;
    if (m_ofn.Flags & OFN_HIDEREADONLY)
        ::ShowWindow(::GetDlgItem(self, kReadOnlyCheck), SW_HIDE);
    else
        CheckDlgButton(kReadOnlyCheck, (m_ofn.Flags & OFN_READONLY) ? BST_CHECKED : BST_UNCHECKED);
    for (const auto& [description, patterns] : m_filters)
        SendDlgItemMessage(kFileTypeList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(description.c_str()));
    if (!m_filters.empty()) {
        // nFilterIndex counts from 1 and the list box from 0. With three filters, 0 becomes 1 and
        // 9 becomes 3, and the item selected is one less.
        const DWORD index = std::clamp<DWORD>(m_ofn.nFilterIndex, 1, static_cast<DWORD>(m_filters.size()));
        m_ofn.nFilterIndex = index;
        SendDlgItemMessage(kFileTypeList, CB_SETCURSEL, index - 1, 0);
    }
    SetDlgItemText(kFileNameEdit, m_ofn.lpstrFile);
    // The hook's child does not exist yet, so the folder notice from this call goes nowhere; the
    // hook first hears CDN_INITDONE.
    changeFolder(m_folder);

    // The hook's child dialog below the standard controls.
    if (m_ofn.Flags & OFN_ENABLEHOOK) {
        // Stays an empty template when the flag is missing or the resource is not found, so the
        // hook still gets a child window to run in.
        ui::ADialogTemplate child;
        if (m_ofn.Flags & OFN_ENABLETEMPLATE) {
            const auto id = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(m_ofn.lpTemplateName));
            std::string error;
            const ui::ADialogTemplate* found = AfxFindDialogTemplate(id, &error);
            if (found)
                child = *found;
            else
                AfxMessageBox(("The dialog's extra controls cannot be shown: " + error + ".").c_str(),
                              MB_ICONERROR);
        }
        // The template may be written as a stand-alone dialog, so its popup and caption styles are
        // replaced by those of an embedded child.
        child.style = (child.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_DISABLED)) |
                      WS_CHILD | DS_CONTROL | WS_VISIBLE;
        RECT client{};
        GetClientRect(&client);
        // The template's size is in dialog units; MapDialogRect turns it into pixels before it is
        // compared with the client area.
        RECT units{0, 0, child.cx, child.cy};
        MapDialogRect(&units);
        child.x = 0;
        child.y = 0;
        // The hook receives the address of m_ofn as the lParam of WM_INITDIALOG, as it would from
        // the Windows dialog.
        m_hook = CreateDialogIndirectParam(&child, self, &hookTrampoline, reinterpret_cast<LPARAM>(&m_ofn));
        if (m_hook) {
            // Grow the file dialog by the child's area and place the child below the standard part.
            ::MoveWindow(m_hook, 0, client.bottom, std::max<int>(client.right, units.right), units.bottom,
                         FALSE);
            RECT window{};
            GetWindowRect(&window);
            // A child 60 pixels high makes the dialog 60 higher and moves its top up by 30, so it
            // stays centred on the same height. Extra width is added on the right.
            const int grow = units.bottom;
            const int widen = std::max<int>(0, units.right - client.right);
            ::SetWindowPos(self, nullptr, window.left, window.top - grow / 2,
                           window.right - window.left + widen, window.bottom - window.top + grow,
                           SWP_NOZORDER | SWP_NOACTIVATE);
        }
        // Sent after the resizing, so the hook can arrange its controls in their final space.
        notifyHook(CDN_INITDONE);
    }
    ::SetFocus(::GetDlgItem(self, kFileNameEdit));
    return FALSE; // the focus is set
}

// Makes `folder` current and refreshes the dialog from it. m_folder must be set first, since
// fillList reads it, and the hook is told last, when the list already shows the new content.
void CFileDialog::changeFolder(const std::string& folder)
{
    m_folder = normalFolder(folder);
    // The folder box holds a single entry, the current folder in the host's form.
    SendDlgItemMessage(kFolderList, CB_RESETCONTENT, 0, 0);
    const std::string folderShown = shown(m_folder);
    SendDlgItemMessage(kFolderList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(folderShown.c_str()));
    SendDlgItemMessage(kFolderList, CB_SETCURSEL, 0, 0);
    fillList();
    notifyHook(CDN_FOLDERCHANGE);
}

void CFileDialog::fillList()
{
    m_entries.clear();
    // An index outside the filter list gives empty patterns, which match every name.
    const std::string patterns =
        m_filters.empty() || m_ofn.nFilterIndex < 1 || m_ofn.nFilterIndex > m_filters.size()
            ? std::string()
            : m_filters[m_ofn.nFilterIndex - 1].second;
    // A drive's root such as "C:" has no separator and so no way up.
    if (m_folder.find_first_of("\\/") != std::string::npos)
        m_entries.push_back({"..", true});
    // An unreadable folder sets ec and ends the loop, so the list is short or empty instead of an
    // exception leaving the dialog.
    std::error_code ec;
    std::vector<Entry> found;
    for (std::filesystem::directory_iterator it(hostOf(m_folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Names with a leading dot are hidden by the host's custom.
        if (name.empty() || name[0] == '.')
            continue;
        std::error_code kind;
        const bool folder = it->is_directory(kind);
        // Folders are listed whatever the patterns say, so the user can still move through them.
        if (folder || matches(name, patterns))
            found.push_back({name, folder});
    }
    // Folders come before files, each group by name without regard to case. The ".." entry is not
    // part of this sort and stays first.
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
        if (a.folder != b.folder)
            return a.folder;
        return lower(a.name) < lower(b.name);
    });
    m_entries.insert(m_entries.end(), found.begin(), found.end());
    SendDlgItemMessage(kFileList, LB_RESETCONTENT, 0, 0);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const std::string shown = m_entries[i].folder ? "[" + m_entries[i].name + "]" : m_entries[i].name;
        // The list box may place the item elsewhere than at i, so the index into m_entries travels
        // with it as item data.
        const auto at =
            SendDlgItemMessage(kFileList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
        if (at >= 0)
            SendDlgItemMessage(kFileList, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
    }
}

// Returns the hook's answer, or 0 when there is no living child window; OnOK takes 0 as consent.
LRESULT CFileDialog::notifyHook(UINT code)
{
    if (!m_hook || !::IsWindow(m_hook))
        return 0;
    OFNOTIFY notice{};
    notice.hdr = NMHDR{m_hWnd, 0, code};
    notice.lpOFN = &m_ofn;
    notice.pszFile = m_ofn.lpstrFile;
    return ::SendMessage(m_hook, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notice));
}

void CFileDialog::newFolder()
{
    // The name typed in the name field (a path may name folders below), else "New Folder",
    // "New Folder (2)", ... The dialog then shows the new folder.
    std::string name = trimmed(controlString(m_hWnd, kFileNameEdit));
    std::string path;
    if (!name.empty()) {
        path = typedPath(name, m_folder);
    } else {
        path = joinPath(m_folder, "New Folder");
        // Tries "New Folder", then "New Folder (2)" and so on, and takes the first name not in
        // use.
        for (int n = 2; exists(path) && n < 1000; ++n)
            path = joinPath(m_folder, "New Folder (" + std::to_string(n) + ")");
    }
    // A folder that already exists is simply opened. A file of that name, or a failed creation,
    // gives the warning and leaves the name field for correction.
    if (!isDirectory(path) && (exists(path) || !makeFolder(path))) {
        AfxMessageBox((shown(path) + "\nThe folder could not be created.").c_str(), MB_ICONWARNING);
        return;
    }
    changeFolder(path);
    SetDlgItemText(kFileNameEdit, "");
    ::SetFocus(::GetDlgItem(m_hWnd, kFileNameEdit));
}

// The path as typed so far, without the default extension that OnOK would add; with an empty name
// field it is the folder itself.
std::string CFileDialog::currentPath() const
{
    const std::string name = trimmed(controlString(m_hWnd, kFileNameEdit));
    if (name.empty())
        return m_folder;
    return typedPath(name, m_folder);
}

BOOL CFileDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const int id = LOWORD(wParam);
    const WORD code = HIWORD(wParam);
    if (id == kFileList && (code == LBN_SELCHANGE || code == LBN_DBLCLK)) {
        const auto at = SendDlgItemMessage(kFileList, LB_GETCURSEL, 0, 0);
        if (at < 0)
            return TRUE;
        const auto index = static_cast<std::size_t>(SendDlgItemMessage(kFileList, LB_GETITEMDATA, at, 0));
        // This also catches a failed query, whose -1 turns into a huge unsigned index.
        if (index >= m_entries.size())
            return TRUE;
        // A copy, not a reference: changeFolder below clears and refills m_entries.
        const Entry entry = m_entries[index];
        if (code == LBN_SELCHANGE) {
            // Selecting a folder leaves the typed name alone, so a name entered for saving
            // survives browsing.
            if (!entry.folder)
                SetDlgItemText(kFileNameEdit, entry.name.c_str());
            notifyHook(CDN_SELCHANGE);
        } else if (entry.folder) {
            // From "Z:\home\ann", ".." leads to "Z:\home" and an entry "Signs" to
            // "Z:\home\ann\Signs".
            changeFolder(entry.name == ".." ? splitPath(m_folder).first : joinPath(m_folder, entry.name));
        } else {
            // OnOK works from the name field, which the selection change of the first click has
            // filled.
            OnOK();
        }
        return TRUE;
    }
    if (id == kNewFolderButton && code == BN_CLICKED) {
        newFolder();
        return TRUE;
    }
    if (id == kFileTypeList && code == CBN_SELCHANGE) {
        const auto at = SendDlgItemMessage(kFileTypeList, CB_GETCURSEL, 0, 0);
        // Back from the list's count from 0 to the filter index's count from 1; fillList depends
        // on the new value.
        if (at >= 0)
            m_ofn.nFilterIndex = static_cast<DWORD>(at) + 1;
        fillList();
        notifyHook(CDN_TYPECHANGE);
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// Turns the typed name into a final path through a row of checks, each of which returns with the
// dialog still open. The order counts: the extension is added before the file is looked for, and
// m_ofn is filled before the hook is asked.
void CFileDialog::OnOK()
{
    const std::string name = trimmed(controlString(m_hWnd, kFileNameEdit));
    if (name.empty())
        return;
    std::string path = typedPath(name, m_folder);
    // A typed folder is opened rather than returned as the result.
    if (isDirectory(path)) {
        changeFolder(path);
        SetDlgItemText(kFileNameEdit, "");
        return;
    }
    auto [folder, file] = splitPath(path);
    // A name without extension takes the default one, else (saving) the chosen type's.
    std::string extension = m_ofn.lpstrDefExt ? m_ofn.lpstrDefExt : "";
    if (extension.empty() && !m_bOpenFileDialog && m_ofn.nFilterIndex >= 1 &&
        m_ofn.nFilterIndex <= m_filters.size())
        extension = filterExtension(m_filters[m_ofn.nFilterIndex - 1].second);
    // Saving "sign" under the type "*.vx;*.vxt" without a default extension gives "sign.vx". Any
    // dot in the name prevents this, so "sign.v2" stays as typed.
    if (file.find('.') == std::string::npos && !extension.empty()) {
        path += ".";
        path += extension;
        // Taken again from the longer path, since the offsets below are worked out from the length
        // of `file`.
        file = splitPath(path).second;
    }
    if (!folder.empty() && !isDirectory(folder)) {
        // Saving, a missing folder can be made there and then.
        if (m_bOpenFileDialog ||
            AfxMessageBox((shown(folder) + "\nThe folder does not exist.\nDo you want to create it?").c_str(),
                          MB_YESNO | MB_ICONQUESTION) != IDYES) {
            if (m_bOpenFileDialog)
                AfxMessageBox((shown(folder) + "\nThe folder does not exist.").c_str(), MB_ICONWARNING);
            return;
        }
        if (!makeFolder(folder)) {
            AfxMessageBox((shown(folder) + "\nThe folder could not be created.").c_str(), MB_ICONWARNING);
            return;
        }
        // The new folder may lie in the one being shown, so the list is read again in case a later
        // check keeps the dialog open.
        fillList();
    }
    const bool there = exists(path);
    if (m_bOpenFileDialog && (m_ofn.Flags & OFN_FILEMUSTEXIST) && !there) {
        AfxMessageBox((file + "\nFile not found.\nCheck the file name and try again.").c_str(),
                      MB_ICONWARNING);
        return;
    }
    if (!m_bOpenFileDialog && (m_ofn.Flags & OFN_OVERWRITEPROMPT) && there &&
        AfxMessageBox((shown(path) + " already exists.\nDo you want to replace it?").c_str(),
                      MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
    // nMaxFile includes the terminating zero, so the path must be shorter than it; copyOut would
    // otherwise cut the path silently.
    if (!m_ofn.lpstrFile || m_ofn.nMaxFile <= path.size()) {
        AfxMessageBox("The file name is too long.", MB_ICONWARNING);
        return;
    }
    copyOut(path, m_ofn.lpstrFile, m_ofn.nMaxFile);
    // For "Z:\s\a.vx" (9 characters, name 4) the name starts at 5 and the extension at 5 + 1 + 1 =
    // 7. Both are capped to fit a WORD, and a name without a dot has extension offset 0.
    const std::size_t nameAt = path.size() - file.size();
    m_ofn.nFileOffset = static_cast<WORD>(std::min<std::size_t>(nameAt, 0xFFFF));
    const auto dot = file.rfind('.');
    m_ofn.nFileExtension =
        static_cast<WORD>(dot == std::string::npos ? 0 : std::min<std::size_t>(nameAt + dot + 1, 0xFFFF));
    if (m_ofn.lpstrFileTitle && m_ofn.nMaxFileTitle)
        copyOut(file, m_ofn.lpstrFileTitle, m_ofn.nMaxFileTitle);
    // With the check box hidden, the caller's read-only flag is left as it was.
    if (!(m_ofn.Flags & OFN_HIDEREADONLY)) {
        if (IsDlgButtonChecked(kReadOnlyCheck))
            m_ofn.Flags |= OFN_READONLY;
        else
            m_ofn.Flags &= ~OFN_READONLY;
    }
    if (notifyHook(CDN_FILEOK))
        return; // the hook keeps the dialog open
    // Set after the hook has agreed, so the path getters stay empty for a refused file.
    m_result = path;
    EndDialog(IDOK);
}

// Answers the queries of the hook's child dialog. For the three text requests wParam is the
// buffer's size and lParam the buffer, and the result is the size needed with the terminating
// zero.
LRESULT CFileDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case CDM_GETFILEPATH:
        return static_cast<LRESULT>(copyOut(currentPath(), reinterpret_cast<LPSTR>(lParam), wParam));
    case CDM_GETFOLDERPATH:
        return static_cast<LRESULT>(copyOut(m_folder, reinterpret_cast<LPSTR>(lParam), wParam));
    case CDM_GETSPEC:
        // The name exactly as typed apart from outer blanks, without a folder or an added
        // extension.
        return static_cast<LRESULT>(
            copyOut(trimmed(controlString(m_hWnd, kFileNameEdit)), reinterpret_cast<LPSTR>(lParam), wParam));
    case CDM_SETCONTROLTEXT:
        SetDlgItemText(static_cast<int>(wParam), reinterpret_cast<LPCSTR>(lParam));
        return 0;
    case CDM_HIDECONTROL:
        ::ShowWindow(::GetDlgItem(m_hWnd, static_cast<int>(wParam)), SW_HIDE);
        return 0;
    default:
        return CDialog::WindowProc(message, wParam, lParam);
    }
}

AString CFileDialog::GetPathName() const
{
    return AString(m_result.c_str());
}

AString CFileDialog::GetFileName() const
{
    return AString(splitPath(m_result).second.c_str());
}

AString CFileDialog::GetFileTitle() const
{
    const std::string name = splitPath(m_result).second;
    // Removes the last extension alone: "a.b.vx" gives "a.b". Without a dot, rfind returns npos
    // and the whole name is kept.
    return AString(name.substr(0, name.rfind('.')).c_str());
}

// ---- CColorDialog ----

namespace
{
constexpr int kRedEdit = 706;
constexpr int kGreenEdit = 707;
constexpr int kBlueEdit = 708;
constexpr int kColorGrid = 720;
} // namespace

IMPLEMENT_DYNAMIC(CColorDialog, CDialog)

CColorDialog::CColorDialog(COLORREF initial, DWORD flags, CWnd* parent) : CDialog(kColorTemplate, parent)
{
    m_cc.rgbResult = initial;
    // A colour other than black counts as a start colour even without the flag. Black needs no
    // such help, as OnInitDialog shows it by default.
    m_cc.Flags = flags | ((flags & CC_RGBINIT) || initial ? CC_RGBINIT : 0);
    if (loadStandard(kColorTemplate, &m_template))
        m_haveTemplate = true;
}

// Sets both views of the colour, the three number fields and the grid, so they start out in
// agreement.
void CColorDialog::showColor(COLORREF colour)
{
    SetDlgItemInt(kRedEdit, GetRValue(colour), FALSE);
    SetDlgItemInt(kGreenEdit, GetGValue(colour), FALSE);
    SetDlgItemInt(kBlueEdit, GetBValue(colour), FALSE);
    SendDlgItemMessage(kColorGrid, CGM_SETCOLOR, colour, 0);
}

BOOL CColorDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    showColor((m_cc.Flags & CC_RGBINIT) ? m_cc.rgbResult : RGB(0, 0, 0));
    return TRUE;
}

BOOL CColorDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (LOWORD(wParam) == kColorGrid && HIWORD(wParam) == BN_CLICKED) {
        const auto colour = static_cast<COLORREF>(SendDlgItemMessage(kColorGrid, CGM_GETCOLOR, 0, 0));
        // For this value the fields keep their numbers. Otherwise just the fields are updated,
        // because the grid already shows the colour that was clicked.
        if (colour != 0xFFFFFFFFu) {
            SetDlgItemInt(kRedEdit, GetRValue(colour), FALSE);
            SetDlgItemInt(kGreenEdit, GetGValue(colour), FALSE);
            SetDlgItemInt(kBlueEdit, GetBValue(colour), FALSE);
        }
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CColorDialog::OnOK()
{
    int parts[3] = {0, 0, 0};
    const int ids[3] = {kRedEdit, kGreenEdit, kBlueEdit};
    CDataExchange dx(this, TRUE);
    // A field that is not a number from 0 to 255 raises CUserException; the dialog then stays open
    // and rgbResult keeps its old value.
    try {
        for (int i = 0; i < 3; ++i) {
            DDX_Text(&dx, ids[i], parts[i]);
            DDV_MinMaxInt(&dx, parts[i], 0, 255);
        }
    } catch (const CUserException&) {
        return;
    }
    m_cc.rgbResult =
        RGB(static_cast<uint8_t>(parts[0]), static_cast<uint8_t>(parts[1]), static_cast<uint8_t>(parts[2]));
    EndDialog(IDOK);
}

// ---- CPrintDialog ----

namespace
{
constexpr int kProperties = 1025;
} // namespace

IMPLEMENT_DYNAMIC(CPrintDialog, CDialog)

CPrintDialog::CPrintDialog(BOOL printSetupOnly, DWORD flags, CWnd* parent) : CDialog(kPrintTemplate, parent)
{
    m_pd.Flags = flags | (printSetupOnly ? PD_PRINTSETUP : 0);
    // Called for the index it writes, which becomes the preselected printer; the returned list is
    // not needed here.
    APrinterSetup::printers(&m_printerIndex);
    if (loadStandard(kPrintTemplate, &m_template))
        m_haveTemplate = true;
}

APrinterSetup CPrintDialog::GetPrinter() const
{
    const std::vector<APrinterSetup> printers = APrinterSetup::printers();
    // The list is fetched anew on each call, so the stored index may no longer fit it; an empty
    // setup is returned then.
    if (m_printerIndex < 0 || m_printerIndex >= static_cast<int>(printers.size()))
        return APrinterSetup{};
    return printers[static_cast<std::size_t>(m_printerIndex)];
}

int CPrintDialog::GetFromPage() const
{
    // -1 stands for "no page range chosen", whatever numbers m_pd still holds.
    return PrintRange() ? m_pd.nFromPage : -1;
}

int CPrintDialog::GetToPage() const
{
    return PrintRange() ? m_pd.nToPage : -1;
}

// The two page fields accept input only while the page range button is checked, so this must run
// after each change of the three range buttons.
void CPrintDialog::enableRange()
{
    const bool range = IsDlgButtonChecked(kPrintPageRange) == BST_CHECKED;
    ::EnableWindow(::GetDlgItem(m_hWnd, kPrintFromPage), range);
    ::EnableWindow(::GetDlgItem(m_hWnd, kPrintToPage), range);
}

// Returns the place in the process's printer list, not the row in the box, or -1 when nothing is
// selected.
int CPrintDialog::chosenInList() const
{
    const auto at = SendDlgItemMessage(kPrintPrinterList, CB_GETCURSEL, 0, 0);
    if (at < 0)
        return -1;
    return static_cast<int>(
        SendDlgItemMessage(kPrintPrinterList, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
}

BOOL CPrintDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Every printer, with its place in the process's list as the item's data (the list is sorted).
    const std::vector<APrinterSetup> printers = APrinterSetup::printers();
    for (std::size_t i = 0; i < printers.size(); ++i) {
        const std::string name = printers[i].displayName();
        const auto at =
            SendDlgItemMessage(kPrintPrinterList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        if (at >= 0) {
            SendDlgItemMessage(kPrintPrinterList, CB_SETITEMDATA, static_cast<WPARAM>(at),
                               static_cast<LPARAM>(i));
            if (static_cast<int>(i) == m_printerIndex)
                SendDlgItemMessage(kPrintPrinterList, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
        }
    }
    ::EnableWindow(::GetDlgItem(m_hWnd, kProperties), FALSE);
    // When both flags are set the page range wins over the selection; with neither, all pages are
    // chosen.
    const int checked = (m_pd.Flags & PD_PAGENUMS)    ? kPrintPageRange
                        : (m_pd.Flags & PD_SELECTION) ? kPrintSelection
                                                      : kPrintAllPages;
    CheckRadioButton(kPrintAllPages, kPrintPageRange, checked);
    if (m_pd.Flags & PD_NOSELECTION)
        ::EnableWindow(::GetDlgItem(m_hWnd, kPrintSelection), FALSE);
    if (m_pd.Flags & PD_NOPAGENUMS)
        ::EnableWindow(::GetDlgItem(m_hWnd, kPrintPageRange), FALSE);
    SetDlgItemInt(kPrintFromPage, m_pd.nFromPage, FALSE);
    SetDlgItemInt(kPrintToPage, m_pd.nToPage, FALSE);
    // A count of 0 from the caller is shown as 1, the least that OnOK accepts.
    SetDlgItemInt(kPrintCopies, std::max<WORD>(m_pd.nCopies, 1), FALSE);
    CheckDlgButton(kPrintCollate, (m_pd.Flags & PD_COLLATE) ? BST_CHECKED : BST_UNCHECKED);
    // Must follow CheckRadioButton, since it reads the state of the page range button.
    enableRange();
    return TRUE;
}

BOOL CPrintDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const int id = LOWORD(wParam);
    if ((id == kPrintAllPages || id == kPrintSelection || id == kPrintPageRange) &&
        HIWORD(wParam) == BN_CLICKED) {
        CDialog::OnCommand(wParam, lParam);
        enableRange();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CPrintDialog::OnOK()
{
    const int printer = chosenInList();
    // The list is read again, so the index stored with the item is checked against its present
    // size before use.
    const std::vector<APrinterSetup> printers = APrinterSetup::printers();
    // Printing needs a printer that is set up; the set-up form only chooses the default.
    if (printer < 0 || printer >= static_cast<int>(printers.size()) ||
        (!(m_pd.Flags & PD_PRINTSETUP) && !printers[static_cast<std::size_t>(printer)].usable())) {
        AfxMessageBox("No printer is set up to print on.", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // The choices are rebuilt from the controls in a local copy, so a refused input leaves m_pd
    // unchanged.
    DWORD flags = m_pd.Flags & ~(PD_PAGENUMS | PD_SELECTION | PD_COLLATE);
    if (IsDlgButtonChecked(kPrintPageRange) == BST_CHECKED)
        flags |= PD_PAGENUMS;
    else if (IsDlgButtonChecked(kPrintSelection) == BST_CHECKED)
        flags |= PD_SELECTION;
    // These keep the caller's page numbers when the page range is not chosen and its fields are
    // not read.
    int from = m_pd.nFromPage;
    int to = m_pd.nToPage;
    int copies = 1;
    CDataExchange dx(this, TRUE);
    try {
        if (flags & PD_PAGENUMS) {
            DDX_Text(&dx, kPrintFromPage, from);
            DDV_MinMaxInt(&dx, from, m_pd.nMinPage, m_pd.nMaxPage);
            DDX_Text(&dx, kPrintToPage, to);
            // The first page is the lower limit here: with pages 1 to 20 and a start of 5, an end
            // of 3 is refused.
            DDV_MinMaxInt(&dx, to, from, m_pd.nMaxPage);
        }
        DDX_Text(&dx, kPrintCopies, copies);
        // The upper limit also keeps the count within the WORD it is stored in.
        DDV_MinMaxInt(&dx, copies, 1, 9999);
    } catch (const CUserException&) {
        return;
    }
    if (IsDlgButtonChecked(kPrintCollate) == BST_CHECKED)
        flags |= PD_COLLATE;
    // Everything is stored together once all checks have passed, the printer index included, so
    // GetPrinter and the page getters agree.
    m_pd.Flags = flags;
    m_pd.nFromPage = static_cast<WORD>(from);
    m_pd.nToPage = static_cast<WORD>(to);
    m_pd.nCopies = static_cast<WORD>(copies);
    m_printerIndex = printer;
    EndDialog(IDOK);
}
