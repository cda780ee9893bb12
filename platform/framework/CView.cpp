/*
 * Connects a document to the screen and the printer through one drawing routine: painting and
 * default printing both end in OnDraw, after OnPrepareDC has set up the device context. A print
 * command first fills a CPrintInfo in OnPreparePrinting, then PrintDocument walks its page range;
 * the same object carries the settings in and the view's request to stop back. In scroll views,
 * bar messages, wheel turns and direct requests all end in OnScrollBy, which clamps and stores the
 * position. UpdateBars corrects that position when the totals or the window size change the
 * limits.
 */
#include "framework/CView.h"

#include "framework/ASystemPrinters.h"
#include "framework/CCommonDialogs.h"
#include "framework/CDocTemplate.h"
#include "framework/CDocument.h"
#include "framework/CFrameWnd.h"
#include "framework/CPreviewDC.h"
#include "framework/CWinApp.h"
#include "gdi/CPrinterDC.h"
#include "ui/window/CPaintDC.h"
#include "win/WinPath.h"

#include <algorithm>
#include <filesystem>
#include <stdlib.h>
#include <unistd.h>

IMPLEMENT_DYNAMIC(CView, CWnd)
IMPLEMENT_DYNAMIC(CScrollView, CView)

BEGIN_MESSAGE_MAP(CView, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_PAINT()
ON_WM_MOUSEACTIVATE()
ON_COMMAND(ID_FILE_PRINT, OnFilePrint)
ON_COMMAND(ID_FILE_PRINT_DIRECT, OnFilePrint)
ON_COMMAND(ID_FILE_PRINT_PREVIEW, OnFilePrintPreview)
END_MESSAGE_MAP()

CView::~CView()
{
    // Covers a view deleted without its window's PostNcDestroy having run, so that the document's
    // list keeps no pointer to a dead view.
    if (m_pDocument)
        m_pDocument->RemoveView(this);
}

CFrameWnd* CView::GetParentFrame() const
{
    HWND window = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    while (window) {
        CWnd* object = CWnd::FromHandlePermanent(window);
        if (auto* frame = dynamic_cast<CFrameWnd*>(object))
            return frame;
        // The frame test comes first, so a top-level frame is still found. The walk must end at a
        // window without WS_CHILD, because GetParent would return a popup's owner from there and
        // the search would leave this window tree.
        if (!(GetWindowLongPtr(window, GWL_STYLE) & WS_CHILD))
            break;
        window = ::GetParent(window);
    }
    return nullptr;
}

int CView::OnCreate(LPCREATESTRUCT create)
{
    if (Default() == -1)
        return -1;
    // The create parameter is cast unchecked, so whoever creates a view must pass either a
    // CCreateContext or null. The view joins the document only after the default handling
    // succeeded; a result of -1 makes the window creation fail with nothing to undo here.
    auto* context = static_cast<CCreateContext*>(create ? create->lpCreateParams : nullptr);
    if (context && context->m_pCurrentDoc)
        context->m_pCurrentDoc->AddView(this);
    return 0;
}

void CView::OnDestroy()
{
    // Done before the default handling, while the parent chain can still be walked, so that the
    // frame does not keep an active view whose window is gone.
    if (CFrameWnd* frame = GetParentFrame())
        if (frame->GetActiveView() == this)
            frame->SetActiveView(nullptr, FALSE);
    Default();
}

void CView::PostNcDestroy()
{
    // Views are made by their frames and end with their windows. Leaving the document last: it may
    // close (and delete itself) when this was its last view.
    if (m_pDocument)
        m_pDocument->RemoveView(this);
    delete this;
}

void CView::OnPaint()
{
    CPaintDC dc(this);
    OnPrepareDC(&dc);
    OnDraw(&dc);
}

int CView::OnMouseActivate(CWnd* desktop, UINT hitTest, UINT message)
{
    // A refusal from the base class is passed on untouched: neither the active view nor the focus
    // changes then.
    int result = CWnd::OnMouseActivate(desktop, hitTest, message);
    if (result == MA_NOACTIVATE || result == MA_NOACTIVATEANDEAT)
        return result;
    // A click in the view makes it the frame's active view and gives it the focus.
    if (CFrameWnd* frame = GetParentFrame()) {
        if (frame->GetActiveView() != this)
            frame->SetActiveView(this);
    }
    if (IsWindow() && ::GetFocus() != m_hWnd)
        SetFocus();
    return result;
}

void CView::OnPrepareDC(CDC*, CPrintInfo* info)
{
    // Without an info the call is for painting and there is nothing to decide. For printing this
    // is the default end of the job: with a last page of 3, preparing page 4 clears the flag and
    // PrintDocument stops before starting that page.
    if (info)
        info->m_bContinuePrinting = info->m_nCurPage <= info->GetMaxPage();
}

void CView::OnInitialUpdate()
{
    OnUpdate(nullptr, 0, nullptr);
}

void CView::OnUpdate(CView*, LPARAM, CObject*)
{
    if (IsWindow())
        Invalidate(TRUE);
}

void CView::OnActivateView(BOOL activate, CView* activateView, CView*)
{
    if (activate && activateView == this && IsWindow())
        SetFocus();
}

BOOL CView::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo)
{
    if (CWnd::OnCmdMsg(id, code, extra, handlerInfo))
        return TRUE;
    return m_pDocument && m_pDocument->OnCmdMsg(id, code, extra, handlerInfo);
}

