// The control classes' registration, what the procedures share, buttons and statics.

#include "ui/controls/ControlDefs.h"
#include "ui/controls/StatusBar.h"
#include "ui/controls/TabCtrl.h"
#include "ui/controls/ToolBar.h"
#include "ui/controls/internal/ControlSupport.h"
#include "ui/window/WinIcon.h"
#include "ui/window/WinInput.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace ui
{

// Fills one WNDCLASS per table row and registers it, so that a window created by class name
// reaches the matching procedure. It must run before the first control is created, and calling it
// again has no effect.
void registerControlClasses()
{
    // The flag makes repeated or concurrent calls harmless: one caller runs the body, and the
    // others wait until it has finished, so the classes are registered when any call returns.
    static std::once_flag once;
    std::call_once(once, [] {
        struct Entry {
            const char* name;
            WNDPROC procedure;
            UINT style;
            // Holds the cursor's resource number. MAKEINTRESOURCE turns it into the pointer form
            // when the class is filled in.
            std::uintptr_t cursor;
        };
        // CS_DBLCLKS decides whether a class gets double-click messages at all. Without it the
        // second press would arrive as another WM_LBUTTONDOWN, and the WM_LBUTTONDBLCLK cases of
        // the procedures would not run.
        const Entry entries[] = {
            {WC_BUTTON, &controls::buttonProcedure, CS_DBLCLKS | CS_PARENTDC, IDC_ARROW},
            {WC_STATIC, &controls::staticProcedure, CS_DBLCLKS | CS_PARENTDC, IDC_ARROW},
            {WC_EDIT, &controls::editProcedure, CS_DBLCLKS, IDC_IBEAM},
            {WC_LISTBOX, &controls::listBoxProcedure, CS_DBLCLKS, IDC_ARROW},
            {WC_COMBOBOX, &controls::comboBoxProcedure, CS_DBLCLKS, IDC_ARROW},
            {"ComboLBox", &controls::comboListProcedure, CS_SAVEBITS, IDC_ARROW},
            {WC_SCROLLBAR, &controls::scrollBarProcedure, CS_DBLCLKS, IDC_ARROW},
            {UPDOWN_CLASS, &controls::upDownProcedure, 0, IDC_ARROW},
            {STATUSCLASSNAME, &controls::statusBarProcedure, CS_DBLCLKS, IDC_ARROW},
            {TOOLBARCLASSNAME, &controls::toolBarProcedure, CS_DBLCLKS, IDC_ARROW},
            {WC_TABCONTROL, &controls::tabControlProcedure, CS_DBLCLKS, IDC_ARROW},
        };
        for (const Entry& entry : entries) {
            WNDCLASS c{};
            c.lpfnWndProc = entry.procedure;
            c.style = entry.style;
            c.lpszClassName = entry.name;
            c.hCursor = LoadCursor(nullptr, MAKEINTRESOURCE(entry.cursor));
            RegisterClass(&c);
        }
    });
}

} // namespace ui

namespace ui::controls
{

namespace
{
// Guards the map, not the State objects in it. Once a pointer has been handed out, its fields are
// read and written without this lock.
std::mutex g_stateMutex;
// Owns the per-window data, keyed by window handle. An entry lives from setState until dropState,
// which commonMessage calls when the window gets WM_NCDESTROY.
std::unordered_map<HWND, std::shared_ptr<State>> g_states;
} // namespace

// Returns null for a window without a state. The pointer is borrowed: it survives changes to other
// entries, since the map holds shared pointers, but it dangles once this window's entry is dropped
// or replaced. Don't keep it beyond the window's life.
State* findState(HWND window)
{
    std::lock_guard lock(g_stateMutex);
    auto found = g_states.find(window);
    return found == g_states.end() ? nullptr : found->second.get();
}

// Stores or replaces the window's state. A replaced state may be destroyed here while the lock is
// held, so a State destructor must not call back into these three functions.
void setState(HWND window, std::shared_ptr<State> state)
{
    std::lock_guard lock(g_stateMutex);
    g_states[window] = std::move(state);
}

void dropState(HWND window)
{
    // Declared before the lock so that it is destroyed after it. The State's destructor then runs
    // with the mutex released and may itself look up windows; std::mutex is not recursive, so
    // doing that under the lock would hang.
    std::shared_ptr<State> gone;
    std::lock_guard lock(g_stateMutex);
    auto found = g_states.find(window);
    if (found != g_states.end()) {
        gone = std::move(found->second);
        g_states.erase(found);
    }
}

// Sends WM_COMMAND with the control's id in the low word and the code in the high word: id 5 with
// EN_CHANGE (0x0300) gives 0x03000005. SendMessage returns after the parent has handled it, so the
// parent may have changed the control by then.
void notifyParent(HWND control, WORD code)
{
    HWND parent = GetParent(control);
    // GetParent returns the owner for a popup window, so the style is tested too. An owner gets no
    // notifications this way.
    if (parent && (GetWindowLongPtr(control, GWL_STYLE) & WS_CHILD))
        SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(control)), code),
                    reinterpret_cast<LPARAM>(control));
}

