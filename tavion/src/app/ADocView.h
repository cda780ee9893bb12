// A view of a document: a scroll view of the framework that shows the database (page or master
// page) it edits on a canvas ten times the page's size, zoomed and scrolled; its selection, screen
// mapping and drawing context, its view filter, the damage waiting to be redrawn and the print
// options. One view at a time is the active view; its document is the active document.
//
// A view made without a window (batch runs, model tests) works the same; its visible rectangle is
// then the one set with setViewRect.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/CView.h"
#include "tavion/app/APrintOptions.h"
#include "ui/dragdrop/DragDrop.h"
#include "vxutil/AFPoint.h"
#include "vxutil/AFRect.h"
#include "vxutil/AFRegion.h"
#include "win/WinGlobal.h"

#include <memory>

class ADatabase;
class AObject;
class COleDataObject;
class CCmdUI;
class ADevice;
class ADrawInfo;
class ASelection;
class AScreenInfo;
class ATool;
class ATransactionBase;
class AObList;
class CImageList;
class ADocument;
class AOSDocument;
class AViewFilter;
class CMultiDocTemplate;
struct APrintTile;

// What a document's broadcast hands a view with its channel: the message and its data.
struct ADocViewHint {
    unsigned message;
    long data;
};

// Whether high-bit characters always wait for a second byte (double-byte language kits).
int getUseDBLanguageKits();
void setUseDBLanguageKits(int use);

class ADocView : public CScrollView
{
    DECLARE_DYNCREATE(ADocView)

  public:
    enum ZoomMode : int { eActualSize = 0, eFitSelection = 1, eFitPage = 2, eFitObjects = 3, eArbitrary = 4 };
    static constexpr double kMinZoom = 0.28125;
    static constexpr double kMaxZoom = 11520.0;

    ADocView();
    explicit ADocView(AOSDocument* document);
    ADocView(const ADocView&) = delete;
    ADocView& operator=(const ADocView&) = delete;
    ~ADocView() override;

    virtual int initialize();
    virtual void cleanup();

    // The active view, or null. SetActiveView makes a view active without a window (batch runs).
    static ADocView* GetActiveView();
    static void SetActiveView(ADocView* view);
    // The active view's document, or null.
    static ADocument* GetActiveDocument();

    ADocument* getDocument() const;
    AOSDocument* getOSDocument() const { return m_document; }
    // Forgets the document without leaving its list of views (the document's destructor uses it
    // while it walks that list); anyone else removes the view from the document first.
    void detachDocument();

    // The database the view shows; without one chosen, the document's first page.
    ADatabase* getCurDatabase() const;
    // Moving to another database empties the selection without notification.
    void setCurDatabase(ADatabase* database);
    ADatabase* getMasterDatabase() const;
    // The view's selection, on the database the view shows.
    ASelection* getSelection();
    // The part of the drawing visible in the view, in drawing units, minimum values first.
    void getViewRect(AFRect* rect) const;
    void getViewRect(AFRect& rect) const { getViewRect(&rect); }
    // The visible rectangle of a view without a window.
    void setViewRect(const AFRect& rect) { m_viewRect = rect; }
    // The view's own coordinate mapping, brought up to date with the zoom and scroll position.
    AScreenInfo* getScreenInfo();
    ADrawInfo* getDrawInfo() const { return m_drawInfo.get(); }
    int getShowFillFlag() const;
    void setShowFillFlag(int show);
    int enableAutoScroll(int enable);
    // A device on the view's window; hand it back with releaseDrawDevice.
    ADevice* getDrawDevice();
    void releaseDrawDevice(ADevice* device);
    // The view owns its filter: setting one deletes the previous one.
    AViewFilter* getViewFilter() const { return m_filter; }
    void setViewFilter(AViewFilter* filter);
    APrintOptions& getPrintOptions() { return m_printOptions; }
    int IsGUIVisible() const { return m_guiHidden ? 0 : 1; }
    // Hides the user interface for print preview: the visible tool palettes are hidden (and shown
    // again by RestoreGUI), channel 18 hears message 1000 with 0; with
    // menus the main frame's menu is taken away, its accelerator table gives way to the
    // framework's print-preview table (30997), and the accelerator tables of the view's own frame
    // (when that is another frame) and of the first document template are cleared. RestoreGUI puts
    // back what HideGUI took (with menus as HideGUI had them) and says 1 on channel 18; without a
    // HideGUI before it does nothing.
    void HideGUI(int withMenus);
    void RestoreGUI(int withMenus);