// Printing.

BOOL CView::OnPreparePrinting(CPrintInfo* info)
{
    return DoPreparePrinting(info);
}

BOOL CView::DoPreparePrinting(CPrintInfo* info)
{
    if (info->m_bPreview || info->m_bDirect) {
        // No dialog on this path. A preview needs just the resolution and paper size to lay out
        // its pages, so it accepts a printer that is not usable, while a direct print does not.
        info->m_printer = APrinterSetup::current();
        // A preview writes no file.
        const bool sized = info->m_printer.dpi > 0 && info->m_printer.paperWidthInches > 0 &&
                           info->m_printer.paperHeightInches > 0;
        if (!sized || (!info->m_bPreview && !info->m_printer.usable())) {
            if (!info->m_bPreview)
                AfxMessageBox("No printer is set up to print on.", MB_OK | MB_ICONEXCLAMATION);
            return FALSE;
        }
        return TRUE;
    }
    CPrintDialog dialog(FALSE, PD_ALLPAGES | PD_NOSELECTION);
    // The dialog structure holds 16-bit page numbers. Capping keeps a large value large: 70000
    // becomes 65535, where a plain cast would wrap it to 4464.
    dialog.m_pd.nMinPage = static_cast<WORD>(std::min<UINT>(info->GetMinPage(), 0xFFFF));
    dialog.m_pd.nMaxPage = static_cast<WORD>(std::min<UINT>(info->GetMaxPage(), 0xFFFF));
    dialog.m_pd.nFromPage = static_cast<WORD>(std::min<UINT>(info->GetFromPage(), 0xFFFF));
    dialog.m_pd.nToPage = static_cast<WORD>(std::min<UINT>(info->GetToPage(), 0xFFFF));
    CWinApp* app = AfxGetApp();
    // Going through the application lets CWinApp::DoPrintDialog store the chosen printer as the
    // default; without an application object the dialog runs on its own and that step is skipped.
    const INT_PTR answer = app ? app->DoPrintDialog(&dialog) : dialog.DoModal();
    if (answer != IDOK)
        return FALSE;
    info->m_printer = dialog.GetPrinter();
    // The range is copied back only if the user chose one; otherwise the info keeps the pages it
    // came with.
    if (dialog.PrintRange()) {
        info->SetFromPage(static_cast<UINT>(dialog.GetFromPage()));
        info->SetToPage(static_cast<UINT>(dialog.GetToPage()));
    }
    info->m_nCopies = static_cast<UINT>(std::max(dialog.GetCopies(), 1));
    info->m_bCollate = dialog.PrintCollate();
    return info->m_printer.usable();
}

void CView::OnPrint(CDC* dc, CPrintInfo*)
{
    OnDraw(dc);
}

