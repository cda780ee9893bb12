/*
 * Runs a button made of a preview and an optional arrow that opens a popup list. The button stores
 * no current item: it asks its parent with kMsgGetItem when it paints, drags or edits. A popup
 * choice, a drop or an edit goes through setReferItem, which tells the parent and then repaints.
 * copyLayout has to come before reCalcLayout, whose rectangles drive both painting and hit
 * testing.
 */
#include "tavion/ui/AComboButton.h"

#include "tavion/app/ADragSource.h"

#include "gdi/CDC.h"
#include "gdi/GdiSystem.h"
#include "tavion/model/AReferItem.h"
#include "tavion/ui/AToolBitmaps.h"
#include "ui/controls/ControlDefs.h"
#include "ui/menu/WinMenu.h"
#include "ui/window/CClientDC.h"
#include "ui/window/CPaintDC.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

// The drag image's picture and mask.
constexpr unsigned kDragPicture = 5128;
constexpr unsigned kDragMask = 5158;

// A small rectangle can come out inverted; frame draws nothing for one.
CRect shrunk(const CRect& r, int by)
{
    return CRect(r.left + by, r.top + by, r.right - by, r.bottom - by);
}

// The bottom right colour takes the top right and bottom left corners. Swapping the two colours
// turns a raised edge into a sunken one.
void frame(CDC* dc, const CRect& r, COLORREF topLeft, COLORREF bottomRight)
{
    if (r.Width() <= 0 || r.Height() <= 0)
        return;
    dc->FillSolidRect(ARect(r.left, r.top, r.right - 1, r.top + 1), topLeft);
    dc->FillSolidRect(ARect(r.left, r.top, r.left + 1, r.bottom - 1), topLeft);
    dc->FillSolidRect(ARect(r.right - 1, r.top, r.right, r.bottom), bottomRight);
    dc->FillSolidRect(ARect(r.left, r.bottom - 1, r.right, r.bottom), bottomRight);
}

// A dotted rectangle, every other pixel.
void focusFrame(CDC* dc, const CRect& r, COLORREF ink)
{
    for (int x = r.left; x < r.right; x += 2) {
        dc->SetPixel(x, r.top, ink);
        dc->SetPixel(x, r.bottom - 1, ink);
    }
    for (int y = r.top; y < r.bottom; y += 2) {
        dc->SetPixel(r.left, y, ink);
        dc->SetPixel(r.right - 1, y, ink);
    }
}

} // namespace

IMPLEMENT_DYNAMIC(AComboButton, CButton)

BEGIN_MESSAGE_MAP(AComboButton, CButton)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_KEYUP()
ON_WM_SIZE()
ON_WM_SYSCOLORCHANGE()
ON_MESSAGE(CVextoPopupListbox::kSelChangeMessage, OnVextoSelChange)
END_MESSAGE_MAP()

AComboButton::AComboButton(uint16_t kinds) : ADropTarget(kinds), m_kinds(kinds), m_items(kinds)
{
    readColors();
}

// The popup holds pointers to m_items and to this button, so it is closed before either goes.
AComboButton::~AComboButton()
{
    m_popup.close();
    if (m_hWnd)
        DestroyWindow();
}

// m_face is also the background key in DrawDisabled, so it must be the same colour that paint
// filled with.
void AComboButton::readColors()
{
    m_shadow = gdi::GetSysColor(COLOR_BTNSHADOW);
    m_highlight = gdi::GetSysColor(COLOR_BTNHIGHLIGHT);
    m_face = gdi::GetSysColor(COLOR_BTNFACE);
    m_frame = gdi::GetSysColor(COLOR_WINDOWFRAME);
}

void AComboButton::copyLayout(const ACOMBOBUTTONLAYOUT* layout)
{
    m_layout = ACOMBOBUTTONLAYOUT{};
    if (!layout)
        return;
    // The caller's size field says how much it filled; never more than the structure.
    const size_t bytes = std::min<size_t>(layout->size, sizeof(ACOMBOBUTTONLAYOUT));
    // Fields beyond the size the caller gave read as 0: a size of 8 fills the first 8 bytes and no
    // more.
    ACOMBOBUTTONLAYOUT copy;
    std::memset(static_cast<void*>(&copy), 0, sizeof copy);
    std::memcpy(static_cast<void*>(&copy), layout, bytes);
    copy.size = static_cast<uint32_t>(bytes);
    m_layout = copy;
}

