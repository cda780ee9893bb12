// Edit controls: one line or several, the selection and caret, keys and characters, the text
// limit, undo of the last change, EN_UPDATE/EN_CHANGE after every change.

#include "ui/clipboard/WinClipboard.h"
#include "ui/controls/internal/ControlSupport.h"
#include "ui/menu/WinMenu.h"
#include "ui/window/WinBeep.h"
#include "ui/window/WinInput.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

namespace ui::controls
{

namespace
{

// Pixels left free between the client edge and the text. positionOf, indexAt and paintEdit each
// apply it, so hit testing and drawing agree on where lines start.
constexpr int kMargin = 2;
constexpr std::size_t kDefaultLimit = 30000;

// The text itself is not here: the window keeps it, and functions fetch it with windowText when
// needed. Positions are byte offsets into that text. Since `caret` may lie before `anchor`, code
// that needs a range takes the minimum and maximum of the two; equal values mean no selection.
struct EditState : State {
    std::size_t anchor = 0; // the fixed end of the selection
    std::size_t caret = 0;  // the moving end
    // The largest text size, in bytes, that replaceSelection will produce. EM_LIMITTEXT changes
    // it.
    std::size_t limit = kDefaultLimit;
    bool modified = false;
    // The complete text before the last undoable change, not a difference. There is one level, and
    // undo swaps it with the current text.
    std::string undoText;
    bool canUndo = false;
    int scrollX = 0;
    // The line drawn at the top. placeCaret moves it to keep the caret visible.
    std::size_t firstLine = 0;
    bool selecting = false; // a drag with the left button
};

DWORD styleOf(HWND window)
{
    return static_cast<DWORD>(GetWindowLongPtr(window, GWL_STYLE));
}
bool multiLine(HWND window)
{
    return (styleOf(window) & ES_MULTILINE) != 0;
}

// The starts of the lines (a line ends before "\r\n" or "\n").
std::vector<std::size_t> lineStarts(const std::string& s)
{
    // The list starts with 0, so even empty text has one line. "ab\r\ncd" gives {0, 4}, and a
    // trailing line break adds an empty last line.
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\n')
            starts.push_back(i + 1);
    return starts;
}

// The offset just past the line's last visible character, without its line break. In "ab\r\ncd"
// the line at 0 ends at 2, and the one at 4 ends at 6, the text's size.
std::size_t lineEnd(const std::string& s, std::size_t start)
{
    std::size_t end = s.find('\n', start);
    if (end == std::string::npos)
        return s.size();
    // The first test keeps the look back inside the line: on an empty line ending in a bare '\n'
    // the character before belongs to the previous line.
    if (end > start && s[end - 1] == '\r')
        --end;
    return end;
}

std::size_t lineOf(const std::vector<std::size_t>& starts, std::size_t index)
{
    return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), index) - starts.begin()) -
           1;
}

// One star per byte keeps the offsets of the shown and the real text the same, so measuring and
// selecting work alike for password fields. Measure this string, not the real one, or the caret
// would drift from what is drawn.
std::string shown(HWND window, const std::string& s)
{
    return (styleOf(window) & ES_PASSWORD) ? std::string(s.size(), '*') : s;
}

// Goes straight to the default procedure. Sending WM_SETTEXT to the window would come back to
// editProcedure, which resets the selection, the scrolling and the undo state and notifies the
// parent.
void setText(HWND window, const std::string& s)
{
    DefWindowProc(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s.c_str()));
}

// The pixel position of a character index in client coordinates.
POINT positionOf(HWND window, EditState* st, const std::string& s, std::size_t index)
{
    // The index must not exceed the text's size; select keeps the caret within it.
    const auto starts = lineStarts(s);
    const std::size_t line = lineOf(starts, index);
    const int x = textWidth(shown(window, s.substr(starts[line], index - starts[line])));
    // A line above the first visible one is placed on row 0 instead of letting the unsigned
    // subtraction wrap round.
    const int y = static_cast<int>(line - std::min(line, st->firstLine)) * lineHeight();
    return POINT{kMargin + x - st->scrollX, kMargin + y};
}