BOOL CView::PrintDocument(CPrintInfo& info)
{
    if (!info.m_printer.usable())
        return FALSE;
    // A copy, because the output path and format set below belong to this job alone and must not
    // stay in the caller's info.
    APrinterSetup printer = info.m_printer;
    std::string title = "Untitled";
    if (CDocument* document = GetDocument(); document && !document->GetTitle().IsEmpty())
        title = document->GetTitle().c_str();
    // The PDF printer asks where to write; a CUPS destination gets a PDF file of our own, which
    // is removed once the server has it.
    std::string spooled;
    if (printer.askForFile && printer.outputPath.empty()) {
        const std::string suggested = title + ".pdf";
        CFileDialog ask(FALSE, "pdf", suggested.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                        "PDF files (*.pdf)|*.pdf||");
        if (ask.DoModal() != IDOK)
            return TRUE; // cancelled: nothing to print, nothing failed
        printer.outputPath = vxHostPath(ask.GetPathName().c_str());
        printer.format = CPrinterDC::kPDF;
    } else if (!printer.queue.empty()) {
        // mkstemp replaces the X's in the pattern and creates the file, which reserves a unique
        // name. The descriptor is closed at once since the printer context is given the path, not
        // the descriptor.
        std::error_code ignored;
        std::string pattern = (std::filesystem::temp_directory_path(ignored) / "vx-print-XXXXXX").string();
        const int fd = mkstemp(pattern.data());
        if (fd < 0)
            return FALSE;
        close(fd);
        spooled = pattern;
        printer.outputPath = spooled;
        printer.format = CPrinterDC::kPDF;
    }
    // Removes the spool file on every return below, including the failures. It holds a reference
    // to `spooled`, so it must be declared after it; an empty path means that no temporary file
    // was made. The printer context is declared later and is therefore destroyed before the file
    // is unlinked.
    struct RemoveSpooled {
        const std::string& path;
        ~RemoveSpooled()
        {
            if (!path.empty())
                unlink(path.c_str());
        }
    } removeSpooled{spooled};
    CPrinterDC dc;
    if (!dc.CreatePrinterDC(printer.outputPath, printer.format, printer.paperWidthInches,
                            printer.paperHeightInches, printer.dpi))
        return FALSE;
    // The device origin is the printable area's corner, as on the printer itself.
    CRect printable = printer.printableRect();
    if (!dc.SetPrintableArea(printer.offsetX, printer.offsetY, printable.Width(), printable.Height()))
        return FALSE;
    OnBeginPrinting(&dc, &info);
    BOOL ok = dc.StartDoc() > 0;
    // Collated copies repeat the whole range, others repeat each page. The view may end the job
    // while printing (SetMaxPage), so the last page is read each time.
    const UINT copies = std::max<UINT>(info.m_nCopies, 1);
    // Copies are produced here, page by page. Three copies of pages 1 to 2 collated give 3 rounds
    // of 1 copy each: 1 2 1 2 1 2. Uncollated they give 1 round of 3 copies: 1 1 1 2 2 2.
    const UINT rounds = info.m_bCollate ? copies : 1;
    const UINT eachPage = info.m_bCollate ? 1 : copies;
    for (UINT round = 0; ok && info.m_bContinuePrinting && round < rounds; ++round) {
        for (info.m_nCurPage = info.GetFromPage(); ok && info.m_nCurPage <= info.GetToPage();
             ++info.m_nCurPage) {
            for (UINT copy = 0; ok && copy < eachPage; ++copy) {
                info.m_rectDraw = printable;
                // OnPrepareDC may move the origin, so each sheet starts again from the corner of
                // the printable area; otherwise the shifts would add up from page to page.
                dc.SetViewportOrg(0, 0);
                OnPrepareDC(&dc, &info);
                // Tested before StartPage, so a view that ends the job in OnPrepareDC leaves no
                // empty page behind. The flag also ends the page and round loops.
                if (!info.m_bContinuePrinting)
                    break;
                ok = dc.StartPage() > 0;
                if (!ok)
                    break;
                OnPrint(&dc, &info);
                ok = dc.EndPage() > 0;
            }
            if (!info.m_bContinuePrinting)
                break;
        }
    }
    // Runs even when StartDoc or a page failed, so that whatever the view set up in
    // OnBeginPrinting is matched by its clean-up.
    OnEndPrinting(&dc, &info);
    if (dc.EndDoc() <= 0)
        ok = FALSE;
    // Submitted only when the whole job succeeded, and after EndDoc. The count is 1 because the
    // file already contains all the copies; passing the info's count would multiply them.
    if (ok && !spooled.empty())
        ok = ASystemPrinters::submit(printer.queue, spooled, title, 1) > 0;
    return ok;
}

void CView::OnFilePrintPreview()
{
    if (!CPreviewView::Open(this))
        AfxMessageBox("The print preview could not be shown.", MB_OK | MB_ICONEXCLAMATION);
}

void CView::OnFilePrint()
{
    CPrintInfo info;
    const MSG* current = AfxGetCurrentMessage();
    // Both print commands share this handler, so the message being handled tells them apart. A
    // call from code outside such a WM_COMMAND shows the dialog.
    info.m_bDirect =
        current && current->message == WM_COMMAND && LOWORD(current->wParam) == ID_FILE_PRINT_DIRECT;
    // Cancelled, or the user has been told why not.
    if (!OnPreparePrinting(&info))
        return;
    if (!PrintDocument(info))
        AfxMessageBox("The document could not be printed.", MB_OK | MB_ICONEXCLAMATION);
}

