/*
 * Shows a view's printed pages on the screen, scaled, in a window that takes the view's place in
 * its frame. Open hides the view, hands its pane id to a CPreviewView and tells the view that
 * printing begins. On each paint, OnDraw makes a short-lived CPreviewDC for a page it shows and
 * has the view print through it. The commands change the page number, zoom or page count and
 * invalidate; OnDraw and PageRect read that state. Leaving runs close() first, which needs the
 * window and m_info, and then DestroyWindow, which deletes the object.
 */
#include "framework/CPreviewDC.h"

#include "framework/CDocTemplate.h"
#include "framework/CFrameWnd.h"
#include "gdi/CBitmap.h"
#include "gdi/CGdiObject.h"
#include "gdi/GdiSystem.h"
#include "ui/controls/ControlDefs.h"
#include "ui/window/WinWindow.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>

// The context.

CPreviewDC::~CPreviewDC()
{
    release();
}

void CPreviewDC::release()
{
    // m_target tells whether the context is in use, so a second release does nothing.
    if (!m_target)
        return;
    DeleteDC(); // drops the drawing context on the surface first
    // The pixels belong to the bitmap, so pending drawing has to reach them before this cairo
    // surface goes.
    cairo_surface_flush(m_target);
    cairo_surface_destroy(m_target);
    m_target = nullptr;
    // The pixels changed through m_target and not through the bitmap itself, so the bitmap is
    // told. It must therefore still exist here, even when the destructor is the caller.
    if (m_surface)
        m_surface->markDirty();
    m_surface = nullptr;
}

int CPreviewDC::CreatePreviewDC(CBitmap* surface, const CRect& paper, const APrinterSetup& printer)
{
    // Runs before the arguments are checked: a refused call leaves the context empty and not on
    // its former surface.
    release();
    const int paperWidth = printer.paperWidthPixels();
    const int paperHeight = printer.paperHeightPixels();
    const CRect printable = printer.printableRect();
    if (!surface || !surface->isCreated() || surface->isMono() || printer.dpi <= 0 || paperWidth <= 0 ||
        paperHeight <= 0 || paper.Width() <= 0 || paper.Height() <= 0 || printable.Width() <= 0 ||
        printable.Height() <= 0)
        return 0;
    // Two cairo surfaces share the same memory from here on, so earlier drawing has to be in it
    // first.
    surface->flush();
    cairo_surface_t* target = cairo_image_surface_create_for_data(
        surface->data(), CAIRO_FORMAT_RGB24, surface->GetWidth(), surface->GetHeight(), surface->stride());
    // Cairo reports failure through an error surface, not a null pointer, and that surface is
    // destroyed like a real one.
    if (cairo_surface_status(target) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(target);
        return 0;
    }
    m_target = target;
    m_surface = surface;
    m_printer = printer;
    m_paper = paper;
    // The width alone sets the scale, so `paper` should have the sheet's proportions, as PageRect
    // gives it. A sheet of 2550 printer pixels shown 510 wide gives 0.2.
    m_scale = static_cast<double>(paper.Width()) / paperWidth;
    // The context covers the printable area only, and its origin is moved in from the paper's
    // corner by the offsets: with paper.left 100, offsetX 75 and scale 0.2, device x 0 lands on
    // surface x 115.
    attachVector(target, printable.Width(), printable.Height(), printer.dpi, kPrinter);
    // Clip regions are in the printer's device pixels, as on the printer, so that a view sets the
    // same clip on both.
    setVectorPlacement(paper.left + printer.offsetX * m_scale, paper.top + printer.offsetY * m_scale, m_scale,
                       false);
    return 1;
}

// Uses the same placement as the drawing, rounded to the nearest pixel: with paper.left 100,
// offsetX 75 and scale 0.2, x 300 becomes 100 + 375 * 0.2 = 175. The point stays as it is while
// the context has no surface.
void CPreviewDC::PrinterDPtoScreenDP(LPPOINT point) const
{
    if (!point || !m_target)
        return;
    point->x = static_cast<LONG>(std::lround(m_paper.left + (point->x + m_printer.offsetX) * m_scale));
    point->y = static_cast<LONG>(std::lround(m_paper.top + (point->y + m_printer.offsetY) * m_scale));
}

