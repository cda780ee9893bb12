/*
 * Creates the status bar and the purge timer with the window, saves the placement on closing, and
 * routes timers, help, sizing and menu messages to the application, the tool services or
 * AFrameBarServices. Raw menu messages are checked first: foreign ones go to Default(), the rest
 * to the typed method. The system knows no text for owner-drawn menu entries, so the menu object
 * or caption behind each one is looked up to measure, draw or choose it. m_createFailed links
 * OnCreate with PostNcDestroy and decides who disposes of the frame.
 */
#include "tavion/app/APCMainFrame.h"

#include "framework/CWinApp.h"
#include "linux/ADesktopOpener.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AFrameBarServices.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/AToolServices.h"

#include "ui/menu/CMenu.h"
#include "ui/window/WinInput.h"
#include "vxutil/AStringTable.h"
#include "win/WinPath.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

IMPLEMENT_DYNCREATE(APCMainFrame, CMDIFrameWnd)

namespace
{
constexpr UINT kWmCompacting = 0x0041;
constexpr UINT kStalledMessage = 2010;
const AStringTable s_frameStrings(
    "Tavion.mainFrame",
    {{kStalledMessage, "The application is stalled because of insufficient system memory ! \nPlease save the "
                       "document and close some applications you are not working on.  "}});
// The common find and replace dialog's message, registered when the library loads.
const UINT s_findReplaceMessage = RegisterWindowMessage("commdlg_FindReplace");
} // namespace

BEGIN_MESSAGE_MAP(APCMainFrame, CMDIFrameWnd)
ON_WM_CREATE()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_TIMER()
ON_MESSAGE(kWmCompacting, onCompactingMessage)
ON_WM_SIZE()
ON_WM_MOUSEACTIVATE()
ON_MESSAGE(WM_MEASUREITEM, onMeasureItemMessage)
ON_MESSAGE(WM_DRAWITEM, onDrawItemMessage)
ON_MESSAGE(WM_MENUCHAR, onMenuCharMessage)
ON_WM_SYSCOLORCHANGE()
ON_COMMAND(0xE143, onHelpCommand)
ON_COMMAND(0xE147, onHelpCommand)
ON_COMMAND(0xE146, onHelpCommand)
ON_COMMAND(0xE145, onHelpCommand)
ON_UPDATE_COMMAND_UI(0xE131, onUpdateWindowArrange)
ON_UPDATE_COMMAND_UI_RANGE(0xE132, 0xE134, onUpdateWindowLayout)
ON_REGISTERED_MESSAGE(s_findReplaceMessage, onFindReplace)
END_MESSAGE_MAP()

namespace
{
const char kSection[] = "General";
const char kWindowPos[] = "WindowPos";
const char kBarState[] = "ControlBarInfo";
// The application's channel for item managers and frames (11): the frame was resized.
constexpr unsigned kChannelFrame = 11;
constexpr unsigned kMsgFrameSized = 1001;
} // namespace

AString APCMainFrame::formatWindowPos(const WINDOWPLACEMENT& p)
{
    char text[160];
    // Ten fields need at most 2 * 10 + 8 * 11 characters and 9 commas, 117 in all, so the buffer
    // cannot overflow. The order must stay the one parseWindowPos reads.
    std::snprintf(text, sizeof(text), "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", p.flags, p.showCmd,
                  static_cast<int>(p.ptMinPosition.x), static_cast<int>(p.ptMinPosition.y),
                  static_cast<int>(p.ptMaxPosition.x), static_cast<int>(p.ptMaxPosition.y),
                  static_cast<int>(p.rcNormalPosition.left), static_cast<int>(p.rcNormalPosition.top),
                  static_cast<int>(p.rcNormalPosition.right), static_cast<int>(p.rcNormalPosition.bottom));
    return AString(text);
}

