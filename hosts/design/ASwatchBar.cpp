#include "ASwatchBar.h"

#include "tavion/app/ADocView.h"
#include "tavion/app/APCMainFrame.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/AObject.h"
#include "tavion/model/AReferItem.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/ASelection.h"
#include "tavion/ui/APCStatusBar.h"
#include "tavion/ui/ASelectionStyle.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"

#include <cmath>

namespace
{
// Room between the bar's edges and the grid.
constexpr int kInset = 2;
// How far from a figure's edge, in pixels, a swatch dropped on the drawing still lands on it.
constexpr int kDropReach = 3;
} // namespace

void ASwatchBar::LibraryColors::fill(AReferTable* table)
{
    m_entries.clear();
    for (POSITION at = table ? table->GetHeadPosition() : nullptr; at;)
        if (auto* item = static_cast<AReferItem*>(table->GetNext(at)))
            m_entries.push_back(std::make_unique<Entry>(item, false));
}

int ASwatchBar::LibraryColors::Entry::getToolTipText(AString& text) const
{
    AReferItem* item = getReferItem();
    if (!item)
        return 0;
    text = AString(tipText(item->getItemName()).c_str());
    return 1;
}

std::string ASwatchBar::tipText(const char* name)
{
    return std::string(name ? name : "") + " (click: fill, Shift+click: stroke)";
}

CFBItem* ASwatchBar::LibraryColors::getItem(int index)
{
    return getEntry(index);
}

CFBReferItem* ASwatchBar::LibraryColors::getEntry(int index) const
{
    return index >= 0 && index < static_cast<int>(m_entries.size())
               ? m_entries[static_cast<size_t>(index)].get()
               : nullptr;
}

void ASwatchBar::LibraryColors::drawDefault(CDC* dc, const RECT* rect, FBDRAWINFO*)
{
    if (dc && rect)
        CFBReferItem::drawNone(dc, CRect(*rect));
}

ASwatchBar::ASwatchBar() : m_grid(*this) {}

ASwatchBar::~ASwatchBar()
{
    // The grid's window goes with the bar's.
    if (IsWindow())
        DestroyWindow();
}

BOOL ASwatchBar::Create(CFrameWnd* frame)
{
    if (IsWindow() || !frame)
        return FALSE;
    m_colors.fill(AReferenceManager::getReferLibrary("AColorItem"));
    const int count = m_colors.getItemCount();
    if (count <= 0)
        return FALSE;
    // One column, every swatch in sight: the window's size as the grid lays itself out.
    const int borderX = GetSystemMetrics(SM_CXBORDER), borderY = GetSystemMetrics(SM_CYBORDER);
    const int scrollWidth = GetSystemMetrics(SM_CXVSCROLL);
    const int width = 2 * borderX + scrollWidth + 2 * CVextoListbox::kMargin + kSwatchSize;
    const int height = 2 * borderY + 2 * CVextoListbox::kMargin + count * kSwatchSize;
    m_thickness = width - scrollWidth + 2 * kInset;
    // Lying horizontally the default size is (length, thickness); on the right side it stands.
    if (!CreateBar(frame, WS_CHILD | WS_VISIBLE | CBRS_RIGHT, kBarId, CSize(0, m_thickness)))
        return FALSE;
    m_grid.AttachUserData(&m_colors);
    CRect place(kInset, kInset + 2, kInset + width, kInset + 2 + height);
    if (!m_grid.Create(WS_VISIBLE, place, this, kGridId, 1, FALSE)) {
        DestroyWindow();
        return FALSE;
    }
    return TRUE;
}

int ASwatchBar::getSwatchCount()
{
    return m_colors.getItemCount();
}

AReferItem* ASwatchBar::getSwatchItem(int index)
{
    CFBReferItem* entry = m_colors.getEntry(index);
    return entry ? entry->getReferItem() : nullptr;
}