BOOL AComboButton::finishCreate(const ACOMBOBUTTONLAYOUT*)
{
    CRect client;
    GetClientRect(&client);
    // Subclassing an existing control brings no WM_SIZE, so the parts are worked out here as well
    // as in OnSize.
    reCalcLayout(client);
    m_items.initList();
    if (m_layout.flags & kHasNone)
        m_items.addNoneEntry();
    registerWnd(this);
    return TRUE;
}

BOOL AComboButton::Create(DWORD style, const RECT& rect, CWnd* parent, int id,
                          const ACOMBOBUTTONLAYOUT* layout)
{
    // Must come first: creation can already send WM_SIZE, and OnSize reads m_layout.
    copyLayout(layout);
    if (!CButton::Create("", (style & ~BS_TYPEMASK) | WS_CHILD | BS_OWNERDRAW, rect, parent,
                         static_cast<UINT>(id)))
        return FALSE;
    return finishCreate(layout);
}

// Takes over an existing dialog control; a null parent, an unknown id or a failed subclassing
// gives FALSE. The control's style is left alone, because OnPaint does the drawing itself.
BOOL AComboButton::AttachButton(int id, CWnd* parent, const ACOMBOBUTTONLAYOUT* layout)
{
    copyLayout(layout);
    CWnd* control = parent ? parent->GetDlgItem(id) : nullptr;
    if (!control || !SubclassWindow(control->m_hWnd))
        return FALSE;
    return finishCreate(layout);
}

// Splits the width share to 1 between preview and arrow, with a one-pixel gap. At width 100 and
// share 4 the preview is 100 * 4 / 5 = 80 wide, from 0 to 80, and the arrow runs from 81 to 100.
// Without an arrow the preview takes the whole client area.
void AComboButton::reCalcLayout(const CRect& client)
{
    m_client = client;
    if (!(m_layout.flags & kHasArrow)) {
        m_preview = client;
        m_arrow = CRect();
        return;
    }
    int share = (m_layout.options & kPreviewShareGiven) ? m_layout.previewShare : kDefaultPreviewShare;
    // A negative share falls back to the default; -1 would make the divisor 0.
    if (share < 0)
        share = kDefaultPreviewShare;
    const long long width = client.Width();
    const int previewWidth = static_cast<int>(width * share / (share + 1LL));
    m_preview = CRect(client.left, client.top, client.left + previewWidth, client.bottom);
    m_arrow = CRect(m_preview.right + 1, client.top, client.right, client.bottom);
}

// The parent writes the item's address through lParam while SendMessage waits, so a local variable
// will do. It stays null if the parent gives no answer, and the callers here do not delete the
// item.
AReferItem* AComboButton::askParentItem() const
{
    CWnd* parent = GetParent();
    if (!parent)
        return nullptr;
    AReferItem* item = nullptr;
    parent->SendMessage(kMsgGetItem, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&item));
    return item;
}

// The parent has to be told before the repaint, because the repaint asks it for the item. The
// pointer is only good while the message runs: OnLButtonDblClk deletes its item straight
// afterwards, so the parent must not hold on to it.
void AComboButton::setReferItem(AReferItem* item, int notify)
{
    if (notify) {
        if (CWnd* parent = GetParent())
            parent->SendMessage(kMsgItemChanged, static_cast<WPARAM>(GetDlgCtrlID()),
                                reinterpret_cast<LPARAM>(item));
    }
    setPreview();
}

void AComboButton::setPreview()
{
    if (!m_hWnd)
        return;
    Invalidate(FALSE);
    UpdateWindow();
}

AReferItem* AComboButton::getDefaultItem()
{
    CFBReferItem* first = m_items.getEntry(0);
    return first ? first->getReferItem() : nullptr;
}

int AComboButton::getDragCursorID(unsigned long, const CPoint& point)
{
    return m_preview.PtInRect(point) ? kDragCursor : 0;
}

