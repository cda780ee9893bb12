/*
 * Records drawing calls as a compact picture, plays such a picture into a rectangle of another
 * size, and converts bitmaps to and from 24-bit DIB blocks. While recording, a figure call appends
 * one record to m_body: begin writes a fixed header with the pen, brush and fill mode of the
 * moment, and the call adds its coordinates. The bytes method then puts the picture's header in
 * front. olePlayMetaFile reads all the records into Op values through Reader and only then draws
 * them, scaled. A change to the record layout has to be made in both begin and readOp.
 */
#include "ole/OlePresentation.h"

#include "gdi/CBitmap.h"
#include "gdi/CGdiObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// These numbers are stored in the records, so changing one makes pictures already saved unreadable
// or draws them wrongly.
enum Kind : uint8_t {
    kPolygon = 1,
    kPolyline = 2,
    kPolyPolygon = 3,
    kRectangle = 4,
    kEllipse = 5,
    kFillRect = 6,
    kLine = 7,
    kPixel = 8,
};
// The points a record may carry: a picture is a presentation, not a drawing.
constexpr uint32_t kMaxPoints = 1u << 22;
// Kind, pen style, pen width, pen colour, brush flag, brush colour and fill mode: 19 bytes, in the
// order that begin writes and readOp reads.
constexpr uint32_t kRecordHeader = 1 + 4 + 4 + 4 + 1 + 4 + 1;

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// v little-endian at at.
inline uint8_t* store32(uint8_t* at, uint32_t v)
{
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
    at[2] = uint8_t(v >> 16);
    at[3] = uint8_t(v >> 24);
    return at + 4;
}

// Appends room for bytes more bytes; where they start. A picture holds every point of every
// figure drawn: its records grow a block at a time, not a byte at a time.
uint8_t* grow(std::vector<uint8_t>& out, std::size_t bytes)
{
    // The pointer handed back lasts until the next append, which may move the vector's storage.
    const std::size_t at = out.size();
    out.resize(at + bytes);
    return out.data() + at;
}

// Appends each point as its x and y, u32 each.
void putPoints(std::vector<uint8_t>& out, const APoint* points, std::size_t count)
{
    uint8_t* at = grow(out, 8 * count);
    for (std::size_t i = 0; i < count; ++i) {
        at = store32(at, uint32_t(points[i].x));
        at = store32(at, uint32_t(points[i].y));
    }
}

void put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// Walks a byte vector from front to back. A read that would pass the end returns false and leaves
// the position where it was, so m_pos does not exceed the size and left cannot wrap. The vector is
// held by reference and must outlive the reader.
class Reader
{
  public:
    Reader(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    bool u8(uint8_t& v)
    {
        if (m_pos + 1 > m_bytes.size())
            return false;
        v = m_bytes[m_pos++];
        return true;
    }
    bool u32(uint32_t& v)
    {
        if (m_pos + 4 > m_bytes.size())
            return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(m_bytes[m_pos + i]) << (8 * i);
        m_pos += 4;
        return true;
    }
    bool i32(int32_t& v)
    {
        uint32_t u = 0;
        if (!u32(u))
            return false;
        v = static_cast<int32_t>(u);
        return true;
    }
    std::size_t left() const { return m_bytes.size() - m_pos; }

  private:
    const std::vector<uint8_t>& m_bytes;
    std::size_t m_pos = 0;
};

struct Header {
    int32_t width = 0, height = 0;
    uint32_t records = 0;
};

bool readHeader(Reader& in, Header& h)
{
    uint8_t magic[4];
    for (uint8_t& m : magic)
        if (!in.u8(m))
            return false;
    uint32_t version = 0;
    if (std::memcmp(magic, "VXMF", 4) != 0 || !in.u32(version) || version != 1)
        return false;
    if (!in.i32(h.width) || !in.i32(h.height) || !in.u32(h.records))
        return false;
    // A record takes at least kRecordHeader bytes, so 57 bytes after the header allow at most 3
    // records. This bounds the Op vector that playback allocates from the count.
    return h.width > 0 && h.height > 0 && h.records <= in.left() / kRecordHeader;
}

} // namespace

// ---- recording

COleMetaFileDC::COleMetaFileDC(int width, int height) : m_width(width), m_height(height)
{
    attachRaster(nullptr, kRecording);
}

