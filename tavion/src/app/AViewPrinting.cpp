/*
 * Works out where a view lands on paper: the usable part of a sheet, the scale that fits a box
 * into it, and which piece of which page a given sheet shows. BoxWalk steps through one box tile
 * by tile; vxFindTile chains such walks over the pages, and vxCountTiles repeats the same steps to
 * get the total. Both must limit the overlap alike, or the count would not match the sheets found.
 */
#include "tavion/app/AViewPrinting.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

constexpr double kEdge = 1e-5;
constexpr double kMinSide = 0.001;
constexpr double kMargin = 0.2;
// A walk never yields more sheets than this: a tile that small is a mistake, not a print job.
constexpr int kMaxSheets = 100000;

bool usableSize(double v)
{
    return std::isfinite(v) && v > 0.0;
}

// Tiles of one box, walked from its top-left corner.
struct BoxWalk {
    AFRect box;
    double w, h, overlap;
    double x, y;

    BoxWalk(const AFRect& b, double tw, double th, double ov)
        : box(b), w(tw), h(th), overlap(ov), x(b.left), y(std::max(b.top, b.bottom))
    {
    }
    // The box is accepted either way up: the walk starts at the larger y and ends at the smaller.
    double minY() const { return std::min(box.top, box.bottom); }
    bool lastColumn() const { return !(x + w < box.right - kEdge); }
    bool lastRow() const { return !(y - h > minY() + kEdge); }
    // The next tile of the box; false when the box is done.
    bool next()
    {
        // The edge is tested before the overlap is taken off, so a tile that reaches the edge gets
        // no successor holding nothing but overlap. With a box from 0 to 20, w 8 and overlap 1,
        // tiles start at 0, 7 and 14. kEdge keeps rounding errors from adding a sliver.
        x += w;
        if (x < box.right - kEdge) {
            x -= overlap;
            return true;
        }
        x = box.left;
        y -= h;
        if (y > minY() + kEdge) {
            y += overlap;
            return true;
        }
        return false;
    }
    AFRect tile() const
    {
        AFRect r(x, y - h, x + w, y);
        // Only the right and lower sides can pass the box, as the walk starts at its left and
        // upper edges.
        r.right = std::min(r.right, box.right);
        r.top = std::max(r.top, minY());
        return r;
    }
};

} // namespace

AFRect vxPrintableArea(const APrinterGeometry& p, int fullPrintableArea, int jobInformation, AFRect* jobArea)
{
    const double dpiX = p.dpiX > 0 ? p.dpiX : 1;
    const double dpiY = p.dpiY > 0 ? p.dpiY : 1;
    const int rightMargin = p.paperWidth - p.printableWidth - p.offsetX;
    const int bottomMargin = p.paperHeight - p.printableHeight - p.offsetY;
    // Taking the larger margin for both sides centres the area on the paper. With paper width
    // 2000, printable width 1850 and offset 50, the right margin is 100, so mx is 100 and the area
    // runs from 50 to 1850 in printable pixels.
    const int mx = std::max(p.offsetX, rightMargin);
    const int my = std::max(p.offsetY, bottomMargin);
    AFRect area((mx - p.offsetX) / dpiX, (my - p.offsetY) / dpiY, (p.paperWidth - mx - p.offsetX) / dpiX,
                (p.paperHeight - my - p.offsetY) / dpiY);
    if (!fullPrintableArea)
        area.InflateRect(-kMargin, -kMargin);
    if (jobInformation) {
        AFRect job = area;
        // At most 3 inches high: an area from 0.2 to 10.2 gives min(3.4, 3.2), so the block ends
        // at 3.2 and the drawing starts at 3.4.
        job.bottom = std::min(area.bottom / 3.0, area.top + 3.0);
        if (jobArea)
            *jobArea = job;
        area.top = job.bottom + kMargin;
    } else if (jobArea) {
        *jobArea = AFRect();
    }
    return area;
}

double vxFitScale(const AFRect& printable, const AFRect& box)
{
    // The minimum keeps an empty or flat box from causing a division by zero.
    const double bw = std::max(std::fabs(box.right - box.left), kMinSide);
    const double bh = std::max(std::fabs(box.bottom - box.top), kMinSide);
    return std::min(printable.Width() / bw, printable.Height() / bh);
}

bool vxPrintScaleUsable(double scale)
{
    return usableSize(scale);
}

bool vxFindTile(const std::vector<AFRect>& boxes, double tileWidth, double tileHeight, double overlap,
                int sheet, APrintTile* tile)
{
    if (!usableSize(tileWidth) || !usableSize(tileHeight) || sheet < 1 || sheet > kMaxSheets || boxes.empty())
        return false;
    if (!std::isfinite(overlap) || overlap < 0.0)
        overlap = 0.0;
    // At most half a tile, so each step still advances by at least half: 8 by 10 with overlap 6
    // becomes 4.
    overlap = std::min({overlap, tileWidth / 2, tileHeight / 2});
    for (const AFRect& box : boxes)
        if (!std::isfinite(box.left) || !std::isfinite(box.right) || !std::isfinite(box.top) ||
            !std::isfinite(box.bottom))
            return false;
    size_t page = 0;
    BoxWalk walk(boxes[0], tileWidth, tileHeight, overlap);
    for (int n = 1; n < sheet; ++n) {
        if (walk.next())
            continue;
        // A finished box moves on to the next page, whose first tile counts as this sheet.
        if (++page >= boxes.size())
            return false;
        walk = BoxWalk(boxes[page], tileWidth, tileHeight, overlap);
    }
    if (tile) {
        tile->rect = walk.tile();
        tile->page = static_cast<int>(page);
        tile->last = walk.lastColumn() && walk.lastRow() && page + 1 >= boxes.size();
    }
    return true;
}

int vxCountTiles(const std::vector<AFRect>& boxes, double tileWidth, double tileHeight, double overlap)
{
    APrintTile first;
    // Asking for sheet 1 applies the same input checks as the search.
    if (!vxFindTile(boxes, tileWidth, tileHeight, overlap, 1, &first))
        return 0;
    if (!std::isfinite(overlap) || overlap < 0.0)
        overlap = 0.0;
    overlap = std::min({overlap, tileWidth / 2, tileHeight / 2});
    int sheets = 1;
    for (const AFRect& box : boxes) {
        BoxWalk walk(box, tileWidth, tileHeight, overlap);
        while (sheets < kMaxSheets && walk.next())
            ++sheets;
    }
    // The loop counts steps, so each box after the first still lacks its starting tile. Boxes of 3
    // and 2 tiles give 1 + 2 + 1, plus 1, which is 5.
    return std::min(sheets + static_cast<int>(boxes.size()) - 1, kMaxSheets);
}