// Sizes and offsets come from the printer setup, in printer pixels, so a view that lays out its
// page from them gets the printer's layout whatever the zoom. Other indexes, and a context without
// a surface, fall to CDC.
int CPreviewDC::GetDeviceCaps(int index) const
{
    if (!m_target)
        return CDC::GetDeviceCaps(index);
    const CRect printable = m_printer.printableRect();
    switch (index) {
    case HORZRES:
        return printable.Width();
    case VERTRES:
        return printable.Height();
    case PHYSICALWIDTH:
        return m_printer.paperWidthPixels();
    case PHYSICALHEIGHT:
        return m_printer.paperHeightPixels();
    case PHYSICALOFFSETX:
        return m_printer.offsetX;
    case PHYSICALOFFSETY:
        return m_printer.offsetY;
    default:
        return CDC::GetDeviceCaps(index);
    }
}

// The preview window.

IMPLEMENT_DYNCREATE(CPreviewView, CView)

BEGIN_MESSAGE_MAP(CPreviewView, CView)
ON_WM_ERASEBKGND()
ON_WM_KEYDOWN()
ON_COMMAND(AFX_ID_PREVIEW_CLOSE, OnPreviewClose)
ON_COMMAND(AFX_ID_PREVIEW_NEXT, OnPreviewNext)
ON_COMMAND(AFX_ID_PREVIEW_PREV, OnPreviewPrev)
ON_COMMAND(AFX_ID_PREVIEW_NUMPAGE, OnNumPageChange)
ON_COMMAND(AFX_ID_PREVIEW_PRINT, OnPreviewPrint)
ON_COMMAND(AFX_ID_PREVIEW_ZOOMIN, OnZoomIn)
ON_COMMAND(AFX_ID_PREVIEW_ZOOMOUT, OnZoomOut)
ON_COMMAND(ID_FILE_PRINT, OnPreviewPrint)
ON_COMMAND(ID_FILE_PRINT_PREVIEW, OnPreviewClose)
ON_UPDATE_COMMAND_UI(AFX_ID_PREVIEW_NEXT, OnUpdateNext)
ON_UPDATE_COMMAND_UI(AFX_ID_PREVIEW_PREV, OnUpdatePrev)
ON_UPDATE_COMMAND_UI(AFX_ID_PREVIEW_NUMPAGE, OnUpdateNumPage)
END_MESSAGE_MAP()

BOOL CPreviewView::Open(CView* view)
{
    CFrameWnd* frame = view ? view->GetParentFrame() : nullptr;
    if (!frame || !view->IsWindow())
        return FALSE;
    CPrintInfo info;
    info.m_bPreview = TRUE;
    // Asked before anything in the frame is touched, so a refusal needs no undoing.
    if (!view->OnPreparePrinting(&info))
        return FALSE;
    // The view steps aside: hidden, under another id, so the frame lays the preview out instead.
    CView* oldActive = frame->GetActiveView();
    view->ShowWindow(SW_HIDE);
    SetWindowLongPtr(view->m_hWnd, GWLP_ID, static_cast<LONG_PTR>(AFX_IDW_PANE_SAVE));
    CCreateContext context;
    context.m_pNewViewClass = RUNTIME_CLASS(CPreviewView);
    context.m_pCurrentFrame = frame;
    auto* preview = dynamic_cast<CPreviewView*>(frame->CreateView(&context, AFX_IDW_PANE_FIRST));
    // Undoes the two steps above: without its pane id and visibility the view would stay out of
    // the layout.
    if (!preview) {
        SetWindowLongPtr(view->m_hWnd, GWLP_ID, static_cast<LONG_PTR>(AFX_IDW_PANE_FIRST));
        view->ShowWindow(SW_SHOW);
        return FALSE;
    }
    // A paint that comes before this finds m_pPrintView null and fills only the ground.
    preview->m_pPrintView = view;
    preview->m_pFrame = frame;
    preview->m_pOldActive = oldActive;
    preview->m_info = info;
    preview->m_nCurrentPage = std::max(1u, info.GetFromPage());
    frame->SetActiveView(preview);
    frame->RecalcLayout();
    preview->makeToolbar();
    preview->SetFocus(); // its keys: Escape leaves
    // The view may still change the job here, such as its last page, so it gets the preview's own
    // m_info and not the local copy. The Invalidate after it makes the paint, and the toolbar with
    // it, use the result.
    view->OnBeginPrinting(&preview->settingsDC(), &preview->m_info);
    preview->Invalidate(TRUE);
    return TRUE;
}

