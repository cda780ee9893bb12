/*
 * Wraps a toolbar control whose window is the bar itself. The buttons live in the control alone,
 * so counts, ids, states and rectangles are asked for by message each time and the getters give 0,
 * -1 or an empty rectangle without a window; the button size is also kept in m_sizeButton, for
 * measuring. Layout runs from CalcDynamicLayout to CalcFixedLayout, which first sets the wrap
 * states for the wanted direction and then adds up the extent.
 */
#include "framework/CToolBar.h"

#include <algorithm>
#include <cstdint>

IMPLEMENT_DYNAMIC(CToolBar, CControlBar)

BOOL CToolBar::CreateEx(CWnd* parent, DWORD controlStyle, DWORD style, UINT id)
{
    if (!parent || !parent->IsWindow())
        return FALSE;
    // The low 16 bits of `style` are the bar's own and stay in m_dwStyle; the window gets its low
    // bits from `controlStyle` and takes just WS_VISIBLE from `style`.
    m_dwStyle = style & 0xFFFF;
    m_nDockBarID = 0;
    m_pFloatFrame = nullptr;
    if (!CWnd::CreateEx(0, TOOLBARCLASSNAME, nullptr,
                        WS_CHILD | (style & WS_VISIBLE) | (controlStyle & 0xFFFF), 0, 0, 0, 0, parent->m_hWnd,
                        reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id))))
        return FALSE;
    // Passes on a size that SetSizes may have stored before the window existed.
    SendMessage(TB_SETBUTTONSIZE, 0, MAKELPARAM(m_sizeButton.cx, m_sizeButton.cy));
    if (auto* frame = dynamic_cast<CFrameWnd*>(parent))
        frame->AddControlBar(this);
    return TRUE;
}

int CToolBar::GetCount() const
{
    return IsWindow() ? static_cast<int>(const_cast<CToolBar*>(this)->SendMessage(TB_BUTTONCOUNT, 0, 0)) : 0;
}

int CToolBar::CommandToIndex(UINT id) const
{
    if (!IsWindow())
        return -1;
    return static_cast<int>(const_cast<CToolBar*>(this)->SendMessage(TB_COMMANDTOINDEX, id, 0));
}

UINT CToolBar::GetItemID(int index) const
{
    TBBUTTON button{};
    if (!IsWindow() || !const_cast<CToolBar*>(this)->SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index),
                                                                 reinterpret_cast<LPARAM>(&button)))
        return 0;
    return static_cast<UINT>(button.idCommand);
}

void CToolBar::GetItemRect(int index, LPRECT rect) const
{
    if (!rect)
        return;
    *rect = RECT{};
    if (IsWindow() && index >= 0)
        const_cast<CToolBar*>(this)->SendMessage(TB_GETITEMRECT, static_cast<WPARAM>(index),
                                                 reinterpret_cast<LPARAM>(rect));
}

UINT CToolBar::GetButtonState(int index) const
{
    TBBUTTON button{};
    if (!IsWindow() || !const_cast<CToolBar*>(this)->SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index),
                                                                 reinterpret_cast<LPARAM>(&button)))
        return 0;
    return button.fsState;
}

void CToolBar::SetButtonState(int index, UINT state)
{
    // TB_SETSTATE finds a button by command id, not by position, so the index is translated first.
    const UINT id = GetItemID(index);
    if (index >= 0 && index < GetCount())
        SendMessage(TB_SETSTATE, id, MAKELPARAM(state, 0));
}

void CToolBar::SetSizes(SIZE button, SIZE image)
{
    // The button size is remembered for CreateEx and buttonsExtent; the image size is not stored
    // and takes effect only while the window exists.
    m_sizeButton = CSize(button.cx, button.cy);
    if (IsWindow()) {
        SendMessage(TB_SETBUTTONSIZE, 0, MAKELPARAM(button.cx, button.cy));
        SendMessage(TB_SETBITMAPSIZE, 0, MAKELPARAM(image.cx, image.cy));
    }
}

// Const for its callers, yet it changes the buttons in the control.
void CToolBar::arrangeButtons(BOOL horz) const
{
    auto* self = const_cast<CToolBar*>(this);
    const int count = GetCount();
    for (int i = 0; i < count; ++i) {
        TBBUTTON button{};
        if (!self->SendMessage(TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&button)))
            continue;
        // Lying, no button wraps. Standing, all but the last do, which makes one column: of three
        // buttons, 0 and 1 get TBSTATE_WRAP and 2 loses it.
        const BYTE wanted = horz || i + 1 == count ? static_cast<BYTE>(button.fsState & ~TBSTATE_WRAP)
                                                   : static_cast<BYTE>(button.fsState | TBSTATE_WRAP);
        if (wanted != button.fsState && !(button.fsStyle & TBSTYLE_SEP))
            self->SendMessage(TB_SETSTATE, static_cast<WPARAM>(button.idCommand), MAKELPARAM(wanted, 0));
        else if (wanted != button.fsState) {
            // A separator has no command of its own to address it: put it back with the new state.
            button.fsState = wanted;
            // Deleting and inserting at the same index keeps the order and the number of buttons,
            // so `count` and `i` stay valid.
            self->SendMessage(TB_DELETEBUTTON, static_cast<WPARAM>(i), 0);
            self->SendMessage(TB_INSERTBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&button));
        }
    }
}

CSize CToolBar::buttonsExtent(BOOL horz) const
{
    auto* self = const_cast<CToolBar*>(this);
    const int count = GetCount();
    int along = 0;
    for (int i = 0; i < count; ++i) {
        TBBUTTON button{};
        if (!self->SendMessage(TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&button)))
            continue;
        if (button.fsState & TBSTATE_HIDDEN)
            continue;
        const bool sep = (button.fsStyle & TBSTYLE_SEP) != 0;
        // A separator's iBitmap is its width, with 8 used when none is set. With buttons of 24 by
        // 22, three buttons and such a separator measure 3 * 24 + 8 = 80 by 22 lying, and 24 by 4
        // * 22 = 88 standing.
        const int width = sep ? (button.iBitmap > 0 ? button.iBitmap : 8) : m_sizeButton.cx;
        // Standing, every button and separator takes one row of the control's layout.
        along += horz ? width : m_sizeButton.cy;
    }
    if (horz)
        return CSize(along, m_sizeButton.cy);
    return CSize(m_sizeButton.cx, along);
}

CSize CToolBar::CalcFixedLayout(BOOL, BOOL horz)
{
    // Measuring has a side effect: even a mere query for a direction rearranges the buttons to it.
    arrangeButtons(horz);
    const CSize extent = buttonsExtent(horz);
    return CSize(extent.cx + 2 * kBorder, extent.cy + 2 * kBorder);
}

CSize CToolBar::CalcDynamicLayout(int length, DWORD mode)
{
    // A plain docking query takes the direction from `mode`; other calls use the bar's present
    // one. `length` is never used as a size, so the buttons stay in a single row or column.
    if (length == -1 && !(mode & (LM_MRUWIDTH | LM_COMMIT)) && (mode & (LM_HORZDOCK | LM_VERTDOCK)))
        return CalcFixedLayout(mode & LM_STRETCH, (mode & LM_HORZDOCK) != 0);
    return CalcFixedLayout(FALSE, IsHorz());
}