// The reverse of positionOf: picks the row, then the character boundary nearest to the point. It
// measures ever longer prefixes of the line, so the cost grows with the line's length.
std::size_t indexAt(HWND window, EditState* st, const std::string& s, POINT p)
{
    const auto starts = lineStarts(s);
    // Points above the text count as row 0, and those below the last line are cut to that line, so
    // dragging outside the field still gives a valid index.
    const int row = std::max(0, (p.y - kMargin) / std::max(1, lineHeight()));
    const std::size_t line = std::min(starts.size() - 1, st->firstLine + static_cast<std::size_t>(row));
    const std::size_t begin = starts[line], end = lineEnd(s, begin);
    const int x = p.x - kMargin + st->scrollX;
    std::size_t best = begin;
    for (std::size_t i = begin; i <= end; ++i) {
        const int w = textWidth(shown(window, s.substr(begin, i - begin)));
        if (w <= x)
            best = i;
        if (w > x) {
            if (i > begin) {
                const int prev = textWidth(shown(window, s.substr(begin, i - 1 - begin)));
                // The point lies between two boundaries, so the nearer one wins. With boundaries
                // at 0, 8 and 16, x = 10 is 2 from 8 and 6 from 16 and gives index 1; x = 13 gives
                // index 2. A tie goes to the right.
                best = (x - prev < w - x) ? i - 1 : i;
            }
            break;
        }
    }
    return std::max(best, begin);
}

// Call this after a change to the text or the caret: it scrolls just far enough to show the caret,
// moves the system caret if the field has the focus, and asks for a repaint.
void placeCaret(HWND window, EditState* st)
{
    const std::string s = windowText(window);
    RECT client{};
    GetClientRect(window, &client);
    // Keep the caret in view.
    const auto starts = lineStarts(s);
    const std::size_t line = lineOf(starts, st->caret);
    const int visibleLines =
        std::max(1, (static_cast<int>(client.bottom) - 2 * kMargin) / std::max(1, lineHeight()));
    if (line < st->firstLine)
        st->firstLine = line;
    else if (line >= st->firstLine + static_cast<std::size_t>(visibleLines))
        st->firstLine = line - static_cast<std::size_t>(visibleLines) + 1;
    const int x = textWidth(shown(window, s.substr(starts[line], st->caret - starts[line])));
    const int width = static_cast<int>(client.right) - 2 * kMargin;
    // Scrolls a third of the width beyond what is needed, so that typing at the edge does not
    // scroll on each character. With width 90 and the caret at 100, scrollX becomes 40 and the
    // caret appears at 60. Going back works the same way but stops at 0.
    if (x - st->scrollX > width)
        st->scrollX = x - width + width / 3;
    else if (x < st->scrollX)
        st->scrollX = std::max(0, x - width / 3);
    // A thread has one caret, which belongs to the focused window, so an unfocused field must not
    // move it.
    if (GetFocus() == window) {
        const POINT p = positionOf(window, st, s, st->caret);
        SetCaretPos(p.x, p.y);
    }
    InvalidateRect(window, nullptr, TRUE);
}

// Both ends are cut to the text's size, so callers may pass larger values. The order is kept:
// `caret` is the end that moves and stays in view.
void select(HWND window, EditState* st, std::size_t anchor, std::size_t caret)
{
    const std::size_t size = static_cast<std::size_t>(GetWindowTextLength(window));
    st->anchor = std::min(anchor, size);
    st->caret = std::min(caret, size);
    placeCaret(window, st);
}

