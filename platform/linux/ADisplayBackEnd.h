#pragma once

// A display back end shows pictures as top-level surfaces on a desktop and reports what the user
// does with them. The layer above decides what the surfaces show: it hands each surface's pixels
// and screen rectangle, and receives the user's input through an input sink.
//
// A back end belongs to the thread that opens it, which then waits in it (wait) for its input
// with a time-out; any thread may end such a wait early (wake).

#include "linux/ADesktopTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A top-level surface, named by the window it shows (the back end only compares them).
using ASurfaceId = AWindowRef;

enum class APointerButton { left, right, middle };

// How a surface is shown on the desktop.
struct ASurfaceStyle {
    std::string title;
    bool tool = false;      // stays off the task bar
    bool decorated = false; // the desktop draws its frame, title bar and buttons around it
    bool resizable = false; // the desktop's frame resizes it
    bool popup = false;     // a menu or a list: above everything, not managed by the desktop
    bool hitTest = false;   // undecorated, the sink's hitTest says which part drags or sizes it
};

// A top-level surface's state on the desktop.
enum class ASurfaceState { normal, maximized, minimized };

// What a point of an undecorated surface is for (the sink's hitTest).
enum class AHitArea { client, caption, left, right, top, bottom, topLeft, topRight, bottomLeft, bottomRight };

// Keys, by the key codes the window layer uses: letters and digits are their upper-case ASCII
// codes ('A', '0'), function key n is f1 + n - 1 and keypad digit n is numpad0 + n.
namespace AKey
{
inline constexpr unsigned backspace = 0x08;
inline constexpr unsigned tab = 0x09;
inline constexpr unsigned enter = 0x0D;
inline constexpr unsigned shift = 0x10;
inline constexpr unsigned control = 0x11;
inline constexpr unsigned alt = 0x12;
inline constexpr unsigned pause = 0x13;
inline constexpr unsigned capsLock = 0x14;
inline constexpr unsigned escape = 0x1B;
inline constexpr unsigned space = 0x20;
inline constexpr unsigned pageUp = 0x21;
inline constexpr unsigned pageDown = 0x22;
inline constexpr unsigned end = 0x23;
inline constexpr unsigned home = 0x24;
inline constexpr unsigned left = 0x25;
inline constexpr unsigned up = 0x26;
inline constexpr unsigned right = 0x27;
inline constexpr unsigned down = 0x28;
inline constexpr unsigned printScreen = 0x2C;
inline constexpr unsigned insert = 0x2D;
inline constexpr unsigned del = 0x2E;
inline constexpr unsigned application = 0x5D;
inline constexpr unsigned numpad0 = 0x60;
inline constexpr unsigned multiply = 0x6A;
inline constexpr unsigned add = 0x6B;
inline constexpr unsigned subtract = 0x6D;
inline constexpr unsigned decimal = 0x6E;
inline constexpr unsigned divide = 0x6F;
inline constexpr unsigned f1 = 0x70;
inline constexpr unsigned numLock = 0x90;
inline constexpr unsigned scrollLock = 0x91;
inline constexpr unsigned semicolon = 0xBA;
inline constexpr unsigned equals = 0xBB;
inline constexpr unsigned comma = 0xBC;
inline constexpr unsigned minus = 0xBD;
inline constexpr unsigned period = 0xBE;
inline constexpr unsigned slash = 0xBF;
inline constexpr unsigned backquote = 0xC0;
inline constexpr unsigned leftBracket = 0xDB;
inline constexpr unsigned backslash = 0xDC;
inline constexpr unsigned rightBracket = 0xDD;
inline constexpr unsigned quote = 0xDE;
} // namespace AKey

