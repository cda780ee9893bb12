#pragma once

// Raster job files (TIFF, JPEG and BMP) as PostScript programs Ghostscript runs: each image becomes a
// page of its own size (pixels over its resolution, 72 dpi when it gives none), placed at the
// origin of PostScript's default space, its samples carried in the program itself (docs/rip.md).
//   JPEG: the file's bytes, unchanged, decoded by Ghostscript's DCTDecode filter (gray, RGB or
//         CMYK; an Adobe CMYK file's inverted samples decoded as such).
//   TIFF: every image directory decoded by libtiff, one page each: 8-bit gray and CMYK samples as
//         they are, anything else as 8-bit RGB.
//   BMP:  uncompressed 24- and 32-bit pixels (bottom-up or top-down) as 8-bit RGB.
// Other files (PostScript, EPS, PDF) are given to Ghostscript as they are.

#include <cstdint>
#include <string>

enum class ARipInputKind { AsIs, Jpeg, Tiff, Bmp };

// The kind by the file's first bytes (a regular file, links not followed); AsIs when unreadable.
ARipInputKind vxRipInputKind(const std::string& path);

// Writes the program for a JPEG, TIFF or BMP file at `imagePath` to `programPath` (beside, then renamed
// over it); false with `error` set for a damaged, unsupported or too large image.
bool vxWriteRipImageProgram(ARipInputKind kind, const std::string& imagePath, const std::string& programPath,
                            std::string& error);

// Limits: a JPEG of at most kMaxRipJpegBytes, TIFF and BMP images of at most kMaxRipImagePixels
// pixels each and kMaxRipImagePages directories.
inline constexpr std::uint64_t kMaxRipJpegBytes = 1ull << 30;
inline constexpr std::uint64_t kMaxRipImagePixels = 1ull << 26;
inline constexpr int kMaxRipImagePages = 1000;
