#pragma once

// Previews of raster job files (TIFF, JPEG, BMP): the first page scaled to fit width x height
// pixels, keeping its proportions, written in the preview-file form (one bitmap file, its
// directory entry with the page box in inches, the page count 1).

#include <cstdint>

int vxWriteRasterPreview(std::uint32_t typeCode, const char* jobPath, const char* previewPath, int width,
                         int height);