// Changes only the extent that bytes writes out; coordinates already recorded keep their values
// and so come out at another scale in playback.
void COleMetaFileDC::setExtent(int width, int height)
{
    m_width = width;
    m_height = height;
}

// The caller must append the figure's data right after this, in the order readOp expects. A null
// brush, as passed for figures without a fill, gives flag 0 and colour 0; without a pen, a solid
// one of width 1 and colour 0 is recorded.
void COleMetaFileDC::begin(uint8_t kind, const CBrush* brush)
{
    ++m_records;
    const CPen* pen = GetCurrentPen();
    const bool solid = brush && !brush->isNull();
    uint8_t* at = grow(m_body, kRecordHeader);
    *at++ = kind;
    at = store32(at, pen ? pen->style() : uint32_t(PS_SOLID));
    at = store32(at, uint32_t(pen ? pen->width() : 1));
    at = store32(at, pen ? pen->color() : 0);
    *at++ = solid ? 1 : 0;
    at = store32(at, solid ? brush->color() : 0);
    *at = uint8_t(GetPolyFillMode());
}

int COleMetaFileDC::Polygon(const APoint* points, int count)
{
    // An empty polygon is not recorded, because readOp refuses a count of zero and would make the
    // whole picture unplayable.
    if (!points || count <= 0)
        return 0;
    begin(kPolygon, GetCurrentBrush());
    put32(m_body, uint32_t(count));
    putPoints(m_body, points, std::size_t(count));
    return 1;
}

int COleMetaFileDC::Polyline(const APoint* points, int count)
{
    if (!points || count <= 0)
        return 0;
    begin(kPolyline, nullptr);
    put32(m_body, uint32_t(count));
    putPoints(m_body, points, std::size_t(count));
    return 1;
}

int COleMetaFileDC::PolyPolygon(const APoint* points, const int* counts, int polygons)
{
    if (!points || !counts || polygons <= 0)
        return 0;
    begin(kPolyPolygon, GetCurrentBrush());
    put32(m_body, uint32_t(polygons));
    std::size_t total = 0;
    for (int i = 0; i < polygons; ++i) {
        // A negative count is stored as 0 and adds no points, so counts and point data agree: {4,
        // -1, 3} gives 4, 0, 3 and 7 points.
        put32(m_body, uint32_t(std::max(counts[i], 0)));
        total += std::size_t(std::max(counts[i], 0));
    }
    putPoints(m_body, points, total);
    return 1;
}

int COleMetaFileDC::Rectangle(int left, int top, int right, int bottom)
{
    begin(kRectangle, GetCurrentBrush());
    for (int v : {left, top, right, bottom})
        put32(m_body, uint32_t(v));
    return 1;
}

int COleMetaFileDC::Ellipse(int left, int top, int right, int bottom)
{
    begin(kEllipse, GetCurrentBrush());
    for (int v : {left, top, right, bottom})
        put32(m_body, uint32_t(v));
    return 1;
}

void COleMetaFileDC::FillRect(const ARect& rect, const CBrush* brush)
{
    // Recorded even without a usable brush; the flag is then 0 and playback skips the record.
    begin(kFillRect, brush);
    for (int v : {rect.left, rect.top, rect.right, rect.bottom})
        put32(m_body, uint32_t(v));
}

APoint COleMetaFileDC::MoveTo(int x, int y)
{
    // Nothing is recorded here: LineTo stores both of its ends, so a line record does not depend
    // on an earlier one.
    const APoint old = m_pos;
    m_pos = {x, y};
    return old;
}

int COleMetaFileDC::LineTo(int x, int y)
{
    begin(kLine, nullptr);
    for (int v : {m_pos.x, m_pos.y, x, y})
        put32(m_body, uint32_t(v));
    m_pos = {x, y};
    return 1;
}

COLORREF COleMetaFileDC::SetPixel(int x, int y, COLORREF c)
{
    // A pixel record has no colour field of its own. The colour goes in through a temporary pen,
    // from which begin copies it, and playback takes it from penColor.
    CPen pen(PS_SOLID, 1, c);
    CPen* old = SelectObject(&pen);
    begin(kPixel, nullptr);
    SelectObject(old);
    put32(m_body, uint32_t(x));
    put32(m_body, uint32_t(y));
    return c;
}

int COleMetaFileDC::GetDeviceCaps(int index) const
{
    if (index == HORZRES)
        return m_width;
    if (index == VERTRES)
        return m_height;
    return CDC::GetDeviceCaps(index);
}