int APCMainFrame::parseWindowPos(const char* text, WINDOWPLACEMENT* placement)
{
    if (!text || !*text || !placement)
        return 0;
    // Parsed into locals first, so that a text with too few numbers leaves the caller's record as
    // it was. For example "0,1,-1,-1,-1,-1,10,20,810,620" gives show command 1 and a normal
    // rectangle from (10, 20) to (810, 620).
    unsigned flags = 0, show = 0;
    int v[8] = {};
    if (std::sscanf(text, "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", &flags, &show, &v[0], &v[1], &v[2], &v[3], &v[4],
                    &v[5], &v[6], &v[7]) != 10)
        return 0;
    placement->length = sizeof(WINDOWPLACEMENT);
    placement->flags = flags;
    placement->showCmd = show;
    placement->ptMinPosition.x = v[0];
    placement->ptMinPosition.y = v[1];
    placement->ptMaxPosition.x = v[2];
    placement->ptMaxPosition.y = v[3];
    placement->rcNormalPosition = RECT{v[4], v[5], v[6], v[7]};
    return 1;
}

int APCMainFrame::readWindowPlacement(WINDOWPLACEMENT* placement)
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return 0;
    const AString text = app->GetProfileString(kSection, kWindowPos);
    return parseWindowPos(text.c_str(), placement);
}

void APCMainFrame::writeWindowPlacement(const WINDOWPLACEMENT* placement) const
{
    if (CWinApp* app = AfxGetApp(); app && placement)
        app->WriteProfileString(kSection, kWindowPos, formatWindowPos(*placement).c_str());
}

BOOL APCMainFrame::getPlacement(WINDOWPLACEMENT* placement) const
{
    if (!placement || !IsWindow())
        return FALSE;
    // The rectangle a maximised or minimised frame is restored to, not the one it has now.
    return ::GetWindowPlacement(m_hWnd, placement);
}

void APCMainFrame::loadBarState()
{
    LoadBarState(kBarState);
}

void APCMainFrame::saveBarState() const
{
    SaveBarState(kBarState);
}

void APCMainFrame::setTitle(const char* title)
{
    m_strTitle = title ? title : "";
}

APCMainFrame::~APCMainFrame()
{
    // The bar was made by the services, so they must end it too. It is null when the window was
    // never created or the bar could not be made.
    if (m_statusBar)
        AFrameBarServices::get().destroyStatusBar(m_statusBar);
}

void APCMainFrame::sendIcons()
{
    AApplication* app = AApplication::getApp();
    if (!app)
        return;
    if (app->getSmallIcon())
        SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(app->getSmallIcon()));
    if (app->getLargeIcon())
        SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(app->getLargeIcon()));
}

int APCMainFrame::OnCreate(LPCREATESTRUCT create)
{
    if (CMDIFrameWnd::OnCreate(create) == -1)
        return -1;
    sendIcons();
    m_statusBar = AFrameBarServices::get().createStatusBar(this);
    if (!m_statusBar) {
        // Returning -1 makes the system destroy the window, and PostNcDestroy runs on the way. The
        // flag must be set before that, or the frame would be deleted while its creator still
        // holds it.
        m_createFailed = true;
        return -1;
    }
    SetTimer(kTimerPurge, kPurgePeriod, nullptr);
    EnableDocking(CBRS_ALIGN_ANY);
    return 0;
}

void APCMainFrame::OnClose()
{
    WINDOWPLACEMENT placement{};
    // Saved before the base class runs, because closing may destroy the window and getPlacement
    // fails without one. The flags are stored as 0, so only the show command and the coordinates
    // carry over to the next start.
    if (getPlacement(&placement)) {
        placement.flags = 0;
        writeWindowPlacement(&placement);
    }
    CMDIFrameWnd::OnClose();
}

void APCMainFrame::OnDestroy()
{
    CMDIFrameWnd::OnDestroy();
}

