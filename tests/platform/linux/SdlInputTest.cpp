// The SDL back end hands its input on one key or button change at a time: a chord that reached
// the program all at once (Ctrl down, Y down, Y up, Ctrl up, as a loaded X server delivers a
// synthetic key) must still show Ctrl down while the program reads Y's message, so each wait
// delivers the events up to the first change only and the rest in the waits after it. Run on
// SDL's dummy video driver, in a child process: the layer-module test wants SDL unloaded.
#include "linux/ASdlBackEnd.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// What each wait delivered: keys as "+17" (down) or "-17" (up), text as "t<code>".
class Recorder : public AInputSink
{
  public:
    std::vector<std::string> got;
    void pointerMoved(AScreenPoint) override {}
    void pointerButton(APointerButton, bool down, AScreenPoint) override
    {
        got.push_back(down ? "press" : "release");
    }
    void wheelTurned(int, AScreenPoint) override {}
    void keyChanged(unsigned key, bool down) override
    {
        got.push_back((down ? "+" : "-") + std::to_string(key));
    }
    void textTyped(char32_t c) override { got.push_back("t" + std::to_string(static_cast<unsigned>(c))); }
    void surfaceExposed(ASurfaceId) override {}
    void closeRequested(ASurfaceId) override {}
    void surfaceMoved(ASurfaceId, const AScreenRect&) override {}
    void surfaceStateChanged(ASurfaceId, ASurfaceState) override {}
    AHitArea hitTest(ASurfaceId, AScreenPoint) override { return AHitArea::client; }
};

// The waits' deliveries, one string each ("+17 +89 t25 -89 -17"); on failure the reason.
std::vector<std::string> deliveries(std::string& error)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    unsetenv("VX_INPUT_TRACE");
    ASdlBackEnd backEnd;
    if (!backEnd.open(error))
        return {};
    // SDL came with the back end's module: its own push, not linked into this program.
    void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    using Push = int (*)(SDL_Event*);
    const auto push = sdl ? reinterpret_cast<Push>(dlsym(sdl, "SDL_PushEvent")) : nullptr;
    if (!push) {
        error = "SDL_PushEvent not found";
        return {};
    }
    auto key = [&](Uint32 type, SDL_Keycode sym, Uint16 mod) {
        SDL_Event event{};
        event.type = type;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = sym;
        event.key.keysym.mod = mod;
        push(&event);
    };
    key(SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL);
    key(SDL_KEYDOWN, SDLK_y, KMOD_LCTRL);
    key(SDL_KEYUP, SDLK_y, KMOD_LCTRL);
    key(SDL_KEYUP, SDLK_LCTRL, KMOD_NONE);
    std::vector<std::string> waits;
    for (int at = 0; at < 8; ++at) {
        Recorder sink;
        backEnd.wait(0, sink);
        std::string one;
        for (const std::string& event : sink.got)
            one += (one.empty() ? "" : " ") + event;
        if (!one.empty())
            waits.push_back(one);
    }
    backEnd.close();
    dlclose(sdl);
    return waits;
}

TEST(SdlInput, AChordThatArrivedAtOnceIsHandedOnOneKeyChangeAtATime)
{
    EXPECT_EXIT(
        {
            std::string error;
            const std::vector<std::string> waits = deliveries(error);
            std::string seen;
            for (const std::string& one : waits)
                seen += "[" + one + "]";
            // Ctrl+Y's control character (25) comes with Y's press.
            const std::string wanted = "[+17][+89 t25][-89][-17]";
            if (seen != wanted)
                std::fprintf(stderr, "%s: waits delivered %s, not %s\n", error.c_str(), seen.c_str(),
                             wanted.c_str());
            std::_Exit(seen == wanted ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
