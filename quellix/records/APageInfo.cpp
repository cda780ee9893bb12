/*
 * Streams pages with their tiles, and tells whether two of them would be stored alike. In the
 * stream the tile count and the tiles sit between the box and the trailing values, so the count
 * decides where those values begin. For each type the writer, the reader and the comparison cover
 * the same fields, and a stored field added to one has to go into all three.
 */
#include "quellix/records/APageInfo.h"

#include "quellix/records/RecordArchive.h"

#include <cstring>

namespace
{

// Bit for bit, as the archive stores them (0.0 and -0.0 differ, a NaN equals itself).
template <class T> bool sameBits(const T& a, const T& b)
{
    // T may be an array, as with tileBox, and then all six doubles are compared. A type with
    // padding would not do, because its padding bytes would count too.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

} // namespace

bool vxSameStoredFields(const ATileInfo& a, const ATileInfo& b)
{
    // The fields operator<< writes; tileStatus is not stored.
    return sameBits(a.tileBox, b.tileBox) && a.tileFlags == b.tileFlags && a.tileValue1 == b.tileValue1 &&
           a.tileMulti == b.tileMulti && a.tileValue2 == b.tileValue2 && a.tileFile == b.tileFile &&
           a.tileNumber == b.tileNumber && a.tileValue3 == b.tileValue3;
}

bool vxSameStoredFields(const APageInfo& a, const APageInfo& b)
{
    // The fields operator<< writes.
    if (!(sameBits(a.height, b.height) && sameBits(a.width, b.width) && sameBits(a.left, b.left) &&
          sameBits(a.bottom, b.bottom) && sameBits(a.top, b.top) && sameBits(a.right, b.right) &&
          a.pageValue3 == b.pageValue3 && sameBits(a.pageScale, b.pageScale) &&
          a.pageValue4 == b.pageValue4 && a.pageShort3 == b.pageShort3 &&
          sameBits(a.pageValue1, b.pageValue1) && sameBits(a.pageValue2, b.pageValue2) &&
          a.pageShort4 == b.pageShort4 && a.pageShort1 == b.pageShort1 && a.pageShort2 == b.pageShort2 &&
          a.tiles.size() == b.tiles.size()))
        return false;
    // The sizes were found equal above, so one index serves both vectors. Order matters: the same
    // tiles in another sequence make the pages differ.
    for (std::size_t i = 0; i < a.tiles.size(); ++i)
        if (!vxSameStoredFields(a.tiles[i], b.tiles[i]))
            return false;
    return true;
}

AArchive& operator<<(AArchive& ar, const ATileInfo& t)
{
    // Six doubles take 48 bytes and the six 32-bit values 24; with at least one byte for the file
    // name that gives kMinSize, 73.
    for (double v : t.tileBox)
        ar << v;
    ar << t.tileFlags << t.tileValue1 << t.tileMulti << t.tileValue2 << t.tileFile << t.tileNumber
       << t.tileValue3;
    return ar;
}

AArchive& operator>>(AArchive& ar, ATileInfo& t)
{
    for (double& v : t.tileBox)
        ar >> v;
    ar >> t.tileFlags >> t.tileValue1 >> t.tileMulti >> t.tileValue2 >> t.tileFile >> t.tileNumber >>
        t.tileValue3;
    return ar;
}

APageInfo::APageInfo() : tiles(1) {}

void APageInfo::setTileCount(uint32_t count)
{
    // Assigning instead of resizing also resets the tiles already present. A count of 0 leaves the
    // page without tiles.
    tiles.assign(count, ATileInfo());
}

// The edges are taken as given, without sorting: left 10 and right 210 give width 200, while
// swapped they give -200.
void APageInfo::setBox(double newLeft, double newBottom, double newRight, double newTop)
{
    left = newLeft;
    bottom = newBottom;
    right = newRight;
    top = newTop;
    width = right - left;
    height = top - bottom;
}

AArchive& operator<<(AArchive& ar, const APageInfo& p)
{
    // What the reader would refuse is not written.
    if (p.tiles.size() > APageInfo::kMaxTiles)
        throw AArchiveException(AArchiveException::generic, AString(), AString("too many tiles"));
    // The size check comes before the first field, so a refused page leaves no partial record in
    // the archive.
    ar << p.height << p.width << p.left << p.bottom << p.top << p.right;
    ar << p.pageValue3 << p.pageScale << p.pageValue4 << p.tileCount();
    for (const ATileInfo& tile : p.tiles)
        ar << tile;
    ar << p.pageShort3 << p.pageValue1 << p.pageValue2 << p.pageShort4 << p.pageShort1 << p.pageShort2;
    return ar;
}

AArchive& operator>>(AArchive& ar, APageInfo& p)
{
    uint32_t count = 0;
    ar >> p.height >> p.width >> p.left >> p.bottom >> p.top >> p.right;
    ar >> p.pageValue3 >> p.pageScale >> p.pageValue4 >> count;
    if (count > APageInfo::kMaxTiles)
        recio::throwDamaged();
    // Each tile takes at least 73 bytes, so a count of 1000 needs 73000 more. Checking this before
    // the loop stops a damaged count before any tile is created.
    recio::checkCount(ar, count, ATileInfo::kMinSize);
    // Tiles are gathered in a local vector: if a read throws midway, p keeps its old tiles,
    // although its box is already replaced. Each tile starts from its defaults, so tileStatus,
    // which the stream lacks, is 1.
    std::vector<ATileInfo> tiles;
    for (uint32_t i = 0; i < count; ++i) {
        tiles.emplace_back();
        ar >> tiles.back();
    }
    p.tiles = std::move(tiles);
    ar >> p.pageShort3 >> p.pageValue1 >> p.pageValue2 >> p.pageShort4 >> p.pageShort1 >> p.pageShort2;
    return ar;
}