void APCMainFrame::purgeReferenceTables()
{
    // Inside a modal loop (the frame is disabled) or with a change open the tables are in use.
    if (IsWindow() && !IsWindowEnabled())
        return;
    if (AToolServices::get().getPreChangeLevel() != 0)
        return;
    ADocView* view = ADocView::GetActiveView();
    auto* document = view ? dynamic_cast<AOSDocument*>(view->getDocument()) : nullptr;
    if (document && document->getReferenceManager())
        document->getReferenceManager()->purgeTables();
}

void APCMainFrame::OnTimer(UINT_PTR id)
{
    // OnCreate starts only the purge timer. The other two ids take effect when a timer is set on
    // this window under them; unknown ids are ignored.
    switch (id) {
    case kTimerTool:
        if (ATool* tool = AToolServices::get().getActiveTool())
            AToolServices::get().toolTimer(tool);
        break;
    case kTimerAutoSave:
        if (AApplication* app = AApplication::getApp())
            app->doSaveDocuments(1);
        break;
    case kTimerPurge:
        purgeReferenceTables();
        break;
    default:
        break;
    }
}

void APCMainFrame::OnSysColorChange()
{
    CMDIFrameWnd::OnSysColorChange();
    sendIcons();
}

void APCMainFrame::OnSize(UINT type, int cx, int cy)
{
    // Listeners hear of the size before the base class has handled it, and for every kind of
    // sizing, minimising included.
    if (AApplication* app = AApplication::getApp())
        app->broadcastMessage(kChannelFrame, kMsgFrameSized, 1);
    CMDIFrameWnd::OnSize(type, cx, cy);
}

void APCMainFrame::PostNcDestroy()
{
    if (m_createFailed)
        return;
    CMDIFrameWnd::PostNcDestroy();
}

namespace
{
// Cancels the modes of every window below `window`.
void cancelModes(HWND window)
{
    // Depth first, each window before its own children. SendMessage waits for the answer, so the
    // message has been handled everywhere by the time the walk returns.
    for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        ::SendMessage(child, WM_CANCELMODE, 0, 0);
        cancelModes(child);
    }
}
} // namespace

AString APCMainFrame::helpDocument()
{
    AApplication* app = AApplication::getApp();
    if (app && !app->getHelpFilePath().IsEmpty()) {
        const std::string host = vxHostPath(app->getHelpFilePath().c_str());
        std::error_code ignored;
        // The error_code form reports a missing or unreadable path as false instead of throwing,
        // which leads to the default document. That one is not checked here; WinHelpA reports it
        // when the opener fails.
        if (std::filesystem::is_regular_file(host, ignored))
            return AString(host.c_str());
    }
    return AString(vxHostPath(vxProgramFolder() + "\\help\\help.pdf").c_str());
}

void APCMainFrame::WinHelpA(DWORD, UINT command)
{
    // The framework's quit at close must not open anything, with or without a help file.
    constexpr UINT kHelpQuit = 2;
    if (command == kHelpQuit)
        return;
    BeginWaitCursor();
    // Menus, captures and similar modes are ended before another program's window can come to the
    // front. The frame and its descendants come first, then a different top-level parent with its
    // own, and last the window that holds the mouse capture, which may belong to neither tree.
    SendMessage(WM_CANCELMODE);
    cancelModes(m_hWnd);
    if (CWnd* top = GetTopLevelParent(); top && top->m_hWnd != m_hWnd) {
        top->SendMessage(WM_CANCELMODE);
        cancelModes(top->m_hWnd);
    }
    if (HWND capture = ::GetCapture())
        ::SendMessage(capture, WM_CANCELMODE, 0, 0);
    const AString document = helpDocument();
    if (!vxOpenWithDesktop(document.c_str()))
        AfxMessageBox(0xF107u, MB_OK | MB_ICONEXCLAMATION);
    EndWaitCursor();
}

void APCMainFrame::onHelpCommand()
{
    constexpr UINT kHelpFinder = 11;
    // The value matters only in not being the quit command, which WinHelpA ignores; the four help
    // commands of the message map thus all open the same document.
    WinHelpA(0, kHelpFinder);
}