// One pixel is enough, as the context is there to be asked about the printer. Each call attaches
// it afresh with the current m_printer. The surface is declared before the context in the class,
// so it is destroyed after it, as release() requires.
CPreviewDC& CPreviewView::settingsDC()
{
    if (!m_settingsSurface.isCreated())
        m_settingsSurface.CreateBitmap(1, 1, 1, 24);
    const APrinterSetup& printer = m_info.m_printer;
    m_settingsDC.CreatePreviewDC(&m_settingsSurface, CRect(0, 0, 1, 1), printer);
    return m_settingsDC;
}

namespace
{
// The buttons' 22 pixels with 4 above and 4 below.
constexpr int kToolbarHeight = 30;

struct PreviewButton {
    UINT id;
    const char* text;
    int width;
};
constexpr PreviewButton kPreviewButtons[] = {
    {AFX_ID_PREVIEW_PRINT, "Print...", 64}, {AFX_ID_PREVIEW_NEXT, "Next Page", 76},
    {AFX_ID_PREVIEW_PREV, "Prev Page", 76}, {AFX_ID_PREVIEW_NUMPAGE, "Two Page", 72},
    {AFX_ID_PREVIEW_ZOOMIN, "Zoom In", 64}, {AFX_ID_PREVIEW_ZOOMOUT, "Zoom Out", 72},
    {AFX_ID_PREVIEW_CLOSE, "Close", 56},
};
} // namespace

// Buttons run left to right in table order, 4 pixels apart: the first at 4 is 64 wide, so the
// second starts at 72. For a child window the menu argument carries its id, which comes back in
// WM_COMMAND and selects the handler in the message map.
void CPreviewView::makeToolbar()
{
    int x = 4;
    for (const PreviewButton& b : kPreviewButtons) {
        CreateWindowEx(0, "Button", b.text, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x, 4, b.width, 22, m_hWnd,
                       reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(b.id)), nullptr, nullptr);
        x += b.width + 4;
    }
    updateToolbar();
}

// OnDraw calls this too, so commands need only invalidate for the buttons to follow the new state.
void CPreviewView::updateToolbar()
{
    auto enable = [&](UINT id, bool on) {
        if (HWND button = ::GetDlgItem(m_hWnd, static_cast<int>(id)))
            ::EnableWindow(button, on);
    };
    enable(AFX_ID_PREVIEW_NEXT, canGoNext());
    enable(AFX_ID_PREVIEW_PREV, m_nCurrentPage > std::max(1u, m_info.GetMinPage()));
    // Zoomed in, one page is shown whatever the count, so the choice is off.
    enable(AFX_ID_PREVIEW_NUMPAGE, m_zoom == 1 && m_info.GetMaxPage() > m_info.GetMinPage());
    enable(AFX_ID_PREVIEW_ZOOMIN, m_zoom < 4);
    enable(AFX_ID_PREVIEW_ZOOMOUT, m_zoom > 1);
    // The label names what a click switches to, not what is shown now.
    if (HWND pages = ::GetDlgItem(m_hWnd, static_cast<int>(AFX_ID_PREVIEW_NUMPAGE)))
        ::SetWindowText(pages, m_info.m_nNumPreviewPages == 1 ? "Two Page" : "One Page");
}

