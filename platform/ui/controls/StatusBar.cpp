// The status bar control.

#include "ui/controls/StatusBar.h"

#include "ui/controls/internal/ControlSupport.h"
#include "ui/window/WinInput.h"

#include <algorithm>
#include <cstring>

namespace ui::controls
{

namespace
{

// Paints a status bar and answers its messages. Messages reach statusBarProcedure, which edits the
// StatusState and invalidates the window; the next WM_PAINT has paintStatus redraw the whole bar
// from that state. Positions are not stored: partRect derives them from the right edges for both
// painting and SB_GETRECT, so the two agree. Simple mode shows one separate part and leaves the
// ordinary ones untouched, so switching back brings them up again.
constexpr int kMaxParts = 256;

struct Part {
    int right = -1; // -1: to the bar's right end
    std::string text;
    UINT kind = 0; // SBT_* bits
    ULONG_PTR data = 0;
};

// The list starts with one part and SB_SETPARTS refuses counts below 1, so it is never empty;
// WM_SETTEXT relies on this when it writes to part 0 without a null check.
struct StatusState : State {
    std::vector<Part> parts = std::vector<Part>(1);
    Part simple;
    bool isSimple = false;
    int minHeight = 0;
};

// The rectangle of part `index` in client coordinates.
RECT partRect(HWND window, const StatusState* st, std::size_t index)
{
    RECT client{};
    GetClientRect(window, &client);
    const int top = client.top + 2, bottom = client.bottom;
    if (st->isSimple)
        return RECT{client.left, top, client.right, bottom};
    int left = client.left;
    // Each part starts 2 pixels after the previous one ends. Right edges of 100, 200 and -1 in a
    // client area 300 wide give 0-100, 102-200 and 202-300.
    for (std::size_t i = 0; i < st->parts.size(); ++i) {
        int right = st->parts[i].right < 0 ? client.right : std::min<int>(st->parts[i].right, client.right);
        // An edge that lies left of the part's own start gives an empty rectangle instead of an
        // inverted one.
        right = std::max(right, left);
        if (i == index)
            return RECT{left, top, right, bottom};
        left = right + 2;
    }
    return RECT{};
}

void drawPart(HWND window, CDC* dc, HDC handle, const Part& part, const RECT& r, UINT id)
{
    if (!(part.kind & SBT_NOBORDERS))
        edge(dc, r, !(part.kind & SBT_POPOUT));
    const RECT inside{r.left + 2, r.top + 1, r.right - 2, r.bottom - 1};
    // The parent draws the part during this synchronous SendMessage, while the device context is
    // still open. It gets the part's index, or SB_SIMPLEID, and the value that came with
    // SB_SETTEXT.
    if (part.kind & SBT_OWNERDRAW) {
        DRAWITEMSTRUCT draw{
            0,        static_cast<UINT>(GetDlgCtrlID(window)), id, ODA_DRAWENTIRE, 0, window, handle, inside,
            part.data};
        if (HWND parent = GetParent(window))
            SendMessage(parent, WM_DRAWITEM, static_cast<WPARAM>(GetDlgCtrlID(window)),
                        reinterpret_cast<LPARAM>(&draw));
        return;
    }
    // Tabs: text after one tab is centred, after two right-aligned.
    std::string left = part.text, centre, right;
    if (const std::size_t tab = left.find('\t'); tab != std::string::npos) {
        centre = left.substr(tab + 1);
        left.resize(tab);
        if (const std::size_t second = centre.find('\t'); second != std::string::npos) {
            right = centre.substr(second + 1);
            centre.resize(second);
        }
    }
    const COLORREF ink = gdi::GetSysColor(COLOR_BTNTEXT);
    const unsigned format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    const RECT area{inside.left + 1, inside.top, inside.right - 1, inside.bottom};
    text(dc, left, area, format | DT_LEFT, ink);
    text(dc, centre, area, format | DT_CENTER, ink);
    text(dc, right, area, format | DT_RIGHT, ink);
}

void paintStatus(HWND window, StatusState* st)
{
    Painter paint(window);
    CDC* dc = paint.dc();
    if (!dc)
        return;
    const RECT client = paint.client();
    fill(dc, client, COLOR_BTNFACE);
    if (st->isSimple) {
        drawPart(window, dc, paint.handle(), st->simple, partRect(window, st, 0), SB_SIMPLEID);
    } else {
        for (std::size_t i = 0; i < st->parts.size(); ++i)
            drawPart(window, dc, paint.handle(), st->parts[i], partRect(window, st, i), static_cast<UINT>(i));
    }
    if (GetWindowLongPtr(window, GWL_STYLE) & SBARS_SIZEGRIP) {
        // Three diagonal ridges in the bottom-right corner.
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 12 - 4 * k; ++i) {
                // Each step goes one pixel left and one down. The ridges start 12, 8 and 4 pixels
                // above the bottom and are just as many pixels long, so all of them end on the
                // last row.
                const int x = client.right - 2 - i, y = client.bottom - 12 + 4 * k + i;
                dc->FillSolidRect(ARect{x, y, x + 1, y + 1}, gdi::GetSysColor(COLOR_BTNHIGHLIGHT));
                dc->FillSolidRect(ARect{x + 1, y, x + 2, y + 1}, gdi::GetSysColor(COLOR_BTNSHADOW));
            }
    }
}

// Null means there is no such part. The pointer leads into the vector, so it holds only until
// SB_SETPARTS resizes the list.
Part* partOf(StatusState* st, UINT index)
{
    if (index == SB_SIMPLEID)
        return &st->simple;
    return index < st->parts.size() ? &st->parts[index] : nullptr;
}

} // namespace