void APCMainFrame::onUpdateWindowArrange(CCmdUI* cmdUI)
{
    CMDIChildWnd* child = MDIGetActive();
    cmdUI->Enable(child && ::IsIconic(child->m_hWnd));
}

void APCMainFrame::onUpdateWindowLayout(CCmdUI* cmdUI)
{
    CMDIChildWnd* child = MDIGetActive();
    // With no active child the command is greyed. A maximised child is not iconic and therefore
    // qualifies as well.
    cmdUI->Enable(child && !::IsIconic(child->m_hWnd));
}

void APCMainFrame::onUpdateKeyIndicator(CCmdUI* cmdUI)
{
    cmdUI->Enable(TRUE);
}

// ---------------------------------------------------------------- memory, activation, menus

LRESULT APCMainFrame::onCompactingMessage(WPARAM wParam, LPARAM)
{
    OnCompacting(static_cast<UINT>(wParam));
    return 0;
}

void APCMainFrame::OnCompacting(UINT)
{
    // The frame's own text: the application's table has the same number with other text, and
    // which of the two a lookup by number finds first depends on the order the tables were made.
    AString text;
    s_frameStrings.lookup(kStalledMessage, text);
    AfxMessageBox(text.c_str(), MB_OK | MB_ICONEXCLAMATION, kStalledMessage);
}

int APCMainFrame::OnMouseActivate(CWnd* desktop, UINT hitTest, UINT message)
{
    // GetActiveWindow sees only windows of this thread, so it is null while another program is
    // active and the click then takes the normal way. MA_NOACTIVATEANDEAT both leaves the frame
    // inactive and drops the click.
    if (HWND active = ::GetActiveWindow(); active && active != m_hWnd)
        if (!AFrameBarServices::get().activeWindowMayLoseInput(active))
            return static_cast<int>(MA_NOACTIVATEANDEAT);
    return CMDIFrameWnd::OnMouseActivate(desktop, hitTest, message);
}

namespace
{
// The menu below `menu` (itself included) that holds the command id, sub-menus searched before
// the item that opens them; `holder` receives the nearest menu on the way down that has a menu
// object (the icon menus own the entries of the sub-menus they fill).
HMENU findMenuItem(HMENU menu, UINT id, CMenu** holder, int depth = 0)
{
    if (!menu || depth > 32)
        return nullptr;
    CMenu* own = CMenu::FromHandlePermanent(menu);
    // A branch that does not hold the id must not leave its own menu object behind, so the outer
    // one is put back before null is returned. For example, an entry in a plain sub-menu of an
    // icon menu returns the sub-menu's handle, with the icon menu as holder.
    CMenu* outer = *holder;
    if (own)
        *holder = own;
    const int count = ::GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        if (HMENU sub = ::GetSubMenu(menu, position)) {
            if (HMENU found = findMenuItem(sub, id, holder, depth + 1))
                return found;
            // An entry that opens a sub-menu is searched but never matched by its own id.
            continue;
        }
        if (::GetMenuItemID(menu, position) == id)
            return menu;
    }
    *holder = outer;
    return nullptr;
}
} // namespace

LRESULT APCMainFrame::onMeasureItemMessage(WPARAM wParam, LPARAM lParam)
{
    auto* measure = reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam);
    if (!measure || measure->CtlType != ODT_MENU)
        return Default();
    OnMeasureItem(static_cast<int>(wParam), measure);
    return TRUE;
}

