// The SDL2 display back end (every surface one SDL window; see linux/sdl/ASdlWindows.h). SDL and
// the libraries it brings (X11, Wayland, sound servers, ...) are not linked into this layer: the
// back end lives in the module liblinuxsdl.so (linux/ALayerModules.h), which the first open loads.
// Programs that never open a display, such as the RIP program, so start without them. Until it is
// open the back end does nothing: its waits only let their time pass and its wakes are lost, as
// those of a closed SDL back end.
#pragma once

#include "linux/ADisplayBackEnd.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class ASdlBackEnd : public ADisplayBackEnd
{
  public:
    ASdlBackEnd() = default;
    ~ASdlBackEnd() override;
    ASdlBackEnd(const ASdlBackEnd&) = delete;
    ASdlBackEnd& operator=(const ASdlBackEnd&) = delete;

    const char* name() const override { return "sdl"; }
    // Loads the module (false with `error` naming it and the loader's reason when it cannot),
    // then starts SDL's video on a desktop's display server.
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

  private:
    // The module's back end once loaded: made on the owner's thread, read by wake on any thread.
    std::atomic<ADisplayBackEnd*> m_windows{nullptr};
};
