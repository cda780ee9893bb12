// Windows in a tree, on the kernel's per-thread message queues.
//
// A window is a message target of the thread that made it (its handle is the kernel's: a slot
// index and generation, so a handle of a destroyed window is refused, never followed). A window
// has a registered class (procedure, class styles, cursor, background), styles, a parent (child
// windows) or an owner (top-level windows), a place among its siblings (z-order, topmost first),
// a text, a window rectangle (in the parent's client coordinates for a child, in screen
// coordinates for a top-level window) and a client area inside its non-client frame. The client
// area's pixels live on a surface of their own; the display composes a top-level window from its
// frame, its client surface and its children's.
//
// Painting: invalid areas accumulate in the window's update region (client coordinates). While it
// is not empty the window's thread gets WM_PAINT once no sent or posted message waits (before
// timers). BeginPaint erases when asked (WM_ERASEBKGND), hands out a context clipped to the
// region and validates it.
//
// Destruction sends WM_DESTROY to the window and then to its children and owned windows, and
// WM_NCDESTROY to the children before the window; the handle is refused from then on. The
// window's own data lives until the handler that destroyed it has returned.
//
// All functions are thread-safe; messages a function sends run on the window's thread.
#pragma once

#include "gdi/CRgn.h"
#include "ui/window/WindowDefs.h"

#include <functional>
#include <vector>

class CBitmap;
class CDC;

// Classes: a name (case ignored) with procedure, class styles, cursor and background. 0 when the
// name is taken or missing.
ATOM RegisterClass(const WNDCLASS* windowClass);
// The class style of a window's class (GCL_STYLE).
UINT GetClassStyle(HWND window);
int GetClassName(HWND window, LPSTR out, int size);

inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// Makes a window; `menu` is the child id for child windows. Null when the class is unknown, a
// child has no parent, the parent is not a window, or WM_NCCREATE/WM_CREATE refuse.
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);

// Called once, on this thread, with the handle of the next window made here, before its first
// message (null removes it). The framework attaches its window objects through it.
using AWindowCreationHook = std::function<void(HWND)>;
void SetWindowCreationHook(AWindowCreationHook hook);

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LONG_PTR GetWindowLongPtr(HWND window, int index);
// GWLP_WNDPROC replaces the procedure (subclassing), GWL_STYLE and GWL_EXSTYLE the styles,
// GWLP_ID the child id, GWLP_USERDATA the caller's value; returns the previous value.
LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value);
#define GetWindowLong GetWindowLongPtr
#define SetWindowLong SetWindowLongPtr

// The tree.
HWND GetParent(HWND window); // the parent of a child, the owner of a top-level window
HWND SetParent(HWND window, HWND parent);
HWND GetWindow(HWND window, UINT relation);
HWND GetAncestor(HWND window, UINT flags);
HWND GetTopWindow(HWND window); // the topmost child; the topmost top-level window for null
BOOL IsChild(HWND parent, HWND window);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND window);
// The windows in z-order (topmost first): top-level windows for null, else the window's children.
std::vector<HWND> windowChildren(HWND window);

// State.
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
BOOL IsIconic(HWND window);
BOOL IsZoomed(HWND window);
// The show state and the rectangle a maximised or minimised window is restored to (screen).
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);
BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement);
BOOL SetWindowText(HWND window, LPCSTR text);
int GetWindowText(HWND window, LPSTR out, int size);
int GetWindowTextLength(HWND window);

// Geometry.
BOOL GetWindowRect(HWND window, LPRECT rect);
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL ClientToScreen(HWND window, LPPOINT point);
BOOL ScreenToClient(HWND window, LPPOINT point);
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL BringWindowToTop(HWND window);
// The frame's widths around the client area for these styles (left, top, right, bottom).
RECT nonClientInsets(DWORD style, DWORD exStyle);
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
// The deepest visible, enabled or not, window under a screen point; null over the desktop.
HWND WindowFromPoint(POINT screen);
// The child (or the window itself) under a point in the window's client coordinates.
HWND ChildWindowFromPoint(HWND parent, POINT client);

// Painting.
BOOL InvalidateRect(HWND window, LPCRECT rect, BOOL erase);
BOOL ValidateRect(HWND window, LPCRECT rect);
BOOL RedrawWindow(HWND window, LPCRECT rect, const CRgn* region, UINT flags);
BOOL UpdateWindow(HWND window);
BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
// A context on the client surface (released with ReleaseDC).
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// The drawing context behind a handle from BeginPaint or GetDC.
CDC* dcFromHandle(HDC dc);
// The client surface of a window (its pixels), or null.
CBitmap* windowSurface(HWND window);

// Draws a visible top-level window with its frame and children into `out` (made at the window's
// size); 0 for a child or a hidden window.
int composeWindow(HWND topLevel, CBitmap* out);
// What is drawn over the screen after the windows (an image being dragged): called by
// composeWindow with the composed top-level window, whose screen position is its window
// rectangle. One for the process; null removes it.
using AComposeOverlay = void (*)(HWND topLevel, CBitmap* out);
void setComposeOverlay(AComposeOverlay overlay);
// What a top-level window paints into its own non-client area (its caption and frame): called by
// composeWindow with a context on the composed picture (window coordinates) after the window is
// drawn. An empty function removes it; a window removes its painter before it is destroyed.
void vxSetNonClientPainter(HWND topLevel, std::function<void(CDC* dc)> painter);
