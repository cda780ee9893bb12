// Print preview: the context a view prints a page on while its pages are previewed, and the
// window that shows the pages in the view's place.
//
// CPreviewDC answers like the chosen printer (its resolution, the printable and paper sizes)
// while what is drawn on it lands scaled on a screen surface, the paper's corner at a
// given point of it. Printer device pixels on such a context become surface pixels through
// PrinterDPtoScreenDP; clip regions selected on it are in printer device pixels, as on the
// printer, and nothing is drawn outside the printable area.
//
// CPreviewView takes the place of the view in its frame (the view is hidden and keeps its
// document) and becomes the frame's active view, so the preview's commands reach it: close
// (AFX_ID_PREVIEW_CLOSE), next and previous page, one or two pages shown, zoom in and out, and print
// (which closes the preview and prints); a bar of buttons along its top sends them. It paints the pages white
// on a dark grey ground, scaled to fit, each printed through the view's OnPrepareDC and OnPrint with
// CPrintInfo::m_bPreview set. The view's OnBeginPrinting runs when the preview opens and OnEndPrinting when
// it closes.
#pragma once

#include "framework/CPrintInfo.h"
#include "framework/CView.h"
#include "gdi/CDC.h"

typedef struct _cairo_surface cairo_surface_t;

inline constexpr UINT AFX_ID_PREVIEW_CLOSE = 0xE300;
inline constexpr UINT AFX_ID_PREVIEW_NUMPAGE = 0xE301;
inline constexpr UINT AFX_ID_PREVIEW_NEXT = 0xE302;
inline constexpr UINT AFX_ID_PREVIEW_PREV = 0xE303;
inline constexpr UINT AFX_ID_PREVIEW_PRINT = 0xE304;
inline constexpr UINT AFX_ID_PREVIEW_ZOOMIN = 0xE305;
inline constexpr UINT AFX_ID_PREVIEW_ZOOMOUT = 0xE306;
// The id the previewed view keeps while the preview holds its place.
inline constexpr UINT AFX_IDW_PANE_SAVE = 0xEA21;

class CPreviewDC : public CDC
{
  public:
    CPreviewDC() = default;
    ~CPreviewDC() override;
    CPreviewDC(const CPreviewDC&) = delete;
    CPreviewDC& operator=(const CPreviewDC&) = delete;

    // Draws on `surface` (not owned; it must outlive the context's use), the paper of `printer`
    // filling `paper` (surface pixels). 0 when the printer or the rectangle is unusable.
    int CreatePreviewDC(CBitmap* surface, const CRect& paper, const APrinterSetup& printer);

    // A point in the printer's device pixels (origin at the printable corner) to surface pixels.
    void PrinterDPtoScreenDP(LPPOINT point) const;
    // Surface pixels per printer device pixel.
    double scale() const { return m_scale; }

    int GetDeviceCaps(int index) const override;

  private:
    void release();

    cairo_surface_t* m_target = nullptr;
    CBitmap* m_surface = nullptr;
    APrinterSetup m_printer;
    CRect m_paper;
    double m_scale = 0;
};

class CPreviewView : public CView
{
    DECLARE_DYNCREATE(CPreviewView)

  public:
    CPreviewView() = default;

    // Opens the preview of `view` in its frame; FALSE (nothing changed) when the view has no frame
    // or its OnPreparePrinting refuses.
    static BOOL Open(CView* view);

    // The paper rectangle of the idx-th page shown (0 or 1), client pixels.
    CRect PageRect(UINT idx) const;

    void OnDraw(CDC* dc) override;
    void OnPrint(CDC*, CPrintInfo*) override {}

    void OnPreviewClose();
    void OnPreviewNext();
    void OnPreviewPrev();
    void OnNumPageChange();
    void OnPreviewPrint();
    // Twice or half the size, between fitting the window and four times that (one page shown
    // while zoomed in).
    void OnZoomIn();
    void OnZoomOut();
    void OnUpdateNext(CCmdUI* ui);
    void OnUpdatePrev(CCmdUI* ui);
    void OnUpdateNumPage(CCmdUI* ui);
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    // Escape leaves the preview, as its close command does.
    void OnKeyDown(UINT key, UINT repeat, UINT flags);

    DECLARE_MESSAGE_MAP()

  private:
    // Closes the preview: OnEndPrinting, the view back in its place. Returns the view.
    CView* close();
    // A context answering like the printer, for the view's OnBeginPrinting and OnEndPrinting.
    CPreviewDC& settingsDC();
    bool canGoNext() const;
    // The bar of buttons along the top (the commands' ids), and their enabled state.
    void makeToolbar();
    void updateToolbar();
    int m_zoom = 1;

    CView* m_pPrintView = nullptr;
    CFrameWnd* m_pFrame = nullptr;
    CView* m_pOldActive = nullptr;
    CPrintInfo m_info;
    UINT m_nCurrentPage = 1;
    // The first page the view declined to print (OnPrepareDC ended the job there), 0 if none yet.
    UINT m_nEndPage = 0;
    CBitmap m_settingsSurface;
    CPreviewDC m_settingsDC;
};