LRESULT statusBarProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (commonMessage(window, message, wParam, lParam, &result))
        return result;
    StatusState* st = stateOf<StatusState>(window);
    switch (message) {
    case WM_PAINT:
        paintStatus(window, st);
        return 0;
    case WM_ERASEBKGND:
        // paintStatus fills the whole client area itself, so erasing first would only add flicker.
        return 1;
    case WM_SETTEXT:
        // The window text is the first part's (the simple text in simple mode).
        result = DefWindowProc(window, message, wParam, lParam);
        partOf(st, st->isSimple ? SB_SIMPLEID : 0)->text =
            lParam ? reinterpret_cast<const char*>(lParam) : "";
        InvalidateRect(window, nullptr, TRUE);
        return result;
    case SB_SETPARTS: {
        const int count = static_cast<int>(wParam);
        if (count < 1 || count > kMaxParts || !lParam)
            return FALSE;
        const auto* rights = reinterpret_cast<const int*>(lParam);
        // Parts that remain keep their text and kind; added ones start empty, and those cut off
        // lose their content.
        st->parts.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            st->parts[static_cast<std::size_t>(i)].right = rights[i];
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    }
    case SB_GETPARTS: {
        auto* out = reinterpret_cast<int*>(lParam);
        // The caller's count limits what is copied, but the return value is the full number of
        // parts. A null array just asks for that number.
        const std::size_t n = std::min<std::size_t>(wParam, st->parts.size());
        for (std::size_t i = 0; out && i < n; ++i)
            out[i] = st->parts[i].right;
        return static_cast<LRESULT>(st->parts.size());
    }
    case SB_SETTEXT: {
        // The low byte picks the part and the bits above it the kind: 0x0201 means part 1 with
        // SBT_POPOUT.
        Part* part = partOf(st, static_cast<UINT>(wParam & 0xFF));
        if (!part)
            return FALSE;
        part->kind =
            static_cast<UINT>(wParam) & (SBT_OWNERDRAW | SBT_NOBORDERS | SBT_POPOUT | SBT_RTLREADING);
        if (part->kind & SBT_OWNERDRAW) {
            part->data = static_cast<ULONG_PTR>(lParam);
            part->text.clear();
        } else {
            part->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        }
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    }
    case SB_GETTEXT:
    case SB_GETTEXTLENGTH: {
        const Part* part = partOf(st, static_cast<UINT>(wParam & 0xFF));
        if (!part)
            return 0;
        if (part->kind & SBT_OWNERDRAW)
            return static_cast<LRESULT>(part->data);
        if (message == SB_GETTEXT && lParam)
            std::memcpy(reinterpret_cast<char*>(lParam), part->text.c_str(), part->text.size() + 1);
        // Length in the low word, kind in the high word: five characters with SBT_POPOUT give
        // 0x02000005. The cap keeps a longer text from wrapping round in the low word.
        return MAKELONG(static_cast<WORD>(std::min<std::size_t>(part->text.size(), 0xFFFF)),
                        static_cast<WORD>(part->kind));
    }
    case SB_GETRECT: {
        // In simple mode the index is not checked, because partRect ignores it and returns the
        // whole bar.
        if (!lParam || (!st->isSimple && wParam >= st->parts.size()))
            return FALSE;
        *reinterpret_cast<RECT*>(lParam) = partRect(window, st, wParam);
        return TRUE;
    }
    case SB_GETBORDERS: {
        if (!lParam)
            return FALSE;
        auto* out = reinterpret_cast<int*>(lParam);
        out[0] = 0; // horizontal border
        // This and the next value repeat the top offset and the gap used in partRect; change them
        // together.
        out[1] = 2; // vertical border
        out[2] = 2; // between parts
        return TRUE;
    }
    case SB_SETMINHEIGHT:
        st->minHeight = static_cast<int>(wParam);
        return 0;
    case SB_SIMPLE:
        st->isSimple = wParam != 0;
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case SB_ISSIMPLE:
        return st->isSimple;
    case WM_NCHITTEST:
        if (GetWindowLongPtr(window, GWL_STYLE) & SBARS_SIZEGRIP) {
            RECT r{};
            GetWindowRect(window, &r);
            // The point and the window rectangle are both in screen coordinates. Answering
            // HTBOTTOMRIGHT makes the system treat a drag here as sizing from the corner.
            const POINT p = pointOf(lParam);
            if (p.x >= r.right - GetSystemMetrics(SM_CXVSCROLL) && p.y >= r.top)
                return HTBOTTOMRIGHT;
        }
        return DefWindowProc(window, message, wParam, lParam);
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace ui::controls