// Splits the client area below the bar into one or two equal columns and fits the sheet into its
// column. The result is empty when there is no room or idx is not shown, which OnDraw takes as the
// end of the pages.
CRect CPreviewView::PageRect(UINT idx) const
{
    CRect client;
    GetClientRect(&client);
    const int bar = ::GetDlgItem(m_hWnd, static_cast<int>(AFX_ID_PREVIEW_CLOSE)) ? kToolbarHeight : 0;
    const APrinterSetup& printer = m_info.m_printer;
    const UINT shown = m_zoom > 1 ? 1u : std::clamp(m_info.m_nNumPreviewPages, 1u, 2u);
    constexpr int kGap = 8;
    const int width = printer.paperWidthPixels(), height = printer.paperHeightPixels();
    // There is a gap on both sides of each column: 1044 pixels with two pages leave (1044 - 3 * 8)
    // / 2 = 510 each.
    const int roomX = (client.Width() - static_cast<int>(shown + 1) * kGap) / static_cast<int>(shown);
    const int roomY = client.Height() - bar - 2 * kGap;
    if (width <= 0 || height <= 0 || roomX <= 0 || roomY <= 0 || idx >= shown)
        return CRect();
    // The smaller ratio makes the whole sheet fit at zoom 1. For 2550 x 3300 in a room of 510 x
    // 700 the width decides: 0.2, about 510 x 660.
    const double scale =
        m_zoom * std::min(static_cast<double>(roomX) / width, static_cast<double>(roomY) / height);
    const int w = std::max(1, static_cast<int>(width * scale)),
              h = std::max(1, static_cast<int>(height * scale));
    // Zoomed in, the page's top stays in sight and its middle in the middle.
    const int left = kGap + static_cast<int>(idx) * (roomX + kGap) + (roomX - w) / 2;
    // A sheet taller than the room would otherwise start above it: 1320 in 700 gives -310, held at
    // 0.
    const int top = bar + kGap + std::max(0, (roomY - h) / 2);
    return CRect(left, top, left + w, top + h);
}

void CPreviewView::OnDraw(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    // OnEraseBkgnd paints nothing, so the whole client area is filled here.
    dc->FillSolidRect(client, gdi::GetSysColor(COLOR_BTNSHADOW));
    CBitmap* surface = windowSurface(m_hWnd);
    if (!m_pPrintView || !surface)
        return;
    updateToolbar();
    const UINT shown = m_zoom > 1 ? 1u : std::clamp(m_info.m_nNumPreviewPages, 1u, 2u);
    for (UINT idx = 0; idx < shown; ++idx) {
        const UINT page = m_nCurrentPage + idx;
        // The last page may be known from the start or only once the view has declined one; either
        // limit ends the row.
        if (page > m_info.GetMaxPage() || (m_nEndPage && page >= m_nEndPage))
            break;
        const CRect paper = PageRect(idx);
        if (paper.IsRectEmpty())
            break;
        // The sheet: a black outline and a shadow on the ground, white inside.
        dc->FillSolidRect(CRect(paper.left + 3, paper.top + 3, paper.right + 3, paper.bottom + 3),
                          RGB(0, 0, 0));
        dc->FillSolidRect(CRect(paper.left - 1, paper.top - 1, paper.right + 1, paper.bottom + 1),
                          RGB(0, 0, 0));
        dc->FillSolidRect(paper, RGB(255, 255, 255));
        // Lives for one turn of the loop: its destructor flushes this page into the window's
        // surface before the next sheet is filled.
        CPreviewDC pageDC;
        if (!pageDC.CreatePreviewDC(surface, paper, m_info.m_printer))
            break;
        // The paper, in printer pixels from the printable corner.
        const APrinterSetup& printer = m_info.m_printer;
        // The origin is the printable corner, so the paper begins at minus the offsets: with
        // offsetX 75 and a width of 2550 it runs from -75 to 2475.
        CRgn sheet;
        sheet.CreateRectRgn(-printer.offsetX, -printer.offsetY, printer.paperWidthPixels() - printer.offsetX,
                            printer.paperHeightPixels() - printer.offsetY);
        pageDC.SelectClipRgn(&sheet);
        // Set again for each page, because the view may have changed them on the page before.
        m_info.m_nCurPage = page;
        m_info.m_rectDraw = m_info.m_printer.printableRect();
        m_info.m_bContinuePrinting = TRUE;
        // Comes before OnPrint, since here the view can end the job by clearing
        // m_bContinuePrinting.
        m_pPrintView->OnPrepareDC(&pageDC, &m_info);
        if (!m_info.m_bContinuePrinting) {
            m_nEndPage = page;
            // Nothing left to show from here: back to the last page there is.
            if (idx == 0 && m_nCurrentPage > std::max(1u, m_info.GetMinPage())) {
                // One page back per paint. If that page is declined too, m_nEndPage drops with it
                // and the next paint steps back again, down to the first page.
                --m_nCurrentPage;
                Invalidate(TRUE);
            }
            break;
        }
        m_pPrintView->OnPrint(&pageDC, &m_info);
    }
}