// Receives the user's input, on the back end's thread, during wait.
class AInputSink
{
  public:
    virtual ~AInputSink() = default;
    virtual void pointerMoved(AScreenPoint at) = 0;
    virtual void pointerButton(APointerButton button, bool down, AScreenPoint at) = 0;
    // Notches away from the user are positive.
    virtual void wheelTurned(int notches, AScreenPoint at) = 0;
    // `key` is an AKey code.
    virtual void keyChanged(unsigned key, bool down) = 0;
    // A character typed: text, and the control characters of Enter, Backspace, Tab, Escape and
    // Ctrl with a letter.
    virtual void textTyped(char32_t character) = 0;
    // The desktop lost a surface's pixels: they should be handed again.
    virtual void surfaceExposed(ASurfaceId surface) = 0;
    // The desktop asks to close a surface.
    virtual void closeRequested(ASurfaceId surface) = 0;
    // The desktop moved or resized a surface: `rect` is where its pixels now are.
    virtual void surfaceMoved(ASurfaceId surface, const AScreenRect& rect) = 0;
    // The desktop maximised, minimised or restored a surface.
    virtual void surfaceStateChanged(ASurfaceId surface, ASurfaceState state) = 0;
    // What the point `at` of a surface shown with `hitTest` is for.
    virtual AHitArea hitTest(ASurfaceId surface, AScreenPoint at) = 0;
    // The desktop gave a surface the keyboard focus (`in`) or took it away. Moving the focus
    // from one surface to another may come as a loss followed by a gain.
    virtual void focusChanged(ASurfaceId surface, bool in)
    {
        (void)surface;
        (void)in;
    }
    // Files another program (the desktop's file manager) dropped at `at`: their local paths.
    virtual void filesDropped(const std::vector<std::string>& paths, AScreenPoint at)
    {
        (void)paths;
        (void)at;
    }
};

// The desktop's own pointer shapes; `none` hides the pointer.
enum class AStandardCursor {
    none,
    arrow,
    ibeam,
    wait,
    crosshair,
    waitArrow,
    sizeNWSE,
    sizeNESW,
    sizeWE,
    sizeNS,
    sizeAll,
    no,
    hand
};

// The desktop's screen: its size, the part windows are maximised over and its dots per inch.
struct AScreenInfo {
    AScreenRect bounds{};
    AScreenRect workArea{};
    int dpiX = 0;
    int dpiY = 0;
};

class ADisplayBackEnd
{
  public:
    virtual ~ADisplayBackEnd() = default;
    virtual const char* name() const = 0;

    // Connects to the desktop on the calling thread; false with `error` set when it cannot.
    virtual bool open(std::string& error) = 0;
    // Removes every surface and disconnects.
    virtual void close() = 0;
    // The screen the surfaces are shown on; false when the desktop does not say.
    virtual bool screen(AScreenInfo& info) = 0;

    // Shows `pixels` (as large as `rect`) as the surface at `rect`, making the surface when it is
    // new and moving or sizing it when `rect` changed. A decorated surface's rectangle is that of
    // its pixels, inside the desktop's frame. `state` is the one the program asks for: the desktop
    // is asked to change it only when it differs from the last one asked or reported.
    virtual void showSurface(ASurfaceId surface, const AScreenRect& rect, const ASurfaceStyle& style,
                             ASurfaceState state, const APixelBuffer& pixels) = 0;
    virtual void dropSurface(ASurfaceId surface) = 0;
    // The pointer's shape over every surface: one of the desktop's, or `pixels` (with alpha) with
    // its hot spot. `key` names a picture the caller keeps unchanged, so the back end may make it
    // once.
    virtual void setStandardCursor(AStandardCursor cursor) = 0;
    virtual void setImageCursor(const void* key, const APixelBuffer& pixels, AScreenPoint hotSpot) = 0;

    // After a burst of showSurface: takes in what the desktop answered meanwhile.
    virtual void flush() = 0;

    // Brings a shown surface above the others and gives it the keyboard focus; true (and nothing
    // done) when it has the focus already.
    virtual bool raiseSurface(ASurfaceId surface)
    {
        (void)surface;
        return true;
    }
    // While captured, the pointer's events keep coming (to the surface that has the focus)
    // wherever the pointer goes, outside every surface too.
    virtual void capturePointer(bool captured) { (void)captured; }

    // Blocks until input came, wake was called (also before this call, since the last wait) or
    // `milliseconds` passed (none: no limit), then delivers the input that came to `sink`, up to
    // and including the first key or button pressed or let go: the rest waits for the next call,
    // made once the program has read the messages of that one. The key state the program reads
    // while it handles a key's message (is Ctrl down?) is then the state of that key's moment, as
    // on the desktop, even when a whole chord arrived at once.
    virtual void wait(std::optional<std::uint32_t> milliseconds, AInputSink& sink) = 0;
    // Ends the owner's wait; from any thread, without blocking.
    virtual void wake() = 0;

    // The desktop's clipboard text (UTF-8), on the owner's thread: `setClipboardText` offers text
    // to other programs (false when the desktop did not take it), `clipboardText` reads what the
    // desktop holds (nothing when it cannot tell).
    virtual bool setClipboardText(const std::string& utf8)
    {
        (void)utf8;
        return false;
    }
    virtual std::optional<std::string> clipboardText() { return std::nullopt; }
};
