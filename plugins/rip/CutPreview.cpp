/*
 * Draws the line and curve records of a cut file into a small black-on-white picture and saves it
 * as a one-page preview file. The reader goes through the file twice: the first pass checks the
 * values and gathers the extent, which must be complete before a scale can be chosen, and the
 * second pass, after a rewind, builds one cairo path with that scale. The finished pixels are then
 * packed into a bottom-up bitmap with its directory entry and page count behind it. Any failure
 * before the final rename leaves an existing preview as it was.
 */
#include "CutPreview.h"

#include "production/CutFile.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace
{

// Stores the value low byte first, so 24 becomes the bytes 24, 0. Nothing is appended: the caller
// must have sized the vector beyond at + 1.
void put16(std::vector<unsigned char>& out, std::size_t at, unsigned value)
{
    out[at] = static_cast<unsigned char>(value & 0xFF);
    out[at + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

void put32(std::vector<unsigned char>& out, std::size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

// The limits start inverted, so the first point added sets all four, and minX stays above maxX as
// long as no point has come.
struct Bounds {
    double minX = std::numeric_limits<double>::max();
    double minY = std::numeric_limits<double>::max();
    // lowest() is the most negative double; min() would be the smallest positive one and would
    // spoil drawings with negative coordinates.
    double maxX = std::numeric_limits<double>::lowest();
    double maxY = std::numeric_limits<double>::lowest();
    void add(double x, double y)
    {
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    bool empty() const { return minX > maxX; }
};

// The values of the drawing kinds: points (x, y pairs) of kinds 1 and 2, segments of 8 values of
// kind 3. False when a value is not a finite number.
bool drawingValues(const ACutRecord& record, std::size_t& count)
{
    // A record of another kind keeps the count 0, so it passes the checks and adds nothing to the
    // extent.
    count = 0;
    if (record.kind == kCutLineStart || record.kind == kCutLineRun)
        count = static_cast<std::size_t>(record.count) * 2;
    else if (record.kind == kCutBezierRun)
        count = static_cast<std::size_t>(record.count) * 8;
    // A value takes 8 bytes; a record that claims more values than its size holds is refused
    // before any is read.
    if (count * 8 > record.size)
        return false;
    // Magnitudes above 1.0e6 are refused as well, not just infinities and NaN.
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(record.Value(i)) || std::fabs(record.Value(i)) > 1.0e6)
            return false;
    return true;
}

// The pixels of the surface as one bitmap file (24 bits, rows bottom-up), then the directory entry
// of its one page and the page count.
std::vector<unsigned char> previewBytes(cairo_surface_t* surface, int width, int height)
{
    // Bitmap rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and gets (120 +
    // 31) / 32 * 4 = 16.
    const std::size_t rowBytes = ((static_cast<std::size_t>(width) * 24 + 31) / 32) * 4;
    const std::size_t pageSize = 14 + 40 + rowBytes * static_cast<std::size_t>(height);
    // The zero fill supplies the header and directory fields that are not set below, among them
    // compression 0, and the row padding.
    std::vector<unsigned char> out(pageSize + 48 + 4, 0);
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, static_cast<uint32_t>(pageSize));
    put32(out, 10, 54);
    put32(out, 14, 40);
    put32(out, 18, static_cast<uint32_t>(width));
    // A positive height declares bottom-up rows, which the row address in the copy loop must
    // match.
    put32(out, 22, static_cast<uint32_t>(height));
    put16(out, 26, 1);
    put16(out, 28, 24);
    put32(out, 34, static_cast<uint32_t>(rowBytes * static_cast<std::size_t>(height)));
    put32(out, 38, 2835); // 72 dots per inch
    put32(out, 42, 2835);
    // Cairo may hold back drawing; the flush has to come before the pixels are read directly.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        // Rows are stepped by cairo's stride, which may exceed the pixels' own bytes. A pixel is a
        // native 32-bit number with blue in its low byte, so shifting yields the blue, green, red
        // order of a bitmap.
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        unsigned char* to = out.data() + 54 + static_cast<std::size_t>(height - 1 - y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            const uint32_t px = row[x];
            to[3 * x] = static_cast<unsigned char>(px & 0xFF);
            to[3 * x + 1] = static_cast<unsigned char>((px >> 8) & 0xFF);
            to[3 * x + 2] = static_cast<unsigned char>((px >> 16) & 0xFF);
        }
    }
    put32(out, pageSize, 0);
    // The entry holds 0 and the bitmap's length in its first two words; its other bytes stay zero.
    put32(out, pageSize + 4, static_cast<uint32_t>(pageSize));
    put32(out, pageSize + 48, 1);
    return out;
}

bool saveBeside(const std::string& path, const std::vector<unsigned char>& bytes)
{
    const std::string part = path + ".part";
    FILE* f = std::fopen(part.c_str(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const bool flushed = std::fflush(f) == 0;
    // fclose comes first so that the stream is closed on every path; the rename is reached only
    // when writing, flushing and closing all succeeded.
    if (std::fclose(f) != 0 || !written || !flushed || std::rename(part.c_str(), path.c_str()) != 0) {
        std::remove(part.c_str());
        return false;
    }
    return true;
}

} // namespace

int vxWriteCutPreview(const char* jobPath, const char* previewPath, int width, int height)
{
    // The limit of 4096 also keeps the sizes within the 32-bit header fields: 4096 * 3 * 4096 is
    // about 50 million bytes.
    if (!jobPath || !previewPath || width < 1 || height < 1 || width > 4096 || height > 4096)
        return 0;
    ACutFileReader reader;
    if (!reader.Open(jobPath)) {
        std::fprintf(stderr, "cut preview: %s\n", reader.Error().c_str());
        return 0;
    }
    // First pass: the drawing's extent (every value checked).
    Bounds bounds;
    ACutRecord record;
    int got = 0;
    while ((got = reader.Next(record)) == 1) {
        std::size_t count = 0;
        if (!drawingValues(record, count)) {
            std::fprintf(stderr, "cut preview: %s has a value out of range\n", jobPath);
            return 0;
        }
        // Bezier control points count towards the extent too. A curve stays within the hull of its
        // four points, so it cannot leave the picture, though it may not reach the margin.
        for (std::size_t i = 0; i + 1 < count; i += 2)
            bounds.add(record.Value(i), record.Value(i + 1));
    }
    if (got < 0) {
        std::fprintf(stderr, "cut preview: %s\n", reader.Error().c_str());
        return 0;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return 0;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // A cut file without drawing records skips this part and still gives a plain white preview.
    if (!bounds.empty()) {
        // The drawing fills the picture within a margin, its aspect kept; y grows upwards as on
        // the plotter.
        const double margin = 4.0;
        const double spanX = std::max(bounds.maxX - bounds.minX, 1e-6);
        const double spanY = std::max(bounds.maxY - bounds.minY, 1e-6);
        const double scale = std::min((width - 2 * margin) / spanX, (height - 2 * margin) / spanY);
        const auto px = [&](double x) { return margin + (x - bounds.minX) * scale; };
        const auto py = [&](double y) { return height - margin - (y - bounds.minY) * scale; };
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 1.0);
        // The first pass read to the end, so without this the loop below would draw nothing.
        reader.Rewind();
        bool current = false;
        double atX = 0, atY = 0;
        while (reader.Next(record) == 1) {
            if (record.kind == kCutLineStart || record.kind == kCutLineRun) {
                for (int i = 0; i < record.count; ++i) {
                    const double x = record.Value(2 * i), y = record.Value(2 * i + 1);
                    // A start record opens a new outline at its first point; a run record goes on
                    // from the last point, even one left by a curve, and moves only when nothing
                    // came before it.
                    if ((record.kind == kCutLineStart && i == 0) || !current)
                        cairo_move_to(cr, px(x), py(y));
                    else
                        cairo_line_to(cr, px(x), py(y));
                    current = true;
                    atX = x;
                    atY = y;
                }
            } else if (record.kind == kCutBezierRun) {
                for (int i = 0; i < record.count; ++i) {
                    double v[8];
                    for (int k = 0; k < 8; ++k)
                        v[k] = record.Value(8 * static_cast<std::size_t>(i) + k);
                    // A curve that begins exactly where the last record ended is joined to it;
                    // otherwise it starts an outline of its own.
                    if (!current || v[0] != atX || v[1] != atY)
                        cairo_move_to(cr, px(v[0]), py(v[1]));
                    cairo_curve_to(cr, px(v[2]), py(v[3]), px(v[4]), py(v[5]), px(v[6]), py(v[7]));
                    current = true;
                    atX = v[6];
                    atY = v[7];
                }
            }
        }
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
    const std::vector<unsigned char> bytes = previewBytes(surface, width, height);
    cairo_surface_destroy(surface);
    return saveBeside(previewPath, bytes) ? 1 : 0;
}
