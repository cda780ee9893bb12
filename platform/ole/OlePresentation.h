// Presentations of embedded objects: a recorded picture that plays back onto any drawing context
// at any size (the metafile of an item's cache and of the clipboard), and 24-bit device-independent
// bitmaps (the bitmap of an item's cache and CF_DIB).
//
// Recorded picture bytes: "VXMF", u32 version 1, i32 width and height of the recording in logical
// units, u32 record count, then the records. Every record starts with u8 kind, u32 pen style,
// i32 pen width, u32 pen colour, u8 brush (0 none, 1 solid), u32 brush colour, u8 fill mode;
// then, by kind: polygon and polyline u32 n and n points (i32 x, y); several polygons u32 m,
// m counts and the points; rectangle, ellipse and filled rectangle four i32 (left, top, right,
// bottom); line i32 x0, y0, x1, y1; pixel i32 x, y. Text and raster blits are not recorded.
// Little-endian. The reader checks every count against the bytes left.
#pragma once

#include "gdi/CDC.h"

#include <cstdint>
#include <string>
#include <vector>

class CBitmap;

// A drawing context that records its output as a picture of the given size.
class COleMetaFileDC : public CDC
{
  public:
    COleMetaFileDC(int width, int height);

    bool isMetaFile() const override { return true; }
    APoint GetWindowExt() const override { return {m_width, m_height}; }
    // The size is fixed by the drawing code once it knows its extent.
    void setExtent(int width, int height);

    int Polygon(const APoint* points, int count) override;
    int Polyline(const APoint* points, int count) override;
    int PolyPolygon(const APoint* points, const int* counts, int polygons) override;
    int Rectangle(int left, int top, int right, int bottom) override;
    int Ellipse(int left, int top, int right, int bottom) override;
    void FillRect(const ARect& rect, const CBrush* brush) override;
    APoint MoveTo(int x, int y) override;
    int LineTo(int x, int y) override;
    COLORREF SetPixel(int x, int y, COLORREF c) override;
    int GetDeviceCaps(int index) const override;

    // The recording so far.
    std::vector<uint8_t> bytes() const;
    std::size_t recordCount() const { return m_records; }

  private:
    void begin(uint8_t kind, const CBrush* brush);
    int m_width;
    int m_height;
    APoint m_pos{};
    std::size_t m_records = 0;
    std::vector<uint8_t> m_body;
};

// Plays a recording into the rectangle of the context (scaled from the recording's size). False
// with a reason for malformed bytes; nothing is drawn then.
bool olePlayMetaFile(const std::vector<uint8_t>& bytes, CDC* dc, const ARect& rect,
                     std::string* error = nullptr);
// The size a recording was made at; false for malformed bytes.
bool oleMetaFileExtent(const std::vector<uint8_t>& bytes, int* width, int* height);

// A BITMAPINFOHEADER (40 bytes) and 24-bit rows bottom-up, each padded to whole 32-bit words.
struct AOleDibHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};
inline constexpr uint32_t kOleDibHeaderSize = 40;
// The largest side of a bitmap the readers accept.
inline constexpr int32_t kOleDibMaxSide = 16384;

std::vector<uint8_t> oleDibHeaderBytes(const AOleDibHeader& header);
// The colour bitmap as header and rows (resolution as given).
std::vector<uint8_t> oleBitmapToDib(const CBitmap& bitmap, int32_t xPelsPerMeter, int32_t yPelsPerMeter);
// Reads a 24-bit uncompressed DIB into a new bitmap; false with a reason for anything else.
bool oleDibToBitmap(const std::vector<uint8_t>& dib, CBitmap* out, std::string* error = nullptr);
// Draws a 24-bit DIB stretched into the rectangle (nearest pixel).
bool oleDrawDib(const std::vector<uint8_t>& dib, CDC* dc, const ARect& rect);
