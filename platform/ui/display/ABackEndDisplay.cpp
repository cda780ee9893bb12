#include "ui/display/ABackEndDisplay.h"

#include "gdi/CBitmap.h"
#include "gdi/GdiSystem.h"
#include "ui/dragdrop/ADragRegistry.h"
#include "ui/dragdrop/DragDrop.h"

#include "ui/window/WinIcon.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "win/WinThread.h"
#include <chrono>
#include <utility>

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

// A top-level window the desktop decorates: one with a caption that is not a tool window.
bool decorated(DWORD style, DWORD exStyle)
{
    return (style & WS_CAPTION) == WS_CAPTION && !(style & WS_CHILD) && !(exStyle & WS_EX_TOOLWINDOW);
}

// What the desktop's frame stands in for: the window's frame and caption (not its scroll bars).
RECT decorationOf(DWORD style, DWORD exStyle)
{
    return decorated(style, exStyle) ? nonClientInsets(style & ~(WS_VSCROLL | WS_HSCROLL), exStyle)
                                     : RECT{0, 0, 0, 0};
}

DWORD styleOf(HWND window)
{
    return static_cast<DWORD>(GetWindowLongPtr(window, GWL_STYLE));
}

DWORD exStyleOf(HWND window)
{
    return static_cast<DWORD>(GetWindowLongPtr(window, GWL_EXSTYLE));
}

// How long a focus loss waits for a gain on another of the program's surfaces, and how long a
// window asked to come forward keeps being asked until the desktop gives it the focus.
constexpr std::uint64_t kFocusGraceMs = 250;
constexpr std::uint64_t kRaiseMs = 1000;

std::uint64_t steadyMs()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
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
    // The desktop's screen, for the system metrics and the screen's drawing contexts.
    AScreenInfo screen;
    if (m_backEnd->screen(screen)) {
        gdi::ScreenInfo info;
        info.width = screen.bounds.width();
        info.height = screen.bounds.height();
        info.workLeft = screen.workArea.left - screen.bounds.left;
        info.workTop = screen.workArea.top - screen.bounds.top;
        info.workRight = screen.workArea.right - screen.bounds.left;
        info.workBottom = screen.workArea.bottom - screen.bounds.top;
        if (screen.dpiX > 0 && screen.dpiY > 0) {
            info.dpiX = screen.dpiX;
            info.dpiY = screen.dpiY;
        }
        gdi::setScreenInfo(info);
    }
    m_thread = GetCurrentThreadId();
    ADisplay::setCurrent(this);
    // Message boxes show on the screen unless an agent of the program's own answers them.
    m_agent = std::make_unique<AScreenAgent>(m_thread.load());
    AUserAgent::setDisplayAgent(m_agent.get());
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
    if (AUserAgent::displayAgent() == m_agent.get())
        AUserAgent::setDisplayAgent(nullptr);
    SetThreadQueueWaiter(nullptr);
    if (&ADisplay::current() == this)
        ADisplay::setCurrent(nullptr);
    m_backEnd->close();
    gdi::resetScreenInfo();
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
    std::optional<std::uint32_t> limit =
        milliseconds == INFINITE ? std::nullopt : std::optional<std::uint32_t>(milliseconds);
    if (m_lossPending) {
        // Not longer than the focus loss waits for a gain.
        const std::uint64_t now = steadyMs();
        const auto left =
            static_cast<std::uint32_t>(m_lossAt + kFocusGraceMs > now ? m_lossAt + kFocusGraceMs - now : 0);
        limit = limit ? std::min(*limit, left) : left;
    }
    m_backEnd->wait(limit, *this);
    settleFocus();
}

void ABackEndDisplay::settleFocus()
{
    if (!m_lossPending || steadyMs() < m_lossAt + kFocusGraceMs)
        return;
    m_lossPending = false;
    AInput::desktopFocusOut();
}

void ABackEndDisplay::focusChanged(ASurfaceId surface, bool in)
{
    if (!in) {
        if (!m_lossPending) {
            m_lossPending = true;
            m_lossAt = steadyMs();
        }
        return;
    }
    m_lossPending = false;
    // A floating tool window the user clicks takes the desktop's focus without taking the
    // activation from the frame (the click's WM_MOUSEACTIVATE decides, as for any window).
    if (AInput::hasDesktopFocus() && IsWindow(surface) && (exStyleOf(surface) & WS_EX_TOOLWINDOW))
        return;
    {
        // While the program brings a window forward, the desktop's focus on another of its
        // surfaces is one the program has already moved on from.
        std::lock_guard lock(m_mutex);
        if (m_raise) {
            if (m_raise != surface && steadyMs() < m_raiseUntil && IsWindow(m_raise))
                return;
            m_raise = nullptr;
        }
    }
    if (IsWindow(surface)) {
        AInput::desktopFocusIn(surface);
        // The desktop raised it above the other programs' windows: drags from them see it so.
        dragdrop::dropWindowsChanged(surface);
    }
}

