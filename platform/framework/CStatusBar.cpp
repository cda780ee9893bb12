/*
 * Keeps the list of panes of a status bar and mirrors it into a status bar control that fills the
 * bar's window. m_panes is the source for both layout and text: SetIndicators, SetPaneInfo and
 * OnSize go through updateControl, which works out the panes' edges and sends every text again,
 * while SetPaneText sends a single one. Panes may be set before the control exists; they are
 * stored and reach it with the next updateControl. WM_DRAWITEM from the control ends in DrawItem.
 */
#include "framework/CStatusBar.h"

#include "gdi/CDC.h"
#include "ui/resources/AResources.h"
#include "vxutil/AStringTable.h"

#include <algorithm>
#include <string>

IMPLEMENT_DYNAMIC(CStatusBar, CControlBar)

BEGIN_MESSAGE_MAP(CStatusBar, CControlBar)
ON_WM_SIZE()
VX_MSG_ENTRY(WM_DRAWITEM, 0, 0, 0, nullptr, {
    auto* draw = reinterpret_cast<LPDRAWITEMSTRUCT>(call.lParam);
    if (draw && draw->hwndItem == self->m_control)
        self->DrawItem(draw);
    call.result = TRUE;
    return TRUE;
})
END_MESSAGE_MAP()

namespace
{

constexpr int kHeight = 22;
constexpr int kPanePadding = 12;

// Measures on a memory DC, so a pane's width can be worked out before there is any window.
int textWidth(const AString& text)
{
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    return dc.GetTextExtent(text.c_str(), static_cast<int>(text.GetLength())).cx;
}

// An indicator's text: from the program's string tables, else from the string resources of the
// compiled resource modules.
bool indicatorText(UINT id, AString& out)
{
    if (AStringTable::loadString(id, out))
        return true;
    // The first module that has the id wins, so the order of modules() decides between duplicates.
    for (const std::string& module : ui::AResourceSet::modules())
        if (const ui::AResourceSet* set = ui::AResourceSet::find(module))
            if (const std::string* text = set->string(id)) {
                out = text->c_str();
                return true;
            }
    return false;
}

} // namespace

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id)
{
    if (!CreateBar(parent, style, id, CSize(0, kHeight)))
        return FALSE;
    // Made without width; OnSize later stretches it over the bar.
    m_control = CreateWindowEx(0, STATUSCLASSNAME, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, kHeight, m_hWnd,
                               reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr, nullptr);
    if (!m_control) {
        // Takes the bar down again, so that a failed Create leaves no bar without its control.
        DestroyWindow();
        return FALSE;
    }
    return TRUE;
}

BOOL CStatusBar::SetIndicators(const UINT* ids, int count)
{
    // With at most 255 panes each index fits in the low byte that sendText combines with the style
    // bits.
    if (count < 0 || (count > 0 && !ids) || count > 255)
        return FALSE;
    std::vector<Pane> panes(static_cast<std::size_t>(count));
    BOOL ok = TRUE;
    for (int i = 0; i < count; ++i) {
        Pane& pane = panes[static_cast<std::size_t>(i)];
        pane.id = ids[i];
        if (pane.id == ID_SEPARATOR) {
            // The first separator is the message pane: it stretches, without a border.
            pane.style = i == 0 ? (SBPS_STRETCH | SBPS_NOBORDERS) : 0;
            continue;
        }
        if (!indicatorText(pane.id, pane.text))
            ok = FALSE; // an indicator without its text
        pane.width = textWidth(pane.text) + kPanePadding;
    }
    // The new panes replace the old ones even when a text was missing and FALSE is returned.
    m_panes = std::move(panes);
    updateControl();
    return ok;
}

void CStatusBar::GetPaneInfo(int index, UINT& id, UINT& style, int& width) const
{
    if (!valid(index)) {
        id = style = 0;
        width = 0;
        return;
    }
    const Pane& pane = m_panes[static_cast<std::size_t>(index)];
    id = pane.id;
    style = pane.style;
    width = pane.width;
}

