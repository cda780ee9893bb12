/*
 * Creates dialogs from templates, gives them their keyboard behaviour and runs them modally. A map
 * under a mutex ties each dialog window to a shared record of its procedure, default button, last
 * focus and result. The class procedure asks the dialog's own procedure first and falls back to
 * DefDlgProc. The modal loop feeds messages to IsDialogMessage, which turns Tab, arrows, Enter and
 * Escape into focus moves and WM_COMMAND. EndDialog only marks the record and wakes the loop,
 * which then hides the window and returns the result; the window itself still exists and has to be
 * destroyed separately.
 */
#include "ui/dialog/WinDialog.h"

#include "gdi/CDC.h"
#include "gdi/GdiSystem.h"
#include "linux/AUserAgent.h"
#include "ui/controls/ControlDefs.h"
#include "ui/controls/internal/ControlSupport.h"
#include "ui/dialog/ColorGrid.h"
#include "ui/dialog/ModalThreadMessages.h"
#include "ui/resources/AResources.h"
#include "ui/window/ADisplay.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "ui/window/internal/WindowState.h"
#include "win/WinMessage.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace
{

// Held by shared pointer, so a message handler or modal loop that has fetched the record can go on
// using it after the window is destroyed and drop() has removed it from the map.
struct DialogData {
    DLGPROC procedure = nullptr;
    // What the class procedure returns for a message that the dialog procedure reports as handled.
    LRESULT messageResult = 0;
    // The id DM_GETDEFID answers with; 0 means the dialog has no default id of its own.
    WORD defId = IDOK;
    int pointSize = 8;
    // EndDialog may come from another thread than the one running the dialog's loop.
    std::atomic<bool> ended{false};
    // Stays -1 unless EndDialog is called, which is how RunModalDialog reports a loop that ended
    // without an answer.
    std::atomic<INT_PTR> result{-1};
    // The control to focus again when the dialog regains the focus. The window may be gone by
    // then, so WM_SETFOCUS checks it before use.
    HWND lastFocus = nullptr;
};

// Guards the map, not the records. It is not recursive, so it is released before any message is
// sent or any dialog procedure is called.
std::mutex g_mutex;
std::unordered_map<HWND, std::shared_ptr<DialogData>> g_dialogs;
// The data of the dialog being made on this thread, adopted by its first message.
thread_local std::shared_ptr<DialogData> t_pending;

std::shared_ptr<DialogData> dataOf(HWND dialog)
{
    std::lock_guard lock(g_mutex);
    auto found = g_dialogs.find(dialog);
    return found == g_dialogs.end() ? nullptr : found->second;
}

// Messages arrive while CreateWindowEx is still running, before the creator knows the handle; the
// first one binds the pending record to the window here. A window of this class made in another
// way gets a record with default values and no procedure.
std::shared_ptr<DialogData> adopt(HWND dialog)
{
    std::shared_ptr<DialogData> d = dataOf(dialog);
    if (d)
        return d;
    d = t_pending ? std::move(t_pending) : std::make_shared<DialogData>();
    t_pending.reset();
    std::lock_guard lock(g_mutex);
    g_dialogs[dialog] = d;
    return d;
}

void drop(HWND dialog)
{
    // Declared before the lock, so it is destroyed after the unlock and the record is never freed
    // while the mutex is held.
    std::shared_ptr<DialogData> gone;
    std::lock_guard lock(g_mutex);
    auto found = g_dialogs.find(dialog);
    if (found != g_dialogs.end()) {
        gone = std::move(found->second);
        g_dialogs.erase(found);
    }
}

LRESULT dialogClassProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<DialogData> d = adopt(dialog);
    if (d->procedure) {
        // Cleared for each message, so a result set for an earlier one is not returned again.
        d->messageResult = 0;
        const INT_PTR handled = d->procedure(dialog, message, wParam, lParam);
        // For this message the procedure's return value is itself the answer: whether the creator
        // should set the focus.
        if (message == WM_INITDIALOG)
            return handled;
        if (handled) {
            if (message == WM_NCDESTROY)
                drop(dialog); // the procedure took it: the data goes all the same
            return d->messageResult;
        }
        // The procedure may have destroyed the dialog while declining the message, and default
        // handling would then work on a dead window. WM_NCDESTROY still goes on, because
        // DefDlgProc drops the record there.
        if (!IsWindow(dialog) && message != WM_NCDESTROY)
            return 0;
    }
    return DefDlgProc(dialog, message, wParam, lParam);
}

void registerDialogClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASS c{};
        c.lpfnWndProc = &dialogClassProcedure;
        c.lpszClassName = WC_DIALOG;
        c.hCursor = LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW));
        RegisterClass(&c);
        ui::registerColorGridClass(); // the colour dialog's control
    });
}

DWORD styleOf(HWND window)
{
    return static_cast<DWORD>(GetWindowLongPtr(window, GWL_STYLE));
}

bool usable(HWND window)
{
    return IsWindowVisible(window) && IsWindowEnabled(window);
}

// A window's children in creation order (the tab order).
std::vector<HWND> childrenInOrder(HWND parent)
{
    std::vector<HWND> list = windowChildren(parent);
    std::reverse(list.begin(), list.end());
    return list;
}

bool isControlParent(HWND window)
{
    return (GetWindowLongPtr(window, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) != 0;
}

// The tab stops of a dialog in order; nested dialogs (WS_EX_CONTROLPARENT) give theirs in place.
void collectTabStops(HWND parent, std::vector<HWND>* out, int depth)
{
    // Bounds the recursion through nested dialogs.
    if (depth > 16)
        return;
    for (HWND child : childrenInOrder(parent)) {
        // A hidden or disabled nested dialog is skipped together with everything inside it.
        if (!usable(child))
            continue;
        if (isControlParent(child))
            collectTabStops(child, out, depth + 1);
        else if (styleOf(child) & WS_TABSTOP)
            out->push_back(child);
    }
}

// The direct child of `dialog` (or of a nested dialog) that contains `window`.
HWND controlOf(HWND dialog, HWND window)
{
    // Climbs from an inner window, such as the edit field inside a combo box, to the control that
    // is a sibling of the others; group navigation works on siblings.
    while (window && GetParent(window) && GetParent(window) != dialog && !isControlParent(GetParent(window)))
        window = GetParent(window);
    return window;
}

LRESULT dialogCode(HWND control, const MSG* message)
{
    // With a message the control can decide for that very key; without one it describes itself in
    // general.
    return SendMessage(control, WM_GETDLGCODE, message ? message->wParam : 0,
                       reinterpret_cast<LPARAM>(message));
}

bool isPushButton(LRESULT code)
{
    return (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

WORD defaultId(HWND dialog)
{
    // Asked by message rather than read from the record, so the dialog procedure can supply its
    // own answer. An answer without DC_HASDEFID falls back to IDOK.
    const LRESULT answer = SendMessage(dialog, DM_GETDEFID, 0, 0);
    if (HIWORD(static_cast<std::uintptr_t>(answer)) == DC_HASDEFID)
        return LOWORD(static_cast<std::uintptr_t>(answer));
    return IDOK;
}

// The default button follows a focused push button and goes back to the dialog's default
// otherwise.
void updateDefaultButton(HWND dialog, HWND focus)
{
    // Stays null when neither the focus nor the default id leads to a push button; the loop below
    // then takes the default look from each push button that has it.
    HWND chosen = nullptr;
    if (focus && isPushButton(dialogCode(focus, nullptr)))
        chosen = focus;
    else if (HWND d = GetDlgItem(dialog, defaultId(dialog)))
        chosen = isPushButton(dialogCode(d, nullptr)) ? d : nullptr;
    for (HWND child : childrenInOrder(dialog)) {
        const LRESULT code = dialogCode(child, nullptr);
        if (!isPushButton(code))
            continue;
        const bool isDefault = (code & DLGC_DEFPUSHBUTTON) != 0;
        // Only buttons whose look has to change get the message, which avoids needless repainting.
        if (isDefault != (child == chosen))
            SendMessage(child, BM_SETSTYLE, child == chosen ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    }
}

void pressDefault(HWND dialog)
{
    HWND focus = GetFocus();
    WORD id = defaultId(dialog);
    // A focused push button takes precedence over the dialog's default, so Enter presses the
    // button the user is on.
    if (focus && IsChild(dialog, focus) && isPushButton(dialogCode(focus, nullptr)))
        id = static_cast<WORD>(GetDlgCtrlID(focus));
    HWND button = GetDlgItem(dialog, id);
    // A disabled button swallows the key. When no control has the id, the command is still sent
    // with a null handle, so Enter can mean OK in a dialog without an OK button.
    if (button && !IsWindowEnabled(button))
        return;
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// Shared by Escape, WM_CLOSE and the headless path of the modal loop. A disabled Cancel button
// blocks all three; a missing one does not, as the IDCANCEL command is sent anyway.
void pressCancel(HWND dialog)
{
    HWND button = GetDlgItem(dialog, IDCANCEL);
    if (button && !IsWindowEnabled(button))
        return;
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// Rounds to the nearest whole number, halves away from zero: 7 * 6 / 4 is 10.5 and gives 11, and
// -7 gives -11. The product is formed in 64 bits so it cannot overflow, and the result is clamped
// to int. The denominator must be positive; callers here pass 4 or 8.
int mulDiv(int value, int numerator, int denominator)
{
    const long long product = static_cast<long long>(value) * numerator;
    const long long q = product >= 0 ? (product + denominator / 2) / denominator
                                     : -((-product + denominator / 2) / denominator);
    return static_cast<int>(std::clamp<long long>(q, INT_MIN, INT_MAX));
}

bool equalNoCase(const std::string& a, const char* b)
{
    const std::size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool headless()
{
    return dynamic_cast<AHeadlessDisplay*>(&ADisplay::current()) != nullptr;
}

} // namespace

const ui::ADialogTemplate* FindDialogTemplate(const char* module, int id, std::string* error)
{
    const ui::AResourceSet* set = ui::AResourceSet::find(module ? module : "", error);
    return set ? set->dialog(id, error) : nullptr;
}

// Scales a base of 6 by 13 pixels at 8 points, rounding: 10 points give (60 + 4) / 8 = 8 and (130
// + 4) / 8 = 16. The clamp keeps both values above zero and small enough for a WORD.
LONG DialogBaseUnitsForFont(int pointSize)
{
    const int points = std::clamp(pointSize, 1, 144);
    return MAKELONG(static_cast<WORD>((6 * points + 4) / 8), static_cast<WORD>((13 * points + 4) / 8));
}

// Horizontal units are quarters of the base width and vertical ones eighths of the base height. At
// 8 points, 50 by 14 units become 50 * 6 / 4 = 75 by 14 * 13 / 8 = 23 pixels. A window without a
// record is measured at 8 points.
BOOL MapDialogRect(HWND dialog, LPRECT rect)
{
    if (!rect || !IsWindow(dialog))
        return FALSE;
    std::shared_ptr<DialogData> d = dataOf(dialog);
    const LONG base = DialogBaseUnitsForFont(d ? d->pointSize : 8);
    const int bx = LOWORD(static_cast<std::uintptr_t>(base));
    const int by = HIWORD(static_cast<std::uintptr_t>(base));
    rect->left = mulDiv(rect->left, bx, 4);
    rect->right = mulDiv(rect->right, bx, 4);
    rect->top = mulDiv(rect->top, by, 8);
    rect->bottom = mulDiv(rect->bottom, by, 8);
    return TRUE;
}

// Works in a fixed order: record, hidden frame, controls, WM_INITDIALOG, focus, and only then
// showing. Returns null without a template, for a child dialog without a valid owner, when a
// window cannot be made, and when the procedure destroys the dialog during WM_INITDIALOG.
HWND CreateDialogIndirectParam(const ui::ADialogTemplate* t, HWND owner, DLGPROC procedure, LPARAM param)
{
    if (!t)
        return nullptr;
    registerDialogClass();
    const bool child = (t->style & WS_CHILD) != 0;
    if (child && !IsWindow(owner))
        return nullptr;
    auto data = std::make_shared<DialogData>();
    data->procedure = procedure;
    data->pointSize = t->pointSize;
    // The first default push button with a positive id becomes the default; without one the record
    // keeps IDOK.
    for (const ui::ADialogItem& item : t->items)
        if (item.className == WC_BUTTON && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && item.id > 0) {
            data->defId = static_cast<WORD>(item.id);
            break;
        }
    const LONG base = DialogBaseUnitsForFont(t->pointSize);
    const int bx = LOWORD(static_cast<std::uintptr_t>(base));
    const int by = HIWORD(static_cast<std::uintptr_t>(base));
    // Kept hidden while it is being built, so it does not appear half filled; ShowWindow at the
    // end honours the template's WS_VISIBLE.
    const DWORD style = t->style & ~WS_VISIBLE;
    DWORD exStyle = t->exStyle;
    // Lets the tab order of the outer dialog continue into this one's controls.
    if (t->style & DS_CONTROL)
        exStyle |= WS_EX_CONTROLPARENT;
    // The template gives the client size, so the frame and caption have to be added to get the
    // window size.
    RECT frame{0, 0, mulDiv(t->cx, bx, 4), mulDiv(t->cy, by, 8)};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    int x = mulDiv(t->x, bx, 4);
    int y = mulDiv(t->y, by, 8);
    if (!child) {
        HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
        owner = root;
        // A position of 0, 0 counts as no position and is centred like DS_CENTER. A dialog 300
        // wide over an owner from 100 to 900 starts at 100 + (800 - 300) / 2 = 350.
        if ((t->style & DS_CENTER) || (t->x == 0 && t->y == 0)) {
            RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
            if (root && IsWindowVisible(root))
                GetWindowRect(root, &area);
            x = area.left + (area.right - area.left - width) / 2;
            y = area.top + (area.bottom - area.top - height) / 2;
        } else if (root) {
            // Other positions are relative to the owner's client area and have to become screen
            // coordinates.
            POINT origin{0, 0};
            ClientToScreen(root, &origin);
            x += origin.x;
            y += origin.y;
        }
    }
    // Must be set right before the window is made, since adopt() takes it at the first message.
    // The reset afterwards keeps a failed creation from handing this record to the next dialog on
    // the thread.
    t_pending = data;
    HWND dialog = CreateWindowEx(exStyle, WC_DIALOG, t->caption.c_str(), style, x, y, width, height, owner,
                                 nullptr, nullptr, nullptr);
    t_pending.reset();
    if (!dialog)
        return nullptr;
    {
        std::lock_guard lock(g_mutex);
        g_dialogs.emplace(dialog, data); // when no message has reached the class procedure yet
    }
    for (const ui::ADialogItem& item : t->items) {
        const auto id = static_cast<std::uintptr_t>(static_cast<WORD>(item.id));
        int height = mulDiv(item.cy, by, 8);
        DWORD itemStyle = item.style | WS_CHILD;
        // A combo box's template height and scroll bar are its list's; the control itself is one
        // line high and sizes its list when it drops down.
        if (equalNoCase(item.className, WC_COMBOBOX)) {
            height = std::min(height, ui::controls::lineHeight() + 8);
            itemStyle &= ~WS_VSCROLL;
        }
        HWND control = CreateWindowEx(item.exStyle, item.className.c_str(), item.text.c_str(), itemStyle,
                                      mulDiv(item.x, bx, 4), mulDiv(item.y, by, 8), mulDiv(item.cx, bx, 4),
                                      height, dialog, reinterpret_cast<HMENU>(id), nullptr, nullptr);
        // A dialog lacking one of its controls is not handed out; destroying it takes the controls
        // already made with it.
        if (!control) {
            DestroyWindow(dialog);
            return nullptr;
        }
    }
    std::vector<HWND> stops;
    collectTabStops(dialog, &stops, 0);
    HWND first = stops.empty() ? nullptr : stops.front();
    // Sent once all controls exist, so the procedure can look them up. The first tab stop,
    // possibly null, goes along as the proposed focus.
    const LRESULT setFocus = SendMessage(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
    if (!IsWindow(dialog))
        return nullptr;
    // A zero answer means the procedure chose the focus itself, so only the default button's look
    // is brought in line. A child dialog does not take the focus from its surroundings.
    if (setFocus && first && IsWindow(first) && !child)
        SetDialogFocus(dialog, first);
    else if (!child)
        updateDefaultButton(dialog, GetFocus());
    if (t->style & WS_VISIBLE)
        ShowWindow(dialog, SW_SHOW);
    return dialog;
}

LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<DialogData> d = adopt(dialog);
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_ERASEBKGND: {
        if (CDC* dc = dcFromHandle(reinterpret_cast<HDC>(wParam))) {
            RECT r{};
            GetClientRect(dialog, &r);
            dc->FillSolidRect(ARect{r.left, r.top, r.right, r.bottom}, gdi::GetSysColor(COLOR_BTNFACE));
        }
        return 1;
    }
    // Closing is only a request: it becomes an IDCANCEL command, and the dialog stays until
    // something handles that.
    case WM_CLOSE:
        pressCancel(dialog);
        return 0;
    case DM_GETDEFID:
        return d->defId ? MAKELONG(d->defId, DC_HASDEFID) : 0;
    case DM_SETDEFID:
        d->defId = static_cast<WORD>(wParam);
        updateDefaultButton(dialog, GetFocus());
        return TRUE;
    // A nonzero low word of lParam says that wParam is the control itself; otherwise wParam gives
    // the direction, nonzero meaning backwards.
    case WM_NEXTDLGCTL: {
        HWND target = nullptr;
        if (LOWORD(static_cast<std::uintptr_t>(lParam)))
            target = reinterpret_cast<HWND>(wParam);
        else
            target = GetNextDlgTabItem(dialog, GetFocus(), wParam != 0);
        if (target && IsWindow(target))
            SetDialogFocus(dialog, target);
        return 0;
    }
    // Remembers the focused control on deactivation, so that WM_SETFOCUS can return to it later.
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(dialog, focus))
                d->lastFocus = focus;
        }
        return DefWindowProc(dialog, message, wParam, lParam);
    // The dialog window does not keep the focus for itself. It passes it to the remembered control
    // or, if that is gone, hidden or disabled, to the first tab stop.
    case WM_SETFOCUS: {
        HWND target = d->lastFocus;
        if (!target || !IsWindow(target) || !IsChild(dialog, target) || !usable(target))
            target = GetNextDlgTabItem(dialog, nullptr, FALSE);
        if (target)
            SetDialogFocus(dialog, target);
        return 0;
    }
    case WM_NCDESTROY:
        drop(dialog);
        return DefWindowProc(dialog, message, wParam, lParam);
    default:
        return DefWindowProc(dialog, message, wParam, lParam);
    }
}

BOOL IsDialogWindow(HWND window)
{
    return dataOf(window) != nullptr;
}

// To be called while the procedure handles the message, and after any messages it sends to the
// same dialog, because each of those clears the value again.
void SetDialogMessageResult(HWND dialog, LRESULT result)
{
    if (std::shared_ptr<DialogData> d = dataOf(dialog))
        d->messageResult = result;
}

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    std::shared_ptr<DialogData> d = dataOf(dialog);
    if (!d)
        return FALSE;
    // Stored before the flag: the loop may run on another thread and reads the result once it sees
    // `ended`.
    d->result = result;
    d->ended = true;
    PostMessage(dialog, WM_NULL, 0, 0); // wakes a loop waiting for messages
    return TRUE;
}

namespace
{
thread_local std::function<BOOL(MSG*)> t_threadMessages;
} // namespace

void SetModalThreadMessageHandler(std::function<BOOL(MSG*)> handler)
{
    t_threadMessages = std::move(handler);
}

// Returns -1 at once for a window that is no dialog, and also when WM_QUIT or the destruction of
// the window ends the loop before EndDialog was called.
INT_PTR RunModalDialog(HWND dialog, const std::function<BOOL(MSG*)>& preTranslate)
{
    std::shared_ptr<DialogData> d = dataOf(dialog);
    if (!d)
        return -1;
    d->ended = false;
    d->result = -1;
    HWND owner = GetParent(dialog);
    owner = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    // Only an owner that was enabled is disabled and later enabled again, so a nested dialog does
    // not reopen a window that an outer one keeps disabled.
    const bool disabledOwner = owner && IsWindowEnabled(owner);
    // The window active before the dialog gets the activation back, with its focus.
    HWND activeBefore = GetActiveWindow();
    if (disabledOwner)
        EnableWindow(owner, FALSE);
    ShowWindow(dialog, SW_SHOW);
    SetActiveWindow(dialog);
    // A focus already set inside the dialog, for instance during WM_INITDIALOG, is left alone.
    if (!GetFocus() || !IsChild(dialog, GetFocus()))
        if (HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE))
            SetDialogFocus(dialog, first);
    UpdateWindow(dialog);

    const bool ask = headless();
    int stalls = 0; // answers that left the dialog open with nothing to do
    while (IsWindow(dialog) && !d->ended) {
        MSG m{};
        if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            // Posted again, because the loop below this one has to see it and end as well.
            if (m.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(m.wParam));
                break;
            }
            if (!m.hwnd && t_threadMessages && t_threadMessages(&m))
                continue;
            // A given `preTranslate` replaces IsDialogMessage, so it has to call that itself if
            // Tab, Enter and Escape are to work. FALSE from either one means the message still
            // needs dispatching.
            if (!(preTranslate ? preTranslate(&m) : IsDialogMessage(dialog, &m))) {
                TranslateMessage(&m);
                DispatchMessage(&m);
            }
            continue;
        }
        // With a real display the thread sleeps until the next message; the WM_NULL from EndDialog
        // also ends this wait.
        if (!ask) {
            WaitMessage();
            continue;
        }
        // Without a user nothing more would arrive, so an unanswered dialog is forced shut in
        // steps, each taken when the queue is empty: after the default button comes Cancel, and
        // after Cancel the dialog is ended with IDCANCEL. Other answers leave the count at 0, and
        // the agent is asked again.
        if (stalls == 1) {
            stalls = 2;
            pressCancel(dialog);
            continue;
        }
        if (stalls >= 2) {
            EndDialog(dialog, IDCANCEL);
            break;
        }
        AUserPrompt prompt;
        prompt.kind = AUserPrompt::Kind::Dialog;
        char caption[256] = {};
        GetWindowText(dialog, caption, sizeof caption);
        prompt.text = caption;
        prompt.dialogWindow = dialog;
        const ADialogAnswer answer = AUserAgent::current().runDialog(prompt);
        // The agent receives the dialog window and may have answered or destroyed it already;
        // pressing a button then would answer twice.
        if (!IsWindow(dialog) || d->ended)
            break;
        if (answer.kind == ADialogAnswer::Kind::DefaultButton) {
            stalls = 1;
            pressDefault(dialog);
        } else if (answer.kind == ADialogAnswer::Kind::Cancel) {
            stalls = 2;
            pressCancel(dialog);
        }
    }
    // Enabled before the dialog is hidden, because a disabled window cannot take over the
    // activation.
    if (owner && disabledOwner && IsWindow(owner))
        EnableWindow(owner, TRUE);
    if (IsWindow(dialog))
        ShowWindow(dialog, SW_HIDE);
    // Input goes back to the window below: the one active before the dialog when it can take it
    // (the outer dialog of a nested one), else the owner.
    auto takes = [dialog](HWND w) {
        return w && w != dialog && IsWindow(w) && IsWindowVisible(w) && IsWindowEnabled(w);
    };
    HWND back = takes(activeBefore) ? activeBefore : takes(owner) ? owner : nullptr;
    if (back && GetActiveWindow() != back) {
        SetActiveWindow(back);
    } else if (back && !GetFocus()) {
        HWND focus = focusToRestore(back);
        SetFocus(focus ? focus : back);
    }
    // `d` keeps the record alive, so the result can still be read when the window was destroyed
    // after EndDialog.
    return d->ended ? d->result.load() : INT_PTR{-1};
}

