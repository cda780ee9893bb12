/*
 * Lays out, builds and runs a message box as an ordinary dialog. The layout is worked out in
 * pixels from text measured off screen; creation then builds a template with placeholder sizes and
 * moves the controls and the dialog to that layout; running it enters the modal loop and returns
 * the id of the answer. The style word is the one thing kept per box: it goes in as the creation
 * parameter, is stored in the dialog's user data, and painting and command handling derive the
 * icon, the buttons and the escape answer from it again.
 */
#include "ui/dialog/AMessageBoxDialog.h"

#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "gdi/CFont.h"
#include "gdi/CGdiObject.h"
#include "gdi/GdiSystem.h"
#include "ui/AMessageBox.h"
#include "ui/controls/ControlDefs.h"
#include "ui/dialog/WinDialog.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"

#include <algorithm>
#include <cstdint>

namespace
{

constexpr int kMargin = 12;       // around the contents
constexpr int kIconSize = 32;     // the icon's square
constexpr int kIconGap = 12;      // between the icon and the text
constexpr int kButtonGap = 8;     // between buttons
constexpr int kButtonTop = 16;    // between the text (or icon) and the buttons
constexpr int kButtonWidth = 80;  // at least
constexpr int kButtonHeight = 24; // the row's height
// Added once to a caption's width, so it covers both sides: a 70 pixel caption gives an 86 pixel
// button, while a 50 pixel one gives 66 and is raised to kButtonWidth.
constexpr int kButtonPadding = 16;
constexpr int kCaptionReserve = 48; // beside the caption: the desktop's title bar buttons
constexpr int kTextId = 0xFFFF;     // the static text's id (no answer has it)

// Measures text in the font the controls draw with (a memory context's default GUI font).
class Measure
{
  public:
    // Nothing is drawn here, so a single-pixel bitmap is enough of a surface for the memory
    // context.
    Measure()
    {
        m_dc.CreateCompatibleDC(nullptr);
        m_bitmap.CreateBitmap(1, 1, 1, 24);
        m_dc.SelectObject(&m_bitmap);
    }
    int width(const std::string& s) { return s.empty() ? 0 : m_dc.GetTextExtent(s.c_str(), -1).cx; }
    // The box of word-wrapped text no wider than `maxWidth`.
    SIZE wrapped(const std::string& s, int maxWidth)
    {
        TEXTMETRIC tm{};
        m_dc.GetTextMetrics(&tm);
        // Empty text still takes one line's height, which keeps the rows below it in place.
        if (s.empty())
            return SIZE{0, static_cast<LONG>(tm.tmHeight)};
        ARect box(0, 0, maxWidth, 0);
        // DT_CALCRECT only resizes the box. DT_NOPREFIX matches the label's SS_NOPREFIX, so an
        // ampersand is measured as the character that is shown.
        m_dc.DrawText(s.c_str(), static_cast<int>(s.size()), &box, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        return SIZE{box.Width(), std::max<LONG>(box.Height(), tm.tmHeight)};
    }

  private:
    CDC m_dc;
    CBitmap m_bitmap;
};

RECT rectAt(int x, int y, int cx, int cy)
{
    return RECT{x, y, x + cx, y + cy};
}

// The answer for Escape and the close box: IDCANCEL if the style offers it, IDOK if that is the
// sole button, otherwise 0 for none. A box with just IDYES and IDNO gives 0 and so has to be
// answered by a button.
int escapeButtonOf(unsigned style)
{
    const std::vector<int> buttons = AUserAgent::buttonsOf(style);
    if (std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end())
        return IDCANCEL;
    return buttons.size() == 1 && buttons.front() == IDOK ? IDOK : 0;
}

// The shapes use fixed offsets that fit a 32 pixel square, so changing kIconSize means redrawing
// them. An icon value without a case draws nothing.
void drawIcon(CDC* dc, const RECT& r, unsigned icon)
{
    const int l = r.left, t = r.top;
    CPen* oldPen = nullptr;
    CBrush* oldBrush = nullptr;
    // The old brush and pen go back into the context before the local ones are destroyed, because
    // a GDI object must not be deleted while selected. The other cases follow the same order.
    auto disc = [&](COLORREF inside, COLORREF outline) {
        CBrush brush(inside);
        CPen pen(PS_SOLID, 1, outline);
        oldBrush = dc->SelectObject(&brush);
        oldPen = dc->SelectObject(&pen);
        dc->Ellipse(l, t, l + kIconSize, t + kIconSize);
        dc->SelectObject(oldBrush);
        dc->SelectObject(oldPen);
    };
    switch (icon) {
    case MB_ICONERROR: {
        disc(RGB(214, 40, 40), RGB(140, 0, 0));
        CPen cross(PS_SOLID, 4, RGB(255, 255, 255));
        oldPen = dc->SelectObject(&cross);
        dc->MoveTo(l + 10, t + 10);
        dc->LineTo(l + 21, t + 21);
        dc->MoveTo(l + 21, t + 10);
        dc->LineTo(l + 10, t + 21);
        dc->SelectObject(oldPen);
        break;
    }
    case MB_ICONWARNING: {
        CBrush brush(RGB(255, 204, 0));
        CPen pen(PS_SOLID, 1, RGB(150, 100, 0));
        oldBrush = dc->SelectObject(&brush);
        oldPen = dc->SelectObject(&pen);
        const APoint corners[3] = {APoint(l + 16, t + 1), APoint(l + 31, t + 29), APoint(l + 1, t + 29)};
        dc->Polygon(corners, 3);
        dc->SelectObject(oldBrush);
        dc->SelectObject(oldPen);
        // The exclamation mark: a bar 4 wide and 12 high, a 2 pixel gap, then a 4 pixel square
        // dot.
        dc->FillSolidRect(ARect(l + 14, t + 9, l + 18, t + 21), RGB(0, 0, 0));
        dc->FillSolidRect(ARect(l + 14, t + 23, l + 18, t + 27), RGB(0, 0, 0));
        break;
    }
    case MB_ICONINFORMATION:
        disc(RGB(30, 100, 210), RGB(10, 50, 130));
        dc->FillSolidRect(ARect(l + 14, t + 6, l + 18, t + 10), RGB(255, 255, 255));
        dc->FillSolidRect(ARect(l + 14, t + 12, l + 18, t + 26), RGB(255, 255, 255));
        break;
    case MB_ICONQUESTION: {
        disc(RGB(30, 100, 210), RGB(10, 50, 130));
        CFont font;
        // A negative height asks for a character height of 24 pixels, and 700 is bold. If the font
        // can't be made, the plain disc remains.
        if (font.CreateFont(-24, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, "Arial")) {
            CFont* oldFont = dc->SelectObject(&font);
            dc->SetBkMode(TRANSPARENT);
            dc->SetTextColor(RGB(255, 255, 255));
            ARect box(l, t, l + kIconSize, t + kIconSize);
            dc->DrawText("?", 1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            dc->SelectObject(oldFont);
        }
        break;
    }
    default:
        break;
    }
}

INT_PTR messageBoxProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        const auto style = static_cast<unsigned>(lParam);
        // Later messages don't carry the style, so it is stored for WM_PAINT and WM_COMMAND.
        SetWindowLongPtr(dialog, GWLP_USERDATA, static_cast<LONG_PTR>(style));
        // The default button takes the focus (and so Enter).
        if (HWND button = GetDlgItem(dialog, AUserAgent::defaultButtonOf(style)))
            SetDialogFocus(dialog, button);
        // FALSE tells the dialog manager that the focus is already set; TRUE would let it move the
        // focus to its own choice of control.
        return FALSE;
    }
    case WM_PAINT: {
        const auto style = static_cast<unsigned>(GetWindowLongPtr(dialog, GWLP_USERDATA));
        PAINTSTRUCT paint{};
        HDC handle = BeginPaint(dialog, &paint);
        // The icon's place is computed again here and must agree with layout.icon. EndPaint runs
        // even when there is no context to draw on.
        if (CDC* dc = dcFromHandle(handle))
            drawIcon(dc, rectAt(kMargin, kMargin, kIconSize, kIconSize), style & MB_ICONMASK);
        EndPaint(dialog, &paint);
        return TRUE;
    }
    case WM_COMMAND: {
        if (HIWORD(wParam) != BN_CLICKED)
            return TRUE; // the buttons' other notifications answer nothing
        const int id = LOWORD(wParam);
        const auto style = static_cast<unsigned>(GetWindowLongPtr(dialog, GWLP_USERDATA));
        // Escape arrives as IDCANCEL with a zero high word, which equals BN_CLICKED and so passes
        // the test above. With a real cancel button the id is handled below like any other answer.
        if (id == IDCANCEL && !GetDlgItem(dialog, IDCANCEL)) {
            // Escape or the close box: the box's escape answer, if it has one.
            if (const int escape = escapeButtonOf(style))
                EndDialog(dialog, escape);
            return TRUE;
        }
        // Only ids the style offers can end the dialog, so an IDOK sent by Enter to a box without
        // that button is ignored.
        const std::vector<int> buttons = AUserAgent::buttonsOf(style);
        if (std::find(buttons.begin(), buttons.end(), id) != buttons.end())
            EndDialog(dialog, id);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

} // namespace

// Computes the whole box in client pixels without creating a window. CreateMessageBoxDialog
// applies the result unchanged.
AMessageBoxLayout layoutMessageBox(const std::string& text, const std::string& caption, unsigned style)
{
    AMessageBoxLayout layout;
    layout.caption = caption.empty() ? "Error" : caption;
    layout.defaultButton = AUserAgent::defaultButtonOf(style);
    layout.escapeButton = escapeButtonOf(style);
    Measure measure;

    // Icon values above MB_ICONINFORMATION get no space, matching drawIcon, which has no case for
    // them.
    const bool icon = (style & MB_ICONMASK) != 0 && (style & MB_ICONMASK) <= MB_ICONINFORMATION;
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    // Three fifths of the screen, but at least 200: a 1000 pixel screen allows 600, a 300 pixel
    // one would give 180 and gets 200.
    const int maxTextWidth = std::max(200, screenWidth * 3 / 5);
    const SIZE textSize = measure.wrapped(text, maxTextWidth);
    const int textLeft = kMargin + (icon ? kIconSize + kIconGap : 0);
    // A text lower than the icon stands level with the icon's middle.
    const int textTop = kMargin + (icon && textSize.cy < kIconSize ? (kIconSize - textSize.cy) / 2 : 0);
    layout.icon = icon ? rectAt(kMargin, kMargin, kIconSize, kIconSize) : RECT{0, 0, 0, 0};
    layout.text = rectAt(textLeft, textTop, textSize.cx, textSize.cy);

    const std::vector<int> ids = AUserAgent::buttonsOf(style);
    int rowWidth = 0;
    std::vector<int> widths;
    for (int id : ids) {
        widths.push_back(std::max(kButtonWidth, measure.width(AUserAgent::buttonName(id)) + kButtonPadding));
        rowWidth += widths.back();
    }
    // Gaps lie only between buttons: three of 80 pixels make 240 + 2 * 8 = 256.
    rowWidth += kButtonGap * static_cast<int>(ids.size() - 1);

    const int contentWidth = textLeft + textSize.cx + kMargin;
    const int captionWidth = measure.width(layout.caption) + kCaptionReserve;
    // The widest of the text, the button row and the caption decides, so none of them is cut off.
    const int width = std::max({contentWidth, rowWidth + 2 * kMargin, captionWidth});
    // The row starts below whichever reaches lower. With an icon and a 16 pixel line, the text
    // ends at 36 and the icon at 44, so the row starts at 60 and the client height is 60 + 24 + 12
    // = 96.
    const int rowTop = std::max(layout.text.bottom, icon ? layout.icon.bottom : 0) + kButtonTop;
    int x = (width - rowWidth) / 2;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        layout.buttons.push_back({ids[i], rectAt(x, rowTop, widths[i], kButtonHeight)});
        x += widths[i] + kButtonGap;
    }
    layout.client = SIZE{width, rowTop + kButtonHeight + kMargin};
    return layout;
}

HWND CreateMessageBoxDialog(HWND owner, const std::string& text, const std::string& caption, unsigned style)
{
    const AMessageBoxLayout layout = layoutMessageBox(text, caption, style);
    // The template places nothing: the controls and the dialog take the layout's pixels below.
    ui::ADialogTemplate box;
    box.caption = layout.caption;
    // Without WS_VISIBLE, creation doesn't show the dialog, so the moves below happen before it
    // appears.
    box.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    box.cx = box.cy = 1;
    ui::ADialogItem label;
    label.className = WC_STATIC;
    label.text = text;
    label.id = kTextId;
    label.style = WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
    box.items.push_back(label);
    for (std::size_t i = 0; i < layout.buttons.size(); ++i) {
        ui::ADialogItem button;
        button.className = WC_BUTTON;
        button.text = AUserAgent::buttonName(layout.buttons[i].id);
        button.id = layout.buttons[i].id;
        // WS_GROUP on the first button alone puts the whole row in one group, through which the
        // arrow keys move.
        button.style = WS_VISIBLE | WS_TABSTOP | (i == 0 ? WS_GROUP : 0) |
                       (button.id == layout.defaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        box.items.push_back(button);
    }
    // WM_INITDIALOG runs inside this call with the style as its lParam, so the focus is set before
    // the controls get their final places.
    HWND dialog = CreateDialogIndirectParam(&box, owner, &messageBoxProcedure, static_cast<LPARAM>(style));
    if (!dialog)
        return nullptr;
    auto place = [](HWND window, const RECT& r) {
        SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    };
    place(GetDlgItem(dialog, kTextId), layout.text);
    for (const AMessageBoxLayout::Button& button : layout.buttons)
        place(GetDlgItem(dialog, button.id), button.rect);
    // The dialog's frame around the client size, centred over the owner's window or the screen.
    const DWORD frameStyle = static_cast<DWORD>(GetWindowLongPtr(dialog, GWL_STYLE));
    RECT frame{0, 0, layout.client.cx, layout.client.cy};
    // The rectangle grows outwards from the client area, so left and top may turn negative; the
    // window's size is therefore taken as differences.
    AdjustWindowRectEx(&frame, frameStyle, FALSE, static_cast<DWORD>(GetWindowLongPtr(dialog, GWL_EXSTYLE)));
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // A hidden owner is no useful place to centre on, so the screen's area stays in use.
    if (HWND root = GetWindow(dialog, GW_OWNER); root && IsWindowVisible(root))
        GetWindowRect(root, &area);
    // Clamping at 0 keeps the left and top edges on the screen: a 600 pixel box over a 300 pixel
    // owner at 10 would start at 10 - 150 = -140 and starts at 0 instead.
    const int x = std::max<LONG>(0, area.left + (area.right - area.left - width) / 2);
    const int y = std::max<LONG>(0, area.top + (area.bottom - area.top - height) / 2);
    SetWindowPos(dialog, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    return dialog;
}

// Blocks until the box is answered. A result of -1 means the dialog could not be created, which
// differs from every button id.
int RunMessageBoxDialog(HWND owner, const std::string& text, const std::string& caption, unsigned style)
{
    HWND dialog = CreateMessageBoxDialog(owner, text, caption, style);
    if (!dialog)
        return -1;
    const INT_PTR answer = RunModalDialog(dialog);
    // The window may already be gone when the modal loop returns, so it is destroyed only if it
    // still exists.
    if (IsWindow(dialog))
        DestroyWindow(dialog);
    return static_cast<int>(answer);
}
