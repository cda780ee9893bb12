// Two colours side by side (an old and a new colour, say) as a small button-like swatch in a
// dialog: a sunken or raised 3-D frame, the left colour in the left half and the right colour in
// the right half. It looks pressed while the left button is held on it. The colours stay their
// owners'; nothing is painted while either is missing.
#pragma once

#include "ui/window/CWnd.h"

class AColorItem;

class ASplitColorWnd : public CWnd
{
  public:
    ASplitColorWnd() = default;
    ~ASplitColorWnd() override = default;

    // A visible child window over the parent's dialog item `id` (same rectangle, same id), with
    // tool tips enabled. 1 when made.
    int Create(CWnd* parent, int id, AColorItem* left, AColorItem* right, int sunken);
    // Takes over the parent's existing dialog item `id` instead (its frame stays sunken). 1 when
    // done.
    int attachWnd(CWnd* parent, int id, AColorItem* left, AColorItem* right);
    // Replace both colours, or only the right one, and repaint at once.
    void updateColorItem(AColorItem* left, AColorItem* right);
    void updateDisplay(AColorItem* right);

    AColorItem* getLeftColor() const { return m_left; }
    AColorItem* getRightColor() const { return m_right; }
    int isReleased() const { return m_released; }
    int isSunken() const { return m_sunken; }

    BOOL PreTranslateMessage(MSG* message) override;
    // No tool of its own.
    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* info) const override;

    void OnPaint();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnSysColorChange();

    DECLARE_MESSAGE_MAP()

  private:
    void redrawNow();

    AColorItem* m_left = nullptr;
    AColorItem* m_right = nullptr;
    int m_released = 1;
    int m_sunken = 1;
};