void ABackEndDisplay::windowActivated(HWND topLevel)
{
    raiseWindow(topLevel);
}

void ABackEndDisplay::raiseWindow(HWND topLevel)
{
    if (!m_open)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_raise = topLevel;
        m_raiseUntil = steadyMs() + kRaiseMs;
    }
    wake();
}

void ABackEndDisplay::captureChanged(HWND window)
{
    if (!m_open)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_captured = window != nullptr;
        m_captureChanged = true;
    }
    wake();
}

void ABackEndDisplay::cursorChanged(HCURSOR cursor)
{
    {
        std::lock_guard lock(m_mutex);
        m_cursor = cursor;
        m_cursorChanged = true;
    }
    wake();
}

void ABackEndDisplay::showCursor(HCURSOR cursor)
{
    const auto id = reinterpret_cast<std::uintptr_t>(cursor);
    if (!cursor) {
        m_backEnd->setStandardCursor(AStandardCursor::none);
        return;
    }
    struct Standard {
        std::uintptr_t id;
        AStandardCursor cursor;
    };
    static constexpr Standard kStandard[] = {
        {IDC_ARROW, AStandardCursor::arrow},
        {IDC_IBEAM, AStandardCursor::ibeam},
        {IDC_WAIT, AStandardCursor::wait},
        {IDC_CROSS, AStandardCursor::crosshair},
        {IDC_UPARROW, AStandardCursor::arrow},
        {IDC_SIZENWSE, AStandardCursor::sizeNWSE},
        {IDC_SIZENESW, AStandardCursor::sizeNESW},
        {IDC_SIZEWE, AStandardCursor::sizeWE},
        {IDC_SIZENS, AStandardCursor::sizeNS},
        {IDC_SIZEALL, AStandardCursor::sizeAll},
        {IDC_NO, AStandardCursor::no},
        {IDC_HAND, AStandardCursor::hand},
        {IDC_APPSTARTING, AStandardCursor::waitArrow},
        {IDC_HELP, AStandardCursor::arrow},
    };
    for (const Standard& standard : kStandard)
        if (standard.id == id) {
            m_backEnd->setStandardCursor(standard.cursor);
            return;
        }
    // A cursor with pixels (a resource's): shown as it is drawn, with its hot spot.
    AIconImage image;
    if (!vxGetIconImage(cursor, &image) || image.argb.empty() || image.width <= 0 || image.height <= 0 ||
        image.argb.size() < static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
        m_backEnd->setStandardCursor(AStandardCursor::arrow);
        return;
    }
    m_backEnd->setImageCursor(cursor,
                              APixelBuffer{reinterpret_cast<unsigned char*>(image.argb.data()), image.width,
                                           image.height, image.width * 4, true},
                              AScreenPoint{image.hotspot.x, image.hotspot.y});
}

void ABackEndDisplay::present()
{
    std::set<HWND> changed;
    std::set<HWND> gone;
    HCURSOR cursor = nullptr;
    bool cursorChanged = false;
    HWND raise = nullptr;
    bool captured = false;
    bool captureChanged = false;
    {
        std::lock_guard lock(m_mutex);
        changed.swap(m_changed);
        gone.swap(m_gone);
        cursor = m_cursor;
        cursorChanged = std::exchange(m_cursorChanged, false);
        if (m_raise && steadyMs() >= m_raiseUntil)
            m_raise = nullptr;
        raise = m_raise;
        captured = m_captured;
        captureChanged = std::exchange(m_captureChanged, false);
    }
    if (cursorChanged)
        showCursor(cursor);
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
    // After the windows are shown: a new dialog's surface exists now.
    if (raise && IsWindow(raise) && IsWindowVisible(raise) && m_backEnd->raiseSurface(raise)) {
        std::lock_guard lock(m_mutex);
        if (m_raise == raise)
            m_raise = nullptr;
    }
    if (captureChanged)
        m_backEnd->capturePointer(captured);
}

bool ABackEndDisplay::placesWindow(HWND topLevel)
{
    return m_open && decorated(styleOf(topLevel), exStyleOf(topLevel));
}

