#pragma once

// Page counts and page sizes of job files, read from their headers: PostScript, EPS and DCS by
// their "%%Pages:" and "%%BoundingBox:" comments, TIFF by its image directories, BMP and JPEG by
// their headers (one page each). Files are read bounded and not through links; anything that
// cannot be told gives 0.

#include <cstdint>

int vxRipPageCount(std::uint32_t typeCode, const char* path);
// Width and height in inches; 1 when known.
int vxRipPageSize(std::uint32_t typeCode, const char* path, int page, double* width, double* height);