bool ASwatchBar::swatchCentre(int index, CPoint& screen)
{
    if (!m_grid.IsWindow() || index < 0 || index >= getSwatchCount())
        return false;
    const CRect cell = m_grid.getCellRect(index);
    screen = CPoint((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
    m_grid.ClientToScreen(&screen);
    return true;
}

std::vector<std::string> ASwatchBar::describeSwatches()
{
    std::vector<std::string> out;
    CPoint middle;
    for (int i = 0; swatchCentre(i, middle); ++i) {
        AReferItem* item = getSwatchItem(i);
        out.push_back(std::string(item && item->getItemName() ? item->getItemName() : "none") + " at " +
                      std::to_string(middle.x) + " " + std::to_string(middle.y));
    }
    return out;
}

bool ASwatchBar::applySwatch(int index, bool stroke)
{
    AReferItem* item = getSwatchItem(index);
    ADocView* view = ADocView::GetActiveView();
    if (!item || !view)
        return false;
    // The change redraws every view of the document itself.
    return applyItemToSelection(view, item, stroke) != 0;
}

bool ASwatchBar::dropOnFigure(AReferItem* item, const CPoint& screen, bool stroke)
{
    // The window under the point, or one of its parents, is a drawing's view.
    ADocView* view = nullptr;
    for (HWND under = ::WindowFromPoint(screen); under && !view; under = ::GetParent(under))
        view = dynamic_cast<ADocView*>(CWnd::FromHandlePermanent(under));
    ADatabase* page = view ? view->getCurDatabase() : nullptr;
    ASelection* selection = view ? view->getSelection() : nullptr;
    if (!page || !selection)
        return false;
    CPoint client = screen;
    view->ScreenToClient(&client);
    // The figure under the point, its edge or its inside (filled or not), within a few pixels.
    const AFPoint at = view->clientToDrawing(client);
    const AFPoint near = view->clientToDrawing(CPoint(client.x + kDropReach, client.y));
    AObject* figure =
        page->getTopHitObject(at, HT_EDGE | HT_INTERIOR | HT_INTERIOR_ALWAYS, std::abs(near.x - at.x));
    if (!figure)
        return false;
    // The figure becomes the selection and takes the colour as one step, in that drawing.
    ADocView::SetActiveView(view);
    selection->resetSelection(1);
    selection->addSelection(figure, 0, 0);
    return applyItemToSelection(view, item, stroke) != 0;
}

bool ASwatchBar::dropSwatch(int index, const CPoint& screen, bool stroke)
{
    AReferItem* item = getSwatchItem(index);
    auto* frame =
        IsWindow() ? dynamic_cast<APCMainFrame*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd))) : nullptr;
    APCStatusBar* status = frame ? frame->getStatusBar() : nullptr;
    if (!item)
        return false;
    if (dropOnFigure(item, screen, stroke))
        return true;
    if (!status || !status->IsWindow())
        return false;
    // The window under the point, or one of its parents, is the status bar.
    HWND under = ::WindowFromPoint(screen);
    while (under && under != status->m_hWnd)
        under = ::GetParent(under);
    if (!under)
        return false;
    CPoint client = screen;
    status->ScreenToClient(&client);
    const int pane = status->hitTest(client);
    if (pane < 0)
        return false;
    status->applyItem(item, pane);
    return true;
}

void ASwatchBar::SwatchGrid::endTracking()
{
    CVextoListbox::endTracking();
    const int chosen = getSelection();
    // A palette rather than a list: no swatch stays marked.
    changeSelection(-1);
    // Released over the grid: a click (Shift: the stroke); elsewhere: a drop (on a swatch of
    // the status bar, else nothing).
    POINT released{};
    ::GetCursorPos(&released);
    CRect grid;
    GetWindowRect(&grid);
    if (chosen >= 0) {
        if (grid.PtInRect(released))
            m_bar.applySwatch(chosen, (::GetKeyState(VK_SHIFT) & 0x8000) != 0);
        else
            m_bar.dropSwatch(chosen, CPoint(released.x, released.y), (::GetKeyState(VK_SHIFT) & 0x8000) != 0);
    }
    if (ADocView* view = ADocView::GetActiveView())
        view->SetFocus();
}
