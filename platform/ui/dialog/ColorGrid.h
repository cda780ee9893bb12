// The grid of basic colours of the colour dialog ("ColorGrid"): 48 swatches in 8 columns. A click
// or an arrow key selects a swatch and tells the parent (WM_COMMAND with BN_CLICKED).
#pragma once

#include "gdi/GdiTypes.h"
#include "ui/window/WindowDefs.h"

inline constexpr char WC_COLORGRID[] = "ColorGrid";
// The selected colour (COLORREF), or CLR_INVALID-like 0xFFFFFFFF when none is.
inline constexpr UINT CGM_GETCOLOR = 0x0400 + 1;
// Selects the swatch of that colour (wParam); none when the grid does not hold it. TRUE when found.
inline constexpr UINT CGM_SETCOLOR = 0x0400 + 2;

namespace ui
{
void registerColorGridClass();
} // namespace ui
