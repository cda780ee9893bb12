// Tile grids, tile rectangles (mirror by rotation), the tile-file records and the page list a
// print job builds from its preview file.
#include "production/CvTileRecords.h"
#include "quellix/engine/APrintJob.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{

std::vector<ATileInfo> grid(int rows, int columns, double w, double h, uint32_t rotation = 0)
{
    std::vector<ATileInfo> tiles;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            ATileInfo t;
            const bool turn = rotation == 90 || rotation == 270;
            // Listed row by row; rotated pages list along y.
            t.tileBox[0] = turn ? r * w : c * w;
            t.tileBox[1] = turn ? c * h : r * h;
            t.tileBox[2] = h;
            t.tileBox[3] = w;
            t.tileValue1 = rotation;
            tiles.push_back(t);
        }
    return tiles;
}

TEST(PrintTiles, CalcTileGridFindsThePeriod)
{
    int rows = -1, columns = -1;
    auto tiles = grid(2, 3, 1.0, 1.0);
    EXPECT_EQ(CalcTileGrid(tiles.data(), 6, &rows, &columns), 1);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(columns, 3);
    auto turned = grid(3, 2, 1.0, 1.0, 90);
    EXPECT_EQ(CalcTileGrid(turned.data(), 6, &rows, &columns), 1);
    EXPECT_EQ(rows, 2) << "rotated: the period runs along y";
    EXPECT_EQ(columns, 3);
    // Within 0.0009 is the same column; 0.001 apart is not.
    auto near = grid(2, 2, 1.0, 1.0);
    near[2].tileBox[0] = 0.0008;
    EXPECT_EQ(CalcTileGrid(near.data(), 4, &rows, &columns), 1);
    EXPECT_EQ(columns, 2);
    near[2].tileBox[0] = 0.001;
    EXPECT_EQ(CalcTileGrid(near.data(), 4, &rows, &columns), 1);
    EXPECT_EQ(columns, 4);
    EXPECT_EQ(rows, 1);
    // One tile, and no tiles at all (a zero grid: nothing to divide by).
    EXPECT_EQ(CalcTileGrid(tiles.data(), 1, &rows, &columns), 1);
    EXPECT_EQ(rows * columns, 1);
    EXPECT_EQ(CalcTileGrid(tiles.data(), 0, &rows, &columns), 0);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(columns, 0);
    EXPECT_EQ(CalcTileGrid(nullptr, 3, &rows, &columns), 0);
}

TEST(PrintTiles, TileRectanglesByMirrorAndRotation)
{
    APageInfo page;
    page.setBox(10, 20, 30, 40);
    ATileInfo tile;
    tile.tileBox[0] = 2; // x
    tile.tileBox[1] = 3; // y
    tile.tileBox[2] = 5; // height
    tile.tileBox[3] = 4; // width
    const double d = 0.5;
    const int rows = 2, columns = 3, n = 4; // n mod columns 1, n / columns 1, n mod rows 0, n / rows 2
    struct Row {
        int mirror;
        uint32_t rotation;
        double left, bottom;
    };
    const Row table[] = {
        {0, 0, 2 - 1 * d + 10, 1 * d + 3 + 20},   {1, 0, 1 * d + 2 + 10, 1 * d + 3 + 20},
        {0, 90, 2 * d + 2 + 10, 0 * d + 3 + 20},  {1, 90, 2 * d + 2 + 10, 3 - 0 * d + 20},
        {0, 270, 2 * d + 2 + 10, 0 * d + 3 + 20}, {1, 180, 1 * d + 2 + 10, 1 * d + 3 + 20},
    };
    for (const Row& r : table) {
        page.pageValue4 = r.mirror;
        tile.tileValue1 = r.rotation;
        double rect[4];
        vxTileRect(page, tile, n, d, rows, columns, rect);
        EXPECT_DOUBLE_EQ(rect[0], r.left) << r.mirror << "/" << r.rotation;
        EXPECT_DOUBLE_EQ(rect[1], r.bottom) << r.mirror << "/" << r.rotation;
        EXPECT_DOUBLE_EQ(rect[2], r.left + 4);
        EXPECT_DOUBLE_EQ(rect[3], r.bottom + 5);
    }
    // A second rotated tile with the mirror flag steps down by the distance.
    page.pageValue4 = 1;
    tile.tileValue1 = 90;
    double rect[4];
    vxTileRect(page, tile, 1, d, rows, columns, rect);
    EXPECT_DOUBLE_EQ(rect[1], 3 - 1 * d + 20);
    // A zero grid is taken as one by one rather than divided by.
    vxTileRect(page, tile, 1, d, 0, 0, rect);
    EXPECT_DOUBLE_EQ(rect[0], 1 * d + 2 + 10);
}

TEST(PrintTiles, TheColourTableRecordLiesBetweenHeaderAndRaster)
{
    vxtest::TempFolder folder;
    const std::string record = vxEncodeTileColorTable({"Cyan", "Magenta", "Yellow", "Black"});
    ASSERT_EQ(record.size(), 2u + 4 * kCvCutColorEntrySize);
    // Older records ahead of the table are walked over.
    std::string file(kCvTileRecordsStart, '\0');
    file += std::string{char(7), char(3), 'a', 'b', 'c'};
    file += std::string{char(21), char(0), char(2), char(0), 'x', 'y'};
    file += std::string{char(26), char(0)} + std::string(8, 'z');
    file += record + "RASTER";
    std::vector<ACutColorEntry> table;
    uint64_t raster = 0;
    ASSERT_TRUE(
        vxParseTileRecords(reinterpret_cast<const unsigned char*>(file.data()), file.size(), table, &raster));
    ASSERT_EQ(table.size(), 4u);
    EXPECT_STREQ(table[3].name, "Black");
    EXPECT_EQ(table[3].index, 3);
    EXPECT_EQ(file.substr(raster), "RASTER");
    const std::string path = folder.file("t.job");
    std::ofstream(path, std::ios::binary) << file;
    table.clear();
    EXPECT_TRUE(vxReadTileColorTable(path.c_str(), table, &raster));
    EXPECT_EQ(table.size(), 4u);
    // Unknown tags, records past the end and short files fail.
    for (size_t cut : {kCvTileRecordsStart, kCvTileRecordsStart + 4, file.size() - 7 - 36})
        EXPECT_FALSE(
            vxParseTileRecords(reinterpret_cast<const unsigned char*>(file.data()), cut, table, nullptr))
            << cut;
    std::string unknown = file;
    unknown[kCvTileRecordsStart] = char(99);
    EXPECT_FALSE(vxParseTileRecords(reinterpret_cast<const unsigned char*>(unknown.data()), unknown.size(),
                                    table, nullptr));
    EXPECT_FALSE(vxReadTileColorTable(folder.file("none").c_str(), table, nullptr));
}

} // namespace
