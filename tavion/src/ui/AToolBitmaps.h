// The 16 x 15 images of tool palette buttons and icon menu entries, loaded from the bitmap
// resources of the loaded modules (this library's first).
#pragma once

#include "gdi/CBitmap.h"

#include <memory>

namespace tool_bitmaps
{
// The bitmap resource `id` as a 24-bit bitmap with its light grey (0xC0C0C0) pixels turned into
// `lightGrey`; null when no module has it.
std::unique_ptr<CBitmap> load(unsigned id, COLORREF lightGrey = RGB(192, 192, 192));
// The image of a palette button: bitmap `id`, or the default button image when it is 0 or
// missing; with `triangle` the pop-out triangle is AND-ed into it. Never null.
std::unique_ptr<CBitmap> buttonImage(unsigned id, bool triangle);
// A copy of an image with the triangle AND-ed into it.
std::unique_ptr<CBitmap> withTriangle(const CBitmap& image);
} // namespace tool_bitmaps
