// The standard dialogs: file open and save, colour and print. Each is a dialog of the window
// layer made from the framework's own templates (1536 open, 1537 save as, 1538 colour, 1539 print)
// and runs like any modal dialog: on a display the user answers, headless the user agent does
// (a script sets the file name and presses OK; the default agent presses the default button).
//
// File dialogs list a folder. The person sees and types the host's paths: the folder shows as
// "/home/ann/Signs" and the messages name host paths; the name field takes a name or a path
// relative to the folder, an absolute host path, "~" for the home folder, or a drive path. What
// the dialog hands back (GetPathName, lpstrFile, the CDM_ queries) keeps the Windows form the rest
// of the system stores ("Z:\...", "C:\..."; the disk is read through vxHostPath). Folders show
// as "[name]" and open on a double click or when their name is entered; the type list filters the
// files. With
// OFN_ENABLEHOOK (explorer style) the hook procedure runs a child dialog inside the file dialog —
// the caller's template with OFN_ENABLETEMPLATE (found like CDialog's), else an empty one — and
// receives WM_INITDIALOG (lParam: the OPENFILENAME), its controls' commands and WM_NOTIFY with
// OFNOTIFY: CDN_INITDONE, CDN_SELCHANGE (the file selected in the list changed), CDN_FOLDERCHANGE,
// CDN_TYPECHANGE and CDN_FILEOK (a non-zero result set with SetDialogMessageResult keeps the
// dialog open). The hook asks its parent, the file dialog, with CDM_GETFILEPATH, CDM_GETFOLDERPATH,
// CDM_GETSPEC, CDM_SETCONTROLTEXT and CDM_HIDECONTROL.
#pragma once

#include "framework/CDialog.h"
#include "framework/CPrintInfo.h"
#include "gdi/GdiTypes.h"

#include <string>
#include <utility>
#include <vector>

using LPOFNHOOKPROC = UINT_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

struct OPENFILENAME {
    DWORD lStructSize = sizeof(OPENFILENAME);
    HWND hwndOwner = nullptr;
    HINSTANCE hInstance = nullptr;
    LPCSTR lpstrFilter = nullptr; // pairs of description and patterns, each ended by '\0', then '\0'
    DWORD nFilterIndex = 1;       // 1-based
    LPSTR lpstrFile = nullptr;    // in: the proposed name; out: the chosen path
    DWORD nMaxFile = 0;
    LPSTR lpstrFileTitle = nullptr; // out: the name without folder
    DWORD nMaxFileTitle = 0;
    LPCSTR lpstrInitialDir = nullptr;
    LPCSTR lpstrTitle = nullptr;
    DWORD Flags = 0;
    WORD nFileOffset = 0;
    WORD nFileExtension = 0;
    LPCSTR lpstrDefExt = nullptr;
    LPARAM lCustData = 0;
    LPOFNHOOKPROC lpfnHook = nullptr;
    LPCSTR lpTemplateName = nullptr; // MAKEINTRESOURCE(id) of the child template
};
using LPOPENFILENAME = OPENFILENAME*;

struct OFNOTIFY {
    NMHDR hdr;
    LPOPENFILENAME lpOFN;
    LPSTR pszFile;
};

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
inline constexpr DWORD OFN_ENABLETEMPLATE = 0x00000040;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;

inline constexpr UINT CDN_FIRST = static_cast<UINT>(-601);
inline constexpr UINT CDN_INITDONE = CDN_FIRST;
inline constexpr UINT CDN_SELCHANGE = CDN_FIRST - 1;
inline constexpr UINT CDN_FOLDERCHANGE = CDN_FIRST - 2;
inline constexpr UINT CDN_FILEOK = CDN_FIRST - 5;
inline constexpr UINT CDN_TYPECHANGE = CDN_FIRST - 6;

inline constexpr UINT CDM_FIRST = 0x0400 + 100;
inline constexpr UINT CDM_GETSPEC = CDM_FIRST;
inline constexpr UINT CDM_GETFILEPATH = CDM_FIRST + 1;
inline constexpr UINT CDM_GETFOLDERPATH = CDM_FIRST + 2;
inline constexpr UINT CDM_SETCONTROLTEXT = CDM_FIRST + 4;
inline constexpr UINT CDM_HIDECONTROL = CDM_FIRST + 5;

// Control ids of the standard templates.
inline constexpr int kFileNameEdit = 1152;
inline constexpr int kFileList = 1120;
inline constexpr int kFileTypeList = 1136;
inline constexpr int kFolderList = 1137;
inline constexpr int kReadOnlyCheck = 1040;
inline constexpr int kNewFolderButton = 1041;

