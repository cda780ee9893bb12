// An extent in logical pixels (width and height).
#pragma once

#include <cstdint>

struct ASize {
  public:
    int32_t cx = 0;
    int32_t cy = 0;

    constexpr ASize() = default;
    constexpr ASize(int32_t w, int32_t h) : cx(w), cy(h) {}
    friend constexpr bool operator==(const ASize&, const ASize&) = default;
};
