// What the control procedures share: per-window state, notifications to the parent, and the
// drawing of faces, edges and text.
#pragma once

#include "gdi/CDC.h"
#include "gdi/GdiSystem.h"
#include "ui/controls/ControlDefs.h"
#include "ui/window/WinWindow.h"

#include <memory>
#include <string>

namespace ui::controls
{

// The state of one control, kept until its WM_NCDESTROY. Only the control's own thread touches
// it (its procedure runs there).
struct State {
    virtual ~State() = default;
    WPARAM font = 0; // WM_SETFONT
};
State* findState(HWND window);
void setState(HWND window, std::shared_ptr<State> state);
void dropState(HWND window);

// The control's state of type T, made on first use (keeping the font of a plainer one).
template <class T> T* stateOf(HWND window)
{
    State* s = findState(window);
    if (auto* typed = dynamic_cast<T*>(s))
        return typed;
    auto made = std::make_shared<T>();
    if (s)
        made->font = s->font;
    T* out = made.get();
    setState(window, std::move(made));
    return out;
}

// WM_COMMAND MAKEWPARAM(id, code), control to the parent.
void notifyParent(HWND control, WORD code);
// The common messages: fonts, state dropped on WM_NCDESTROY. True when handled.
bool commonMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

void fill(CDC* dc, const RECT& r, int colour);
// A raised (or sunken) two-pixel edge just inside r.
void edge(CDC* dc, const RECT& r, bool sunken);
// One-line text in r (DT_* format, DT_SINGLELINE added unless multi-line is asked).
void text(CDC* dc, const std::string& s, const RECT& r, unsigned format, COLORREF colour);
int lineHeight();
int textWidth(const std::string& s);
std::string windowText(HWND window);

// BeginPaint/EndPaint with the context behind the handle.
class Painter
{
  public:
    explicit Painter(HWND window);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;
    CDC* dc() const { return m_dc; }
    HDC handle() const { return m_handle; }
    RECT client() const;

  private:
    HWND m_window;
    PAINTSTRUCT m_paint{};
    HDC m_handle = nullptr;
    CDC* m_dc = nullptr;
};

inline RECT rectOf(int l, int t, int r, int b)
{
    return RECT{l, t, r, b};
}
inline bool contains(const RECT& r, POINT p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
inline POINT pointOf(LPARAM lParam)
{
    return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

LRESULT buttonProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT staticProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT editProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT listBoxProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT comboBoxProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT comboListProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT scrollBarProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT upDownProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT statusBarProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT toolBarProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT tabControlProcedure(HWND, UINT, WPARAM, LPARAM);

} // namespace ui::controls