void CStatusBar::SetPaneInfo(int index, UINT id, UINT style, int width)
{
    if (!valid(index))
        return;
    Pane& pane = m_panes[static_cast<std::size_t>(index)];
    pane.id = id;
    pane.style = style;
    pane.width = std::max(0, width);
    // One changed width moves the edges after it and the share of the stretching panes, so the
    // whole layout is sent again.
    updateControl();
}

UINT CStatusBar::GetPaneStyle(int index) const
{
    return valid(index) ? m_panes[static_cast<std::size_t>(index)].style : 0;
}

AString CStatusBar::GetPaneText(int index) const
{
    return valid(index) ? m_panes[static_cast<std::size_t>(index)].text : AString();
}

BOOL CStatusBar::SetPaneText(int index, LPCSTR text, BOOL update)
{
    if (!valid(index))
        return FALSE;
    // Stored even without a control. The pane's width stays as it was, however long the text.
    m_panes[static_cast<std::size_t>(index)].text = text ? text : "";
    sendText(index);
    if (update && m_control)
        ::UpdateWindow(m_control);
    return TRUE;
}

void CStatusBar::GetItemRect(int index, LPRECT rect) const
{
    if (!rect)
        return;
    *rect = RECT{0, 0, 0, 0};
    if (!valid(index) || !m_control)
        return;
    ::SendMessage(m_control, SB_GETRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect));
    // The control fills the bar, so its client coordinates are the bar's.
}

CSize CStatusBar::CalcFixedLayout(BOOL, BOOL)
{
    return CSize(0x7FFF, kHeight);
}

void CStatusBar::OnSize(UINT, int cx, int cy)
{
    if (m_control)
        ::MoveWindow(m_control, 0, 0, cx, cy, TRUE);
    updateControl();
}

void CStatusBar::updateControl()
{
    if (!m_control || m_panes.empty())
        return;
    RECT client{};
    ::GetClientRect(m_control, &client);
    int fixed = 0;
    int stretching = 0;
    for (const Pane& pane : m_panes) {
        if (pane.style & SBPS_STRETCH)
            ++stretching;
        else
            fixed += pane.width;
    }
    // With a client width of 400 and panes stretch, 50, 30, fixed is 80 and spare 320, giving the
    // edges 320, 370 and -1. In a bar narrower than the fixed panes the stretching ones shrink to
    // nothing.
    const int spare = std::max(0, static_cast<int>(client.right) - fixed);
    std::vector<int> edges;
    int right = 0;
    for (const Pane& pane : m_panes) {
        right += (pane.style & SBPS_STRETCH) ? spare / std::max(1, stretching) : pane.width;
        edges.push_back(right);
    }
    edges.back() = -1; // the last pane runs to the edge
    ::SendMessage(m_control, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
    // Texts go after SB_SETPARTS, because each is addressed to a part that must already exist.
    for (int i = 0; i < GetCount(); ++i)
        sendText(i);
}

void CStatusBar::sendText(int index)
{
    if (!m_control || !valid(index))
        return;
    const Pane& pane = m_panes[static_cast<std::size_t>(index)];
    const UINT kinds = pane.style & (SBT_NOBORDERS | SBT_POPOUT | SBT_OWNERDRAW);
    const WPARAM which = static_cast<WPARAM>(index) | kinds;
    // An owner-drawn pane has no text in the control: the value sent here, the pane's id, comes
    // back as itemData when it is drawn. A disabled pane shows blank but keeps its text in
    // m_panes, so it reappears once the style is cleared.
    if (pane.style & SBPS_OWNERDRAW)
        ::SendMessage(m_control, SB_SETTEXT, which, static_cast<LPARAM>(pane.id));
    else
        ::SendMessage(m_control, SB_SETTEXT, which,
                      reinterpret_cast<LPARAM>((pane.style & SBPS_DISABLED) ? "" : pane.text.c_str()));
}
