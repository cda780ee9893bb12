// The tool bar control.

#include "ui/controls/ToolBar.h"

#include "gdi/CBitmap.h"
#include "ui/controls/ToolTip.h"
#include "ui/controls/internal/ControlSupport.h"
#include "ui/controls/internal/ToolTipSupport.h"
#include "ui/window/WinInput.h"

#include <algorithm>
#include <utility>

namespace ui::controls
{

namespace
{

// Used when a separator's iBitmap gives no positive width of its own.
constexpr int kSeparatorWidth = 8;
constexpr COLORREF kTransparent = RGB(192, 192, 192);

// The images of one added bitmap, as the half-open range from first to first + count in the
// bar-wide numbering that TBBUTTON::iBitmap refers to.
struct Strip {
    const CBitmap* bitmap = nullptr;
    int first = 0; // the image index of its first image
    int count = 0;
};

// Strips are appended and each starts where the one before ended, so together they number the
// images from 0 to images - 1. The button size holds for the whole bar; a separator differs in
// width alone.
struct ToolState : State {
    std::vector<TBBUTTON> buttons;
    std::vector<Strip> strips;
    int images = 0;
    SIZE button{24, 22};
    SIZE bitmap{16, 15};
    int pressed = -1; // the button the left button went down on
    // Whether the pointer was on the pressed button at the last move; a release becomes a click
    // when this is still true.
    bool inside = false;
    HWND tips = nullptr; // TBSTYLE_TOOLTIPS: the bar's tooltip
};

DWORD styleOf(HWND window)
{
    return static_cast<DWORD>(GetWindowLongPtr(window, GWL_STYLE));
}

bool separator(const TBBUTTON& b)
{
    return (b.fsStyle & TBSTYLE_SEP) != 0;
}

// The buttons' rectangles, rows wrapped to the width when the style asks or a button says so.
std::vector<RECT> layout(HWND window, const ToolState* st)
{
    RECT client{};
    GetClientRect(window, &client);
    const bool wrapable = (styleOf(window) & TBSTYLE_WRAPABLE) != 0;
    std::vector<RECT> rects;
    int x = 0, y = 0;
    for (const TBBUTTON& b : st->buttons) {
        if (b.fsState & TBSTATE_HIDDEN) {
            // A hidden button takes an empty rectangle and no room, but keeps its place so that
            // rects[i] still belongs to buttons[i].
            rects.push_back(RECT{});
            continue;
        }
        // A separator stores its width in iBitmap, since it has no image to name.
        const int w = separator(b) ? (b.iBitmap > 0 ? b.iBitmap : kSeparatorWidth) : st->button.cx;
        // With a client width of 100 and buttons 24 wide, four end at 96; the fifth would end at
        // 120, so it moves to x = 0, y = 22. The test x > 0 lets a button wider than the bar stay
        // on its row instead of leaving an empty row above it.
        if (wrapable && x > 0 && x + w > client.right) {
            x = 0;
            y += st->button.cy;
        }
        rects.push_back(RECT{x, y, x + w, y + st->button.cy});
        x += w;
        // The button carrying the wrap state is the last one of its row; the break comes after it,
        // whatever the bar's style says.
        if (b.fsState & TBSTATE_WRAP) {
            x = 0;
            y += st->button.cy;
        }
    }
    return rects;
}

// Gives the first match, so with two buttons sharing a command the later one cannot be reached
// this way. Separators are passed over, whatever their idCommand holds.
int indexOfCommand(const ToolState* st, WPARAM command)
{
    for (std::size_t i = 0; i < st->buttons.size(); ++i)
        if (!separator(st->buttons[i]) && st->buttons[i].idCommand == static_cast<int>(command))
            return static_cast<int>(i);
    return -1;
}

// Separators are reported like buttons, so callers have to sort them out themselves. The result is
// -1 when the point is on neither.
int hit(HWND window, const ToolState* st, POINT p)
{
    const std::vector<RECT> rects = layout(window, st);
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (contains(rects[i], p))
            return static_cast<int>(i);
    return -1;
}

void drawImage(CDC* dc, const ToolState* st, int image, int x, int y, bool enabled)
{
    for (const Strip& strip : st->strips) {
        // An index that no strip covers, such as a negative one, falls through the loop and draws
        // nothing.
        if (image < strip.first || image >= strip.first + strip.count || !strip.bitmap)
            continue;
        // Images lie side by side in a strip: with strips of 3 and 4 images, image 5 is the third
        // of the second strip and starts at (5 - 3) * 16 = 32.
        const int sx = (image - strip.first) * st->bitmap.cx;
        for (int j = 0; j < st->bitmap.cy; ++j)
            for (int i = 0; i < st->bitmap.cx; ++i) {
                const COLORREF c = strip.bitmap->GetPixel(sx + i, j);
                // CLR_INVALID is what a pixel outside the bitmap reads as, so a strip shorter than
                // its announced count leaves gaps instead of drawing a wrong colour.
                if (c == kTransparent || c == CLR_INVALID)
                    continue;
                if (enabled) {
                    dc->SetPixel(x + i, y + j, c);
                } else {
                    // The embossed look of disabled images.
                    dc->SetPixel(x + i + 1, y + j + 1, gdi::GetSysColor(COLOR_BTNHIGHLIGHT));
                    // Rows run downwards, so a highlight pixel set one row below is painted over
                    // later when the image has a pixel there too; highlight remains just along the
                    // lower right edges.
                    dc->SetPixel(x + i, y + j, gdi::GetSysColor(COLOR_BTNSHADOW));
                }
            }
        return;
    }
}

void paintToolBar(HWND window, ToolState* st)
{
    Painter paint(window);
    CDC* dc = paint.dc();
    if (!dc)
        return;
    fill(dc, paint.client(), COLOR_BTNFACE);
    const bool flat = (styleOf(window) & TBSTYLE_FLAT) != 0;
    const std::vector<RECT> rects = layout(window, st);
    // Buttons and rectangles are walked by the same index, which relies on layout returning one
    // entry per button, hidden ones included.
    for (std::size_t i = 0; i < st->buttons.size(); ++i) {
        const TBBUTTON& b = st->buttons[i];
        const RECT& r = rects[i];
        if ((b.fsState & TBSTATE_HIDDEN) || r.right <= r.left)
            continue;
        if (separator(b)) {
            // The separator is a groove: a shadow column left of the middle and a highlight column
            // right of it, each one pixel wide.
            const int mid = (r.left + r.right) / 2;
            fill(dc, rectOf(mid - 1, r.top + 2, mid, r.bottom - 2), COLOR_BTNSHADOW);
            fill(dc, rectOf(mid, r.top + 2, mid + 1, r.bottom - 2), COLOR_BTNHIGHLIGHT);
            continue;
        }
        const bool down = (b.fsState & (TBSTATE_PRESSED | TBSTATE_CHECKED)) != 0;
        const bool enabled = (b.fsState & TBSTATE_ENABLED) != 0;
        // A checked button that is not being pressed gets a lighter face, which tells it from one
        // held down, as both have the sunken edge.
        if ((b.fsState & TBSTATE_CHECKED) && !(b.fsState & TBSTATE_PRESSED))
            fill(dc, rectOf(r.left + 2, r.top + 2, r.right - 2, r.bottom - 2), COLOR_3DLIGHT);
        // On a flat bar a raised button has no edge at all; the edge appears once it is pressed or
        // checked.
        if (!flat || down)
            edge(dc, r, down);
        // The image moves one pixel right and down with a sunken button. A 24 × 22 button at the
        // origin puts a 16 × 15 image at (4, 3), or at (5, 4) when down.
        const int offset = down ? 1 : 0;
        drawImage(dc, st, b.iBitmap, (r.left + r.right - st->bitmap.cx) / 2 + offset,
                  (r.top + r.bottom - st->bitmap.cy) / 2 + offset, enabled);
    }
}

// Sets or clears state bits of the button with that command; FALSE when there is none.
LRESULT changeState(HWND window, ToolState* st, WPARAM command, BYTE bits, bool on)
{
    const int index = indexOfCommand(st, command);
    if (index < 0)
        return FALSE;
    TBBUTTON& b = st->buttons[static_cast<std::size_t>(index)];
    b.fsState = on ? static_cast<BYTE>(b.fsState | bits) : static_cast<BYTE>(b.fsState & ~bits);
    // The whole bar is repainted, not one button, because showing or hiding a button moves those
    // after it.
    InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}

// A click on button `index`: check buttons toggle, a check group's member is checked and the
// group's others cleared; the parent gets the command.
void click(HWND window, ToolState* st, std::size_t index)
{
    TBBUTTON& b = st->buttons[index];
    // Both bits have to be set: a button with the check bit alone toggles in the branch below, and
    // one with the group bit alone keeps its state.
    if ((b.fsStyle & TBSTYLE_CHECKGROUP) == TBSTYLE_CHECKGROUP) {
        std::size_t first = index, last = index;
        auto member = [&](std::size_t i) {
            return (st->buttons[i].fsStyle & TBSTYLE_CHECKGROUP) == TBSTYLE_CHECKGROUP;
        };
        // A group is the unbroken run of check-group buttons around the clicked one; a separator
        // or other button ends it. With members at 2, 3, 4 and a separator at 5, a click on 3
        // clears 2 and 4.
        while (first > 0 && member(first - 1))
            --first;
        while (last + 1 < st->buttons.size() && member(last + 1))
            ++last;
        for (std::size_t i = first; i <= last; ++i)
            st->buttons[i].fsState =
                static_cast<BYTE>(i == index ? st->buttons[i].fsState | TBSTATE_CHECKED
                                             : st->buttons[i].fsState & ~TBSTATE_CHECKED);
    } else if (b.fsStyle & TBSTYLE_CHECK) {
        b.fsState ^= TBSTATE_CHECKED;
    }
    InvalidateRect(window, nullptr, TRUE);
    // The command goes last, after the states are settled, so the parent's handler can query them.
    // That handler may change the bar's buttons, so b must not be used after this call.
    if (HWND parent = GetParent(window))
        SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(b.idCommand), 0),
                    reinterpret_cast<LPARAM>(window));
}

} // namespace