// The control procedures here call this first. True means the message is done and *result is the
// value to return; false leaves *result untouched and the caller goes on with its own switch.
bool commonMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case WM_SETFONT:
        stateOf<State>(window)->font = wParam;
        // The low word of lParam is the sender's request to redraw at once. When it is zero the
        // new font is stored without a repaint.
        if (LOWORD(static_cast<std::uintptr_t>(lParam)))
            InvalidateRect(window, nullptr, TRUE);
        *result = 0;
        return true;
    case WM_GETFONT: {
        // Looks the state up without insisting on one, so asking a window that has none yields 0,
        // which means the system font.
        State* s = findState(window);
        *result = s ? static_cast<LRESULT>(s->font) : 0;
        return true;
    }
    // This is the last message a window receives, hence the place to free its state. Returning
    // true also keeps the calling procedure from fetching a state for a window that is going away.
    case WM_NCDESTROY:
        dropState(window);
        *result = DefWindowProc(window, message, wParam, lParam);
        return true;
    default:
        return false;
    }
}

// The colour is a COLOR_ index, looked up on each call, and not a COLORREF.
void fill(CDC* dc, const RECT& r, int colour)
{
    dc->FillSolidRect(ARect{r.left, r.top, r.right, r.bottom}, gdi::GetSysColor(colour));
}

// Draws two nested one-pixel rings and leaves the inside alone. For a 10 by 10 rectangle at the
// origin the outer ring is on rows and columns 0 and 9 and the inner one on 1 and 8, so callers
// that fill the inside inset it by 2.
void edge(CDC* dc, const RECT& r, bool sunken)
{
    // The "light" names mean the top and left sides, the "dark" ones the bottom and right. Sunken
    // swaps the shades, so that the top-left looks shadowed and the bottom-right lit.
    const int outerLight = sunken ? COLOR_BTNSHADOW : COLOR_3DLIGHT;
    const int outerDark = sunken ? COLOR_BTNHIGHLIGHT : COLOR_3DDKSHADOW;
    const int innerLight = sunken ? COLOR_3DDKSHADOW : COLOR_BTNHIGHLIGHT;
    const int innerDark = sunken ? COLOR_3DLIGHT : COLOR_BTNSHADOW;
    fill(dc, rectOf(r.left, r.top, r.right, r.top + 1), outerLight);
    fill(dc, rectOf(r.left, r.top, r.left + 1, r.bottom), outerLight);
    // Bottom and right are drawn after top and left, so the shared top-right and bottom-left
    // corner pixels take the bottom-right colour. The inner ring follows the same order.
    fill(dc, rectOf(r.left, r.bottom - 1, r.right, r.bottom), outerDark);
    fill(dc, rectOf(r.right - 1, r.top, r.right, r.bottom), outerDark);
    fill(dc, rectOf(r.left + 1, r.top + 1, r.right - 1, r.top + 2), innerLight);
    fill(dc, rectOf(r.left + 1, r.top + 1, r.left + 2, r.bottom - 1), innerLight);
    fill(dc, rectOf(r.left + 1, r.bottom - 2, r.right - 1, r.bottom - 1), innerDark);
    fill(dc, rectOf(r.right - 2, r.top + 1, r.right - 1, r.bottom - 1), innerDark);
}

void text(CDC* dc, const std::string& s, const RECT& r, unsigned format, COLORREF colour)
{
    if (s.empty())
        return;
    dc->SetTextColor(colour);
    // Leaves the pixels between the glyphs as they are. The callers paint the background first and
    // draw the text over it.
    dc->SetBkMode(TRANSPARENT);
    ARect area{r.left, r.top, r.right, r.bottom};
    dc->DrawText(s.c_str(), static_cast<int>(s.size()), &area, format);
}