std::vector<uint8_t> COleMetaFileDC::bytes() const
{
    std::vector<uint8_t> out{'V', 'X', 'M', 'F'};
    put32(out, 1);
    // readHeader refuses an extent below 1, so 0 or less is written as 1.
    put32(out, uint32_t(std::max(m_width, 1)));
    put32(out, uint32_t(std::max(m_height, 1)));
    put32(out, uint32_t(m_records));
    out.insert(out.end(), m_body.begin(), m_body.end());
    return out;
}

// Checks the header alone; damage inside the records goes unseen here and shows up in
// olePlayMetaFile.
bool oleMetaFileExtent(const std::vector<uint8_t>& bytes, int* width, int* height)
{
    Reader in(bytes);
    Header h;
    if (!readHeader(in, h))
        return false;
    if (width)
        *width = h.width;
    if (height)
        *height = h.height;
    return true;
}

// ---- playback

namespace
{

// One record in memory. The kind decides which fields are filled: counts belongs to kPolyPolygon
// alone, and v holds two corners or line ends as x, y, x, y, or just a pixel's x and y.
struct Op {
    uint8_t kind = 0;
    uint32_t penStyle = 0;
    int32_t penWidth = 1;
    uint32_t penColor = 0;
    uint8_t brush = 0;
    uint32_t brushColor = 0;
    uint8_t fillMode = ALTERNATE;
    std::vector<int32_t> counts;
    std::vector<APoint> points;
    int32_t v[4] = {};
};

bool readPoints(Reader& in, uint32_t n, std::vector<APoint>& out)
{
    // Tested before the resize, so a count larger than the remaining data can supply, at 8 bytes a
    // point, allocates nothing.
    if (n > kMaxPoints || n > in.left() / 8)
        return false;
    out.resize(n);
    for (APoint& p : out)
        if (!in.i32(p.x) || !in.i32(p.y))
            return false;
    return true;
}

bool readOp(Reader& in, Op& op)
{
    if (!in.u8(op.kind) || !in.u32(op.penStyle) || !in.i32(op.penWidth) || !in.u32(op.penColor) ||
        !in.u8(op.brush) || !in.u32(op.brushColor) || !in.u8(op.fillMode))
        return false;
    uint32_t n = 0;
    switch (op.kind) {
    case kPolygon:
    case kPolyline:
        return in.u32(n) && n > 0 && readPoints(in, n, op.points);
    case kPolyPolygon: {
        if (!in.u32(n) || n == 0 || n > in.left() / 4)
            return false;
        // Summed in 64 bits: 1024 counts of kMaxPoints each add up to 2^32, which a 32-bit total
        // would hold as 0 and let pass the test below.
        uint64_t total = 0;
        op.counts.resize(n);
        for (int32_t& c : op.counts) {
            uint32_t u = 0;
            if (!in.u32(u) || u > kMaxPoints)
                return false;
            c = int32_t(u);
            total += u;
        }
        return total <= kMaxPoints && readPoints(in, uint32_t(total), op.points);
    }
    case kRectangle:
    case kEllipse:
    case kFillRect:
    case kLine:
        return in.i32(op.v[0]) && in.i32(op.v[1]) && in.i32(op.v[2]) && in.i32(op.v[3]);
    case kPixel:
        return in.i32(op.v[0]) && in.i32(op.v[1]);
    default:
        // An unknown kind has an unknown length, so the next record could not be found and the
        // whole picture is refused.
        return false;
    }
}

} // namespace