    // ---- zoom and scrolling
    // 1 done; 0 when the client area is 20 pixels or less in either direction.
    int zoomSpecial(ZoomMode mode);
    // 1 done; 0 when nothing changes.
    int zoomArbitrary(double factor, const AFPoint& centre, int relative);
    // 1 done; 0 for a zero delta.
    int zoomPan(const AFPoint& delta);
    // Back to the previous zoom (so it toggles between two).
    int zoomPrev();
    double getScreenResolution() const;
    int getZoomMode() const { return m_zoomMode; }
    double getZoomFactor() const { return m_zoomFactor; }
    const AFPoint& getViewCenter() const { return m_viewCenter; }
    int getScrollUnit() const { return m_scrollUnit; }
    // Moves by `size` scroll units; repaints from the offscreen buffer instead of scrolling pixels.
    BOOL OnScrollBy(CSize size, BOOL doScroll = TRUE) override;
    // Positions count scroll units: the limit takes the client area in units.
    CPoint GetScrollLimit() const override;

    // ---- document updates and painting
    // The document changed: hint is the channel, hintObject the message and its data.
    virtual void OnUpdate(ADocView* sender, long hint, const ADocViewHint* hintObject);
    void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
    void onObjectDeleted(unsigned kind, long data);
    const AFRegion& getPendingDamage() const { return m_pendingDamage; }
    void OnDraw(CDC* dc) override;
    // WM_GETDLGCODE: the view wants characters while the active tool takes typed text, so that
    // accelerators without a modifier leave them to it.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnPrepareDC(CDC* dc, CPrintInfo* info = nullptr) override;
    void OnInitialUpdate() override;
    int editSelectAll();
    // A change that came through no tool (an undo or a redo, a fill from a swatch, a menu
    // command): every view of the document redraws the areas the step touched, the active view
    // too (the step's own broadcast leaves the active view out, as a tool redraws that itself).
    static void redrawChange(const ATransactionBase* step, ADocument* document);
    // The figures a step inserted or changed that stand on a layer now (what an undo or a redo
    // leaves selected).
    static void touchedFigures(const ATransactionBase* step, AObList& out);

    // ---- clipboard and OLE insertion (ADocViewClipboard.cpp)
    // Copies the single selected OLE object itself, else a mini document holding copies of the
    // selection (native data, picture and bitmap). 1 when something was copied, 0 otherwise.
    int editCopy();
    // The item that represents the selection: the single selected OLE object's container item
    // (*clientItemFlag 1), else a new server item on a clone of the selection (flag 0; the caller
    // deletes it). box receives the item's box in drawing units. Null when nothing can be copied.
    CCmdTarget* prepareOleItem(int* clientItemFlag, AFRect* box);
    // Pastes at the point, trying in order the native data, the import filters, a file list and an
    // embedded object. 1 when something was pasted.
    int editPaste(AFPoint* at);
    // Enables the command when the clipboard offers something to paste; answers 1.
    int canPaste(CCmdUI* cmdUI);
    void OnUpdatePasteSpecial(CCmdUI* cmdUI);
    void OnPasteSpecial();
    void OnInsertObject();
    // Embeds the file (its server, else the file-package server) with the object's corner at the
    // point. Throws AMemoryException when the item cannot be made.
    AObject* CreateOleObjectFromFile(const AString& path, AFPoint at);
    // The object descriptor's size and offset (0.01 mm); 0 and both zero without one.
    static int getObjectInfo(COleDataObject* data, CSize* size, CSize* offset);
    // Imports or embeds each dropped file at the point and selects what was made; releases the
    // list. Paths of any length.
    int FileDrop(HGLOBAL list, AFPoint at);
    // An embedded object (else a static picture) from the data with its corner at the point,
    // selected; 0 without the move effect.
    int OleDrop(COleDataObject* data, DWORD effect, AFPoint at);

    // ---- printing
    BOOL OnPreparePrinting(CPrintInfo* info) override;
    void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
    void OnPrint(CDC* dc, CPrintInfo* info) override;
    void OnEndPrinting(CDC* dc, CPrintInfo* info) override;
    void OnFilePrint();
    void OnFilePrintPreview();
    const AFRect& getPrintableArea() const { return m_printableArea; }
    int getPrinterResolution() const { return m_printerResolution; }
    // Why the last print was refused (empty when it was not).
    const AString& getPrintError() const { return m_printError; }