// Tests the point again, so a drop on the arrow changes nothing.
void AComboButton::updateTarget(AReferItem* item, const CPoint& point)
{
    if (m_preview.PtInRect(point))
        setReferItem(item, 1);
}

// Fills in the structure that an owner-draw button's parent would receive and calls DrawItem
// directly, so no WM_DRAWITEM goes through the parent.
void AComboButton::OnPaint()
{
    CPaintDC dc(this);
    UINT state = 0;
    if (SendMessage(BM_GETSTATE) & BST_PUSHED)
        state |= ODS_SELECTED;
    if (GetFocus() == this)
        state |= ODS_FOCUS;
    if (!IsWindowEnabled())
        state |= ODS_DISABLED;
    CRect client;
    GetClientRect(&client);
    DRAWITEMSTRUCT draw{
        ODT_BUTTON, static_cast<UINT>(GetDlgCtrlID()), 0, ODA_DRAWENTIRE, state, m_hWnd, dc.m_ps.hdc, client,
        0};
    DrawItem(&draw);
}

void AComboButton::DrawItem(DRAWITEMSTRUCT* draw)
{
    if (!draw || !(draw->itemAction & (ODA_DRAWENTIRE | ODA_SELECT | ODA_FOCUS)))
        return;
    CDC* target = dcFromHandle(draw->hDC);
    if (!target)
        return;
    const CRect r(draw->rcItem);
    // Painting goes to a memory bitmap and reaches the target in one copy, which avoids flicker.
    // If the bitmap cannot be made, the same steps draw straight to the target.
    CDC memory;
    CBitmap bitmap;
    if (r.Width() > 0 && r.Height() > 0 && memory.CreateCompatibleDC(target) &&
        bitmap.CreateCompatibleBitmap(target, r.Width(), r.Height())) {
        CBitmap* old = memory.SelectObject(&bitmap);
        paint(&memory, draw->itemState);
        if (draw->itemState & ODS_DISABLED)
            DrawDisabled(&memory, r.Width(), r.Height());
        target->BitBlt(r.left, r.top, r.Width(), r.Height(), &memory, 0, 0, SRCCOPY);
        // The bitmap is destroyed before the memory DC, so it must be deselected first.
        memory.SelectObject(old);
        return;
    }
    paint(target, draw->itemState);
    if (draw->itemState & ODS_DISABLED)
        DrawDisabled(target, r.Width(), r.Height());
}

// Works inwards: one pixel of frame colour, two of white, one of black, then the item. A preview
// of 80 by 20 leaves 72 by 12 for it.
void AComboButton::paint(CDC* dc, UINT state)
{
    dc->FillSolidRect(m_client, m_face);
    CRect p = m_preview;
    frame(dc, p, m_frame, m_frame);
    p = shrunk(p, 1);
    frame(dc, p, RGB(255, 255, 255), RGB(255, 255, 255));
    p = shrunk(p, 1);
    frame(dc, p, RGB(255, 255, 255), RGB(255, 255, 255));
    p = shrunk(p, 1);
    frame(dc, p, RGB(0, 0, 0), RGB(0, 0, 0));
    p = shrunk(p, 1);
    CFBReferItem::drawReferItem(dc, p, askParentItem());
    if ((m_layout.flags & kHasArrow) && !m_arrow.IsRectEmpty()) {
        const bool sunken = (state & ODS_SELECTED) != 0;
        CRect a = m_arrow;
        if (sunken) {
            frame(dc, a, m_frame, m_highlight);
            frame(dc, shrunk(a, 1), m_shadow, m_face);
        } else {
            frame(dc, a, m_highlight, m_frame);
            frame(dc, shrunk(a, 1), m_face, m_shadow);
        }
        CRect inner = shrunk(a, 2);
        if (sunken)
            inner.OffsetRect(1, 1);
        drawArrow(dc, inner);
    }
    if (state & ODS_FOCUS)
        focusFrame(dc, shrunk(m_preview, 1), RGB(0, 0, 0));
}

