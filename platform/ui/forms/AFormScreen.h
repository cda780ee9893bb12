#pragma once

// The screen of the forms model: the mouse pointer, the stacking order of the forms and the
// foreground form. Window calls of the forms' procedures (bring a window to the top, make it the
// foreground window) act here on a form's window handle.

#include <cstdint>
#include <vector>

class AForm;

class AFormScreen
{
  public:
    // Mouse pointer shapes.
    static constexpr int kDefault = 0;
    static constexpr int kArrow = 1;
    static constexpr int kHourglass = 11;

    AFormScreen() = default;
    AFormScreen(const AFormScreen&) = delete;
    AFormScreen& operator=(const AFormScreen&) = delete;

    int mousePointer() const { return m_mousePointer; }
    void setMousePointer(int pointer) { m_mousePointer = pointer; }

    // Both return false for a handle of no form on this screen.
    bool bringWindowToTop(uintptr_t hWnd);
    bool setForegroundWindow(uintptr_t hWnd);

    // The topmost form, the foreground form; null when none.
    AForm* topForm() const { return m_stack.empty() ? nullptr : m_stack.back(); }
    AForm* foregroundForm() const { return m_foreground; }

  private:
    friend class AForm;
    void attach(AForm* form);
    void detach(AForm* form);
    AForm* find(uintptr_t hWnd) const;

    int m_mousePointer = kDefault;
    std::vector<AForm*> m_stack; // bottom first
    AForm* m_foreground = nullptr;
};