    // ---- input
    // The tool flag word from the framework's key state (MK_*): 0x1 button, 0x2 Shift, 0x4 Ctrl,
    // 0x8 no click pending.
    unsigned translateMouseFlag(unsigned keyFlags) const;
    int processKeyDown(unsigned vk, unsigned repeat, unsigned flags);
    int processKeyUp(unsigned vk, unsigned repeat, unsigned flags);
    int processChar(unsigned ch, unsigned repeat, unsigned flags);
    // The drawing point of a client pixel.
    AFPoint clientToDrawing(CPoint point);
    int isClickPending() const { return m_clickPending; }
    int isActivationSwallowed() const { return m_swallowActivation; }
    int isAutoScrollRunning() const { return m_autoScrollRunning; }
    // 0 idle, 1 a left click in progress, 2 the right button stands in for the left one.
    static int getRightButtonState();
    // Forgets the process-wide input state (a new run of input; tests).
    static void resetInputState();
    // The code page keyboard characters are read in: the system's (GetACP) unless one is set (0
    // goes back to the system's). Under 949 (Korean) the input method's composition messages go
    // out on channel 25.
    static void setInputCodePage(UINT codePage);
    static UINT getInputCodePage();

    void OnLButtonDown(UINT keyFlags, CPoint point);
    void OnLButtonUp(UINT keyFlags, CPoint point);
    void OnLButtonDblClk(UINT keyFlags, CPoint point);
    void OnRButtonDown(UINT keyFlags, CPoint point);
    void OnRButtonUp(UINT keyFlags, CPoint point);
    void OnMouseMove(UINT keyFlags, CPoint point);
    BOOL OnMouseWheel(UINT keyFlags, short delta, CPoint point);
    BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
    void OnKeyDown(UINT vk, UINT repeat, UINT flags);
    void OnKeyUp(UINT vk, UINT repeat, UINT flags);
    void OnChar(UINT ch, UINT repeat, UINT flags);
    void OnContextMenu(CWnd* window, CPoint screenPoint);
    void OnTimer(UINT_PTR id);
    void OnSetFocus(CWnd* old);
    void OnKillFocus(CWnd* next);
    void OnCaptureChanged(CWnd* next);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* message) override;
    // After a key press no handler took: its character (queued behind it) goes to processChar, a
    // dead key's ends the press, and under code page 949 the input method's composition messages
    // are broadcast on channel 25 (1001 start, 1002 end, 1003 with the lParam). TRUE: handled.
    BOOL takeKeyResult(HWND window);
    void BeginModalState() { EnableWindow(FALSE); }
    void EndModalState() { EnableWindow(TRUE); }

    // ---- drag and drop
    // As a target the view hands a drag to a tool: the active tool when it takes one of the
    // offered formats (canHandleDrag), else the tool registered for the first format that has
    // one; that handler follows the drag (onFWDragOver) and takes the drop (onFWDrop), activated
    // for the drop when it is not the active tool and the active tool is not stackable. A drag no
    // tool takes is accepted as a move and turned into objects on the drop (a file list by
    // FileDrop, other data by OleDrop; a failure refuses the drop). A drag image from the source follows the
    // pointer with the tool's cursor merged in, in place of the system cursor.
    // Drags the selection out of the view (tools call it with the pointer's drawing point): the
    // single selected OLE object's item, else a server item on a copy of the selection, copy or
    // move. A move deletes the selected objects as one undo step "Delete". The document is marked
    // as in a drag meanwhile. The effect of the drop.
    DROPEFFECT doDragDrop(const AFPoint& start);
    DROPEFFECT OnDragEnter(COleDataObject* data, DWORD keyState, CPoint point) override;
    DROPEFFECT OnDragOver(COleDataObject* data, DWORD keyState, CPoint point) override;
    void OnDragLeave() override;
    BOOL OnDrop(COleDataObject* data, DROPEFFECT effect, CPoint point) override;
    // The arrow cursor, and the drop target's automatic scrolling near the edges.
    DROPEFFECT OnDragScroll(DWORD keyState, CPoint point) override;
    // The drag image list that the data's "DragImage" names (a drag source of this process), or null.
    static CImageList* getImageList(COleDataObject* data);
    // The tool handling the drag over the view, or null.
    ATool* getDragHandler() const { return m_dragHandler; }
    // The tool flag word of a drag's key state: 0x2 Shift, 0x4 Ctrl.
    static unsigned dragFlags(DWORD keyState) { return (keyState >> 1) & 6u; }

    // ---- framework
    void OnActivateView(BOOL activate, CView* activateView, CView* deactiveView) override;
    int OnCreate(LPCREATESTRUCT create);
    void OnSize(UINT type, int cx, int cy);
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }

    DECLARE_MESSAGE_MAP()

  protected:
    void setScrollInfo();
    CPoint calcScrollPos(const AFPoint& centre);
    void myScrollToPosition(POINT position);
    AFPoint getImaginaryTotalDocSize() const;
    AFPoint getImaginaryDocOrigin() const;

  private:
    void leftPress(UINT keyFlags, CPoint point);
    // Clears the activation swallow flag; true when the press (or context-menu request) at hand
    // is to be swallowed as the one that activated the view.
    bool takeActivationSwallow();
    void leftRelease(UINT keyFlags, CPoint point);
    // The view's screen rectangle and the inner one outside which dragging scrolls.
    void autoScrollRects(CRect* window, CRect* inner) const;
    void attachDocument(AOSDocument* document);
    void rememberZoom();
    void finishZoom();
    void markDirty() { m_screenInfoDirty = 1; }
    void broadcastGeometry();
    CRect clientRect() const;
    void collectDamage(const void* record);
    bool printBox(int page, AFRect* box);
    bool sheetTile(CPrintInfo* info, APrintTile* tile);
    void printRefused(const char* why, CPrintInfo* info);

    AOSDocument* m_document = nullptr;
    APrintOptions m_printOptions;
    ADatabase* m_database = nullptr;
    std::unique_ptr<ASelection> m_selection;
    int m_autoScroll = 1;
    int m_initialized = 0;
    std::unique_ptr<ADrawInfo> m_drawInfo;
    std::unique_ptr<AScreenInfo> m_screenInfo;
    int m_screenInfoDirty = 1;
    AViewFilter* m_filter = nullptr;
    int m_zoomMode = eActualSize;
    int m_prevZoomMode = eActualSize;
    AFPoint m_viewCenter;
    AFPoint m_prevViewCenter;
    double m_zoomFactor = 1.0;
    double m_prevZoomFactor = 1.0;
    int m_scrollUnit = 1;
    int m_initialUpdateDone = 0;
    int m_scrollSizesSet = 0;
    int m_zooming = 0;
    AFRegion m_pendingDamage;
    AFRect m_printableArea;
    AFRect m_jobInfoArea;
    int m_printerResolution = 0;
    int m_guiHidden = 0;
    // What HideGUI took away, for RestoreGUI. Frames by window, as a frame may go meanwhile.
    struct HiddenGUI {
        std::vector<HWND> palettes; // the tool palettes that were visible
        bool withMenus = false;
        HWND mainFrame = nullptr;
        HMENU menu = nullptr;
        HACCEL mainAccelerators = nullptr;
        HACCEL previewAccelerators = nullptr; // loaded for the preview; destroyed by RestoreGUI
        HWND viewFrame = nullptr;
        HACCEL frameAccelerators = nullptr;
        HACCEL frameSharedAccelerators = nullptr;
        CMultiDocTemplate* docTemplate = nullptr;
        HACCEL templateAccelerators = nullptr;
    } m_hiddenGUI;
    AFRect m_viewRect;
    AString m_printError;
    int m_autoScrollRunning = 0;
    int m_swallowActivation = 0;
    // The window layer's press count when the view became active (see takeActivationSwallow).
    std::uint64_t m_pressesAtActivation = 0;
    int m_clickPending = 0;
    CPoint m_pressPos;
    // Drag and drop: the view's drop target (registered in OnCreate), the tool handling the drag
    // over the view, the source's drag image list (borrowed), the cursor saved while the image
    // stands in for it and the cursor last merged into the image.
    COleDropTarget m_dropTarget;
    ATool* m_dragHandler = nullptr;
    CImageList* m_dragImageList = nullptr;
    HCURSOR m_dragSavedCursor = nullptr;
    HCURSOR m_dragLastCursor = nullptr;
    // Set while this view's own selection is being dragged out of it (doDragDrop): the view then
    // refuses that drag coming back, so that the objects are not swapped for a picture of
    // themselves.
    bool m_dragSourceHere = false;
    // Ends the drag image and puts the cursor back (when the drag has an image).
    void endDragImage();
    // What a drop no tool takes becomes: non-zero when the view took it.
    int dropForeign(COleDataObject* data, DROPEFFECT effect, const AFPoint& point);
};
