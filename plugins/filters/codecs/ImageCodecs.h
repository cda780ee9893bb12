// Picture file codecs of the image filters: PNG through libpng, TIFF through libtiff and JPEG
// through libjpeg, decoded from bytes in memory into an engine raster of the matching kind and
// encoded from one.
//
// Picture files are untrusted. Every decoder reads only inside the bytes it is given, checks the
// picture's description (sides, bits per pixel, palette) and its size against a byte limit before
// anything is allocated, and fails with a reason instead of a partial raster. libpng and libjpeg
// report errors by longjmp: their calls live in functions that hold no objects with destructors.
//
// Kinds decoded (the engine's kinds, see HTOBitmap.h):
//   PNG   grey of 1 bit (two-level), 2, 4 or 8 bits (16 reduced to 8); palette of 1, 2, 4 or 8
//         bits; RGB (16 bits reduced to 8). Transparency is laid over white.
//   TIFF  grey and two-level (min-is-white inverted to the engine's 0 = black), palette (16-bit
//         colour map entries reduced to 8 bits), RGB and CMYK of 8 bits per sample in strips;
//         anything else libtiff can read (tiles, 16 bits, YCbCr, ...) comes in as RGB.
//   JPEG  grey, RGB (from YCbCr) and CMYK (Adobe's inverted CMYK turned back to ink amounts).
// Resolutions come from the file (pHYs, X/YResolution, JFIF density); 72 DPI without one.
//
// Kinds encoded: PNG writes grey, two-level and palettes as they are, RGB as RGB, CMYK and the
// opaque three channels as RGB; TIFF writes every kind as it is (CMYK as separated ink); JPEG
// writes 8-bit grey (two-level and shallower greys widened), CMYK and RGB (palettes and the
// rest as RGB).
#pragma once

#include "tevral/HTOBitmap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class AImageFormat { None, Png, Tiff, Jpeg };

struct ADecodedImage {
    std::unique_ptr<HTOBitmap> raster;
    double xDPI = 72.0;
    double yDPI = 72.0;
};

// Decoded pictures larger than this many bytes of raster are refused.
inline constexpr uint64_t kMaxDecodedImageBytes = uint64_t(1) << 30;

// The format the first bytes announce (None when none of the three).
AImageFormat vxSniffImage(const uint8_t* data, size_t size);

// Each decoder: true with out.raster set, or false with the reason in *error.
bool vxDecodePng(const uint8_t* data, size_t size, ADecodedImage& out, std::string* error,
                 uint64_t maxBytes = kMaxDecodedImageBytes);
bool vxDecodeTiff(const uint8_t* data, size_t size, ADecodedImage& out, std::string* error,
                  uint64_t maxBytes = kMaxDecodedImageBytes);
bool vxDecodeJpeg(const uint8_t* data, size_t size, ADecodedImage& out, std::string* error,
                  uint64_t maxBytes = kMaxDecodedImageBytes);
bool vxDecodeImage(const uint8_t* data, size_t size, ADecodedImage& out, std::string* error,
                   uint64_t maxBytes = kMaxDecodedImageBytes);

// Each encoder: true with the file's bytes in out, or false with the reason in *error. The
// raster's pending operations are not run: callers pass the final raster.
bool vxEncodePng(const HTOBitmap& raster, double xDPI, double yDPI, std::vector<uint8_t>& out,
                 std::string* error);
bool vxEncodeTiff(const HTOBitmap& raster, double xDPI, double yDPI, std::vector<uint8_t>& out,
                  std::string* error);
bool vxEncodeJpeg(const HTOBitmap& raster, double xDPI, double yDPI, std::vector<uint8_t>& out,
                  std::string* error, int quality = 92);
