#pragma once

// A PWG raster reader written from the public layout (PWG 5102.4), independent of libcups: the
// sync word "RaS2", then per page a 1796-byte big-endian header and the page's compressed lines
// (a line repeat count, then runs: 0-127 repeat the next pixel n+1 times, 129-255 copy 257-n
// pixels, 128 fills the rest of the line with white).

#include <cstdint>
#include <string>
#include <vector>

struct APwgPage {
    std::string pwgRaster; // "PwgRaster"
    uint32_t xdpi = 0, ydpi = 0;
    uint32_t pageWidth = 0, pageHeight = 0; // points
    uint32_t width = 0, height = 0;
    uint32_t bitsPerColor = 0, bitsPerPixel = 0, bytesPerLine = 0;
    uint32_t colorOrder = 0, colorSpace = 0, numColors = 0, totalPageCount = 0;
    std::vector<uint8_t> pixels; // height * bytesPerLine
};

// Reads every page; false with `error` set on any fault (the reader bounds every read).
bool vxReadPwg(const std::string& bytes, std::vector<APwgPage>& pages, std::string& error);