bool olePlayMetaFile(const std::vector<uint8_t>& bytes, CDC* dc, const ARect& rect, std::string* error)
{
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        return false;
    };
    Reader in(bytes);
    Header h;
    if (!readHeader(in, h))
        return fail("the picture's header is damaged");
    // Everything is read before anything is drawn, so a damaged picture draws nothing.
    std::vector<Op> ops(h.records);
    for (Op& op : ops)
        if (!readOp(in, op))
            return fail("a record of the picture is damaged");
    if (!dc)
        return true;
    // An extent of 200 played into a rectangle 100 wide at left 10 has sx = 0.5, so x = 51 lands
    // at 10 + 25.5 = 35.5 and is rounded up to 36. toPixel clamps before it converts, because a
    // double outside int's range has no defined conversion.
    const double sx = double(rect.Width()) / h.width, sy = double(rect.Height()) / h.height;
    // Coordinates of a damaged or hostile picture stay within what a context can take.
    auto toPixel = [](double v) { return int(std::clamp(std::floor(v + 0.5), -1e8, 1e8)); };
    auto mapX = [&](int32_t x) { return toPixel(rect.left + x * sx); };
    auto mapY = [&](int32_t y) { return toPixel(rect.top + y * sy); };
    auto mapPoints = [&](const std::vector<APoint>& pts) {
        std::vector<APoint> out(pts.size());
        for (std::size_t i = 0; i < pts.size(); ++i)
            out[i] = {mapX(pts[i].x), mapY(pts[i].y)};
        return out;
    };
    // The loop changes the pen, the brush and the fill mode; RestoreDC at the end puts the
    // caller's back.
    dc->SaveDC();
    for (const Op& op : ops) {
        // Widths above 1 scale by the smaller factor and stay at least 1: 6 with sx 0.5 and sy
        // 0.25 gives 1.5, rounded to 2. Widths of 1 or less are passed on as they are.
        const int width =
            op.penWidth <= 1 ? op.penWidth : std::max(1, int(std::lround(op.penWidth * std::min(sx, sy))));
        CPen pen(op.penStyle, width, op.penColor);
        CBrush brush;
        if (op.brush)
            brush.CreateSolidBrush(op.brushColor);
        else
            brush.CreateNullBrush();
        dc->SelectObject(&pen);
        dc->SelectObject(&brush);
        dc->SetPolyFillMode(op.fillMode == WINDING ? WINDING : ALTERNATE);
        switch (op.kind) {
        case kPolygon: {
            auto pts = mapPoints(op.points);
            dc->Polygon(pts.data(), int(pts.size()));
            break;
        }
        case kPolyline: {
            auto pts = mapPoints(op.points);
            dc->Polyline(pts.data(), int(pts.size()));
            break;
        }
        case kPolyPolygon: {
            auto pts = mapPoints(op.points);
            std::vector<int> counts(op.counts.begin(), op.counts.end());
            dc->PolyPolygon(pts.data(), counts.data(), int(counts.size()));
            break;
        }
        case kRectangle:
            dc->Rectangle(mapX(op.v[0]), mapY(op.v[1]), mapX(op.v[2]), mapY(op.v[3]));
            break;
        case kEllipse:
            dc->Ellipse(mapX(op.v[0]), mapY(op.v[1]), mapX(op.v[2]), mapY(op.v[3]));
            break;
        case kFillRect:
            if (op.brush)
                dc->FillRect(ARect(mapX(op.v[0]), mapY(op.v[1]), mapX(op.v[2]), mapY(op.v[3])), &brush);
            break;
        case kLine:
            dc->MoveTo(mapX(op.v[0]), mapY(op.v[1]));
            dc->LineTo(mapX(op.v[2]), mapY(op.v[3]));
            break;
        case kPixel:
            dc->SetPixel(mapX(op.v[0]), mapY(op.v[1]), op.penColor);
            break;
        default:
            break;
        }
    }
    dc->RestoreDC(-1);
    return true;
}

// ---- bitmaps

std::vector<uint8_t> oleDibHeaderBytes(const AOleDibHeader& h)
{
    // Written field by field, so neither struct padding nor the machine's byte order can alter the
    // 40-byte layout.
    std::vector<uint8_t> out;
    out.reserve(kOleDibHeaderSize);
    put32(out, h.size);
    put32(out, uint32_t(h.width));
    put32(out, uint32_t(h.height));
    put16(out, h.planes);
    put16(out, h.bitCount);
    put32(out, h.compression);
    put32(out, h.sizeImage);
    put32(out, uint32_t(h.xPelsPerMeter));
    put32(out, uint32_t(h.yPelsPerMeter));
    put32(out, h.clrUsed);
    put32(out, h.clrImportant);
    return out;
}