// Replaces the selection with `text` (cut to the limit); false when nothing could change.
bool replaceSelection(HWND window, EditState* st, std::string text, bool undoable)
{
    // Typing, pasting, deleting and EM_REPLACESEL all come through here, which is what keeps the
    // limit, the undo text and the notifications consistent. With no selection the text is
    // inserted at the caret.
    std::string s = windowText(window);
    const std::size_t from = std::min(st->anchor, st->caret), to = std::max(st->anchor, st->caret);
    // The replaced part does not count against the limit. With limit 10, 8 characters and 3 of
    // them selected, 5 remain, so there is room for 5, and a paste of 7 is cut to 5. Text already
    // over the limit leaves no room instead of a wrapped number.
    const std::size_t room = st->limit > s.size() - (to - from) ? st->limit - (s.size() - (to - from)) : 0;
    bool cut = false;
    if (text.size() > room) {
        text.resize(room);
        cut = true;
    }
    // Nothing to insert and nothing to remove: the undo text stays as it was and EN_CHANGE is not
    // sent. EN_MAXTEXT still goes out if the limit was what emptied the text.
    if (text.empty() && from == to) {
        if (cut)
            notifyParent(window, EN_MAXTEXT);
        return false;
    }
    if (undoable) {
        // Saved before the edit below, while `s` is still the old text.
        st->undoText = s;
        st->canUndo = true;
    }
    s.replace(from, to - from, text);
    notifyParent(window, EN_UPDATE);
    setText(window, s);
    // The caret ends up behind the inserted text with nothing selected. This comes after setText,
    // since placeCaret reads the text back from the window.
    st->anchor = st->caret = from + text.size();
    st->modified = true;
    placeCaret(window, st);
    notifyParent(window, EN_CHANGE);
    if (cut)
        notifyParent(window, EN_MAXTEXT);
    return true;
}

std::string selectedText(HWND window, const EditState* st)
{
    const std::string s = windowText(window);
    // Both ends are cut to the current size, so that substr cannot be asked for a start beyond the
    // text.
    const std::size_t from = std::min({st->anchor, st->caret, s.size()});
    const std::size_t to = std::min(std::max(st->anchor, st->caret), s.size());
    return s.substr(from, to - from);
}

// Puts the selection on the clipboard as text; false (nothing changed) when there is no selection,
// the field hides its text or the clipboard cannot be opened.
bool copySelection(HWND window, const EditState* st)
{
    if (st->anchor == st->caret || (styleOf(window) & ES_PASSWORD))
        return false;
    const std::string text = selectedText(window, st);
    // The clipboard takes movable global memory, and CF_TEXT needs the terminator, hence the extra
    // byte.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    if (!block)
        return false;
    char* bytes = static_cast<char*>(GlobalLock(block));
    std::memcpy(bytes, text.c_str(), text.size() + 1);
    GlobalUnlock(block);
    if (!OpenClipboard(window)) {
        GlobalFree(block);
        return false;
    }
    EmptyClipboard();
    // On success the system owns the block, and it must not be freed or used again. On failure it
    // is still ours and is freed below.
    const bool set = SetClipboardData(CF_TEXT, block) != nullptr;
    if (!set)
        GlobalFree(block);
    // CloseClipboard stands first so that it runs even when setting the data failed; a clipboard
    // left open would block other programs.
    return CloseClipboard() && set;
}

