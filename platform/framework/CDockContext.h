// The dock context of a control bar: it drags the bar to another side of its frame, to another
// row or offset, or off the frame to float.
//
// A press on the gripper of a docked bar, or on the caption of the mini frame a floating bar lives
// in, starts a drag; the bar takes the mouse capture. Once the pointer has moved farther than
// SM_CXDRAG × SM_CYDRAG, a drag rectangle follows it (four thin top-level windows outlining it: one
// pixel thick where the bar would dock, three where it would float), keeping the pointer where it
// held the bar. While the rectangle (the bar lying along a side: horizontal on the top and bottom,
// standing on the left and right) touches the dock area of a side both the bar and the frame allow,
// or the pointer is inside that area, the bar would dock there; elsewhere, or with Ctrl held, it
// would float. Releasing the button docks the bar where the rectangle asks (CFrameWnd's
// DockControlBar with a rectangle), floats it in a mini frame at the rectangle, or moves its mini
// frame there; a release that never passed the drag distance does nothing. Losing the capture or a
// WM_CANCELMODE ends the drag with the bar where it was.
//
// A double click on a floating bar's caption docks it back where it was docked last (in its own
// row again when it had one).
#pragma once

#include "framework/FrameworkDefs.h"
#include "ui/window/CWnd.h"

#include <array>

class CControlBar;
class CFrameWnd;

class CDockContext
{
  public:
    explicit CDockContext(CControlBar* bar);
    ~CDockContext();
    CDockContext(const CDockContext&) = delete;
    CDockContext& operator=(const CDockContext&) = delete;

    // Starts a drag at the screen point (a press on the gripper or the floating caption).
    void StartDrag(CPoint screen);
    // Floating: docks the bar where it was last docked (on the first side allowed when it never
    // was). Docked: floats it where it floated last (beside its place when it never floated).
    void ToggleDocking();

    // A press started a drag (the pointer may not have moved far enough yet).
    bool IsDragging() const { return m_state != State::idle; }
    // The rectangle is shown (the pointer passed the drag distance).
    bool IsTracking() const { return m_state == State::tracking; }
    // While tracking: the rectangle the bar would take (screen coordinates; the mini frame's when
    // it would float) and the side it would dock on (0: it would float).
    CRect GetDragRect() const { return m_rectDrag; }
    UINT GetDropSide() const { return m_dropSide; }

    // The capture holder's mouse, in screen coordinates.
    void Move(CPoint screen);
    void Drop(CPoint screen);
    void CancelDrag();

    // The registered message a bar is posted to dock or float it again (the mini frame's double
    // click, which must not end the mini frame inside its own message).
    static UINT toggleMessage();

  private:
    enum class State { idle, pending, tracking };

    CFrameWnd* frame() const;
    // The side the bar would dock on with the pointer at `screen` (0: none).
    UINT sideAt(CPoint screen) const;
    // A rectangle of `size` placed so the pointer holds it where it held the bar.
    CRect placed(CPoint screen, CSize size) const;
    // The mini frame's window rectangle for the bar floating with the pointer at `screen`.
    CRect floatingRect(CPoint screen) const;
    void update(CPoint screen);
    void showTracker();
    void hideTracker();
    void endDrag();

    CControlBar* m_pBar;
    State m_state = State::idle;
    CPoint m_ptStart;
    CPoint m_ptOffset; // the pointer from the dragged rectangle's top-left corner at the press
    CSize m_sizeHorz;  // the bar lying and standing
    CSize m_sizeVert;
    CRect m_rectDrag;
    UINT m_dropSide = 0;
    std::array<HWND, 4> m_tracker{};
};
