// The least a program with a window does before its first picture is on the screen: it opens an
// SDL window of the design host's main frame size on the display, paints one frame with cairo
// into the window's surface (a background, a bar and a framed rectangle) and shows it. With
// VX_FIRST_FRAME set it then prints "first frame <ns>" (CLOCK_MONOTONIC) as the design host does,
// and with VX_FIRST_FRAME=exit it ends there.
#include <SDL.h>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

int main()
{
    // The same pixel path as the host's back end: no GL texture in between.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bare frame: cannot open the display: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("bare frame", 40, 40, 640, 480, SDL_WINDOW_SHOWN);
    SDL_Surface* target = window ? SDL_GetWindowSurface(window) : nullptr;
    if (!target || target->format->BytesPerPixel != 4) {
        std::fprintf(stderr, "bare frame: no 32-bit window surface: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    if (SDL_MUSTLOCK(target))
        SDL_LockSurface(target);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        static_cast<unsigned char*>(target->pixels), CAIRO_FORMAT_RGB24, target->w, target->h, target->pitch);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.0, 0.0, 0.5);
    cairo_rectangle(cr, 0, 0, target->w, 20);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 40, 60, target->w - 80, target->h - 120);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    if (SDL_MUSTLOCK(target))
        SDL_UnlockSurface(target);
    SDL_UpdateWindowSurface(window);
    if (const char* mode = std::getenv("VX_FIRST_FRAME"); mode && *mode) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("first frame %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
        std::fflush(stdout);
        if (std::strcmp(mode, "exit") == 0)
            _exit(0);
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