std::vector<uint8_t> oleBitmapToDib(const CBitmap& bitmap, int32_t xPelsPerMeter, int32_t yPelsPerMeter)
{
    AOleDibHeader h;
    h.width = bitmap.GetWidth();
    h.height = bitmap.GetHeight();
    // DIB rows are padded to a multiple of 4 bytes: 5 pixels are 120 bits, which take 16 bytes.
    const uint32_t rowBytes = (uint32_t(h.width) * 24 + 31) / 32 * 4;
    h.sizeImage = rowBytes * uint32_t(h.height);
    h.xPelsPerMeter = xPelsPerMeter;
    h.yPelsPerMeter = yPelsPerMeter;
    std::vector<uint8_t> out = oleDibHeaderBytes(h);
    out.resize(kOleDibHeaderSize + h.sizeImage, 0);
    for (int32_t y = 0; y < h.height; ++y) {
        // A positive height means the rows are stored bottom up, so row 0 of the bitmap goes last.
        uint8_t* row = out.data() + kOleDibHeaderSize + std::size_t(h.height - 1 - y) * rowBytes;
        bitmap.GetRow24(y, 0, h.width, row);
    }
    return out;
}

bool oleDibToBitmap(const std::vector<uint8_t>& dib, CBitmap* out, std::string* error)
{
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        return false;
    };
    if (dib.size() < kOleDibHeaderSize)
        return fail("the bitmap is shorter than its header");
    Reader in(dib);
    uint32_t size = 0, compression = 0, dummy = 0;
    int32_t width = 0, height = 0;
    uint8_t planesLo = 0, planesHi = 0, bitsLo = 0, bitsHi = 0;
    in.u32(size);
    in.i32(width);
    in.i32(height);
    in.u8(planesLo);
    in.u8(planesHi);
    in.u8(bitsLo);
    in.u8(bitsHi);
    in.u32(compression);
    in.u32(dummy);
    if (size < kOleDibHeaderSize || size > dib.size())
        return fail("the bitmap's header size is wrong");
    const int bits = bitsLo | (bitsHi << 8);
    if (bits != 24 || compression != 0)
        return fail("only uncompressed 24-bit bitmaps are read");
    const bool topDown = height < 0;
    // A negative height marks rows stored top down. It is negated in 64 bits, where even the
    // lowest 32-bit value has a positive counterpart.
    const int64_t rows = topDown ? -int64_t(height) : height;
    if (width <= 0 || rows <= 0 || width > kOleDibMaxSide || rows > kOleDibMaxSide)
        return fail("the bitmap's size is out of range");
    const uint64_t rowBytes = (uint64_t(width) * 24 + 31) / 32 * 4;
    if (size + rowBytes * uint64_t(rows) > dib.size())
        return fail("the bitmap's rows exceed its data");
    if (!out)
        return true;
    if (!out->CreateBitmap(width, int(rows), 1, 24))
        return fail("the bitmap could not be made");
    for (int64_t y = 0; y < rows; ++y) {
        // Of 3 bottom-up rows, y = 0 comes from stored row 2.
        const int64_t source = topDown ? y : rows - 1 - y;
        out->SetRow24(int(y), 0, width, dib.data() + size + std::size_t(source) * rowBytes);
    }
    return true;
}

bool oleDrawDib(const std::vector<uint8_t>& dib, CDC* dc, const ARect& rect)
{
    CBitmap bitmap;
    if (!dc || !oleDibToBitmap(dib, &bitmap) || rect.Width() <= 0 || rect.Height() <= 0)
        return false;
    CBitmap scaled;
    if (!scaled.CreateBitmap(rect.Width(), rect.Height(), 1, 24))
        return false;
    const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
    std::vector<uint8_t> src(std::size_t(w) * 3), row(std::size_t(rect.Width()) * 3);
    for (int y = 0; y < rect.Height(); ++y) {
        // The source row is found by rounding down: with 100 rows drawn in 40, row 3 takes 300 /
        // 40 = 7. The result stays below h, and 64 bits keep the product from overflowing. Columns
        // are picked the same way.
        bitmap.GetRow24(int(int64_t(y) * h / rect.Height()), 0, w, src.data());
        for (int x = 0; x < rect.Width(); ++x)
            std::memcpy(&row[std::size_t(x) * 3], &src[std::size_t(int64_t(x) * w / rect.Width()) * 3], 3);
        scaled.SetRow24(y, 0, rect.Width(), row.data());
    }
    // Declared after scaled so that it is destroyed first, while the bitmap selected into it still
    // exists.
    CDC memory;
    memory.CreateCompatibleDC(dc);
    memory.SelectObject(&scaled);
    dc->BitBlt(rect.left, rect.top, rect.Width(), rect.Height(), &memory, 0, 0, SRCCOPY);
    return true;
}
