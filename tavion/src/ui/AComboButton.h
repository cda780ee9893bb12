// A button that shows one shared item (a colour, gradient or pattern of the document's
// reference tables) as a preview and, in an optional arrow part, opens a pop-up grid of the items
// of the current tables. Dialogs and property pages of tools, plug-ins and the host use it.
//
// The item belongs to the dialog, not to the button: the button asks its parent for the item to
// show (kMsgGetItem) and announces a new one (kMsgItemChanged). The item announced may live only
// as long as the message: a colour chosen through "Other..." is owned by the button's list and
// goes when the list is rebuilt, and an item made by the item's own edit dialog is deleted right
// after the announcement. A parent that keeps the announced item copies it.
//
// The button is also a drop target: a shared item dropped on the preview replaces it.
#pragma once

#include "tavion/app/ADropTarget.h"
#include "tavion/ui/CFBReferItemMgr.h"
#include "tavion/ui/CVextoPopupListbox.h"
#include "ui/controls/CControls.h"

#include <cstdint>

class AReferItem;

// The button's layout (given to Create and AttachButton); `size` tells how many bytes of it the
// caller filled.
struct ACOMBOBUTTONLAYOUT {
    uint32_t size = sizeof(ACOMBOBUTTONLAYOUT);
    uint32_t flags = 0; // kHasArrow, kHasOther, kHasNone
    uint32_t unused1 = 0;
    uint32_t options = 0;     // kPreviewShareGiven, kArrowSizeGiven, kColumnsGiven
    int32_t previewShare = 3; // the preview takes n / (n + 1) of the width
    int32_t arrowWidth = 0;   // upper bounds of the arrow triangle
    int32_t arrowHeight = 0;
    uint32_t unused2 = 0;
    uint32_t unused3 = 0;
    int32_t columns = 5; // of the pop-up grid
};

class AComboButton : public CButton, public ADropTarget
{
    DECLARE_DYNAMIC(AComboButton)

  public:
    enum : uint32_t { kHasArrow = 0x1, kHasOther = 0x2, kHasNone = 0x80 };
    enum : uint32_t { kPreviewShareGiven = 0x1, kArrowSizeGiven = 0x2, kColumnsGiven = 0x8 };
    // Messages to the parent window (wParam the button's control id).
    static constexpr UINT kMsgItemChanged = 4025; // lParam AReferItem*
    static constexpr UINT kMsgGetItem = 4026;     // lParam AReferItem**: the parent stores the item
    static constexpr UINT kMsgDoubleClick = 4027; // lParam 1; non-zero: the parent handled it
    static constexpr int kDefaultPreviewShare = 3;
    static constexpr int kDefaultColumns = 5;
    static constexpr int kDragCursor = 10258;

    // `kinds`: CFBReferItemMgr::eColors, eGradients, ePatterns.
    explicit AComboButton(uint16_t kinds);
    ~AComboButton() override;

    // Takes over the dialog's button `id`.
    BOOL AttachButton(int id, CWnd* parent, const ACOMBOBUTTONLAYOUT* layout);
    // Makes the button (owner-drawn) in `rect` of `parent`.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, int id, const ACOMBOBUTTONLAYOUT* layout);

    // Repaints and, with `notify`, announces the item to the parent (kMsgItemChanged).
    void setReferItem(AReferItem* item, int notify);
    // Repaints now.
    void setPreview();
    void reCalcLayout(const CRect& client);
    // The first entry's item (null for the "none" entry or an empty list).
    AReferItem* getDefaultItem();
    int getDragCursorID(unsigned long keys, const CPoint& point) override;
    void updateTarget(AReferItem* item, const CPoint& point) override;
    using ADropTarget::updateTarget;
    // Paints the button; the parent's item is asked for with kMsgGetItem.
    virtual void DrawItem(DRAWITEMSTRUCT* draw);
    // The disabled look: what is drawn in `dc` (width x height) embossed in the highlight and
    // shadow colours on the face.
    void DrawDisabled(CDC* dc, int width, int height);
    // A click on the button (nothing here; for derived classes).
    virtual void OnBnClicked() {}
    // Opens the pop-up grid under the button; FALSE when it is open already or has no items.
    BOOL createPopup();

    const ACOMBOBUTTONLAYOUT& getLayout() const { return m_layout; }
    const CRect& getPreviewRect() const { return m_preview; }
    const CRect& getArrowRect() const { return m_arrow; }
    CVextoPopupListbox& getPopup() { return m_popup; }
    CFBReferItemMgr& getItemList() { return m_items; }

    // The drag image of an item: the mapped picture 5128 with the item drawn into its 15 x 15
    // square, and the mask 5158 (white: transparent), both 16 x 16 and compatible with `screen`.
    // False when a picture is missing or cannot be made.
    static bool makeDragImage(CDC* screen, AReferItem* item, CBitmap& image, CBitmap& mask);

  protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    // Moving with the left button held after a press in the preview drags the shown item (a copy,
    // a move or a link, as the target takes it) with its picture as the drag image; with no item
    // shown the drag runs under the default item tag and carries the picture alone.
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnKeyUp(UINT key, UINT repeat, UINT flags);
    void OnSize(UINT type, int width, int height);
    void OnSysColorChange();
    LRESULT OnVextoSelChange(WPARAM index, LPARAM);
    DECLARE_MESSAGE_MAP()

  private:
    // The drag of the shown item; nothing without an item.
    void dragShownItem();
    BOOL finishCreate(const ACOMBOBUTTONLAYOUT* layout);
    void copyLayout(const ACOMBOBUTTONLAYOUT* layout);
    AReferItem* askParentItem() const;
    void paint(CDC* dc, UINT state);
    void drawArrow(CDC* dc, const CRect& part);
    void readColors();

    CVextoPopupListbox m_popup;
    CRect m_client;
    CRect m_preview;
    CRect m_arrow;
    ACOMBOBUTTONLAYOUT m_layout;
    uint16_t m_kinds;
    CFBReferItemMgr m_items;
    int m_pressed = 0;
    COLORREF m_shadow = 0;
    COLORREF m_highlight = 0;
    COLORREF m_face = 0;
    COLORREF m_frame = 0;
};
