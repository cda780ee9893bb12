#pragma once

// The few values this layer shares with the window layer above it: a reference to a window, which
// this layer only carries and never looks into, and a point in screen coordinates. The window
// layer's own handle and point types are these types.

#include <cstdint>

// A window, as the window layer registers it; opaque here.
struct AOpaqueWindow;
using AWindowRef = AOpaqueWindow*;

// A point on the screen, in pixels from the top-left corner of the primary screen.
struct AScreenPoint {
    std::int32_t x;
    std::int32_t y;
};

// A rectangle on the screen: left and top inside, right and bottom just outside.
struct AScreenRect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;

    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
};

// A picture in memory: `height` rows of `width` 32-bit pixels 0xAARRGGBB in the machine's byte
// order, each row `stride` bytes after the one before. Without `alpha` the top byte is unused and
// every pixel is opaque. The buffer only points at the pixels; their owner keeps them alive.
struct APixelBuffer {
    const unsigned char* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    bool alpha = false;
};