// After a button's command the keys are the preview's again (Escape leaves).
void CPreviewView::OnPreviewNext()
{
    SetFocus();
    if (!canGoNext())
        return;
    // Moves by one page even when two are shown: 1 and 2 become 2 and 3.
    ++m_nCurrentPage;
    Invalidate(TRUE);
}

void CPreviewView::OnPreviewPrev()
{
    SetFocus();
    if (m_nCurrentPage <= std::max(1u, m_info.GetMinPage()))
        return;
    --m_nCurrentPage;
    Invalidate(TRUE);
}

void CPreviewView::OnNumPageChange()
{
    SetFocus();
    // Zooming leaves this count alone, so it applies again once the zoom is back at 1.
    m_info.m_nNumPreviewPages = m_info.m_nNumPreviewPages == 1 ? 2 : 1;
    Invalidate(TRUE);
}

void CPreviewView::OnZoomIn()
{
    SetFocus();
    if (m_zoom >= 4)
        return;
    // Doubling and halving between the two limits keep m_zoom at 1, 2 or 4.
    m_zoom *= 2;
    Invalidate(TRUE);
}

void CPreviewView::OnZoomOut()
{
    SetFocus();
    if (m_zoom <= 1)
        return;
    m_zoom /= 2;
    Invalidate(TRUE);
}

bool CPreviewView::canGoNext() const
{
    // The first page after those shown: from page 1 with two shown it is 3, so a document of two
    // pages allows no step.
    const UINT next = m_nCurrentPage + (m_zoom > 1 ? 1u : std::clamp(m_info.m_nNumPreviewPages, 1u, 2u));
    return next <= m_info.GetMaxPage() && (!m_nEndPage || next < m_nEndPage);
}

void CPreviewView::OnUpdateNext(CCmdUI* ui)
{
    ui->Enable(canGoNext());
}

void CPreviewView::OnUpdatePrev(CCmdUI* ui)
{
    ui->Enable(m_nCurrentPage > std::max(1u, m_info.GetMinPage()));
}

void CPreviewView::OnUpdateNumPage(CCmdUI* ui)
{
    ui->Enable(m_info.GetMaxPage() > m_info.GetMinPage());
}

CView* CPreviewView::close()
{
    CView* view = m_pPrintView;
    // Cleared first, so a second call returns null and OnEndPrinting runs once for the preview.
    m_pPrintView = nullptr;
    if (!view)
        return nullptr;
    view->OnEndPrinting(&settingsDC(), &m_info);
    // The preview gives up the pane id before the view takes it back, so the layout does not meet
    // two children with the same id.
    SetWindowLongPtr(m_hWnd, GWLP_ID, 0);
    SetWindowLongPtr(view->m_hWnd, GWLP_ID, static_cast<LONG_PTR>(AFX_IDW_PANE_FIRST));
    view->ShowWindow(SW_SHOW);
    if (m_pFrame) {
        m_pFrame->SetActiveView(m_pOldActive ? m_pOldActive : view);
        m_pFrame->RecalcLayout();
    }
    return view;
}

void CPreviewView::OnKeyDown(UINT key, UINT repeat, UINT flags)
{
    if (key == VK_ESCAPE) {
        OnPreviewClose(); // deletes this
        return;
    }
    CView::OnKeyDown(key, repeat, flags);
}

void CPreviewView::OnPreviewClose()
{
    close();
    DestroyWindow(); // deletes this
}

void CPreviewView::OnPreviewPrint()
{
    // Copied because the object no longer exists after DestroyWindow. The print command is posted,
    // not sent, so it runs after this handler has returned.
    CFrameWnd* frame = m_pFrame;
    close();
    DestroyWindow(); // deletes this
    // The view is back in its place and active: the frame routes the print command to it.
    if (frame && frame->IsWindow())
        frame->PostMessage(WM_COMMAND, ID_FILE_PRINT, 0);
}
