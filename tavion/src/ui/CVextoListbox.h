// Grid list boxes: items shown as square cells in a grid of a fixed number of columns, with an
// optional "Other..." button under the cells and a vertical scroll bar when not every row fits.
// The cells come from an item manager (CFBItemMgrBase), which the grid does not own.
//
// CVextoListbox is the plain grid, a child of a dialog. CVextoPopupListbox (its own header) is
// the same grid as a pop-up that captures the mouse and tells a window what was chosen.
#pragma once

#include "tavion/ui/CFBItemMgrBase.h"
#include "ui/controls/CControls.h"
#include "ui/window/CWnd.h"

#include <memory>

class CVextoListbox;

// The "Other..." button under the cells (control id kOtherButtonId, text string 10619).
class CVextoOtherButton : public CButton
{
  public:
    static constexpr UINT kOtherButtonId = 59953;
    static constexpr unsigned kTextString = 10619;

    BOOL Create(CVextoListbox* grid, const RECT& rect);

  protected:
    LRESULT OnGetDlgCode(WPARAM, LPARAM);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnKillFocus(CWnd* newFocus);
    DECLARE_MESSAGE_MAP()

  private:
    CVextoListbox* m_grid = nullptr;
};

// Where the parts of a grid go for a window rectangle, a column count and an item count.
struct AGridLayout {
    int columns = 1;     // at least 1
    int cellSize = 1;    // width and height of a cell, at least 1 pixel
    int rows = 1;        // visible rows (a partly filled last row counts)
    int extraHeight = 0; // what the window grows by at its bottom
    CRect itemArea;      // the cells, client coordinates
    CRect otherRect;     // the "Other..." button; empty without it
    bool scrollBar = false;
    CRect windowRect; // the window rectangle given, narrower by the scroll bar's width without one
};

class CVextoListbox : public CWnd
{
    DECLARE_DYNAMIC(CVextoListbox)

  public:
    static constexpr int kMargin = 2;
    static constexpr int kSelectionGrowth = 6;
    // hitTest answers besides a cell index.
    enum HitCode : int { kHitNoCell = -2, kHitNoItems = -3, kHitAbove = -4, kHitLevel = -1, kHitBelow = -5 };

    CVextoListbox();
    ~CVextoListbox() override;

    // The layout of a grid in `windowRect` (its own coordinates: only the size counts for the
    // cells). A column count below 1 counts as 1 and a cell is at least one pixel, so a grid
    // narrower than its columns still lays out.
    static AGridLayout computeLayout(const CRect& windowRect, int columns, bool withOther, int itemCount);

    // Lays the grid out for `windowRect` (narrowed when no scroll bar is needed) and returns the
    // height the window must grow by at its bottom.
    int reCalcLayout(CRect& windowRect, BOOL withOther);
    // Makes the grid as a child of `parent` in `rect` (parent coordinates), which receives the
    // rectangle the window was made with. The items must be attached first: the item count
    // decides the scroll bar. FALSE when a window cannot be made (nothing is left then).
    virtual BOOL Create(DWORD style, CRect& rect, CWnd* parent, UINT id, int columns, BOOL withOther);

    // The item manager (not owned); clears the selection.
    void AttachUserData(CFBItemMgrBase* items);
    CFBItemMgrBase* getItems() const { return m_items; }

    int getColumns() const { return m_columns; }
    int getRows() const { return m_rows; }
    int getSelection() const { return m_selection; }
    int getTopIndex() const { return m_topIndex; }
    int getCellSize() const { return m_cellWidth; }
    const CRect& getItemArea() const { return m_itemArea; }
    const CRect& getOtherRect() const { return m_otherRect; }
    bool hasScrollBar() const { return m_hasScrollBar != 0; }
    bool hasOther() const { return m_hasOther != 0; }
    CVextoOtherButton* getOtherButton() const { return m_otherButton.get(); }

    int row(int index) const { return index / m_columns; }
    int col(int index) const { return index % m_columns; }
    // The first index past the visible cells.
    int lastIndex() const { return m_rows * m_columns + m_topIndex; }
    // The cell of a visible index, client coordinates.
    CRect getCellRect(int index) const;
    // The index of the visible cell under a client point, or a HitCode.
    int hitTest(CPoint point) const;

    // Selects an index (-1: none) and repaints the old and the new cell at once.
    virtual void changeSelection(int index);

    // Scrolling by a scroll bar code (SB_LINEUP, SB_LINEDOWN, SB_PAGEUP, SB_PAGEDOWN,
    // SB_THUMBTRACK, SB_THUMBPOSITION with `position` in pixels); the grid scrolls while cells
    // below the visible ones hold items, and never past the last row.
    void scroll(int code, int position = 0);
    // Whether a line down would show more items.
    bool canLineDown() const;

    // The cell under the pointer as a tool whose text is the item's tool-tip text; a cell
    // becomes a tool on the second hit test over it (the first one only records it).
    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* info) const override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // The "Other..." button was clicked.
    virtual void OnClickedOther();
    // The "Other..." button lost the focus to `newFocus` (the plain grid does nothing).
    virtual void otherButtonLostFocus(CWnd* newFocus) { (void)newFocus; }

  protected:
    void paintGrid(CDC* dc);
    void drawCell(CDC* dc, int index);
    void drawSelectedCell(CDC* dc, int index);
    int itemCount() const;
    // The largest top index that still fills the visible rows.
    int maxTopIndex() const;
    void setTopIndex(int topIndex);
    // Moves the selection by a key; the pop-up adds its own keys on top.
    void moveByKey(UINT key);

    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    LRESULT OnVScroll(WPARAM wParam, LPARAM lParam);
    LRESULT OnGetDlgCode(WPARAM, LPARAM);
    void OnOtherClicked() { OnClickedOther(); }
    // The end of a press that tracked cells: the plain grid lets the mouse go and writes a
    // trace line with the selection.
    virtual void endTracking();
    DECLARE_MESSAGE_MAP()

    int m_columns = 3;
    int m_rows = 0;
    int m_selection = -1;
    int m_topIndex = 0;
    CRect m_itemArea;
    CRect m_otherRect;
    CRect m_scrollRect;
    int m_cellHeight = 1;
    int m_cellWidth = 1;
    int m_marginTop = kMargin;
    int m_marginLeft = kMargin;
    int m_tracking = 0;
    int m_hasOther = 0;
    int m_hasScrollBar = 0;
    std::unique_ptr<CVextoOtherButton> m_otherButton;
    CFBItemMgrBase* m_items = nullptr;
    mutable int m_lastTipIndex = -1;

    // Makes the window with the grid's class; `extraStyle` adds to the given style.
    BOOL createGridWindow(DWORD exStyle, DWORD style, const CRect& rect, HWND parent, UINT id);
    // Creates the "Other..." button (when asked) and resets the scroll information.
    BOOL finishCreate(BOOL withOther);
};