// Draws a triangle pointing down, centred in part. With a part of 11 by 9 and no size given, the
// bound is 9 and lines is min(9, 5) = 5, so the rows are 9, 7, 5, 3 and 1 wide and the tip sits at
// top + 6. A given size is cut to the part, and 0 draws nothing.
void AComboButton::drawArrow(CDC* dc, const CRect& part)
{
    if (part.Width() <= 0 || part.Height() <= 0)
        return;
    int boundW = part.Width();
    int boundH = part.Height();
    if (m_layout.options & kArrowSizeGiven) {
        boundW = std::clamp<int>(m_layout.arrowWidth, 0, boundW);
        boundH = std::clamp<int>(m_layout.arrowHeight, 0, boundH);
    } else {
        boundW = boundH = std::min(boundW, boundH);
    }
    // Lines from the tip up, each two pixels longer than the one below.
    const int lines = std::min(boundH, (boundW + 1) / 2);
    if (lines <= 0)
        return;
    const int centre = part.left + (part.Width() - 1) / 2;
    const int tip = part.top + (part.Height() + lines) / 2 - 1;
    for (int i = 0; i < lines; ++i)
        dc->FillSolidRect(ARect(centre - i, tip - i, centre + i + 1, tip - i + 1), RGB(0, 0, 0));
}

// Turns the finished picture into an embossed one. The mask has to be read before the fill wipes
// the pixels.
void AComboButton::DrawDisabled(CDC* dc, int width, int height)
{
    if (!dc || width <= 0 || height <= 0)
        return;
    // The mask: everything not in the face colour.
    std::vector<uint8_t> mask(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            mask[static_cast<size_t>(y) * width + x] = dc->GetPixel(x, y) != m_face ? 1 : 0;
    dc->FillSolidRect(ARect(0, 0, width, height), m_face);
    // The highlight goes first and the shadow over it: a masked pixel at 3, 3 lights 4, 4 and
    // darkens 3, 3. Shifted pixels beyond the last row or column are dropped.
    for (int pass = 0; pass < 2; ++pass) {
        const int shift = pass == 0 ? 1 : 0;
        const COLORREF ink = pass == 0 ? m_highlight : m_shadow;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (mask[static_cast<size_t>(y) * width + x] && x + shift < width && y + shift < height)
                    dc->SetPixel(x + shift, y + shift, ink);
    }
}

// Sets up the item list again at each opening. The result is FALSE when the popup is already open,
// the button has no window or the list is empty. Choices come back to this window through
// OnVextoSelChange.
BOOL AComboButton::createPopup()
{
    if (m_popup.IsCreated() || !m_hWnd)
        return FALSE;
    const int columns = (m_layout.options & kColumnsGiven) ? m_layout.columns : kDefaultColumns;
    m_items.initList();
    if (m_layout.flags & kHasNone)
        m_items.addNoneEntry();
    if (m_items.getItemCount() <= 0)
        return FALSE;
    m_popup.AttachUserData(&m_items);
    m_popup.setNotifyWindow(this);
    CRect anchor;
    GetWindowRect(&anchor);
    return m_popup.Create(0, anchor, GetParent(), columns, (m_layout.flags & kHasOther) ? TRUE : FALSE);
}

// An arrow press returns before Default, so the button is not pushed and does not capture the
// pointer. A preview press arms a drag and still goes on to the normal button handling.
void AComboButton::OnLButtonDown(UINT, CPoint point)
{
    if ((m_layout.flags & kHasArrow) && m_arrow.PtInRect(point)) {
        if (!m_popup.IsCreated())
            createPopup();
        return;
    }
    if (m_preview.PtInRect(point))
        m_pressed = 1;
    Default();
}

void AComboButton::OnLButtonUp(UINT, CPoint)
{
    // Both states are read before Default, which clears them. A release away from the button
    // therefore gives no click.
    const bool pushed = (SendMessage(BM_GETSTATE) & BST_PUSHED) != 0;
    const bool captured = GetCapture() == this;
    m_pressed = 0;
    Default();
    if (pushed && captured)
        OnBnClicked();
}

void AComboButton::OnMouseMove(UINT flags, CPoint)
{
    if (!m_pressed || !(flags & MK_LBUTTON)) {
        Default();
        return;
    }
    // Cleared first so that one press starts one drag. There is no minimum distance: the first
    // move with the left button down is enough.
    m_pressed = 0;
    // The press becomes a drag: the button is no longer pushed and gives up the pointer.
    SendMessage(BM_SETSTATE, FALSE);
    if (GetCapture() == this)
        ReleaseCapture();
    dragShownItem();
}

void AComboButton::dragShownItem()
{
    // No item (the "none" entry or nothing shown) travels under the default item tag.
    AReferItem* item = askParentItem();
    ADragSource source;
    if (!source.setDragData(item ? item->getDragTag() : AReferItem::kDefaultDragTag, item))
        return;
    CClientDC screen(this);
    CBitmap image, mask;
    if (makeDragImage(&screen, item, image, mask))
        source.setDragImage(&image, &mask);
    source.doDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, nullptr);
}

