/*
 * Tells the codec which numbers inside several shared blocks change with byte order, and fills new
 * output and colour blocks with starting values. Each table row gives an offset, a field width
 * and, for repeats, a count and a stride; text is left out because single bytes have no order to
 * change. The fill functions write only selected fields over whatever the block holds, so a caller
 * wanting zeros elsewhere must clear it first.
 */
#include "quellix/records/ACMRecordLayouts.h"

#include <iterator>

namespace ACMRecordLayouts
{

// The offsets fit end to end: 14 doubles from 1284 stop at 1396, where the colour mode begins, and
// the twelfth screen entry, at 1420 + 11 * 144 = 3004, ends at the block's 3148 bytes.
const AMsgField kOutputBlockSwap[] = {
    {kObFirst, 4},
    {kObColorAdjust, 8, 14},
    {kObColorMode, 4},
    {kObColorCalibration, 4},
    {kObDitherType, 2, 4}, // ditherType, renderingIntent, ripFlags, screenFlags
    {kObSecond, 4},
    {kObScreenFlags2, 2},
    {kObUnfilled, 2},
    {kObScreens + 0, 4, kScreenEntryCount, kScreenEntrySize},
    {kObScreens + 132, 4, kScreenEntryCount, kScreenEntrySize},
    {kObScreens + 136, 4, kScreenEntryCount, kScreenEntrySize},
    {kObScreens + 140, 4, kScreenEntryCount, kScreenEntrySize},
};
const size_t kOutputBlockSwapCount = std::size(kOutputBlockSwap);

const AMsgField kColorOptionSwap[] = {{128, 4}, {132, 4}, {136, 4}, {140, 8}, {148, 4},
                                      {152, 4}, {412, 4}, {416, 4}, {420, 4}, {424, 4}};
const size_t kColorOptionSwapCount = std::size(kColorOptionSwap);

const AMsgField kColorEntriesSwap[] = {
    {0, 4, kColorEntryCount, kColorEntrySize},   {132, 4, kColorEntryCount, kColorEntrySize},
    {136, 4, kColorEntryCount, kColorEntrySize}, {140, 4, kColorEntryCount, kColorEntrySize},
    {144, 8, kColorEntryCount, kColorEntrySize}, {152, 4, kColorEntryCount, kColorEntrySize},
};
const size_t kColorEntriesSwapCount = std::size(kColorEntriesSwap);

const AMsgField kAdjustBlockSwap[] = {{0, 8}, {8, 8}, {16, 4}, {20, 4}};
const size_t kAdjustBlockSwapCount = std::size(kAdjustBlockSwap);

// The six integers from 68 fill the entry to 92 and so include the tile count at 88.
const AMsgField kPageEntrySwap[] = {{0, 4}, {4, 8, 8}, {68, 4, 6}};
const size_t kPageEntrySwapCount = std::size(kPageEntrySwap);

const AMsgField kTileEntrySwap[] = {{0, 4}, {4, 8, 6}, {52, 4, 6}};
const size_t kTileEntrySwapCount = std::size(kTileEntrySwap);

namespace
{
const float kFreshAngles[8] = {105, 75, 90, 45, 105, 75, 45, 45};
const int32_t kFreshInks[8] = {0, 1, 2, 3, 4, 5, 7, 6};

// Entries 8 to 11 get only the leading 1; with jobAngles the eight angles become -1 while the inks
// stay the same.
void freshScreens(uint8_t* block, bool jobAngles)
{
    for (size_t i = 0; i < kScreenEntryCount; ++i) {
        uint8_t* e = block + kObScreens + i * kScreenEntrySize;
        vxSetField<int32_t>(e, 0, 1);
        if (i < 8) {
            vxSetField<float>(e, 136, jobAngles ? -1.0f : kFreshAngles[i]);
            vxSetField<int32_t>(e, 140, kFreshInks[i]);
        }
    }
}
} // namespace

void FreshPrinterOutputBlock(uint8_t* block)
{
    vxSetField<int32_t>(block, kObFirst, 1);
    vxSetField<int32_t>(block, kObColorMode, 1);
    vxSetField<int32_t>(block, kObColorCalibration, 1);
    vxSetField<int16_t>(block, kObDitherType, 5);
    vxSetField<int16_t>(block, kObRenderingIntent, 2);
    vxSetField<int32_t>(block, kObSecond, 1);
    freshScreens(block, false);
}

void FreshJobOutputBlock(uint8_t* block)
{
    vxSetField<int32_t>(block, kObFirst, 1);
    vxSetField<int32_t>(block, kObColorMode, -1);
    vxSetField<int32_t>(block, kObColorCalibration, 0);
    vxSetField<int16_t>(block, kObDitherType, -1);
    vxSetField<int16_t>(block, kObRenderingIntent, -1);
    vxSetField<int32_t>(block, kObSecond, 1);
    vxSetField<int16_t>(block, kObScreenFlags2, -1);
    freshScreens(block, true);
}

void FreshColorEntries(uint8_t* block)
{
    // Stops at 12 of the 14 entries, so the last two keep their contents.
    for (size_t i = 0; i < kScreenEntryCount; ++i) {
        uint8_t* e = block + i * kColorEntrySize;
        vxSetField<int32_t>(e, 0, 1);
        if (i < 8) {
            vxSetField<float>(e, 136, kFreshAngles[i]);
            vxSetField<int32_t>(e, 140, kFreshInks[i]);
        }
    }
}

} // namespace ACMRecordLayouts
