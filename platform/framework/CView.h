// Views: child windows of a frame that show a document, and scroll views.
//
// A view made by its frame (from the create context) joins the document's view list when it is
// created and leaves it when destroyed; the view object deletes itself after its window is gone.
// Commands reach the view first, then its document. Paint calls OnPrepareDC and OnDraw; printing
// runs OnPreparePrinting, OnBeginPrinting, OnPrint per page (OnPrepareDC and OnDraw by default)
// and OnEndPrinting onto the configured printer (CPrintInfo.h), or onto a preview of its pages. A
// drop target registered for a view hands its drag events to the view's OnDragEnter, OnDragOver, ...
// (ui/dragdrop/DragDrop.h).
#pragma once

#include "framework/CPrintInfo.h"
#include "framework/FrameworkDefs.h"
#include "ui/dragdrop/DragDrop.h"
#include "ui/window/CWnd.h"

class CDocument;
class CFrameWnd;

class CView : public CWnd, public ADropTargetWindow
{
    DECLARE_DYNAMIC(CView)

  public:
    CView() = default;
    ~CView() override;

    CDocument* GetDocument() const { return m_pDocument; }
    CFrameWnd* GetParentFrame() const;

    virtual void OnDraw(CDC* dc) = 0;
    virtual void OnPrepareDC(CDC* dc, CPrintInfo* info = nullptr);
    virtual void OnInitialUpdate();
    // Default: the whole view is invalidated.
    virtual void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject);
    virtual void OnActivateView(BOOL activate, CView* activateView, CView* deactiveView);

    // Printing.
    virtual BOOL OnPreparePrinting(CPrintInfo* info);
    // Chooses the printer: the print dialog (CWinApp::DoPrintDialog) asks for it, the page range,
    // copies and collation; a preview or a direct print takes the default printer without asking.
    // FALSE when cancelled or without a printer (the user has been told).
    BOOL DoPreparePrinting(CPrintInfo* info);
    virtual void OnBeginPrinting(CDC*, CPrintInfo*) {}
    virtual void OnPrint(CDC* dc, CPrintInfo* info);
    virtual void OnEndPrinting(CDC*, CPrintInfo*) {}
    // The print loop onto the printer of a prepared info (OnPreparePrinting has run): the pages of
    // its range, as many copies as it asks for; FALSE when it could not print.
    BOOL PrintDocument(CPrintInfo& info);
    // ID_FILE_PRINT: prepares the job (the print dialog) and prints it; a cancel prints nothing.
    // ID_FILE_PRINT_DIRECT prints on the default printer without the dialog.
    void OnFilePrint();
    // Shows the pages in the view's place until the preview is closed (CPreviewDC.h).
    void OnFilePrintPreview();

    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;
    void PostNcDestroy() override;

    int OnCreate(LPCREATESTRUCT create);
    void OnDestroy();
    void OnPaint();
    int OnMouseActivate(CWnd* desktop, UINT hitTest, UINT message);

    DECLARE_MESSAGE_MAP()

  protected:
    friend class CDocument;
    CDocument* m_pDocument = nullptr;
};

// A view larger than its window, scrolled in device units (MM_TEXT).
//
// Positions stay within 0 .. total - client size on each axis; an axis whose total fits the
// window shows no scroll bar (its WS_HSCROLL / WS_VSCROLL style is removed) and does not move.
// OnScroll takes two codes in one word: the low byte for the horizontal bar, the high byte for the
// vertical one, 0xFF for no change on that axis.
class CScrollView : public CView
{
    DECLARE_DYNAMIC(CScrollView)

  public:
    CScrollView() = default;

    // The page and line steps default to a tenth and a hundredth of the total (at least 1).
    void SetScrollSizes(int mapMode, SIZE total, const SIZE& page = sizeDefault,
                        const SIZE& line = sizeDefault);
    CPoint GetScrollPosition() const { return m_position; }
    void GetDeviceScrollSizes(int& mapMode, SIZE& total, SIZE& page, SIZE& line) const;
    // The largest position on each axis (0 when the axis fits).
    virtual CPoint GetScrollLimit() const;
    void ScrollToPosition(POINT position);

    // `code`: horizontal code in the low byte, vertical in the high byte, 0xFF for none; `pos`
    // the thumb position for SB_THUMBTRACK / SB_THUMBPOSITION. Without `doScroll` only reports
    // whether the position would change.
    virtual BOOL OnScroll(UINT code, UINT pos, BOOL doScroll = TRUE);
    // Moves by `size` (clamped to the limits); 0 when nothing moves, 1 otherwise (also when
    // `doScroll` is 0 and it would move).
    virtual BOOL OnScrollBy(CSize size, BOOL doScroll = TRUE);

    void OnPrepareDC(CDC* dc, CPrintInfo* info = nullptr) override;

    void OnSize(UINT type, int cx, int cy);
    void OnHScroll(UINT code, UINT pos, CWnd* bar);
    void OnVScroll(UINT code, UINT pos, CWnd* bar);
    // Three lines a notch, vertically (horizontally with Shift, or when only that axis scrolls).
    BOOL OnMouseWheel(UINT keyFlags, short delta, CPoint point);

    static const SIZE sizeDefault;

    DECLARE_MESSAGE_MAP()

  protected:
    void UpdateBars();
    // Hands the range, the visible part and the position to the window's bars.
    void SyncScrollBars();

    int m_nMapMode = 0;
    CSize m_totalDev;
    CSize m_pageDev;
    CSize m_lineDev;
    CPoint m_position;
};