// Moves through the tab stops as a ring. An unknown control, or null, yields the first stop, or
// the last when going backwards; a dialog without stops yields null.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous)
{
    std::vector<HWND> stops;
    collectTabStops(dialog, &stops, 0);
    if (stops.empty())
        return nullptr;
    auto at = std::find(stops.begin(), stops.end(), control);
    if (at == stops.end()) {
        // A control without WS_TABSTOP: continue from the tab stop before or after it.
        if (!control || !IsChild(dialog, control))
            return previous ? stops.back() : stops.front();
        std::vector<HWND> all;
        for (HWND c : childrenInOrder(GetParent(control)))
            all.push_back(c);
        auto self = std::find(all.begin(), all.end(), control);
        if (!previous) {
            for (auto it = self; it != all.end(); ++it)
                if (auto s = std::find(stops.begin(), stops.end(), *it); s != stops.end())
                    return *s;
            return stops.front();
        }
        // A reverse iterator made from `self` starts at the element before it, so the control
        // itself is not considered.
        for (auto it = std::make_reverse_iterator(self); it != all.rend(); ++it)
            if (auto s = std::find(stops.begin(), stops.end(), *it); s != stops.end())
                return *s;
        return stops.back();
    }
    const auto index = static_cast<std::size_t>(at - stops.begin());
    const std::size_t n = stops.size();
    // Adding n keeps the unsigned index from going below zero: with 3 stops, backwards from 0
    // gives (0 + 3 - 1) % 3 = 2.
    return stops[previous ? (index + n - 1) % n : (index + 1) % n];
}

