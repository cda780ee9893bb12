// One drag's visit to the drop targets of this process: which window's target it is over, and the
// events delivered to that target on its window's thread. The drag loop uses one for the windows
// of its own process; the drag service uses one per visit from another process.
#pragma once

#include "ui/dragdrop/DragDrop.h"

namespace dragdrop
{

class DropSession
{
  public:
    // `data` must outlive the session; `topLevel` (optional) limits the windows to that
    // top-level window's tree.
    DropSession(COleDataObject* data, HWND topLevel = nullptr) : m_data(data), m_topLevel(topLevel) {}
    ~DropSession() { leave(); }
    DropSession(const DropSession&) = delete;
    DropSession& operator=(const DropSession&) = delete;

    // The pointer is at `screen`: leaves the previous target and enters the new one when the
    // target under the pointer changed, else asks drag scroll and drag over. The effect answered
    // (within `allowed`, DROPEFFECT_SCROLL kept); DROPEFFECT_NONE over no target.
    DROPEFFECT over(POINT screen, DWORD keyState, DROPEFFECT allowed);
    // Tells the current target the drag left it.
    void leave();
    // Drops on the target under `screen`; the effect it took (DROPEFFECT_NONE when refused).
    DROPEFFECT drop(POINT screen, DWORD keyState, DROPEFFECT allowed);
    // The window whose target the drag is over, or null.
    HWND current() const { return m_window; }

  private:
    COleDataObject* m_data;
    HWND m_topLevel;
    HWND m_window = nullptr;
};

// The window of this process under a screen point whose nearest ancestor-or-self has a drop
// target (that window), or null; within `topLevel`'s tree when given.
HWND dropWindowAt(POINT screen, HWND topLevel);
// Whether any window of this process has a drop target.
bool hasTargets();

} // namespace dragdrop