// Scroll views.

const SIZE CScrollView::sizeDefault{0, 0};

BEGIN_MESSAGE_MAP(CScrollView, CView)
ON_WM_SIZE()
ON_WM_MOUSEWHEEL()
VX_MSG_ENTRY(WM_HSCROLL, 0, 0, 0, nullptr,
             self->OnHScroll(LOWORD(call.wParam), HIWORD(call.wParam),
                             CWnd::FromHandle(reinterpret_cast<HWND>(call.lParam)));
             return TRUE;)
VX_MSG_ENTRY(WM_VSCROLL, 0, 0, 0, nullptr,
             self->OnVScroll(LOWORD(call.wParam), HIWORD(call.wParam),
                             CWnd::FromHandle(reinterpret_cast<HWND>(call.lParam)));
             return TRUE;)
END_MESSAGE_MAP()

void CScrollView::SetScrollSizes(int mapMode, SIZE total, const SIZE& page, const SIZE& line)
{
    // Device units only: every other mode is taken as MM_TEXT.
    (void)mapMode;
    m_nMapMode = MM_TEXT;
    m_totalDev = CSize(std::max<LONG>(total.cx, 0), std::max<LONG>(total.cy, 0));
    m_pageDev = CSize(page.cx > 0 ? page.cx : std::max<LONG>(m_totalDev.cx / 10, 1),
                      page.cy > 0 ? page.cy : std::max<LONG>(m_totalDev.cy / 10, 1));
    m_lineDev = CSize(line.cx > 0 ? line.cx : std::max<LONG>(m_pageDev.cx / 10, 1),
                      line.cy > 0 ? line.cy : std::max<LONG>(m_pageDev.cy / 10, 1));
    UpdateBars();
}

void CScrollView::GetDeviceScrollSizes(int& mapMode, SIZE& total, SIZE& page, SIZE& line) const
{
    mapMode = m_nMapMode;
    total = m_totalDev;
    page = m_pageDev;
    line = m_lineDev;
}

CPoint CScrollView::GetScrollLimit() const
{
    // Without a window the rectangle stays empty, so the limit equals the total. With a total of
    // 1000 and a client width of 300 the limit is 700.
    CRect client;
    if (IsWindow())
        GetClientRect(&client);
    return CPoint(std::max<LONG>(m_totalDev.cx - client.Width(), 0),
                  std::max<LONG>(m_totalDev.cy - client.Height(), 0));
}

void CScrollView::UpdateBars()
{
    if (!IsWindow())
        return;
    // A bar for each axis that does not fit; the position is then kept inside the new limits.
    CPoint limit = GetScrollLimit();
    DWORD add = 0;
    DWORD remove = 0;
    (limit.x > 0 ? add : remove) |= WS_HSCROLL;
    (limit.y > 0 ? add : remove) |= WS_VSCROLL;
    ModifyStyle(remove, add);
    limit = GetScrollLimit(); // the bars take room from the client area
    // A larger window can lower the limit below the current position: at position 700, a limit
    // that drops to 500 pulls the view back to 500 and repaints it.
    CPoint clamped(std::clamp<LONG>(m_position.x, 0, limit.x), std::clamp<LONG>(m_position.y, 0, limit.y));
    if (!(clamped == m_position)) {
        m_position = clamped;
        Invalidate();
    }
    SyncScrollBars();
}

void CScrollView::SyncScrollBars()
{
    if (!IsWindow())
        return;
    const DWORD style = GetStyle();
    const CPoint limit = GetScrollLimit();
    auto sync = [&](int bar, LONG total, LONG most, LONG position) {
        // The thumb's largest position (nMax - nPage + 1) is the view's limit.
        SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
        // For a total of 1000 and a limit of 700, nMax is 999 and nPage is 300, so the thumb stops
        // at 999 - 300 + 1 = 700.
        info.nMax = std::max<LONG>(total - 1, 0);
        info.nPage = static_cast<UINT>(std::clamp<LONG>(total - most, 0, total));
        info.nPos = position;
        ::SetScrollInfo(m_hWnd, bar, &info, TRUE);
    };
    if (style & WS_HSCROLL)
        sync(SB_HORZ, m_totalDev.cx, limit.x, m_position.x);
    if (style & WS_VSCROLL)
        sync(SB_VERT, m_totalDev.cy, limit.y, m_position.y);
}

