// Loads a BMP file from disk into a colour bitmap (the window layer's "load image from file").
// Every header field is checked against the file: the signature, the file size it states, the
// reserved words, the header size, the pixel offset, the image size and the palette; a file that
// fails any check is refused as a whole, with the reason.
#pragma once

#include <string>

class CBitmap;

namespace ui
{

// The largest BMP file read (the 32767-pixel side limit of bitmaps still applies).
inline constexpr std::size_t kMaxBitmapFileBytes = 64u * 1024u * 1024u;

// Reads the regular file at `hostPath` (opened without following a link and without blocking)
// and creates `out` from it. False, with `out` untouched and the reason in `error`, when the file
// is missing, is not a regular file, is larger than kMaxBitmapFileBytes or is not a valid
// uncompressed BMP.
bool loadBitmapFile(const std::string& hostPath, CBitmap* out, std::string* error);

} // namespace ui