// The clipboard's text as the field takes it: up to the first line break in a one-line field,
// line breaks as CR LF in a multi-line one.
std::optional<std::string> clipboardText(HWND window)
{
    if (!OpenClipboard(window))
        return std::nullopt;
    std::optional<std::string> text;
    if (HGLOBAL block = GetClipboardData(CF_TEXT)) {
        const char* bytes = static_cast<const char*>(GlobalLock(block));
        const std::size_t size = GlobalSize(block);
        // The search for the terminator stops at the block's size, because the data comes from
        // another program and may not have one.
        if (bytes)
            text = std::string(bytes, strnlen(bytes, size));
        GlobalUnlock(block);
    }
    // Closed before the line breaks are converted, as the text has been copied by then.
    CloseClipboard();
    if (!text)
        return std::nullopt;
    std::string taken;
    for (std::size_t i = 0; i < text->size(); ++i) {
        const char c = (*text)[i];
        if (c == '\r' || c == '\n') {
            if (!multiLine(window))
                break;
            taken += "\r\n";
            // Takes the '\n' of a CR LF pair together with its '\r', so the pair gives one break
            // and not two. "a\nb\r\nc" becomes "a\r\nb\r\nc".
            if (c == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n')
                ++i;
            continue;
        }
        taken += c;
    }
    return taken;
}

void cutSelection(HWND window, EditState* st)
{
    if (styleOf(window) & ES_READONLY)
        return;
    // Deletes only what has reached the clipboard, so a failed copy loses no text. A password
    // field refuses the copy and therefore the cut.
    if (copySelection(window, st))
        replaceSelection(window, st, "", true);
}

void paste(HWND window, EditState* st)
{
    if (styleOf(window) & ES_READONLY)
        return;
    // With no text on the clipboard the field is left alone and the selection stays.
    if (const auto text = clipboardText(window))
        replaceSelection(window, st, *text, true);
}

// Swaps the current text with the saved one, so a second undo brings the change back. `canUndo`
// stays set for that reason. The caret goes to the start of the text.
bool undo(HWND window, EditState* st)
{
    if (!st->canUndo)
        return false;
    // Taken before setText overwrites it, as it becomes the next undo text.
    const std::string previous = windowText(window);
    notifyParent(window, EN_UPDATE);
    setText(window, st->undoText);
    st->undoText = previous;
    st->anchor = st->caret = std::min(st->caret, st->undoText.size());
    select(window, st, 0, 0);
    notifyParent(window, EN_CHANGE);
    return true;
}

// The field's own context menu at a screen point (from the keyboard: at the caret).
void contextMenu(HWND window, EditState* st, int x, int y)
{
    // Both coordinates at -1 mean that the menu was asked for from the keyboard.
    if (x == -1 && y == -1) {
        POINT p = positionOf(window, st, windowText(window), st->caret);
        ClientToScreen(window, &p);
        x = p.x;
        y = p.y;
    }
    if (GetFocus() != window)
        SetFocus(window);
    const bool readOnly = (styleOf(window) & ES_READONLY) != 0;
    const bool selection = st->anchor != st->caret;
    const bool hidden = (styleOf(window) & ES_PASSWORD) != 0;
    const std::size_t size = static_cast<std::size_t>(GetWindowTextLength(window));
    // True when the selection already covers the whole text, in which case Select All is greyed.
    const bool all = std::min(st->anchor, st->caret) == 0 && std::max(st->anchor, st->caret) >= size;
    auto state = [](bool on) { return on ? MF_STRING : MF_STRING | MF_GRAYED; };
    HMENU menu = CreatePopupMenu();
    // The item ids are the edit messages themselves, so the chosen command can be sent back to the
    // window as it is, and the menu takes the same path as a program sending the message.
    AppendMenu(menu, state(st->canUndo && !readOnly), WM_UNDO, "&Undo");
    AppendMenu(menu, MF_SEPARATOR, 0, static_cast<LPCSTR>(nullptr));
    AppendMenu(menu, state(selection && !readOnly && !hidden), WM_CUT, "Cu&t");
    AppendMenu(menu, state(selection && !hidden), WM_COPY, "&Copy");
    AppendMenu(menu, state(!readOnly && IsClipboardFormatAvailable(CF_TEXT)), WM_PASTE, "&Paste");
    AppendMenu(menu, state(selection && !readOnly), WM_CLEAR, "&Delete");
    AppendMenu(menu, MF_SEPARATOR, 0, static_cast<LPCSTR>(nullptr));
    AppendMenu(menu, state(size > 0 && !all), EM_SETSEL, "Select &All");
    const UINT command = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, x, y, 0, window, nullptr));
    DestroyMenu(menu);
    // The menu runs its own message loop, during which the window may be destroyed; `st` would
    // then be gone too. Zero means that the menu was dismissed.
    if (!IsWindow(window) || command == 0)
        return;
    // Select All needs the range 0 to -1, where -1 stands for the end of the text. The other
    // commands take no parameters.
    if (command == EM_SETSEL)
        SendMessage(window, EM_SETSEL, 0, -1);
    else
        SendMessage(window, command, 0, 0);
}