void CScrollView::ScrollToPosition(POINT position)
{
    OnScrollBy(CSize(position.x - m_position.x, position.y - m_position.y), TRUE);
}

BOOL CScrollView::OnScroll(UINT code, UINT pos, BOOL doScroll)
{
    // Turns a bar code into a distance from the current position, so that OnScrollBy does the
    // clamping for all of them. Codes not listed, such as SB_ENDSCROLL, move nothing.
    auto step = [&](UINT axisCode, LONG current, LONG line, LONG page, LONG limit) -> LONG {
        switch (axisCode) {
        case SB_TOP:
            return -current;
        case SB_BOTTOM:
            return limit - current;
        case SB_LINEUP:
            return -line;
        case SB_LINEDOWN:
            return line;
        case SB_PAGEUP:
            return -page;
        case SB_PAGEDOWN:
            return page;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            return static_cast<LONG>(pos) - current;
        default:
            return 0;
        }
    };
    CPoint limit = GetScrollLimit();
    UINT horizontal = code & 0xFF;
    UINT vertical = (code >> 8) & 0xFF;
    LONG dx = horizontal == 0xFF ? 0 : step(horizontal, m_position.x, m_lineDev.cx, m_pageDev.cx, limit.x);
    LONG dy = vertical == 0xFF ? 0 : step(vertical, m_position.y, m_lineDev.cy, m_pageDev.cy, limit.y);
    return OnScrollBy(CSize(dx, dy), doScroll);
}

BOOL CScrollView::OnScrollBy(CSize size, BOOL doScroll)
{
    // An axis without its scroll bar style keeps its position, whatever `size` says. Without a
    // window both styles read as absent, so nothing moves and the result is FALSE.
    DWORD style = IsWindow() ? GetStyle() : 0;
    CPoint limit = GetScrollLimit();
    CPoint next = m_position;
    if (style & WS_HSCROLL)
        next.x = std::clamp<LONG>(m_position.x + size.cx, 0, limit.x);
    if (style & WS_VSCROLL)
        next.y = std::clamp<LONG>(m_position.y + size.cy, 0, limit.y);
    if (next == m_position)
        return FALSE;
    if (doScroll) {
        m_position = next;
        Invalidate();
        SyncScrollBars();
    }
    return TRUE;
}

void CScrollView::OnPrepareDC(CDC* dc, CPrintInfo* info)
{
    // Only painting is shifted: at position 40 the origin moves by -40 and document point 40 lands
    // on the window's edge. A printed page must not depend on how far the view is scrolled.
    if (!info) {
        APoint origin = dc->GetViewportOrg();
        dc->SetViewportOrg(origin.x - m_position.x, origin.y - m_position.y);
    }
    CView::OnPrepareDC(dc, info);
}

void CScrollView::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
    UpdateBars();
}

void CScrollView::OnHScroll(UINT code, UINT pos, CWnd*)
{
    // 0 is a real code (SB_LINEUP), so the idle axis is marked 0xFF. SB_LINEDOWN, which is 1,
    // becomes 0xFF01 here and 0x01FF in OnVScroll.
    OnScroll((code & 0xFF) | 0xFF00, pos, TRUE);
}

void CScrollView::OnVScroll(UINT code, UINT pos, CWnd*)
{
    OnScroll(0xFF | ((code & 0xFF) << 8), pos, TRUE);
}

BOOL CScrollView::OnMouseWheel(UINT keyFlags, short delta, CPoint)
{
    if (keyFlags & MK_CONTROL)
        return FALSE;
    const DWORD style = GetStyle();
    const bool horizontal = (keyFlags & MK_SHIFT) || !(style & WS_VSCROLL);
    // A full notch of 120 with a line of 10 gives -30, three lines towards the start; a delta of
    // 40 gives -10. The product is formed in 64 bits so that a large line step cannot overflow it.
    const LONG line = horizontal ? m_lineDev.cx : m_lineDev.cy;
    // Up (away from the user) scrolls towards the start; a partial notch scrolls part of the lines.
    const LONG amount = static_cast<LONG>(-static_cast<long long>(delta) * 3 * line / WHEEL_DELTA);
    if (amount == 0)
        return FALSE;
    return OnScrollBy(horizontal ? CSize(amount, 0) : CSize(0, amount), TRUE);
}