// Stays within the group and wraps there. With siblings A, B, C, D, where A and D have WS_GROUP,
// the item after C is A. Hidden and disabled items are passed over; if no other is left, the
// control itself is returned.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous)
{
    if (!control || !IsChild(dialog, control))
        return nullptr;
    std::vector<HWND> siblings = childrenInOrder(GetParent(control));
    auto self = std::find(siblings.begin(), siblings.end(), control);
    if (self == siblings.end())
        return nullptr;
    // The group: from the nearest control with WS_GROUP at or before this one up to the next.
    auto begin = self;
    while (begin != siblings.begin() && !(styleOf(*begin) & WS_GROUP))
        --begin;
    auto end = self + 1;
    while (end != siblings.end() && !(styleOf(*end) & WS_GROUP))
        ++end;
    std::vector<HWND> group(begin, end);
    const std::size_t n = group.size();
    const auto index =
        static_cast<std::size_t>(std::find(group.begin(), group.end(), control) - group.begin());
    for (std::size_t step = 1; step < n; ++step) {
        HWND candidate = group[previous ? (index + n - step) % n : (index + step) % n];
        if (usable(candidate))
            return candidate;
    }
    return control;
}

void SetDialogFocus(HWND dialog, HWND control)
{
    if (!control || !IsWindow(control))
        return;
    // Selects the whole text of an edit field, so that typing replaces it.
    if (dialogCode(control, nullptr) & DLGC_HASSETSEL)
        SendMessage(control, EM_SETSEL, 0, -1);
    SetFocus(control);
    if (std::shared_ptr<DialogData> d = dataOf(dialog))
        d->lastFocus = control;
    // In a nested dialog the default look is managed among the buttons beside the control, not
    // those of the outer dialog.
    HWND parent = GetParent(control);
    updateDefaultButton(parent && IsDialogWindow(parent) ? parent : dialog, control);
}