namespace
{
// A memory context for measuring text outside painting. Each thread has its own, so no lock is
// needed, and it is set up on that thread's first call.
CDC& measuringDC()
{
    thread_local CDC dc;
    thread_local CBitmap bitmap;
    // The bitmap doubles as the "already set up" mark, so the three calls below run once per
    // thread. One pixel is enough, because nothing is drawn here.
    if (!bitmap.isCreated()) {
        dc.CreateCompatibleDC(nullptr);
        bitmap.CreateBitmap(1, 1, 1, 24);
        dc.SelectObject(&bitmap);
    }
    return dc;
}
} // namespace

// Takes no window, so controls measured on the same thread share one line height.
int lineHeight()
{
    // Zeroed so that a failed query gives height 0 and not garbage. Code that divides by the
    // height has to guard against that, as the edit control does with std::max(1, ...).
    TEXTMETRIC tm{};
    measuringDC().GetTextMetrics(&tm);
    return static_cast<int>(tm.tmHeight);
}

int textWidth(const std::string& s)
{
    return s.empty() ? 0 : measuringDC().GetTextExtent(s.c_str(), static_cast<int>(s.size())).cx;
}

std::string windowText(HWND window)
{
    const int length = GetWindowTextLength(window);
    // One extra character leaves room for the terminator that GetWindowText writes.
    std::string out(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
    // Trims to the count actually copied, which leaves out the terminator. Empty text, or a failed
    // call returning 0, gives an empty string.
    out.resize(static_cast<std::size_t>(GetWindowText(window, out.data(), length + 1)));
    return out;
}

// Pairs BeginPaint with EndPaint over a scope. BeginPaint also clears the update region, so a
// Painter must be made for each WM_PAINT even if nothing gets drawn; otherwise the message would
// keep coming back.
Painter::Painter(HWND window) : m_window(window)
{
    m_handle = BeginPaint(window, &m_paint);
    m_dc = dcFromHandle(m_handle);
}

// Runs on early returns too, so the paint functions can leave at any point without ending the
// paint by hand.
Painter::~Painter()
{
    EndPaint(m_window, &m_paint);
}

// The whole client area, not the part that needs repainting; the paint functions redraw the
// control completely.
RECT Painter::client() const
{
    RECT r{};
    GetClientRect(m_window, &r);
    return r;
}

// ---- Buttons ----

namespace
{

// `pushed` and `tracking` are separate because each occurs without the other. The space key and
// BM_SETSTATE push without a mouse drag, and a drag that has left the button is tracked while it
// is drawn raised.
struct ButtonState : State {
    WPARAM check = BST_UNCHECKED;
    bool pushed = false;   // drawn pressed
    bool tracking = false; // the left button went down on it
    WPARAM image = 0;      // BM_SETIMAGE
};

DWORD styleOf(HWND window)
{
    return static_cast<DWORD>(GetWindowLongPtr(window, GWL_STYLE));
}

// Expects a type already masked with BS_TYPEMASK. The types are numbers and not bits, so they have
// to be compared whole.
bool isRadio(DWORD type)
{
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}
bool isCheck(DWORD type)
{
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}

// The auto radio buttons of the window's group: siblings from the last WS_GROUP at or before it
// to the next WS_GROUP.
std::vector<HWND> radioGroup(HWND window)
{
    HWND parent = GetParent(window);
    std::vector<HWND> siblings = windowChildren(parent);
    std::reverse(siblings.begin(), siblings.end()); // creation (tab) order
    auto self = std::find(siblings.begin(), siblings.end(), window);
    // Not among its parent's children: treat the button as a group of its own, so that a click
    // still checks it.
    if (self == siblings.end())
        return {window};
    // Walks back to the sibling that opens the group, then forward to the one that opens the next.
    // With A (WS_GROUP), B, C, D (WS_GROUP) and C clicked, `first` stops at A and `last` at D,
    // giving A, B and C. The forward walk starts after the window itself, as that one may carry
    // WS_GROUP too.
    auto first = self;
    while (first != siblings.begin() && !(styleOf(*first) & WS_GROUP))
        --first;
    auto last = self + 1;
    while (last != siblings.end() && !(styleOf(*last) & WS_GROUP))
        ++last;
    std::vector<HWND> group;
    for (auto at = first; at != last; ++at) {
        char name[16] = {};
        GetClassName(*at, name, sizeof name);
        // Other controls between the radio buttons are skipped but do not end the group. The class
        // is checked first because the low style bits mean something else in other classes.
        if (std::string(name) == WC_BUTTON && (styleOf(*at) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
            group.push_back(*at);
    }
    return group;
}

// Repaints only on a change, so that clearing a whole radio group redraws just the buttons that
// differ. The parent is not told; click does that.
void setCheck(HWND window, WPARAM check)
{
    ButtonState* s = stateOf<ButtonState>(window);
    if (s->check != check) {
        s->check = check;
        InvalidateRect(window, nullptr, TRUE);
    }
}

// Carries out a completed click, whether from mouse, keyboard or BM_CLICK. The automatic types
// change their own mark first, so the parent sees the final state when BN_CLICKED arrives. Types
// without AUTO keep their mark, and the parent sets it with BM_SETCHECK.
void click(HWND window)
{
    const DWORD type = styleOf(window) & BS_TYPEMASK;
    ButtonState* s = stateOf<ButtonState>(window);
    if (type == BS_AUTOCHECKBOX)
        setCheck(window, s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    else if (type == BS_AUTO3STATE)
        setCheck(window, (s->check + 1) % 3);
    else if (type == BS_AUTORADIOBUTTON)
        for (HWND member : radioGroup(window))
            setCheck(member, member == window ? BST_CHECKED : BST_UNCHECKED);
    notifyParent(window, BN_CLICKED);
}

// Changes only how the button is drawn. A click is decided by the callers, when the mouse button
// or the key comes up.
void setPushed(HWND window, bool pushed)
{
    ButtonState* s = stateOf<ButtonState>(window);
    if (s->pushed != pushed) {
        s->pushed = pushed;
        InvalidateRect(window, nullptr, TRUE);
    }
}

// Builds the mark from seven one-pixel columns, each three pixels high. Their tops lie at y+2,
// y+3, y+4 going down and then y+3, y+2, y+1, y going up, so the mark fills 7 by 7 pixels.
void drawCheckMark(CDC* dc, int x, int y, COLORREF colour)
{
    for (int i = 0; i < 3; ++i)
        dc->FillSolidRect(ARect{x + i, y + 2 + i, x + i + 1, y + 5 + i}, colour);
    for (int i = 0; i < 4; ++i)
        dc->FillSolidRect(ARect{x + 3 + i, y + 3 - i, x + 4 + i, y + 6 - i}, colour);
}

void paintButton(HWND window)
{
    Painter paint(window);
    CDC* dc = paint.dc();
    if (!dc)
        return;
    const RECT r = paint.client();
    const DWORD style = styleOf(window);
    const DWORD type = style & BS_TYPEMASK;
    ButtonState* s = stateOf<ButtonState>(window);
    const bool enabled = IsWindowEnabled(window);
    const bool focused = GetFocus() == window;
    const COLORREF ink = gdi::GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    const std::string label = windowText(window);
    // The parent draws the whole button; the control paints nothing, not even the background. The
    // structure and its device context are valid only while the message is being handled, because
    // Painter ends the paint on return.
    if (type == BS_OWNERDRAW) {
        UINT state = 0;
        if (s->pushed)
            state |= ODS_SELECTED;
        if (focused)
            state |= ODS_FOCUS;
        if (!enabled)
            state |= ODS_DISABLED;
        DRAWITEMSTRUCT draw{ODT_BUTTON,
                            static_cast<UINT>(GetDlgCtrlID(window)),
                            0,
                            ODA_DRAWENTIRE,
                            state,
                            window,
                            paint.handle(),
                            r,
                            0};
        if (HWND parent = GetParent(window))
            SendMessage(parent, WM_DRAWITEM, static_cast<WPARAM>(GetDlgCtrlID(window)),
                        reinterpret_cast<LPARAM>(&draw));
        return;
    }
    fill(dc, r, COLOR_BTNFACE);
    if (type == BS_GROUPBOX) {
        const int h = lineHeight();
        // The frame's top edge sits half a text line down, so that it runs through the middle of
        // the title.
        RECT frame{r.left, r.top + h / 2, r.right, r.bottom};
        edge(dc, frame, true);
        fill(dc, rectOf(r.left + 2, frame.top + 2, r.right - 2, r.bottom - 2), COLOR_BTNFACE);
        // Four extra pixels give a gap in the frame two pixels wider than the title on each side:
        // the gap starts at 6 and the text at 8.
        const int w = textWidth(label) + 4;
        fill(dc, rectOf(r.left + 6, r.top, r.left + 6 + w, r.top + h), COLOR_BTNFACE);
        text(dc, label, rectOf(r.left + 8, r.top, r.left + 8 + w, r.top + h), DT_LEFT | DT_SINGLELINE, ink);
        return;
    }
    if (isCheck(type) || isRadio(type)) {
        const int box = 13;
        // Centres the box vertically: in a client area 20 high, (20 - 13) / 2 puts it 3 pixels
        // down.
        const int top = (r.top + r.bottom - box) / 2;
        const RECT mark{r.left, top, r.left + box, top + box};
        if (isRadio(type)) {
            dc->SetTextColor(ink);
            CBrush white(gdi::GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
            CPen outline(PS_SOLID, 1, gdi::GetSysColor(COLOR_BTNSHADOW));
            // The previous brush and pen are kept and selected back below, since an object must
            // not be destroyed while it is selected into a device context.
            CBrush* oldBrush = dc->SelectObject(&white);
            CPen* oldPen = dc->SelectObject(&outline);
            dc->Ellipse(mark.left, mark.top, mark.right, mark.bottom);
            if (s->check == BST_CHECKED) {
                CBrush dot(ink);
                dc->SelectObject(&dot);
                // An inset of 4 on each side of the 13-pixel circle leaves a 5-pixel dot.
                dc->Ellipse(mark.left + 4, mark.top + 4, mark.right - 4, mark.bottom - 4);
                // `dot` goes out of scope at the next brace, so the brush is swapped back before
                // that.
                dc->SelectObject(&white);
            }
            dc->SelectObject(oldBrush);
            dc->SelectObject(oldPen);
        } else {
            edge(dc, mark, true);
            // The indeterminate state shows a grey mark on a grey ground, which tells it from
            // checked. A disabled box has the grey ground as well.
            fill(dc, rectOf(mark.left + 2, mark.top + 2, mark.right - 2, mark.bottom - 2),
                 s->check == BST_INDETERMINATE || !enabled ? COLOR_BTNFACE : COLOR_WINDOW);
            if (s->check != BST_UNCHECKED)
                drawCheckMark(dc, mark.left + 3, mark.top + 2,
                              s->check == BST_INDETERMINATE ? gdi::GetSysColor(COLOR_BTNSHADOW) : ink);
        }
        const RECT area{r.left + box + 4, r.top, r.right, r.bottom};
        text(dc, label, area, DT_LEFT | DT_VCENTER | DT_SINGLELINE, ink);
        if (focused) {
            // The focus frame follows the label's width but stops at the control's right edge when
            // the label is longer than the room.
            const int w = std::min<int>(textWidth(label) + 2, area.right - area.left);
            const int h = lineHeight();
            const int y = (r.top + r.bottom - h) / 2;
            CPen dots(PS_DOT, 1, ink);
            CPen* old = dc->SelectObject(&dots);
            // Polyline does not close the figure, so the first point is repeated as the fifth.
            const APoint box4[] = {{area.left - 1, y - 1},
                                   {area.left + w, y - 1},
                                   {area.left + w, y + h},
                                   {area.left - 1, y + h},
                                   {area.left - 1, y - 1}};
            dc->Polyline(box4, 5);
            dc->SelectObject(old);
        }
        return;
    }
    // Push buttons: the default one has an outer dark frame.
    RECT face = r;
    const bool isDefault = type == BS_DEFPUSHBUTTON;
    if (isDefault) {
        fill(dc, rectOf(r.left, r.top, r.right, r.top + 1), COLOR_WINDOWFRAME);
        fill(dc, rectOf(r.left, r.bottom - 1, r.right, r.bottom), COLOR_WINDOWFRAME);
        fill(dc, rectOf(r.left, r.top, r.left + 1, r.bottom), COLOR_WINDOWFRAME);
        fill(dc, rectOf(r.right - 1, r.top, r.right, r.bottom), COLOR_WINDOWFRAME);
        // The frame takes one pixel on each side, and the rest of the button is laid out in what
        // remains.
        face = rectOf(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
    }
    const bool down = s->pushed || ((style & BS_PUSHLIKE) && s->check == BST_CHECKED);
    edge(dc, face, down);
    RECT area = face;
    // A pressed button's content moves one pixel right and down with the face.
    if (down)
        area = rectOf(face.left + 1, face.top + 1, face.right + 1, face.bottom + 1);
    if ((style & BS_ICON) && s->image) {
        int w = 0;
        int h = 0;
        const auto icon = reinterpret_cast<HICON>(s->image);
        // The stored value is either an icon handle or a plain number. A failed size query means a
        // number, which goes to DrawIcon; the offset of 16 centres a 32-pixel icon.
        if (vxGetIconSize(icon, &w, &h))
            vxDrawIcon(dc, (area.left + area.right - w) / 2, (area.top + area.bottom - h) / 2, icon);
        else // one of the drawing layer's own icons, by number
            dc->DrawIcon((area.left + area.right) / 2 - 16, (area.top + area.bottom) / 2 - 16,
                         static_cast<int>(s->image));
    } else {
        // Disabled text is drawn twice: a highlight copy one pixel lower right, then the grey text
        // over it. The order matters, as the reverse would cover the grey.
        if (!enabled)
            text(dc, label, rectOf(area.left + 1, area.top + 1, area.right + 1, area.bottom + 1),
                 DT_CENTER | DT_VCENTER | DT_SINGLELINE, gdi::GetSysColor(COLOR_BTNHIGHLIGHT));
        text(dc, label, area, DT_CENTER | DT_VCENTER | DT_SINGLELINE, ink);
    }
    if (focused) {
        CPen dots(PS_DOT, 1, ink);
        CPen* old = dc->SelectObject(&dots);
        // Right and bottom are exclusive, hence 4 there against 3 on the left and top. A face from
        // 0 to 20 gets its lines at 3 and 16, with three pixels outside on both sides.
        const APoint box4[] = {{face.left + 3, face.top + 3},
                               {face.right - 4, face.top + 3},
                               {face.right - 4, face.bottom - 4},
                               {face.left + 3, face.bottom - 4},
                               {face.left + 3, face.top + 3}};
        dc->Polyline(box4, 5);
        dc->SelectObject(old);
    }
}

} // namespace

// A press by mouse goes through WM_LBUTTONDOWN, WM_MOUSEMOVE and WM_LBUTTONUP with the capture
// held; one by keyboard goes through WM_KEYDOWN and WM_KEYUP. Both change the look through
// setPushed and end in click.
LRESULT buttonProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (commonMessage(window, message, wParam, lParam, &result))
        return result;
    const DWORD type = styleOf(window) & BS_TYPEMASK;
    ButtonState* s = stateOf<ButtonState>(window);
    switch (message) {
    case WM_PAINT:
        paintButton(window);
        return 0;
    // Reports the background as erased, since painting covers the client area itself. Erasing
    // first would make the control flicker.
    case WM_ERASEBKGND:
        return 1;
    // Tells the dialog code what kind of button this is, so that it can move the default frame
    // between push buttons and let the arrow keys walk through radio buttons.
    case WM_GETDLGCODE:
        if (type == BS_DEFPUSHBUTTON)
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        if (type == BS_PUSHBUTTON || type == BS_OWNERDRAW)
            return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        if (isRadio(type))
            return DLGC_BUTTON | DLGC_RADIOBUTTON;
        if (type == BS_GROUPBOX)
            return DLGC_STATIC;
        return DLGC_BUTTON;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (type == BS_GROUPBOX)
            return 0;
        // With BS_NOTIFY, the second press on these types is reported as a double-click and starts
        // no new press. For the others it counts as an ordinary press, so fast clicking is not
        // lost.
        if (message == WM_LBUTTONDBLCLK && (isRadio(type) || type == BS_OWNERDRAW) &&
            (styleOf(window) & BS_NOTIFY)) {
            notifyParent(window, BN_DOUBLECLICKED);
            return 0;
        }
        SetFocus(window);
        // With the capture the button still gets the mouse moves and the release when the pointer
        // has left it.
        SetCapture(window);
        s->tracking = true;
        setPushed(window, true);
        return 0;
    case WM_MOUSEMOVE:
        if (s->tracking) {
            RECT r{};
            GetClientRect(window, &r);
            // Dragging off the button raises it, and coming back presses it again.
            setPushed(window, contains(r, pointOf(lParam)));
        }
        return 0;
    case WM_LBUTTONUP:
        if (s->tracking) {
            // Cleared before ReleaseCapture, because that call sends WM_CAPTURECHANGED, whose case
            // would otherwise treat the release as an interrupted press.
            s->tracking = false;
            // Read before the button is raised. A release outside finds `pushed` false and is no
            // click.
            const bool inside = s->pushed;
            setPushed(window, false);
            ReleaseCapture();
            if (inside)
                click(window);
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Something else took the capture, so the press is abandoned without a click.
        if (s->tracking && reinterpret_cast<HWND>(lParam) != window) {
            s->tracking = false;
            setPushed(window, false);
        }
        return 0;
    case WM_KEYDOWN:
        // Key repeat sends this many times, but setPushed acts just on the first.
        if (wParam == VK_SPACE && type != BS_GROUPBOX)
            setPushed(window, true);
        return 0;
    case WM_KEYUP:
        if (wParam == VK_SPACE && s->pushed) {
            setPushed(window, false);
            click(window);
        }
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // Losing the focus cancels a press made with the space key, whose WM_KEYUP would go to
        // another window. A mouse press is left to the capture handling.
        if (message == WM_KILLFOCUS && s->pushed && !s->tracking)
            setPushed(window, false);
        InvalidateRect(window, nullptr, TRUE);
        if (styleOf(window) & BS_NOTIFY)
            notifyParent(window, message == WM_SETFOCUS ? BN_SETFOCUS : BN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_SETTEXT:
        // The default procedure stores the text, so the repaint is requested after it and picks up
        // the new label.
        result = DefWindowProc(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, TRUE);
        return result;
    case BM_GETCHECK:
        return static_cast<LRESULT>(s->check);
    case BM_SETCHECK:
        // Three-state types accept 0 to 2, with larger values cut to 2; the others take any
        // non-zero value as checked. Types without a check mark ignore the message. No BN_CLICKED
        // follows.
        if (isCheck(type) || isRadio(type) || (styleOf(window) & BS_PUSHLIKE))
            setCheck(window, (type == BS_3STATE || type == BS_AUTO3STATE)
                                 ? std::min<WPARAM>(wParam, 2)
                                 : (wParam ? BST_CHECKED : BST_UNCHECKED));
        return 0;
    case BM_GETSTATE:
        // Combines the mark with two flags: a checked, pushed and focused button returns 1 | 4 | 8
        // = 13.
        return static_cast<LRESULT>(s->check | (s->pushed ? BST_PUSHED : 0) |
                                    (GetFocus() == window ? BST_FOCUS : 0));
    case BM_SETSTATE:
        setPushed(window, wParam != 0);
        return 0;
    case BM_SETSTYLE:
        // Replaces the low 16 bits, which hold the button styles, and keeps the window styles
        // above them: 0x50010000 with wParam 1 becomes 0x50010001.
        SetWindowLongPtr(window, GWL_STYLE,
                         static_cast<LONG_PTR>((styleOf(window) & ~0xFFFFu) | (wParam & 0xFFFF)));
        if (LOWORD(static_cast<std::uintptr_t>(lParam)))
            InvalidateRect(window, nullptr, TRUE);
        return 0;
    case BM_CLICK:
        if (IsWindowEnabled(window))
            click(window);
        return 0;
    case BM_SETIMAGE: {
        // The old image goes back to the sender. The control never frees an image, so whoever set
        // it stays responsible for it.
        const WPARAM previous = s->image;
        s->image = static_cast<WPARAM>(lParam);
        InvalidateRect(window, nullptr, TRUE);
        return static_cast<LRESULT>(previous);
    }
    case BM_GETIMAGE:
        return static_cast<LRESULT>(s->image);
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

// ---- Statics ----

namespace
{
// A static needs state of its own for the image; the caption is kept by the window.
struct StaticState : State {
    WPARAM image = 0; // STM_SETICON / STM_SETIMAGE
};

void paintStatic(HWND window)
{
    Painter paint(window);
    CDC* dc = paint.dc();
    if (!dc)
        return;
    const RECT r = paint.client();
    const DWORD style = styleOf(window);
    const DWORD type = style & SS_TYPEMASK;
    const COLORREF ink = gdi::GetSysColor(IsWindowEnabled(window) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    switch (type) {
    // As with buttons, the parent draws everything, during this call. No state flags are passed.
    case SS_OWNERDRAW: {
        DRAWITEMSTRUCT draw{ODT_STATIC,
                            static_cast<UINT>(GetDlgCtrlID(window)),
                            0,
                            ODA_DRAWENTIRE,
                            0,
                            window,
                            paint.handle(),
                            r,
                            0};
        if (HWND parent = GetParent(window))
            SendMessage(parent, WM_DRAWITEM, static_cast<WPARAM>(GetDlgCtrlID(window)),
                        reinterpret_cast<LPARAM>(&draw));
        return;
    }
    case SS_BLACKRECT:
    case SS_GRAYRECT:
    case SS_WHITERECT:
        fill(dc, r,
             type == SS_BLACKRECT  ? COLOR_WINDOWFRAME
             : type == SS_GRAYRECT ? COLOR_BTNSHADOW
                                   : COLOR_WINDOW);
        return;
    case SS_BLACKFRAME:
    case SS_GRAYFRAME:
    case SS_WHITEFRAME: {
        const int c = type == SS_BLACKFRAME  ? COLOR_WINDOWFRAME
                      : type == SS_GRAYFRAME ? COLOR_BTNSHADOW
                                             : COLOR_WINDOW;
        // The inside is painted as well as the outline, because WM_ERASEBKGND leaves the
        // background to this function.
        fill(dc, r, COLOR_BTNFACE);
        fill(dc, rectOf(r.left, r.top, r.right, r.top + 1), c);
        fill(dc, rectOf(r.left, r.bottom - 1, r.right, r.bottom), c);
        fill(dc, rectOf(r.left, r.top, r.left + 1, r.bottom), c);
        fill(dc, rectOf(r.right - 1, r.top, r.right, r.bottom), c);
        return;
    }
    case SS_ETCHEDHORZ:
        fill(dc, r, COLOR_BTNFACE);
        // A shadow line with a highlight line directly below it reads as a groove.
        fill(dc, rectOf(r.left, r.top, r.right, r.top + 1), COLOR_BTNSHADOW);
        fill(dc, rectOf(r.left, r.top + 1, r.right, r.top + 2), COLOR_BTNHIGHLIGHT);
        return;
    case SS_ETCHEDVERT:
        fill(dc, r, COLOR_BTNFACE);
        fill(dc, rectOf(r.left, r.top, r.left + 1, r.bottom), COLOR_BTNSHADOW);
        fill(dc, rectOf(r.left + 1, r.top, r.left + 2, r.bottom), COLOR_BTNHIGHLIGHT);
        return;
    case SS_ETCHEDFRAME:
        fill(dc, r, COLOR_BTNFACE);
        edge(dc, r, true);
        fill(dc, rectOf(r.left + 2, r.top + 2, r.right - 2, r.bottom - 2), COLOR_BTNFACE);
        return;
    case SS_ICON:
    case SS_BITMAP: {
        fill(dc, r, COLOR_BTNFACE);
        // The lookup makes no state, so a static that was never given an image paints just its
        // background.
        const auto* s = dynamic_cast<StaticState*>(findState(window));
        if (s && s->image && !vxDrawIcon(dc, r.left, r.top, reinterpret_cast<HICON>(s->image)))
            dc->DrawIcon(r.left, r.top, static_cast<int>(s->image)); // the drawing layer's own icons
        return;
    }
    default: {
        fill(dc, r, COLOR_BTNFACE);
        // Types not named here, such as SS_LEFTNOWORDWRAP, fall to left alignment on a single
        // line.
        unsigned format = type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT;
        if (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT)
            format |= DT_WORDBREAK;
        else
            format |= DT_SINGLELINE;
        // DT_VCENTER takes effect only together with DT_SINGLELINE, so centring vertically turns
        // word wrapping off.
        if (style & SS_CENTERIMAGE)
            format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
        if (style & SS_NOPREFIX)
            format |= DT_NOPREFIX;
        text(dc, windowText(window), r, format, ink);
        // Drawn last, so that long text does not run over the border.
        if (style & SS_SUNKEN)
            edge(dc, r, true);
        return;
    }
    }
}
} // namespace

LRESULT staticProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (commonMessage(window, message, wParam, lParam, &result))
        return result;
    switch (message) {
    case WM_PAINT:
        paintStatic(window);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_NCHITTEST:
        // Without SS_NOTIFY the mouse passes through to the window underneath, so a label does not
        // block clicks meant for its parent.
        return (styleOf(window) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_LBUTTONDOWN:
        if (styleOf(window) & SS_NOTIFY)
            notifyParent(window, STN_CLICKED);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (styleOf(window) & SS_NOTIFY)
            notifyParent(window, STN_DBLCLK);
        return 0;
    case WM_SETTEXT:
        result = DefWindowProc(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, TRUE);
        return result;
    case WM_ENABLE:
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case STM_SETICON:
    case STM_SETIMAGE: {
        StaticState* s = stateOf<StaticState>(window);
        const WPARAM previous = s->image;
        // STM_SETICON carries the handle in wParam, while STM_SETIMAGE has the image type there
        // and the handle in lParam.
        s->image = message == STM_SETICON ? wParam : static_cast<WPARAM>(lParam);
        InvalidateRect(window, nullptr, TRUE);
        return static_cast<LRESULT>(previous);
    }
    case STM_GETICON:
    case STM_GETIMAGE: {
        const auto* s = dynamic_cast<StaticState*>(findState(window));
        return s ? static_cast<LRESULT>(s->image) : 0;
    }
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace ui::controls
