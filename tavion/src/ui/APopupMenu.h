// A picker on an owner-drawn push button of a dialog or page: the button shows the picture of its
// current item (bitmap resources) with a small mark in its bottom-right corner, and a click opens
// a pop-up menu of every item's picture (CCMenu: owner-drawn, all items of one size). Choosing
// another item makes it current and tells the parent (message 4024: wParam the button's id,
// lParam the new index in the low word and the item's bitmap id in the high word).
#pragma once

#include "ui/menu/CMenu.h"
#include "ui/window/CGeometry.h"
#include "ui/window/CWnd.h"

class CDC;

// The pop-up menu of a picker: owner-drawn items of one size, each item's data a bitmap.
class CCMenu : public CMenu
{
  public:
    explicit CCMenu(CSize itemSize);
    ~CCMenu() override;
    void MeasureItem(LPMEASUREITEMSTRUCT measure) override;
    void DrawItem(LPDRAWITEMSTRUCT draw) override;

  private:
    CSize m_itemSize;
};

class APopupMenu : public CWnd
{
  public:
    static constexpr int kSlots = 20;
    static constexpr int kMaxItems = kSlots - 1;
    static constexpr UINT kNotifyMessage = 4024;

    APopupMenu();
    ~APopupMenu() override;

    // Takes over the dialog's button `id`; the list starts empty.
    BOOL AttachButton(UINT id, CWnd* parent);
    // Appends an item (its picture and the status-bar prompt string, 0 for none) while fewer than
    // 19 are held; otherwise says "Greater than 20!" and adds nothing (0).
    BOOL addItem(UINT bitmapID, UINT promptID);
    int findIndex(UINT bitmapID) const;
    BOOL deleteItem(UINT bitmapID);
    BOOL setCurItem(UINT bitmapID);
    BOOL setCurIndex(int index);
    // 0 / -1 when empty.
    UINT getCurItem() const;
    int getCurIndex() const;
    int getCount() const { return count; }
    void SetAPMSize(CSize size) { itemSize = size; }
    int isPressed() const { return pressed; }
    // How many pictures of a menu are mapped and not yet freed (0 once the menu has closed).
    static int mappedBitmapsAlive();

    // Paints the button: its 3-D frame, pressed or not, then the picture.
    void DrawItem(LPDRAWITEMSTRUCT draw);

  protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    void onClick();
    void drawIcon(CDC* dc, CRect& rect);
    void repaint();

    UINT bitmapIDs[kSlots] = {};
    UINT promptIDs[kSlots] = {};
    int count = 0;
    int current = 0;
    CSize itemSize;
    int pressed = 0;
};
