// Pictures from files as plain RGB rasters: TIFF files through libtiff, PNG files through cairo,
// Windows metafiles through libwmf,
// and one page of a PostScript or EPS file rendered by Ghostscript (the "gs" program as a child
// process). Picture files are untrusted: sizes are read and checked against kMaxRasterPixels
// before any pixel memory is taken, and every failure comes back as false with a reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Rows top to bottom, three bytes (red, green, blue) per pixel, no padding.
struct ARasterRGB {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// The largest raster the readers make (width x height), and the largest side.
inline constexpr uint64_t kMaxRasterPixels = uint64_t(1) << 26;
inline constexpr int kMaxRasterSide = 32767;

bool vxReadTiffRaster(const std::string& path, ARasterRGB& out, std::string* error = nullptr);
bool vxReadPngRaster(const std::string& path, ARasterRGB& out, std::string* error = nullptr);
// The most pixels a metafile is played into. Metafiles come as previews of placed pictures, drawn
// only in their frame: a few megapixels are plenty for that, while the picture's own size (a
// 127-byte file may claim 8000 x 8000 pixels) would cost seconds and hundreds of megabytes.
inline constexpr uint64_t kMaxPreviewPixels = uint64_t(1) << 22;
// A Windows metafile (placeable or plain) played through libwmf at dpi dots per inch. When that
// size is larger than maxWidth x maxHeight (the frame it is drawn in, in pixels at dpi) or than
// kMaxPreviewPixels, the picture is played smaller to fit, keeping its proportions.
bool vxReadWmfRaster(const std::string& path, ARasterRGB& out, std::string* error = nullptr,
                     double dpi = 72.0, int maxWidth = kMaxRasterSide, int maxHeight = kMaxRasterSide);

// How Ghostscript renders one page.
struct AGhostscriptRequest {
    std::string file;      // the PostScript or EPS file
    int page = 0;          // 0-based page
    bool eps = false;      // crop to the EPS bounding box (-dEPSCrop)
    double dpi = 72.0;     // resolution, 1 to 2400
    int timeoutMs = 30000; // the child is killed after this time
    std::string program = "gs";
};
// Renders the page into out (through a temporary PNG that is removed again). Ghostscript runs with
// -dSAFER, the png16m device, only the chosen page, and its output streams silenced; false when
// it cannot be started, fails, runs out of time or gives no picture.
bool vxRenderPostScriptPage(const AGhostscriptRequest& request, ARasterRGB& out,
                            std::string* error = nullptr);
// Whether the program can be started at all (found in PATH or as given).
bool vxGhostscriptAvailable(const std::string& program = "gs");