void ABackEndDisplay::show(HWND topLevel)
{
    CBitmap composed;
    RECT rect{};
    if (!GetWindowRect(topLevel, &rect) || !composeWindow(topLevel, &composed))
        return;
    char title[256] = {};
    GetWindowText(topLevel, title, sizeof title);
    const DWORD style = styleOf(topLevel);
    const DWORD exStyle = exStyleOf(topLevel);
    ASurfaceStyle look;
    look.title = title;
    look.tool = (exStyle & WS_EX_TOOLWINDOW) != 0;
    look.decorated = decorated(style, exStyle);
    look.resizable = look.decorated && (style & WS_THICKFRAME);
    look.popup = (style & WS_POPUP) && (style & WS_CAPTION) != WS_CAPTION;
    // The desktop drags an undecorated window by its caption unless the window drags itself (asked
    // only of this thread's windows: showing never waits for another thread).
    look.hitTest = !look.decorated && !look.popup &&
                   !(GetWindowThreadId(topLevel) == GetCurrentThreadId() &&
                     SendMessage(topLevel, desktopDragQueryMessage(), 0, 0));
    const ASurfaceState state = (style & WS_MINIMIZE)   ? ASurfaceState::minimized
                                : (style & WS_MAXIMIZE) ? ASurfaceState::maximized
                                                        : ASurfaceState::normal;
    // A decorated window shows what is inside the desktop's frame.
    RECT in = decorationOf(style, exStyle);
    composed.flush();
    if (composed.GetWidth() - in.left - in.right <= 0 || composed.GetHeight() - in.top - in.bottom <= 0)
        in = RECT{0, 0, 0, 0};
    const APixelBuffer pixels{composed.data() + static_cast<std::ptrdiff_t>(in.top) * composed.stride() +
                                  static_cast<std::ptrdiff_t>(in.left) * 4,
                              composed.GetWidth() - in.left - in.right,
                              composed.GetHeight() - in.top - in.bottom, composed.stride(), false};
    m_backEnd->showSurface(
        topLevel,
        AScreenRect{rect.left + in.left, rect.top + in.top, rect.right - in.right, rect.bottom - in.bottom},
        look, state, pixels);
}

void ABackEndDisplay::pointerMoved(AScreenPoint at)
{
    AInput::mouseMove(at.x, at.y);
}

void ABackEndDisplay::filesDropped(const std::vector<std::string>& paths, AScreenPoint at)
{
    AInput::mouseMove(at.x, at.y);
    dropFilesAt(paths, POINT{at.x, at.y});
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

void ABackEndDisplay::closeRequested(ASurfaceId surface)
{
    // As the close box of the window's caption: the window's own WM_CLOSE handling decides (a frame
    // with an unsaved document asks first), from the message loop rather than inside the wait.
    if (IsWindow(surface) && IsWindowEnabled(surface))
        PostMessage(surface, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void ABackEndDisplay::surfaceMoved(ASurfaceId surface, const AScreenRect& rect)
{
    if (!IsWindow(surface))
        return;
    const RECT in = decorationOf(styleOf(surface), exStyleOf(surface));
    const RECT target{rect.left - in.left, rect.top - in.top, rect.right + in.right, rect.bottom + in.bottom};
    RECT now{};
    GetWindowRect(surface, &now);
    if (now.left == target.left && now.top == target.top && now.right == target.right &&
        now.bottom == target.bottom)
        return;
    const bool resized = now.right - now.left != target.right - target.left ||
                         now.bottom - now.top != target.bottom - target.top;
    SetWindowPos(surface, nullptr, target.left, target.top, target.right - target.left,
                 target.bottom - target.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // Drags from other programs find the window where it is now.
    dragdrop::dropWindowsChanged();
    // The whole new area is drawn again, the children's too.
    if (resized)
        RedrawWindow(surface, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

void ABackEndDisplay::surfaceStateChanged(ASurfaceId surface, ASurfaceState state)
{
    if (!IsWindow(surface))
        return;
    const bool zoomed = IsZoomed(surface) != 0;
    const bool iconic = IsIconic(surface) != 0;
    WPARAM command = 0;
    if (state == ASurfaceState::maximized && !zoomed)
        command = SC_MAXIMIZE;
    else if (state == ASurfaceState::minimized && !iconic)
        command = SC_MINIMIZE;
    else if (state == ASurfaceState::normal && (zoomed || iconic))
        command = SC_RESTORE;
    if (command)
        SendMessage(surface, WM_SYSCOMMAND, command, 0);
}

AHitArea ABackEndDisplay::hitTest(ASurfaceId surface, AScreenPoint at)
{
    if (!IsWindow(surface) || !IsWindowEnabled(surface))
        return AHitArea::client;
    switch (
        SendMessage(surface, WM_NCHITTEST, 0, MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y)))) {
    case HTCAPTION:
        return AHitArea::caption;
    case HTLEFT:
        return AHitArea::left;
    case HTRIGHT:
        return AHitArea::right;
    case HTTOP:
        return AHitArea::top;
    case HTBOTTOM:
        return AHitArea::bottom;
    case HTTOPLEFT:
        return AHitArea::topLeft;
    case HTTOPRIGHT:
        return AHitArea::topRight;
    case HTBOTTOMLEFT:
        return AHitArea::bottomLeft;
    case HTBOTTOMRIGHT:
        return AHitArea::bottomRight;
    default:
        return AHitArea::client;
    }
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