// Builds a 16 by 16 mask and picture, then draws the item over the picture. On false the bitmaps
// may be partly made, and the caller starts the drag without them.
bool AComboButton::makeDragImage(CDC* screen, AReferItem* item, CBitmap& image, CBitmap& mask)
{
    constexpr int kSide = 16;
    const std::unique_ptr<CBitmap> picture =
        tool_bitmaps::load(kDragPicture, gdi::GetSysColor(COLOR_BTNFACE));
    const std::unique_ptr<CBitmap> shape = tool_bitmaps::load(kDragMask);
    if (!picture || !shape || !screen)
        return false;
    CDC memory, source;
    if (!memory.CreateCompatibleDC(screen) || !source.CreateCompatibleDC(screen) ||
        !image.CreateCompatibleBitmap(screen, kSide, kSide) ||
        !mask.CreateCompatibleBitmap(screen, kSide, kSide))
        return false;
    CBitmap* oldTarget = memory.SelectObject(&mask);
    CBitmap* oldSource = source.SelectObject(shape.get());
    memory.BitBlt(0, 0, kSide, kSide, &source, 0, 0, SRCCOPY);
    memory.SelectObject(&image);
    source.SelectObject(picture.get());
    memory.BitBlt(0, 0, kSide, kSide, &source, 0, 0, SRCCOPY);
    source.SelectObject(oldSource);
    CFBReferItem::drawReferItem(&memory, CRect(0, 0, kSide - 1, kSide - 1), item);
    // The caller goes on to use image and mask, so neither may stay selected in this DC.
    memory.SelectObject(oldTarget);
    return true;
}

void AComboButton::OnLButtonDblClk(UINT flags, CPoint point)
{
    if (!m_preview.PtInRect(point)) {
        // A quick second press elsewhere is a press like the first.
        OnLButtonDown(flags, point);
        return;
    }
    // The parent gets the first say; a non-zero answer ends the handling here.
    CWnd* parent = GetParent();
    if (parent && parent->SendMessage(kMsgDoubleClick, static_cast<WPARAM>(GetDlgCtrlID()), 1) != 0)
        return;
    AReferItem* item = askParentItem();
    if (!item || !item->hasPropertyDialogBox())
        return;
    // The dialog's result belongs to this method, which deletes it after the parent has been told;
    // null means nothing to pass on.
    AReferItem* edited = item->doPropertyDialogBox();
    if (!edited)
        return;
    setReferItem(edited, 1);
    delete edited;
}

void AComboButton::OnKeyUp(UINT key, UINT, UINT)
{
    Default();
    if (key == VK_SPACE)
        OnBnClicked();
}

void AComboButton::OnSize(UINT, int width, int height)
{
    reCalcLayout(CRect(0, 0, width, height));
}

void AComboButton::OnSysColorChange()
{
    readColors();
    Default();
}

// The index is looked up in the same m_items that the popup was given, and the entry's item goes
// to the parent like a drop or an edit.
LRESULT AComboButton::OnVextoSelChange(WPARAM wParam, LPARAM)
{
    const int index = static_cast<int>(wParam);
    CFBReferItem* entry = m_items.getEntry(index);
    if (!entry)
        return 0; // -1 or an index outside the list
    setReferItem(entry->getReferItem(), 1);
    return 0;
}