class CFileDialog : public CDialog
{
    DECLARE_DYNAMIC(CFileDialog)

  public:
    // `filter`: "Description|*.a;*.b|...||".
    explicit CFileDialog(BOOL openFileDialog, LPCSTR defaultExtension = nullptr, LPCSTR fileName = nullptr,
                         DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR filter = nullptr,
                         CWnd* parent = nullptr);

    OPENFILENAME m_ofn;
    BOOL m_bOpenFileDialog;

    INT_PTR DoModal() override;
    AString GetPathName() const;
    AString GetFileName() const;
    AString GetFileTitle() const;
    AString GetFolderPath() const { return AString(m_folder.c_str()); }

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    struct Entry {
        std::string name;
        bool folder;
    };
    void readFilters();
    void fillList();
    void changeFolder(const std::string& folder);
    // New Folder: makes the folder the name field names (else "New Folder") and shows it.
    void newFolder();
    // Sends an OFNOTIFY to the hook's dialog; its result.
    LRESULT notifyHook(UINT code);
    std::string currentPath() const;

    std::string m_fileBuffer;
    std::string m_filterBuffer;
    std::vector<std::pair<std::string, std::string>> m_filters; // description, patterns
    std::string m_folder;                                       // Windows form, no trailing separator
    std::vector<Entry> m_entries;
    std::string m_result;
    HWND m_hook = nullptr; // the child dialog of the hook
};

struct CHOOSECOLOR {
    DWORD lStructSize = sizeof(CHOOSECOLOR);
    HWND hwndOwner = nullptr;
    COLORREF rgbResult = 0;
    COLORREF* lpCustColors = nullptr;
    DWORD Flags = 0;
};
inline constexpr DWORD CC_RGBINIT = 0x1;
inline constexpr DWORD CC_FULLOPEN = 0x2;

class CColorDialog : public CDialog
{
    DECLARE_DYNAMIC(CColorDialog)

  public:
    explicit CColorDialog(COLORREF initial = 0, DWORD flags = 0, CWnd* parent = nullptr);
    CHOOSECOLOR m_cc;

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  private:
    void showColor(COLORREF colour);
};

struct PRINTDLG {
    DWORD lStructSize = sizeof(PRINTDLG);
    HWND hwndOwner = nullptr;
    DWORD Flags = 0;
    WORD nFromPage = 1;
    WORD nToPage = 1;
    WORD nMinPage = 1;
    WORD nMaxPage = 0xFFFF;
    WORD nCopies = 1;
};
inline constexpr DWORD PD_ALLPAGES = 0x0;
inline constexpr DWORD PD_SELECTION = 0x1;
inline constexpr DWORD PD_PAGENUMS = 0x2;
inline constexpr DWORD PD_NOSELECTION = 0x4;
inline constexpr DWORD PD_NOPAGENUMS = 0x8;
inline constexpr DWORD PD_COLLATE = 0x10;
inline constexpr DWORD PD_PRINTSETUP = 0x40;
inline constexpr DWORD PD_RETURNDEFAULT = 0x400;

// Control ids of the print dialog's template.
inline constexpr int kPrintPrinterList = 1139;
inline constexpr int kPrintAllPages = 1056;
inline constexpr int kPrintSelection = 1057;
inline constexpr int kPrintPageRange = 1058;
inline constexpr int kPrintFromPage = 1152;
inline constexpr int kPrintToPage = 1153;
inline constexpr int kPrintCopies = 1154;
inline constexpr int kPrintCollate = 1041;

// The print dialog lists the process's printers (APrinterSetup::printers) with the default one
// shown; on OK the chosen printer, page range, copies and collation are kept. When printing (not
// the set-up form), OK on a printer that is not set up (no output file) is refused with a message.
class CPrintDialog : public CDialog
{
    DECLARE_DYNAMIC(CPrintDialog)

  public:
    explicit CPrintDialog(BOOL printSetupOnly, DWORD flags = PD_ALLPAGES | PD_NOSELECTION,
                          CWnd* parent = nullptr);
    PRINTDLG m_pd;

    int GetFromPage() const;
    int GetToPage() const;
    int GetCopies() const { return m_pd.nCopies; }
    BOOL PrintRange() const { return (m_pd.Flags & PD_PAGENUMS) != 0; }
    BOOL PrintCollate() const { return (m_pd.Flags & PD_COLLATE) != 0; }
    // The chosen printer (before the dialog ran: the default one) and its name.
    APrinterSetup GetPrinter() const;
    // The chosen printer's place in APrinterSetup::printers (-1 without printers).
    int GetPrinterIndex() const { return m_printerIndex; }

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  private:
    void enableRange();
    int chosenInList() const;

    int m_printerIndex = -1;
};