// The shared control messages are answered by commonMessage first. Then mouse messages are passed
// to the tooltip, without being used up, before the bar acts on them itself.
LRESULT toolBarProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (commonMessage(window, message, wParam, lParam, &result))
        return result;
    ToolState* st = stateOf<ToolState>(window);
    // The range stops before the wheel message, whose position is in screen and not client
    // coordinates.
    if ((styleOf(window) & TBSTYLE_TOOLTIPS) && message >= WM_MOUSEFIRST && message <= WM_MBUTTONUP) {
        std::vector<std::pair<UINT_PTR, RECT>> tools;
        const std::vector<RECT> rects = layout(window, st);
        // Separators and hidden buttons get no tool. The command serves as the tool's id, so the
        // parent can tell from the text request which button is meant.
        for (std::size_t i = 0; i < st->buttons.size() && i < rects.size(); ++i)
            if (!separator(st->buttons[i]) && !(st->buttons[i].fsState & TBSTATE_HIDDEN))
                tools.emplace_back(static_cast<UINT_PTR>(st->buttons[i].idCommand), rects[i]);
        const MSG relayed{window, message, wParam, lParam, 0, POINT{0, 0}};
        // The relay may create the tooltip and hand back its handle, so it works on a local copy.
        // The state is fetched again afterwards because the relay sends messages that can run
        // other code, and the handle is then stored in it.
        HWND tips = st->tips;
        relayToolBarTips(window, tips, tools, relayed);
        st = stateOf<ToolState>(window);
        st->tips = tips;
    }
    switch (message) {
    case WM_NOTIFY:
        // The tooltip asks the bar's parent for the text of a button (its command as the id).
        if (const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            header && header->hwndFrom == st->tips)
            return SendMessage(GetParent(window), WM_NOTIFY, wParam, lParam);
        return 0;
    case TB_GETTOOLTIPS:
        return reinterpret_cast<LRESULT>(st->tips);
    case WM_DESTROY:
        // The handle is cleared before the window is destroyed, so messages arriving meanwhile do
        // not see a dying tooltip.
        if (st->tips)
            DestroyWindow(std::exchange(st->tips, nullptr));
        return 0;
    case WM_PAINT:
        paintToolBar(window, st);
        return 0;
    case WM_ERASEBKGND:
        // Painting fills the whole client area itself; erasing first would flicker.
        return 1;
    case TB_BUTTONSTRUCTSIZE:
        return 0;
    case TB_SETBUTTONSIZE:
    case TB_SETBITMAPSIZE: {
        // Width is in the low word and height in the high word. Both are at least 1, which
        // TB_GETROWS needs because it divides by the button height.
        const SIZE size{std::max<LONG>(1, LOWORD(static_cast<std::uintptr_t>(lParam))),
                        std::max<LONG>(1, HIWORD(static_cast<std::uintptr_t>(lParam)))};
        (message == TB_SETBUTTONSIZE ? st->button : st->bitmap) = size;
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    }
    case TB_ADDBITMAP: {
        const auto* add = reinterpret_cast<const TBADDBITMAP*>(lParam);
        if (!add || add->hInst || !add->nID || static_cast<int>(wParam) <= 0)
            return -1;
        // The answer is the index of the strip's first image: adding 3 images gives 0, adding 4
        // more gives 3, and the next strip would start at 7.
        const int first = st->images;
        st->strips.push_back(
            Strip{reinterpret_cast<const CBitmap*>(add->nID), first, static_cast<int>(wParam)});
        st->images += static_cast<int>(wParam);
        return first;
    }
    case TB_ADDBUTTONS:
    case TB_INSERTBUTTON: {
        const auto* buttons = reinterpret_cast<const TBBUTTON*>(lParam);
        if (!buttons)
            return FALSE;
        // wParam means the number of buttons when adding and the position when inserting; a
        // position past the end appends.
        const std::size_t count = message == TB_ADDBUTTONS ? wParam : 1;
        const std::size_t at =
            message == TB_ADDBUTTONS ? st->buttons.size() : std::min<std::size_t>(wParam, st->buttons.size());
        st->buttons.insert(st->buttons.begin() + static_cast<std::ptrdiff_t>(at), buttons, buttons + count);
        // The stored index might now mean another button, so a press in progress is dropped and
        // its release does not click.
        st->pressed = -1;
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    }
    case TB_DELETEBUTTON:
        if (wParam >= st->buttons.size())
            return FALSE;
        st->buttons.erase(st->buttons.begin() + static_cast<std::ptrdiff_t>(wParam));
        st->pressed = -1;
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    case TB_GETBUTTON:
        if (wParam >= st->buttons.size() || !lParam)
            return FALSE;
        *reinterpret_cast<TBBUTTON*>(lParam) = st->buttons[wParam];
        return TRUE;
    case TB_BUTTONCOUNT:
        return static_cast<LRESULT>(st->buttons.size());
    case TB_COMMANDTOINDEX:
        return indexOfCommand(st, wParam);
    case TB_ENABLEBUTTON:
        // The new setting is in the low word of lParam; the high word is ignored.
        return changeState(window, st, wParam, TBSTATE_ENABLED,
                           LOWORD(static_cast<std::uintptr_t>(lParam)) != 0);
    case TB_CHECKBUTTON:
        return changeState(window, st, wParam, TBSTATE_CHECKED,
                           LOWORD(static_cast<std::uintptr_t>(lParam)) != 0);
    case TB_PRESSBUTTON:
        return changeState(window, st, wParam, TBSTATE_PRESSED,
                           LOWORD(static_cast<std::uintptr_t>(lParam)) != 0);
    case TB_HIDEBUTTON:
        return changeState(window, st, wParam, TBSTATE_HIDDEN,
                           LOWORD(static_cast<std::uintptr_t>(lParam)) != 0);
    case TB_ISBUTTONENABLED:
    case TB_ISBUTTONCHECKED:
    case TB_ISBUTTONPRESSED: {
        const int index = indexOfCommand(st, wParam);
        if (index < 0)
            return -1;
        const BYTE bit = message == TB_ISBUTTONENABLED   ? TBSTATE_ENABLED
                         : message == TB_ISBUTTONCHECKED ? TBSTATE_CHECKED
                                                         : TBSTATE_PRESSED;
        return (st->buttons[static_cast<std::size_t>(index)].fsState & bit) != 0;
    }
    case TB_GETSTATE: {
        const int index = indexOfCommand(st, wParam);
        return index < 0 ? -1 : st->buttons[static_cast<std::size_t>(index)].fsState;
    }
    case TB_SETSTATE: {
        const int index = indexOfCommand(st, wParam);
        if (index < 0)
            return FALSE;
        // This replaces the whole state, so bits missing from lParam are cleared, TBSTATE_ENABLED
        // among them.
        st->buttons[static_cast<std::size_t>(index)].fsState =
            static_cast<BYTE>(LOWORD(static_cast<std::uintptr_t>(lParam)));
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    }
    case TB_GETITEMRECT: {
        if (wParam >= st->buttons.size() || !lParam)
            return FALSE;
        *reinterpret_cast<RECT*>(lParam) = layout(window, st)[wParam];
        return TRUE;
    }
    case TB_GETROWS: {
        int rows = 0;
        for (const RECT& r : layout(window, st))
            if (r.right > r.left)
                rows = std::max(rows, static_cast<int>(r.bottom) / static_cast<int>(st->button.cy));
        return std::max(rows, 1);
    }
    case TB_HITTEST: {
        const auto* p = reinterpret_cast<const POINT*>(lParam);
        if (!p)
            return -1;
        const int index = hit(window, st, *p);
        // Separators are told apart by a negative answer: one at index 2 gives -3.
        return index >= 0 && separator(st->buttons[static_cast<std::size_t>(index)]) ? -index - 1 : index;
    }
    case TB_AUTOSIZE:
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        const int index = hit(window, st, pointOf(lParam));
        if (index < 0)
            return 0;
        TBBUTTON& b = st->buttons[static_cast<std::size_t>(index)];
        if (separator(b) || !(b.fsState & TBSTATE_ENABLED))
            return 0;
        st->pressed = index;
        st->inside = true;
        b.fsState |= TBSTATE_PRESSED;
        // With the capture held, moves and the release reach the bar even when the pointer is
        // outside it.
        SetCapture(window);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (st->pressed >= 0) {
            const bool inside = hit(window, st, pointOf(lParam)) == st->pressed;
            // The state changes just when the pointer crosses the button's border, which saves a
            // repaint on each move.
            if (inside != st->inside) {
                st->inside = inside;
                changeState(window, st,
                            static_cast<WPARAM>(st->buttons[static_cast<std::size_t>(st->pressed)].idCommand),
                            TBSTATE_PRESSED, inside);
            }
        }
        return 0;
    case WM_LBUTTONUP:
    // Losing the capture ends the press like a release does, but without a click.
    case WM_CAPTURECHANGED: {
        if (st->pressed < 0)
            return 0;
        // The index is taken out first because ReleaseCapture below sends WM_CAPTURECHANGED back
        // to this procedure; that nested call then finds no press and returns.
        const auto index = static_cast<std::size_t>(std::exchange(st->pressed, -1));
        if (index >= st->buttons.size())
            return 0;
        st->buttons[index].fsState &= static_cast<BYTE>(~TBSTATE_PRESSED);
        InvalidateRect(window, nullptr, TRUE);
        if (message == WM_LBUTTONUP) {
            // The capture goes before the command is sent, so a parent that opens a dialog in its
            // handler does not find the mouse still bound to the bar.
            ReleaseCapture();
            if (st->inside)
                click(window, st, index);
        }
        return 0;
    }
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace ui::controls
