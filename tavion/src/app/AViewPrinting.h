// The geometry of printing a view: the printable area of a sheet, the print scale, the walk over
// the tiles of the pages and the viewport origin that places a tile on the sheet. Pure functions,
// so that the print loop and the tests share them.
//
// Sheet rectangles are in inches relative to the printer's printable origin, y down (top < bottom).
// Drawing boxes are in drawing inches, y up (AFRect normalised: top is the smallest y).
#pragma once

#include "vxutil/AFRect.h"

#include <vector>

struct APrinterGeometry {
    int dpiX = 0;
    int dpiY = 0;
    int offsetX = 0; // printable offset from the paper's corner, pixels
    int offsetY = 0;
    int paperWidth = 0; // physical page, pixels
    int paperHeight = 0;
    int printableWidth = 0; // printable area, pixels
    int printableHeight = 0;
};

// The printable area centred on the sheet (the larger of the two unprintable margins of each
// axis on both sides), in inches relative to the printable origin; without the full printable
// area a further 0.2 inch on every side. With job information, `jobArea` receives its block and
// the returned area starts 0.2 inch below it.
AFRect vxPrintableArea(const APrinterGeometry& printer, int fullPrintableArea, int jobInformation,
                       AFRect* jobArea);

// The smaller of width / box width and height / box height; each box side counts as at least
// 0.001 inch.
double vxFitScale(const AFRect& printable, const AFRect& box);

// A print scale is usable when it is finite and positive.
bool vxPrintScaleUsable(double scale);

// One sheet's tile: its drawing rectangle (cut to the box), the page it belongs to and whether it
// is the last tile of the last page.
struct APrintTile {
    AFRect rect;
    int page = 0;
    bool last = false;
};

// Walks the tiles of the boxes (one per page, in order) from the first tile to the sheet's tile
// (sheet 1 is the first). Tiles start at each box's top-left corner (minimum x, maximum y), run
// left to right, then top to bottom; neighbouring tiles overlap by `overlap`. Returns false when
// there is no such sheet, or when the tile size is not finite and positive.
bool vxFindTile(const std::vector<AFRect>& boxes, double tileWidth, double tileHeight, double overlap,
                int sheet, APrintTile* tile);

// The number of sheets the walk yields (0 for an unusable tile size).
int vxCountTiles(const std::vector<AFRect>& boxes, double tileWidth, double tileHeight, double overlap);