// Handles the control codes first, then the editing characters, then printable text. Copying comes
// before the read-only test because it is allowed in a read-only field; cut and paste make that
// test themselves.
void onChar(HWND window, EditState* st, char32_t c)
{
    switch (c) { // Ctrl with C, V, X and Z
    case 0x03:
        copySelection(window, st);
        return;
    case 0x16:
        paste(window, st);
        return;
    case 0x18:
        cutSelection(window, st);
        return;
    case 0x1A:
        undo(window, st);
        return;
    default:
        break;
    }
    const DWORD style = styleOf(window);
    if (style & ES_READONLY)
        return;
    if (c == 0x08) { // backspace
        // With nothing selected, the character before the caret is selected and then removed like
        // any selection. A CR LF pair goes as one: in "ab\r\ncd" with the caret at 4, `back` moves
        // from 3 to 2 and both bytes are deleted. At the start of the text nothing is selected and
        // nothing happens.
        if (st->anchor == st->caret && st->caret > 0) {
            const std::string s = windowText(window);
            std::size_t back = st->caret - 1;
            if (back > 0 && s[back] == '\n' && s[back - 1] == '\r')
                --back;
            st->anchor = back;
        }
        replaceSelection(window, st, "", true);
        return;
    }
    if (c == '\r') {
        // A one-line field swallows Enter, so no line break gets in by typing.
        if (multiLine(window))
            replaceSelection(window, st, "\r\n", true);
        return;
    }
    if (c == 0x01) { // Ctrl+A
        select(window, st, 0, static_cast<std::size_t>(GetWindowTextLength(window)));
        return;
    }
    // Characters of the code page only (the text is kept in it; typed input arrives converted).
    if (c < 0x20 || c == 0x7F)
        return;
    if (c > 0xFF) {
        MessageBeep(0);
        return;
    }
    if ((style & ES_NUMBER) && (c < '0' || c > '9'))
        return;
    // The tests above leave values from 0x20 to 0xFF, so the character fits one byte.
    char byte = static_cast<char>(c);
    if (style & ES_UPPERCASE)
        byte = static_cast<char>(std::toupper(static_cast<unsigned char>(byte)));
    else if (style & ES_LOWERCASE)
        byte = static_cast<char>(std::tolower(static_cast<unsigned char>(byte)));
    replaceSelection(window, st, std::string(1, byte), true);
}

// Movement keys compute a new caret position in `to` and share the select call at the end. Editing
// keys do their work and return from inside the switch.
void onKey(HWND window, EditState* st, UINT key)
{
    const std::string s = windowText(window);
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const auto starts = lineStarts(s);
    const std::size_t line = lineOf(starts, st->caret);
    std::size_t to = st->caret;
    switch (key) {
    case VK_LEFT:
        // Without Shift, an arrow key first collapses a selection to its left or right end instead
        // of moving by one character.
        if (!shift && st->anchor != st->caret) {
            to = std::min(st->anchor, st->caret);
            break;
        }
        if (to > 0)
            to -= (to >= 2 && s[to - 1] == '\n' && s[to - 2] == '\r') ? 2 : 1;
        break;
    case VK_RIGHT:
        if (!shift && st->anchor != st->caret) {
            to = std::max(st->anchor, st->caret);
            break;
        }
        if (to < s.size())
            to += (s[to] == '\r' && to + 1 < s.size() && s[to + 1] == '\n') ? 2 : 1;
        break;
    case VK_HOME:
        to = starts[line];
        break;
    case VK_END:
        to = lineEnd(s, starts[line]);
        break;
    case VK_UP:
    case VK_DOWN: {
        if (!multiLine(window))
            return;
        // Up on the first line and Down on the last do nothing, which also keeps `target` within
        // the list.
        if ((key == VK_UP && line == 0) || (key == VK_DOWN && line + 1 >= starts.size()))
            return;
        const std::size_t target = key == VK_UP ? line - 1 : line + 1;
        const std::size_t column = st->caret - starts[line];
        // Keeps the column counted in characters and cuts it to the target line: from column 10 to
        // a line of 4 characters the caret lands at its end. The old column is not remembered for
        // the next move.
        to = std::min(starts[target] + column, lineEnd(s, starts[target]));
        break;
    }
    case VK_INSERT:
        if (shift)
            paste(window, st);
        else if (GetKeyState(VK_CONTROL) < 0)
            copySelection(window, st);
        return;
    case VK_DELETE:
        if (shift) {
            cutSelection(window, st);
            return;
        }
        if (styleOf(window) & ES_READONLY)
            return;
        // Delete without a selection selects the next character, or a whole CR LF pair, and
        // removes it. At the end of the text nothing is selected and the call below changes
        // nothing.
        if (st->anchor == st->caret && st->caret < s.size())
            st->anchor =
                st->caret +
                ((s[st->caret] == '\r' && st->caret + 1 < s.size() && s[st->caret + 1] == '\n') ? 2 : 1);
        replaceSelection(window, st, "", true);
        return;
    default:
        return;
    }
    // Shift leaves the anchor in place and so extends the selection; otherwise both ends move to
    // the new position.
    select(window, st, shift ? st->anchor : to, to);
}

