#include "ui/display/ABackEndDisplay.h"

#include "gdi/CBitmap.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "win/WinThread.h"

namespace
{

// The back end's key codes are the window layer's virtual keys.
static_assert(AKey::backspace == VK_BACK && AKey::enter == VK_RETURN && AKey::alt == VK_MENU &&
              AKey::pageUp == VK_PRIOR && AKey::del == VK_DELETE && AKey::application == VK_APPS &&
              AKey::numpad0 == VK_NUMPAD0 && AKey::divide == VK_DIVIDE && AKey::f1 == VK_F1 &&
              AKey::scrollLock == VK_SCROLL && AKey::semicolon == VK_OEM_1 && AKey::quote == VK_OEM_7);

AInput::Button inputButtonOf(APointerButton button)
{
    return button == APointerButton::right    ? AInput::Button::right
           : button == APointerButton::middle ? AInput::Button::middle
                                              : AInput::Button::left;
}

} // namespace

ABackEndDisplay::ABackEndDisplay(std::unique_ptr<ADisplayBackEnd> backEnd) : m_backEnd(std::move(backEnd)) {}

ABackEndDisplay::~ABackEndDisplay()
{
    close();
}

bool ABackEndDisplay::open(std::string& error)
{
    if (m_open)
        return true;
    if (!m_backEnd->open(error))
        return false;
    m_open = true;
    m_thread = GetCurrentThreadId();
    ADisplay::setCurrent(this);
    SetThreadQueueWaiter(this);
    // Windows shown before the display opened.
    for (HWND top = GetTopWindow(nullptr); top; top = GetWindow(top, GW_HWNDNEXT))
        if (IsWindowVisible(top))
            windowChanged(top);
    return true;
}

void ABackEndDisplay::close()
{
    if (!m_open)
        return;
    m_open = false; // wakes from other threads stop here
    SetThreadQueueWaiter(nullptr);
    if (&ADisplay::current() == this)
        ADisplay::setCurrent(nullptr);
    m_backEnd->close();
}

void ABackEndDisplay::windowChanged(HWND topLevel)
{
    {
        std::lock_guard lock(m_mutex);
        m_changed.insert(topLevel);
    }
    wake();
}

void ABackEndDisplay::windowGone(HWND topLevel)
{
    {
        std::lock_guard lock(m_mutex);
        m_gone.insert(topLevel);
        m_changed.erase(topLevel);
    }
    wake();
}

void ABackEndDisplay::wake()
{
    if (m_open)
        m_backEnd->wake();
}

void ABackEndDisplay::wait(DWORD milliseconds)
{
    present();
    m_backEnd->wait(milliseconds == INFINITE ? std::nullopt : std::optional<std::uint32_t>(milliseconds),
                    *this);
}

void ABackEndDisplay::present()
{
    std::set<HWND> changed;
    std::set<HWND> gone;
    {
        std::lock_guard lock(m_mutex);
        changed.swap(m_changed);
        gone.swap(m_gone);
    }
    for (HWND top : gone)
        m_backEnd->dropSurface(top);
    bool drew = false;
    for (HWND top : changed) {
        if (!IsWindow(top) || !IsWindowVisible(top) || GetAncestor(top, GA_ROOT) != top) {
            m_backEnd->dropSurface(top);
            continue;
        }
        show(top);
        drew = true;
    }
    if (drew)
        m_backEnd->flush();
}

void ABackEndDisplay::show(HWND topLevel)
{
    CBitmap composed;
    RECT rect{};
    if (!GetWindowRect(topLevel, &rect) || !composeWindow(topLevel, &composed))
        return;
    char title[256] = {};
    GetWindowText(topLevel, title, sizeof title);
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtr(topLevel, GWL_EXSTYLE));
    composed.flush();
    const APixelBuffer pixels{composed.data(), composed.GetWidth(), composed.GetHeight(), composed.stride(),
                              false};
    m_backEnd->showSurface(topLevel, AScreenRect{rect.left, rect.top, rect.right, rect.bottom}, title,
                           (exStyle & WS_EX_TOOLWINDOW) != 0, pixels);
}

void ABackEndDisplay::pointerMoved(AScreenPoint at)
{
    AInput::mouseMove(at.x, at.y);
}

void ABackEndDisplay::pointerButton(APointerButton button, bool down, AScreenPoint at)
{
    if (down)
        AInput::mouseDown(inputButtonOf(button), at.x, at.y);
    else
        AInput::mouseUp(inputButtonOf(button), at.x, at.y);
}

void ABackEndDisplay::wheelTurned(int notches, AScreenPoint at)
{
    AInput::wheel(notches, at.x, at.y);
}

void ABackEndDisplay::keyChanged(unsigned key, bool down)
{
    if (down)
        AInput::keyDown(key);
    else
        AInput::keyUp(key);
}

void ABackEndDisplay::textTyped(char32_t character)
{
    AInput::unicodeCharacter(character);
}

void ABackEndDisplay::surfaceExposed(ASurfaceId surface)
{
    // Composed and shown again when the loop next waits.
    std::lock_guard lock(m_mutex);
    m_changed.insert(surface);
}

void ABackEndDisplay::closeRequested(ASurfaceId)
{
    // The windows close through their own menus and buttons; a close from the desktop is ignored.
}

bool ABackEndDisplay::setDesktopText(const std::string& utf8)
{
    // The desktop's clipboard belongs to the display's connection, which only its thread uses.
    return m_open && m_thread == GetCurrentThreadId() && m_backEnd->setClipboardText(utf8);
}

std::optional<std::string> ABackEndDisplay::desktopText()
{
    if (!m_open || m_thread != GetCurrentThreadId())
        return std::nullopt;
    return m_backEnd->clipboardText();
}
