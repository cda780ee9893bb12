// The SDL2 display back end: every surface is one borderless SDL window at the surface's screen
// position showing the pixels handed for it. SDL's mouse, wheel, key and text events go to the
// input sink.
//
// The back end belongs to the thread that opens it: its waits block in SDL_WaitEventTimeout (on
// the X connection), and a wake from any thread pushes an SDL event that ends the wait. Nothing
// polls.
#pragma once

#include "linux/ADisplayBackEnd.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

struct SDL_Window;
union SDL_Event;

class ASdlBackEnd : public ADisplayBackEnd
{
  public:
    ASdlBackEnd() = default;
    ~ASdlBackEnd() override;
    ASdlBackEnd(const ASdlBackEnd&) = delete;
    ASdlBackEnd& operator=(const ASdlBackEnd&) = delete;

    const char* name() const override { return "sdl"; }
    // Starts SDL's video on a desktop's display server (never a console or off-screen driver).
    bool open(std::string& error) override;
    void close() override;

    void showSurface(ASurfaceId surface, const AScreenRect& rect, const std::string& title, bool toolSurface,
                     const APixelBuffer& pixels) override;
    void dropSurface(ASurfaceId surface) override;
    void flush() override;

    void wait(std::optional<std::uint32_t> milliseconds, AInputSink& sink) override;
    void wake() override;
    bool setClipboardText(const std::string& utf8) override;
    std::optional<std::string> clipboardText() override;

  private:
    struct Shown {
        SDL_Window* window = nullptr;
        AScreenRect rect{};
    };

    void handle(const SDL_Event& event, AInputSink& sink);
    ASurfaceId surfaceOf(std::uint32_t sdlWindowId) const;
    bool toScreen(std::uint32_t sdlWindowId, int x, int y, AScreenPoint& screen) const;

    std::atomic<bool> m_open{false}; // read by wake on any thread
    std::uint32_t m_wakeEvent = 0;
    std::atomic<bool> m_wakePending{false};
    std::map<ASurfaceId, Shown> m_shown; // the back end's thread only
    AScreenPoint m_pointer{0, 0};        // the last pointer position, screen coordinates
};
