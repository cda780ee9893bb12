// Layouts shared by several messages: the output block (a printer record's RIP options, 3148
// bytes), the colour option record (428 bytes), the colour entries of the printer message (284
// bytes), the adjustment block (24 bytes) and the page and tile entries of the job settings. Each
// comes with its swap table, relative to the start of the block.
#pragma once

#include "comm/AMsgCodec.h"

#include <cstddef>
#include <cstdint>

namespace ACMRecordLayouts
{

constexpr size_t kOutputBlockSize = 3148;
constexpr size_t kColorOptionSize = 428;
constexpr size_t kColorEntrySize = 284;
constexpr size_t kColorEntryCount = 14;
constexpr size_t kColorEntriesBlockSize = 4104; // 14 entries and 128 carried bytes
constexpr size_t kAdjustBlockSize = 24;
constexpr size_t kPageEntrySize = 92;
constexpr size_t kTileEntrySize = 76;
constexpr size_t kScreenEntryCount = 12;
constexpr size_t kScreenEntrySize = 144;

// Offsets within the output block.
enum OutputBlock : size_t {
    kObFirst = 0,
    kObCmykProfile = 4,
    kObRgbProfile = 260,
    kObGrayProfile = 516,
    kObOutputProfile = 772,
    kObDensityCurve = 1028,
    kObColorAdjust = 1284, // 14 f64
    kObColorMode = 1396,
    kObColorCalibration = 1400,
    kObDitherType = 1404,
    kObRenderingIntent = 1406,
    kObRipFlags = 1408,
    kObScreenFlags = 1410,
    kObSecond = 1412,
    kObScreenFlags2 = 1416,
    kObUnfilled = 1418,
    kObScreens = 1420, // 12 entries of 144: 0 i32; 4 char[128]; 132 f32; 136 f32; 140 i32
};

// Offsets within the adjustment block.
enum AdjustBlock : size_t { kAdjustValue1 = 0, kAdjustValue2 = 8, kListColorMode = 16, kColorCount = 20 };

// Offsets within a page entry (k, the tile count, at 88) and a tile entry (cut marker at 64).
enum PageEntry : size_t { kPageTileCount = 88 };
enum TileEntry : size_t { kTileCutMarker = 64 };

extern const AMsgField kOutputBlockSwap[];
extern const size_t kOutputBlockSwapCount;
extern const AMsgField kColorOptionSwap[];
extern const size_t kColorOptionSwapCount;
extern const AMsgField kColorEntriesSwap[]; // the 14 entries of the 4104-byte block
extern const size_t kColorEntriesSwapCount;
extern const AMsgField kAdjustBlockSwap[];
extern const size_t kAdjustBlockSwapCount;
extern const AMsgField kPageEntrySwap[];
extern const size_t kPageEntrySwapCount;
extern const AMsgField kTileEntrySwap[];
extern const size_t kTileEntrySwapCount;

// Fresh output block of a printer message: first number 1; colour mode and calibration 1; dither
// type 5; rendering intent 2; 1412 set to 1; every screen entry's first number 1; screen angles and
// ink indexes of entries 0 to 7 105/0, 75/1, 90/2, 45/3, 105/4, 75/5, 45/7, 45/6.
void FreshPrinterOutputBlock(uint8_t* block);
// Fresh output block of a job print message: first number 1; colour mode -1; calibration 0; dither
// type and rendering intent -1; 1412 set to 1; 1416 set to -1; every screen entry's first number 1;
// entries 0 to 7 angle -1.0 and ink indexes 0, 1, 2, 3, 4, 5, 7, 6.
void FreshJobOutputBlock(uint8_t* block);
// Fresh 14 colour entries of a printer message: the first 12 as the screens above.
void FreshColorEntries(uint8_t* block);

} // namespace ACMRecordLayouts