void APCMainFrame::OnMeasureItem(int, LPMEASUREITEMSTRUCT measure)
{
    AFrameBarServices& services = AFrameBarServices::get();
    HMENU menu = services.trackedContextMenu();
    if (!menu)
        menu = GetMenuHandle();
    CMenu* holder = nullptr;
    if (findMenuItem(menu, measure->itemID, &holder)) {
        if (holder)
            holder->MeasureItem(measure);
        return;
    }
    // The id of an entry that opens a sub-menu can be that menu's handle. This is tried only after
    // the search, so that a real command id which happens to equal a handle is taken as the
    // command.
    HMENU asMenu = reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(measure->itemID));
    if (measure->itemID != 0 && ::IsMenu(asMenu)) {
        services.measureSubMenuCaption(measure);
        return;
    }
    // Another pop-up this frame owns: the icon menu holding the entry, else the menu object
    // being tracked, measures it.
    if (!services.menuItemOwnerDraw(WM_MEASUREITEM, reinterpret_cast<LPARAM>(measure)))
        OnMenuItemOwnerDraw(WM_MEASUREITEM, reinterpret_cast<LPARAM>(measure), nullptr);
}

LRESULT APCMainFrame::onDrawItemMessage(WPARAM wParam, LPARAM lParam)
{
    auto* draw = reinterpret_cast<LPDRAWITEMSTRUCT>(lParam);
    if (!draw || draw->CtlType != ODT_MENU)
        return Default();
    OnDrawItem(static_cast<int>(wParam), draw);
    return TRUE;
}

void APCMainFrame::OnDrawItem(int, LPDRAWITEMSTRUCT draw)
{
    if (!AFrameBarServices::get().menuItemOwnerDraw(WM_DRAWITEM, reinterpret_cast<LPARAM>(draw)))
        OnMenuItemOwnerDraw(WM_DRAWITEM, reinterpret_cast<LPARAM>(draw), nullptr);
}

LRESULT APCMainFrame::onMenuCharMessage(WPARAM wParam, LPARAM lParam)
{
    const UINT flags = HIWORD(wParam);
    // Characters typed in a menu that is not flagged as a pop-up keep the default handling.
    if (!(flags & MF_POPUP))
        return Default();
    return OnMenuChar(LOWORD(wParam), flags, CMenu::FromHandle(reinterpret_cast<HMENU>(lParam)));
}

namespace
{
char32_t upperCase(char32_t c)
{
    // Only ASCII letters are folded, so any other character must match exactly. The bound also
    // keeps the argument within the range toupper accepts.
    return c < 0x80 ? static_cast<char32_t>(std::toupper(static_cast<int>(c))) : c;
}
} // namespace

LRESULT APCMainFrame::OnMenuChar(UINT character, UINT, CMenu* menu)
{
    if (!menu || !menu->GetSafeHmenu())
        return 0;
    const char32_t wanted = upperCase(character);
    AFrameBarServices& services = AFrameBarServices::get();
    const int count = static_cast<int>(menu->GetMenuItemCount());
    for (int position = 0; position < count; ++position) {
        if (menu->GetMenuItemID(position) == 0)
            continue; // a separator
        char text[256] = {};
        MENUITEMINFO info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_TYPE | MIIM_DATA;
        info.dwTypeData = text;
        info.cch = sizeof(text);
        if (!menu->GetMenuItemInfo(static_cast<UINT>(position), &info, TRUE) || !(info.fType & MFT_OWNERDRAW))
            continue;
        AString caption;
        if (!services.ownerDrawCaption(info.dwItemData, &caption))
            continue;
        const std::string& s = caption.str();
        const std::size_t amp = s.find('&');
        // Without an ampersand, or with one at the very end, the caption has no mnemonic.
        if (amp == std::string::npos || amp + 1 >= s.size())
            continue;
        // Typing "o" with "&Open" at position 2 compares "O" with "O" and returns 2 with
        // MNC_EXECUTE. The first match wins when two entries share a mnemonic.
        if (upperCase(static_cast<unsigned char>(s[amp + 1])) == wanted)
            return MAKELPARAM(static_cast<WORD>(position), MNC_EXECUTE);
    }
    return 0;
}

LRESULT APCMainFrame::onFindReplace(WPARAM, LPARAM)
{
    return 0;
}
