// Drags between the user's processes.
//
// A per-user folder (VX_DRAGDROP_DIR, else $XDG_RUNTIME_DIR/vx-dragdrop, else
// /tmp/vx-dragdrop-<uid>) holds, for every process that takes drops, "<pid>.windows" (its visible
// top-level windows: handle, screen rectangle and z-order stamp, one per line, written whole and
// renamed in) and "<pid>.sock" (a local socket the process answers drag events on). Z-order
// stamps come from the folder's "zorder" counter (taken under flock): a window raised above
// another takes a new, larger stamp, so across processes the largest stamp is on top. A process
// refreshes its list when it registers or revokes a drop target, when it starts a drag
// (publishDropWindows) and, once listed, when the desktop moves or raises one of its windows
// (dropWindowsChanged).
//
// Wire format (one connection per visit of a drag to another process's window; all numbers
// little-endian): a request is "VXDD", u8 kind (1 enter, 2 over, 3 leave, 4 drop), u64 top-level
// handle, i32 x, i32 y (screen), u32 key state, u32 effects allowed; an enter adds u32 format
// count (at most 256) and per format u16 name length (1..255), the name, u32 byte count (at most
// 16 MiB; 64 MiB in all) and the bytes. The answer is u32 effect. Anything malformed ends the
// visit; a peer that does not answer within 5 s is left.
#pragma once

#include "ui/dragdrop/DragDrop.h"

#include <string>
#include <vector>

namespace dragdrop
{

// The folder (made when missing); empty when it cannot be made.
std::string registryFolder();

// A top-level window listed by a process.
struct AListedWindow {
    int pid = 0;
    std::uint64_t handle = 0;
    RECT rect{0, 0, 0, 0};
    std::uint64_t stamp = 0;
};

// Writes this process's list of visible top-level windows (and starts its drag service when a
// drop target is registered). False when the folder cannot be written.
bool publishDropWindows();
// Removes this process's list and socket (also done at exit).
void withdrawDropWindows();
// Writes this process's list again when it has one: one of its windows moved on the screen, or
// `raised` (when given) came to the top of the desktop and takes a stamp above every other.
void dropWindowsChanged(HWND raised = nullptr);
// The listed window on top at a screen point among living processes (this one included), or
// nothing (pid 0).
AListedWindow listedWindowAt(POINT screen);

// A visit of a drag to a window of another process.
class ARemoteVisit
{
  public:
    ARemoteVisit(const AListedWindow& window,
                 const std::vector<std::pair<CLIPFORMAT, std::vector<BYTE>>>& formats);
    ~ARemoteVisit();
    ARemoteVisit(const ARemoteVisit&) = delete;
    ARemoteVisit& operator=(const ARemoteVisit&) = delete;

    const AListedWindow& window() const { return m_window; }
    // The effect the peer answers; DROPEFFECT_NONE (and the visit broken) when it cannot be reached.
    DROPEFFECT over(POINT screen, DWORD keyState, DROPEFFECT allowed);
    void leave();
    DROPEFFECT drop(POINT screen, DWORD keyState, DROPEFFECT allowed);
    bool broken() const { return m_fd < 0; }

  private:
    DROPEFFECT request(int kind, POINT screen, DWORD keyState, DROPEFFECT allowed);

    AListedWindow m_window;
    const std::vector<std::pair<CLIPFORMAT, std::vector<BYTE>>>* m_formats;
    int m_fd = -1;
    bool m_entered = false;
};

} // namespace dragdrop