// TRUE means the message is finished, either consumed as a key or dispatched here, so the caller
// must not dispatch it again. FALSE means it does not belong to this dialog or its children and is
// untouched.
BOOL IsDialogMessage(HWND dialog, MSG* m)
{
    if (!m || !IsWindow(dialog) || !m->hwnd)
        return FALSE;
    if (m->hwnd != dialog && !IsChild(dialog, m->hwnd))
        return FALSE;
    if (m->message == WM_KEYDOWN || m->message == WM_CHAR) {
        const LRESULT code = dialogCode(m->hwnd, m);
        const bool wantsAll = (code & DLGC_WANTALLKEYS) != 0;
        const auto key = static_cast<UINT>(m->wParam);
        if (m->message == WM_CHAR) {
            // The characters of the keys the dialog takes.
            if ((key == '\t' && !(code & DLGC_WANTTAB) && !wantsAll) ||
                ((key == '\r' || key == 0x1B) && !wantsAll))
                return TRUE;
        } else if (key == VK_TAB && !(code & DLGC_WANTTAB) && !wantsAll) {
            // The sign bit of the key state tells that Shift is held, which reverses the
            // direction.
            const bool back = GetKeyState(VK_SHIFT) < 0;
            HWND from = GetFocus();
            if (!from || !IsChild(dialog, from))
                from = m->hwnd;
            if (HWND next = GetNextDlgTabItem(dialog, from, back))
                SetDialogFocus(dialog, next);
            return TRUE;
        } else if ((key == VK_LEFT || key == VK_UP || key == VK_RIGHT || key == VK_DOWN) &&
                   !(code & DLGC_WANTARROWS) && !wantsAll && m->hwnd != dialog) {
            HWND control = controlOf(dialog, m->hwnd);
            HWND next = GetNextDlgGroupItem(dialog, control, key == VK_LEFT || key == VK_UP);
            if (next && next != control) {
                SetDialogFocus(dialog, next);
                // Arriving at an automatic radio button by arrow key also clicks it, so the choice
                // follows the focus; other controls only get the focus.
                if ((dialogCode(next, nullptr) & DLGC_RADIOBUTTON) &&
                    (styleOf(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                    SendMessage(next, BM_CLICK, 0, 0);
            }
            return TRUE;
        } else if (key == VK_RETURN && !wantsAll) {
            pressDefault(dialog);
            return TRUE;
        } else if (key == VK_ESCAPE && !wantsAll) {
            pressCancel(dialog);
            return TRUE;
        }
    }
    // Whatever the dialog does not use, including mouse and paint messages, is delivered normally.
    TranslateMessage(m);
    DispatchMessage(m);
    return TRUE;
}

BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text)
{
    HWND control = GetDlgItem(dialog, id);
    return control ? SetWindowText(control, text) : FALSE;
}

UINT GetDlgItemText(HWND dialog, int id, LPSTR out, int size)
{
    HWND control = GetDlgItem(dialog, id);
    if (!control) {
        if (out && size > 0)
            out[0] = '\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowText(control, out, size));
}

std::string GetDlgItemString(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    if (!control)
        return {};
    const int length = GetWindowTextLength(control);
    // One byte more than the text for the terminator; the string is then cut to the number of
    // characters really copied.
    std::string out(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
    out.resize(static_cast<std::size_t>(std::max(GetWindowText(control, out.data(), length + 1), 0)));
    return out;
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned)
{
    // The same bits read differently: 0xFFFFFFFF is written as -1 when signed and as 4294967295
    // when not.
    const std::string text =
        isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(static_cast<unsigned>(value));
    return SetDlgItemText(dialog, id, text.c_str());
}

// Accepts blanks around an optional sign and digits, nothing else: "12a" fails. Failure returns 0,
// which only `ok` tells apart from a real 0. A signed -12 comes back as 4294967284 and has to be
// cast to int.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* ok, BOOL isSigned)
{
    if (ok)
        *ok = FALSE;
    std::string text = GetDlgItemString(dialog, id);
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return 0;
    const auto last = text.find_last_not_of(" \t");
    text = text.substr(first, last - first + 1);
    if (text.empty() || (!isSigned && text[0] == '-'))
        return 0;
    const std::size_t digitsAt = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (digitsAt >= text.size())
        return 0;
    for (std::size_t i = digitsAt; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return 0;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE)
        return 0;
    // The range depends on the signedness: 3000000000 is accepted unsigned and refused signed.
    if (isSigned ? (value < INT_MIN || value > INT_MAX)
                 : (value < 0 || value > static_cast<long long>(UINT_MAX)))
        return 0;
    if (ok)
        *ok = TRUE;
    return static_cast<UINT>(value);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    HWND control = GetDlgItem(dialog, id);
    if (!control)
        return FALSE;
    SendMessage(control, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    return control ? static_cast<UINT>(SendMessage(control, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check)
{
    // Both ends are included and ids without a control are skipped. A `check` outside the range
    // clears the whole group.
    for (int id = first; id <= last; ++id)
        if (HWND control = GetDlgItem(dialog, id))
            SendMessage(control, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND control = GetDlgItem(dialog, id);
    // A missing control also gives 0, which cannot be told from a control that answers 0.
    return control ? SendMessage(control, message, wParam, lParam) : 0;
}
