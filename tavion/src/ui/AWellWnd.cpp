/*
 * Keeps one owned item in a bordered child window and swaps it on drops and on messages from the
 * parent. A drop (updateTarget) and kSetItem both go through keepCopy, which replaces m_item and
 * asks for a repaint; OnPaint then lets the item draw itself. A drop also reports to the parent,
 * once the new copy is in place.
 */
#include "tavion/ui/AWellWnd.h"

#include "framework/CWinApp.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/AReferItem.h"
#include "ui/window/CPaintDC.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"

namespace
{

constexpr const char* kWellClass = "VxWellWnd";

void registerClass()
{
    WNDCLASS windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    windowClass.lpfnWndProc = &::DefWindowProc;
    windowClass.hCursor = LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW));
    // A system colour serves as a class brush as its index plus one, so that index 0 is not taken
    // for a null brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = kWellClass;
    RegisterClass(&windowClass); // 0 once the class is there
}

} // namespace

BEGIN_MESSAGE_MAP(AWellWnd, CWnd)
ON_WM_CREATE()
ON_WM_PAINT()
ON_MESSAGE(AWellWnd::kSetItem, OnSetItem)
ON_MESSAGE(AWellWnd::kGetItem, OnGetItem)
END_MESSAGE_MAP()

AWellWnd::AWellWnd(uint16_t formats) : ADropTarget(formats), m_formats(formats) {}

AWellWnd::~AWellWnd()
{
    delete m_item;
}

int AWellWnd::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    registerClass();
    if (!parent)
        parent = AfxGetMainWnd();
    return CreateEx(0, kWellClass, "", style | WS_CHILD | WS_BORDER, rect.left, rect.top,
                    rect.right - rect.left, rect.bottom - rect.top, parent ? parent->GetSafeHwnd() : nullptr,
                    reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)))
               ? 1
               : 0;
}

int AWellWnd::OnCreate(LPCREATESTRUCT create)
{
    if (CWnd::OnCreate(create) == -1)
        return -1;
    // Reached only when the base class accepted the window; the -1 above makes the creation fail.
    registerWnd(this);
    return 0;
}

void AWellWnd::keepCopy(const AReferItem* item)
{
    // The copy is made before the old item is deleted, so the well's own item, as kGetItem hands
    // it out, can be passed back in.
    AReferItem* copy = item ? dynamic_cast<AReferItem*>(item->duplicate()) : nullptr;
    delete m_item;
    m_item = copy;
    if (IsWindow())
        Invalidate(TRUE);
}

void AWellWnd::updateTarget(AReferItem* item, const CPoint&)
{
    keepCopy(item);
    // SendMessage returns after the parent has handled the message, so m_item is valid during the
    // call; the next drop or kSetItem deletes it.
    if (CWnd* parent = IsWindow() ? GetParent() : nullptr)
        parent->SendMessage(kItemDropped, static_cast<WPARAM>(GetDlgCtrlID()),
                            reinterpret_cast<LPARAM>(m_item));
}

int AWellWnd::getDragCursorID(unsigned long, const CPoint&)
{
    // The order of the tests matters: a well accepting colours and pens gives 10258, not 10256.
    if (m_formats & ADragDropMgr::eColor)
        return kCursorColor;
    if (m_formats & ADragDropMgr::ePen)
        return kCursorPen;
    if (m_formats & (ADragDropMgr::eGradient | ADragDropMgr::ePattern))
        return kCursorFill;
    return 0;
}

LRESULT AWellWnd::OnSetItem(WPARAM, LPARAM lParam)
{
    keepCopy(reinterpret_cast<const AReferItem*>(lParam));
    return 0;
}

LRESULT AWellWnd::OnGetItem(WPARAM, LPARAM lParam)
{
    // The pointer given out dies with the next keepCopy or with the well.
    if (auto** out = reinterpret_cast<AReferItem**>(lParam))
        *out = m_item;
    return 0;
}

void AWellWnd::OnPaint()
{
    CPaintDC dc(this);
    ARect client;
    GetClientRect(&client);
    if (m_item) {
        // One device pixel per drawing unit: the item fills the client rectangle.
        AScreenInfo screen;
        screen.setZoomFactor(1.0);
        screen.setDocOrigin(AFPoint(0, 0));
        ADevice device(&dc, &screen);
        m_item->draw(&device, client, AReferItem::eDrawNormal);
        return;
    }
    dc.MoveTo(client.left, client.top);
    dc.LineTo(client.right, client.bottom);
    dc.MoveTo(client.right, client.top);
    dc.LineTo(client.left, client.bottom);
}
