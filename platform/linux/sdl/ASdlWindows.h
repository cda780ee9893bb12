// The SDL2 display back end: every surface is one SDL window at the surface's screen position
// showing the pixels handed for it: a decorated one inside the window manager's frame (its moves,
// sizes, state changes and close requests go to the input sink), an undecorated one borderless
// (dragged and sized where the sink's hit test says), a popup one above everything and out of the
// window manager's hands. SDL's mouse, wheel, key and text events go to the input sink, and so do
// its window focus events; raising a surface raises its SDL window and gives it the input focus,
// and a captured pointer is SDL's mouse capture.
//
// The back end belongs to the thread that opens it: its waits block in SDL_WaitEventTimeout (on
// the X connection), and a wake from any thread pushes an SDL event that ends the wait. Nothing
// polls.
//
// It lives in a module of its own (liblinuxsdl.so), which the Linux layer's ASdlBackEnd loads on
// first use, so that programs that never open a display never load SDL and the libraries it needs.
#pragma once

#include "linux/ADisplayBackEnd.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct SDL_Cursor;
struct SDL_Window;
union SDL_Event;

class ASdlWindows : public ADisplayBackEnd
{
  public:
    ASdlWindows() = default;
    ~ASdlWindows() override;
    ASdlWindows(const ASdlWindows&) = delete;
    ASdlWindows& operator=(const ASdlWindows&) = delete;

    const char* name() const override { return "sdl"; }
    // Starts SDL's video on a desktop's display server (never a console or off-screen driver).
    bool open(std::string& error) override;
    void close() override;
    bool screen(AScreenInfo& info) override;

    void showSurface(ASurfaceId surface, const AScreenRect& rect, const ASurfaceStyle& style,
                     ASurfaceState state, const APixelBuffer& pixels) override;
    void dropSurface(ASurfaceId surface) override;
    void setStandardCursor(AStandardCursor cursor) override;
    void setImageCursor(const void* key, const APixelBuffer& pixels, AScreenPoint hotSpot) override;
    void flush() override;
    bool raiseSurface(ASurfaceId surface) override;
    void capturePointer(bool captured) override;

    void wait(std::optional<std::uint32_t> milliseconds, AInputSink& sink) override;
    void wake() override;
    bool setClipboardText(const std::string& utf8) override;
    std::optional<std::string> clipboardText() override;

    // SDL's hit test of an undecorated window (`data` the back end): an SDL_HitTestResult.
    static int hitTestOf(SDL_Window* window, const struct SDL_Point* area, void* data);

  private:
    struct Shown {
        SDL_Window* window = nullptr;
        AScreenRect rect{};                          // where its pixels are, as last asked or reported
        ASurfaceState state = ASurfaceState::normal; // as last asked or reported
        bool decorated = false;
        bool popup = false;
    };

    // Asks the desktop for `state` when it is not the last one asked or reported.
    static void requestState(Shown& shown, ASurfaceState state);
    void handle(const SDL_Event& event, AInputSink& sink);
    ASurfaceId surfaceOf(std::uint32_t sdlWindowId) const;
    bool toScreen(std::uint32_t sdlWindowId, int x, int y, AScreenPoint& screen) const;
    // One line of the input trace (what input reached the program, and in which window), when
    // VX_INPUT_TRACE names a file: programs that drive the display from outside wait for it.
    void trace(const std::string& what, std::uint32_t sdlWindowId) const;

    std::atomic<bool> m_open{false}; // read by wake on any thread
    std::uint32_t m_wakeEvent = 0;
    std::atomic<bool> m_wakePending{false};
    std::map<ASurfaceId, Shown> m_shown;               // the back end's thread only
    AScreenPoint m_pointer{0, 0};                      // the last pointer position, screen coordinates
    std::vector<std::string> m_dropped;                // the files of a drop from outside so far
    AInputSink* m_sink = nullptr;                      // during wait (SDL's hit test calls back from it)
    std::map<int, SDL_Cursor*> m_systemCursors;        // made once, freed at close
    std::map<const void*, SDL_Cursor*> m_imageCursors; // made once per picture, freed at close
    int m_trace = -1;                                  // the input trace's file, -1 without one
};

// The module's entry: a new, unopened SDL display back end (the caller owns it). Looked up by
// this name with dlsym.
extern "C" ADisplayBackEnd* vxMakeSdlWindows();
