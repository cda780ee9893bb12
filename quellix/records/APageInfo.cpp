#include "quellix/records/APageInfo.h"

#include "quellix/records/RecordArchive.h"

AArchive& operator<<(AArchive& ar, const ATileInfo& t)
{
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
    tiles.assign(count, ATileInfo());
}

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
    recio::checkCount(ar, count, ATileInfo::kMinSize);
    std::vector<ATileInfo> tiles;
    for (uint32_t i = 0; i < count; ++i) {
        tiles.emplace_back();
        ar >> tiles.back();
    }
    p.tiles = std::move(tiles);
    ar >> p.pageShort3 >> p.pageValue1 >> p.pageValue2 >> p.pageShort4 >> p.pageShort1 >> p.pageShort2;
    return ar;
}