// Draws from `firstLine` down to the bottom edge. The text of each line is drawn in full first,
// and its selected part is then painted over it.
void paintEdit(HWND window, EditState* st)
{
    Painter paint(window);
    CDC* dc = paint.dc();
    if (!dc)
        return;
    const RECT r = paint.client();
    const DWORD style = styleOf(window);
    const bool enabled = IsWindowEnabled(window);
    fill(dc, r, (style & ES_READONLY) || !enabled ? COLOR_BTNFACE : COLOR_WINDOW);
    const std::string s = windowText(window);
    const auto starts = lineStarts(s);
    const std::size_t from = std::min(st->anchor, st->caret), to = std::max(st->anchor, st->caret);
    // The selection is hidden while the field lacks the focus, unless ES_NOHIDESEL asks to keep
    // it. It is still there and shows again when the focus returns.
    const bool showSelection = GetFocus() == window || (style & ES_NOHIDESEL);
    const int h = lineHeight();
    CRgn clip;
    // Keeps text that is scrolled sideways, or is longer than the field, off the outermost pixel
    // on each side.
    clip.CreateRectRgn(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
    dc->SelectClipRgn(&clip);
    for (std::size_t line = st->firstLine; line < starts.size(); ++line) {
        const int y = kMargin + static_cast<int>(line - st->firstLine) * h;
        if (y > r.bottom)
            break;
        const std::size_t begin = starts[line], end = lineEnd(s, begin);
        const std::string whole = shown(window, s.substr(begin, end - begin));
        int x = kMargin - st->scrollX;
        // Alignment applies to one-line fields, and the position is then worked out from the free
        // width instead of scrollX: with 40 pixels free the text starts 20 or 40 pixels after the
        // margin.
        if (!multiLine(window) && (style & (ES_CENTER | ES_RIGHT))) {
            const int free = static_cast<int>(r.right) - 2 * kMargin - textWidth(whole);
            x = kMargin + ((style & ES_RIGHT) ? free : free / 2);
        }
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(gdi::GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        if (!whole.empty())
            dc->TextOut(x, y, whole.c_str(), static_cast<int>(whole.size()));
        // The selected part of this line, drawn over in the highlight colours.
        const std::size_t a = std::clamp(from, begin, end), b = std::clamp(to, begin, end);
        if (showSelection && a < b) {
            const int x0 = x + textWidth(whole.substr(0, a - begin));
            const std::string part = whole.substr(a - begin, b - a);
            dc->FillSolidRect(ARect{x0, y, x0 + textWidth(part), y + h}, gdi::GetSysColor(COLOR_HIGHLIGHT));
            dc->SetTextColor(gdi::GetSysColor(COLOR_HIGHLIGHTTEXT));
            dc->TextOut(x0, y, part.c_str(), static_cast<int>(part.size()));
        }
    }
    // Lifts the clipping while `clip` still exists, leaving the device context unrestricted again.
    dc->SelectClipRgn(nullptr);
}

} // namespace

// Each message fetches the state anew and passes it to the helpers. WM_SETFONT, WM_GETFONT and
// WM_NCDESTROY are finished by commonMessage before that.
LRESULT editProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (commonMessage(window, message, wParam, lParam, &result))
        return result;
    EditState* st = stateOf<EditState>(window);
    switch (message) {
    case WM_CREATE:
        st->limit = kDefaultLimit;
        return 0;
    case WM_PAINT:
        paintEdit(window, st);
        return 0;
    // paintEdit fills the client area itself, so erasing would just add flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_HASSETSEL | DLGC_WANTCHARS | DLGC_WANTARROWS;
        // A multi-line field claims all keys, so that Enter reaches it instead of pressing the
        // dialog's default button.
        if (multiLine(window))
            code |= DLGC_WANTALLKEYS;
        return code;
    }
    case WM_SETTEXT: {
        const char* text = reinterpret_cast<const char*>(lParam);
        std::string s = text ? text : "";
        notifyParent(window, EN_UPDATE);
        setText(window, s);
        // A new text from the program starts afresh: caret at the start, no scrolling, unmodified
        // and nothing to undo. The resets come before placeCaret, which would otherwise use
        // offsets into the old text.
        st->anchor = st->caret = 0;
        st->scrollX = 0;
        st->firstLine = 0;
        st->modified = false;
        st->canUndo = false;
        placeCaret(window, st);
        notifyParent(window, EN_CHANGE);
        return TRUE;
    }
    case WM_CHAR:
        onChar(window, st, static_cast<char32_t>(wParam));
        return 0;
    case WM_KEYDOWN:
        onKey(window, st, static_cast<UINT>(wParam));
        return 0;
    case WM_SETFOCUS:
        // The caret is created on focus and destroyed on losing it, as it is shared by the
        // thread's windows. It starts hidden, so it is positioned before it is shown.
        CreateCaret(window, nullptr, 1, lineHeight());
        placeCaret(window, st);
        ShowCaret(window);
        notifyParent(window, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        DestroyCaret();
        InvalidateRect(window, nullptr, TRUE);
        notifyParent(window, EN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN: {
        // Focus comes first because WM_SETFOCUS may scroll the text to the old caret; the click is
        // then translated with the scrolling that is actually in effect.
        if (GetFocus() != window)
            SetFocus(window);
        const std::size_t at = indexAt(window, st, windowText(window), pointOf(lParam));
        select(window, st, (wParam & MK_SHIFT) ? st->anchor : at, at);
        st->selecting = true;
        // The capture keeps the moves and the release coming while the drag is outside the field.
        SetCapture(window);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (st->selecting)
            select(window, st, st->anchor, indexAt(window, st, windowText(window), pointOf(lParam)));
        return 0;
    case WM_LBUTTONUP:
        if (st->selecting) {
            st->selecting = false;
            ReleaseCapture();
        }
        return 0;
    case WM_LBUTTONDBLCLK: {
        const std::string s = windowText(window);
        const std::size_t at = indexAt(window, st, s, pointOf(lParam));
        // A word here is a run of non-space characters, punctuation included. The size test makes
        // it false at the end of the text, which also stops the forward loop.
        auto word = [&](std::size_t i) {
            return i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]));
        };
        // Widens in both directions from the click: in "one two", index 5 gives 4 to 7.
        std::size_t a = at, b = at;
        while (a > 0 && word(a - 1))
            --a;
        while (word(b))
            ++b;
        select(window, st, a, b);
        return 0;
    }
    case WM_ENABLE:
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case EM_GETSEL: {
        const auto from = static_cast<DWORD>(std::min(st->anchor, st->caret));
        const auto to = static_cast<DWORD>(std::max(st->anchor, st->caret));
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = from;
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = to;
        // The return value has 16 bits for each end, so larger offsets are cut to 0xFFFF. The
        // pointers receive the full values.
        return MAKELONG(static_cast<WORD>(std::min<DWORD>(from, 0xFFFF)),
                        static_cast<WORD>(std::min<DWORD>(to, 0xFFFF)));
    }
    case EM_SETSEL: {
        const auto size = static_cast<std::size_t>(GetWindowTextLength(window));
        // Goes through int so that a -1 passed as an unsigned 32-bit value is still negative.
        const auto start = static_cast<std::intptr_t>(static_cast<int>(wParam));
        const auto end = static_cast<std::intptr_t>(static_cast<int>(lParam));
        // A negative start removes the selection and leaves the caret where it is. A negative end
        // means the end of the text, so 0 and -1 select everything.
        if (start < 0) {
            select(window, st, st->caret, st->caret);
            return 0;
        }
        const std::size_t a = static_cast<std::size_t>(start);
        const std::size_t b = end < 0 ? size : static_cast<std::size_t>(end);
        select(window, st, a, b);
        return 0;
    }
    case EM_REPLACESEL:
        replaceSelection(window, st, lParam ? reinterpret_cast<const char*>(lParam) : "", wParam != 0);
        return 0;
    case EM_LIMITTEXT:
        // Zero asks for the largest limit, not for an empty field. Existing text is not shortened;
        // the limit works on later insertions.
        st->limit = wParam ? static_cast<std::size_t>(wParam) : 0x7FFFFFFE;
        return 0;
    case EM_GETLIMITTEXT:
        return static_cast<LRESULT>(st->limit);
    case EM_GETMODIFY:
        return st->modified;
    case EM_SETMODIFY:
        st->modified = wParam != 0;
        return 0;
    case EM_CANUNDO:
        return st->canUndo;
    case EM_UNDO:
    case WM_UNDO:
        return undo(window, st) ? TRUE : FALSE;
    case WM_CUT:
        cutSelection(window, st);
        return 0;
    case WM_COPY:
        copySelection(window, st);
        return 0;
    case WM_PASTE:
        paste(window, st);
        return 0;
    case WM_CONTEXTMENU:
        contextMenu(window, st, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_CLEAR:
        replaceSelection(window, st, "", true);
        return 0;
    case EM_SETREADONLY:
        SetWindowLongPtr(
            window, GWL_STYLE,
            static_cast<LONG_PTR>(wParam ? styleOf(window) | ES_READONLY : styleOf(window) & ~ES_READONLY));
        // The background colour depends on this style, so the field is redrawn.
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    case EM_GETLINECOUNT:
        return static_cast<LRESULT>(lineStarts(windowText(window)).size());
    case EM_LINEINDEX: {
        const std::string s = windowText(window);
        const auto starts = lineStarts(s);
        const int line = static_cast<int>(wParam);
        // -1 asks for the line that holds the caret. A line past the last one returns -1.
        const std::size_t index = line < 0 ? lineOf(starts, st->caret) : static_cast<std::size_t>(line);
        return index < starts.size() ? static_cast<LRESULT>(starts[index]) : -1;
    }
    case EM_LINEFROMCHAR: {
        const std::string s = windowText(window);
        const int index = static_cast<int>(wParam);
        return static_cast<LRESULT>(lineOf(
            lineStarts(s), index < 0 ? st->caret : std::min(static_cast<std::size_t>(index), s.size())));
    }
    case EM_LINELENGTH: {
        const std::string s = windowText(window);
        const auto starts = lineStarts(s);
        const int index = static_cast<int>(wParam);
        // The parameter is a character index, not a line number: the result is the length of the
        // line containing that character, without its line break. A negative index means the
        // caret's line.
        const std::size_t line =
            lineOf(starts, index < 0 ? st->caret : std::min(static_cast<std::size_t>(index), s.size()));
        return static_cast<LRESULT>(lineEnd(s, starts[line]) - starts[line]);
    }
    case EM_GETLINE: {
        // The buffer's first WORD holds its size; the line is not terminated.
        const std::string s = windowText(window);
        const auto starts = lineStarts(s);
        auto* buffer = reinterpret_cast<char*>(lParam);
        if (!buffer || wParam >= starts.size())
            return 0;
        WORD size = 0;
        // Copied bytewise because the buffer may not be aligned for a WORD. It has to be read
        // before the text is copied, which overwrites it.
        std::copy_n(buffer, sizeof size, reinterpret_cast<char*>(&size));
        const std::size_t begin = starts[wParam], end = lineEnd(s, begin);
        const std::size_t n = std::min<std::size_t>(end - begin, size);
        std::copy_n(s.data() + begin, n, buffer);
        return static_cast<LRESULT>(n);
    }
    case EM_GETFIRSTVISIBLELINE:
        return static_cast<LRESULT>(st->firstLine);
    case EM_SCROLLCARET:
        placeCaret(window, st);
        return TRUE;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace ui::controls
