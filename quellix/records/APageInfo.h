// A page of a print job (APageInfo) and the tiles it is printed in (ATileInfo).
#pragma once

#include "vxutil/AString.h"

#include <cstdint>
#include <vector>

class AArchive;

class ATileInfo
{
  public:
    // Fixed part 72 bytes, plus the file name (at least one byte).
    static constexpr int kMinSize = 73;

    ATileInfo() = default;

    double tileBox[6] = {0, 0, 0, 0, 0, 0};
    AString tileFile;
    uint32_t tileFlags = 0;
    uint32_t tileValue1 = 0;
    uint32_t tileMulti = 0;
    uint32_t tileValue2 = 180;
    int32_t tileStatus = 1; // run-time state, never stored
    uint32_t tileNumber = 0;
    uint32_t tileValue3 = 0;
};

// The six box values, u32 tileFlags, tileValue1, tileMulti, tileValue2, Str tileFile,
// u32 tileNumber, tileValue3. tileStatus is neither written nor read.
AArchive& operator<<(AArchive& ar, const ATileInfo& tile);
AArchive& operator>>(AArchive& ar, ATileInfo& tile);
// True when the two tiles would be stored as the same bytes (values compared bit for bit).
bool vxSameStoredFields(const ATileInfo& a, const ATileInfo& b);

class APageInfo
{
  public:
    // A page with no tiles: the box, five values, one float and four shorts.
    static constexpr int kMinSize = 88;
    // More tiles than any page is printed in; a larger stored count is a damaged stream.
    static constexpr uint32_t kMaxTiles = 0x100000;

    // A new page is printed in one tile, which starts with its defaults.
    APageInfo();

    double top = 0.0;
    double right = 0.0;
    double left = 0.0;
    double bottom = 0.0;
    double width = 0.0;
    double height = 0.0;
    double pageValue1 = 0.0;
    double pageValue2 = 0.0;
    float pageScale = 1.0f;
    int32_t pageValue3 = 0;
    int32_t pageValue4 = 0;
    int16_t pageShort1 = 0;
    int16_t pageShort2 = 0;
    int16_t pageShort3 = 1;
    int16_t pageShort4 = 0;
    // The page's tiles; its length is the tile count the stream stores. Copies are deep.
    std::vector<ATileInfo> tiles;

    uint32_t tileCount() const { return static_cast<uint32_t>(tiles.size()); }
    // Replaces the tiles with `count` default tiles.
    void setTileCount(uint32_t count);
    // Sets the box and derives width and height from it.
    void setBox(double newLeft, double newBottom, double newRight, double newTop);
};

// Reading replaces the tiles with as many as the stream holds; a tile count beyond the bound or
// beyond the rest of the stream fails as a damaged stream.
AArchive& operator<<(AArchive& ar, const APageInfo& page);
AArchive& operator>>(AArchive& ar, APageInfo& page);
// True when the two pages would be stored as the same bytes (values compared bit for bit).
bool vxSameStoredFields(const APageInfo& a, const APageInfo& b);
