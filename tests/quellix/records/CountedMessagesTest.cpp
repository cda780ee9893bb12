// Messages with counted parts: sizes, round trips, byte order, bounds on counts and lengths.
#include "MsgTestUtil.h"
#include "quellix/records/ACMCutterRec.h"
#include "quellix/records/ACMJobCommInfo.h"
#include "quellix/records/ACMJobPrintInfo.h"
#include "quellix/records/ACMJobSettingInfo.h"
#include "quellix/records/ACMPrinterRec.h"
#include "quellix/records/ACMRecordLayouts.h"
#include "quellix/records/ACMSendLocalJob.h"
#include "quellix/records/ACMSetupCommInfo.h"
#include "quellix/records/ACMSetupICCProfiles.h"
#include "quellix/records/ACMSetupList.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace
{

// Swap lists of the shared blocks, written from the layout tables.
const std::vector<Field> kOutputBlock = {
    {0, 4},    {1284, 8, 14},      {1396, 4},          {1400, 4},          {1404, 2},
    {1406, 2}, {1408, 2},          {1410, 2},          {1412, 4},          {1416, 2},
    {1418, 2}, {1420, 4, 12, 144}, {1552, 4, 12, 144}, {1556, 4, 12, 144}, {1560, 4, 12, 144},
};
// Offsets count from the start of one 428-byte colour record (the last field ends at 424 + 4), so
// callers give Reverse the record's position as a base. A row is offset, width, then optionally
// count and stride. Bytes 0 to 127 and 156 to 411 are not listed because they read the same in
// either byte order.
const std::vector<Field> kColorOption = {{128, 4}, {132, 4}, {136, 4}, {140, 8}, {148, 4},
                                         {152, 4}, {412, 4}, {416, 4}, {420, 4}, {424, 4}};

// Every byte of a counted part distinct enough that a missed or extra swap shows.
void Scramble(uint8_t* p, size_t n, uint32_t seed)
{
    FillRandom(p, n, seed);
}

TEST(SetupList, RoundTripSwapAndCounts)
{
    ACMSetupList m;
    m.SetTypeMask(3);
    m.AddEntry("Plotter@LPT1#1~", 1);
    m.AddEntry("Printer@USB1", 0x12345678);
    std::vector<uint8_t> wire = Encode(m);
    // The head is 12 bytes with the entry count at offset 8; each entry takes 128 bytes, so two of
    // them make 268.
    ASSERT_EQ(wire.size(), 12u + 2 * 128);
    EXPECT_EQ(m.Size(), wire.size());

    std::vector<uint8_t> foreign = wire;
    // Reversing the numeric fields of a good body gives what a sender of the other byte order
    // would send. An entry's status is its last four bytes, at 12 + 124 = 136 and 264 here; the
    // text before it stays as it is.
    Reverse(foreign, {{0, 4}, {4, 4}, {8, 4}, {12 + 124, 4}, {12 + 128 + 124, 4}});
    ACMSetupList d;
    // The last argument asks for the swap. The pair that comes back is the result, 1 or 0, and the
    // number of bytes the message took from the body.
    auto [r, n] = Decode(d, foreign, 1);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(n, wire.size());
    EXPECT_EQ(d.GetCount(), 2);
    EXPECT_EQ(d.GetEntryText(0), "Plotter@LPT1#1~");
    // Four different bytes make a missed swap visible: it would read 0x78563412.
    EXPECT_EQ(d.GetEntryStatus(1), 0x12345678);
    EXPECT_EQ(Encode(d), wire);

    // Counts the body does not hold, and negative counts, are refused.
    for (int32_t bad : {3, -1, INT32_MIN, INT32_MAX}) {
        // A count of 3 is just one too many: it needs 12 + 3 * 128 = 396 bytes and the body has
        // 268. INT32_MAX also catches a size computed in 32 bits, where the product with 128 would
        // wrap.
        std::vector<uint8_t> b = wire;
        Put<int32_t>(b, 8, bad);
        ACMSetupList x;
        EXPECT_EQ(Decode(x, b, 0).first, 0) << bad;
    }
}

TEST(SetupCommInfo, FreshSizeTailAndVersions)
{
    ACMSetupCommInfo fresh;
    EXPECT_EQ(fresh.Size(), 836u);
    std::vector<uint8_t> b = Encode(fresh);
    // A 548-byte head and a 288-byte tail. The strings, 64 bytes each, go between the two, so the
    // tail has no fixed offset.
    ASSERT_EQ(b.size(), 548u + 288u);

    ACMSetupCommInfo m;
    m.SetMediaWidth(210.0);
    m.SetSetupName("Setup 1");
    m.SetPortName(std::string(40, 'p')); // longer than its 32 bytes
    m.SetSetupType(19);
    m.SetFlags(ACMSetupCommInfo::kFlagPrefValue3);
    m.AddString("one");
    m.AddString("two");
    m.SetExtraValue(3, 7.5);
    std::vector<uint8_t> wire = Encode(m);
    ASSERT_EQ(wire.size(), 836u + 128);
    // One of the 32 bytes is kept for the terminator, so the 40 characters are cut to 31.
    EXPECT_EQ(m.GetPortName().size(), 31u);

    std::vector<uint8_t> foreign = wire;
    // With two strings the tail starts at 548 + 128 = 676, and only its first four doubles swap.
    // The eight integers from 516 end with the string count at 544.
    Reverse(foreign, {{0, 4}, {4, 8, 4}, {516, 4, 8}, {548 + 128, 8, 4}});
    ACMSetupCommInfo d;
    auto [r, n] = Decode(d, foreign, 1);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(n, wire.size());
    EXPECT_EQ(d.GetString(1), "two");
    EXPECT_EQ(d.GetExtraValue(3), 7.5);
    EXPECT_EQ(Encode(d), wire);

    // Version 1: the tail is not read; it is counted only when the body holds it.
    Put<int32_t>(wire, 0, 1);
    ACMSetupCommInfo v1;
    std::tie(r, n) = Decode(v1, wire, 0);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(n, wire.size());
    // The body still carries 7.5 in its tail, so 0.0 shows that a version-1 read steps over those
    // bytes without storing them.
    EXPECT_EQ(v1.GetExtraValue(3), 0.0);
    std::vector<uint8_t> noTail(wire.begin(), wire.end() - 288);
    std::tie(r, n) = Decode(v1, noTail, 0);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(n, noTail.size());
    // Version 2 without its tail is refused, as are counts the body cannot hold.
    Put<int32_t>(noTail, 0, 2);
    EXPECT_EQ(Decode(v1, noTail, 0).first, 0);
    for (int32_t bad : {-1, 100, INT32_MAX}) {
        // The body copied here was set to version 1 above, so the string count is bounded for that
        // version as well. A count of 100 would need 6400 bytes of strings in a body of 964.
        std::vector<uint8_t> x = wire;
        Put<int32_t>(x, 544, bad);
        EXPECT_EQ(Decode(v1, x, 0).first, 0) << bad;
    }
}

TEST(PrinterRec, FreshValues)
{
    ACMPrinterRec m;
    // The sum is 4356 bytes of head, 4104 of colour entries and 24 of adjustment block. The spot
    // name and resolution tables lie between the head and the entries and are empty here.
    EXPECT_EQ(m.Size(), 8484u);
    std::vector<uint8_t> b = Encode(m);
    ASSERT_EQ(b.size(), 8484u);
    // The values are read from the encoded bytes and not through accessors, so the test pins each
    // offset; an accessor and a wrong layout could agree with each other.
    auto i32 = [&](size_t off) { return vxGetField<int32_t>(b.data(), off); };
    auto i16 = [&](size_t off) { return vxGetField<int16_t>(b.data(), off); };
    EXPECT_EQ(i32(0), 3);
    EXPECT_EQ(vxGetField<double>(b.data(), 260 + 14 * 8), 10.0);
    EXPECT_EQ(vxGetField<double>(b.data(), 260 + 15 * 8), 10.0);
    EXPECT_EQ(vxGetField<float>(b.data(), 920), 1.0f);
    EXPECT_EQ(i16(924), 2040);
    EXPECT_EQ(i16(932), 1);
    EXPECT_EQ(i32(936), 1);
    EXPECT_EQ(i32(940), 69630);
    // The output block fills 1200 to 4348 (1420 + 12 * 144 = 3148 bytes), which is where the two
    // table counts begin.
    const size_t ob = 1200;
    EXPECT_EQ(i32(ob), 1);
    EXPECT_EQ(i32(ob + 1396), 1);
    EXPECT_EQ(i32(ob + 1400), 1);
    EXPECT_EQ(i16(ob + 1404), 5);
    EXPECT_EQ(i16(ob + 1406), 2);
    EXPECT_EQ(i32(ob + 1412), 1);
    const float angles[8] = {105, 75, 90, 45, 105, 75, 45, 45};
    // The last two are crossed on purpose: entry 6 holds 7 and entry 7 holds 6.
    const int32_t inks[8] = {0, 1, 2, 3, 4, 5, 7, 6};
    for (int e = 0; e < 12; ++e) {
        // The same angles are expected in two places: the screens of the output block, 144 bytes
        // apart, and the colour entries, 284 apart. Entry 1 is at 1200 + 1420 + 144 = 2764 and at
        // 4356 + 284 = 4640. Entries 8 to 11 are marked with 1 but have a zero angle and ink.
        const size_t s = ob + 1420 + 144 * e;
        const size_t c = 4356 + 284 * e; // colour entries after the two empty tables
        EXPECT_EQ(i32(s), 1);
        EXPECT_EQ(i32(c), 1);
        EXPECT_EQ(vxGetField<float>(b.data(), s + 136), e < 8 ? angles[e] : 0.0f);
        EXPECT_EQ(vxGetField<float>(b.data(), c + 136), e < 8 ? angles[e] : 0.0f);
        EXPECT_EQ(i32(s + 140), e < 8 ? inks[e] : 0);
    }
    // The thirteenth entry starts with 0, so the marking stops after twelve.
    EXPECT_EQ(i32(4356 + 284 * 12), 0);
}

// Builds a message with noise in its fixed parts and something in each of its lists, for the tests
// that need a full body. The noise goes in first, and the setters and Add calls follow, so that
// the values they write are not overwritten.
ACMPrinterRec FilledPrinter()
{
    ACMPrinterRec m;
    // Starting at 4 leaves the version as it was, and 4 + 4344 = 4348 stops just before the two
    // table counts. Noise in either would make the body undecodable.
    Scramble(m.Body() + 4, 4344, 7); // everything after the version up to the counts
    Scramble(m.ColorEntries(), ACMRecordLayouts::kColorEntriesBlockSize, 8);
    m.SetAdjustValue1(1.25);
    m.SetAdjustValue2(2.5);
    m.SetListColorMode(4);
    m.AddSpotName("Round");
    m.AddSpotName("Ellipse");
    m.AddResolution("720x720");
    std::vector<uint8_t> rec(428);
    for (int i = 0; i < 2; ++i) {
        // Each record has its own seed, so records stored in the wrong order would not compare
        // equal.
        Scramble(rec.data(), rec.size(), 20 + i);
        m.AddColorRecord(rec.data());
    }
    return m;
}

TEST(PrinterRec, RoundTripAndSwap)
{
    ACMPrinterRec m = FilledPrinter();
    std::vector<uint8_t> wire = Encode(m);
    // Spot names take 32 bytes, resolutions 16 and colour records 428, which gives 8484 + 64 + 16
    // + 856 = 9420.
    ASSERT_EQ(wire.size(), 8484u + 2 * 32 + 16 + 2 * 428);

    ACMPrinterRec plain;
    // The native order goes first, so that a layout mistake fails here and is not taken for a swap
    // mistake below.
    ASSERT_EQ(Decode(plain, wire, 0).first, 1);
    EXPECT_EQ(Encode(plain), wire);
    EXPECT_EQ(plain.GetSpotName(1), "Ellipse");
    EXPECT_EQ(plain.GetResolution(0), "720x720");

    std::vector<uint8_t> foreign = wire;
    Reverse(foreign,
            {{0, 4}, {260, 8, 16}, {900, 4, 6}, {924, 2, 5}, {936, 4}, {940, 4}, {4348, 4}, {4352, 4}});
    Reverse(foreign, kOutputBlock, 1200);
    // The tables come before the colour entries and push them along: with two names and one
    // resolution the entries start at 4356 + 80 = 4436 instead of 4356.
    const size_t entries = 4356 + 2 * 32 + 16;
    Reverse(foreign,
            {{0, 4, 14, 284},
             {132, 4, 14, 284},
             {136, 4, 14, 284},
             {140, 4, 14, 284},
             {144, 8, 14, 284},
             {152, 4, 14, 284}},
            entries);
    // The entry block is 4104 bytes, but its 14 entries of 284 fill only 3976; the 128 bytes left
    // over do not swap. The adjustment block therefore starts at 8540, and its last integer, at
    // 8560, is the colour record count.
    const size_t adjust = entries + 4104;
    Reverse(foreign, {{0, 8}, {8, 8}, {16, 4}, {20, 4}}, adjust);
    Reverse(foreign, kColorOption, adjust + 24);
    // The second record follows directly: 8540 + 24 + 428 = 8992, and it ends at 9420 with the
    // body.
    Reverse(foreign, kColorOption, adjust + 24 + 428);
    ACMPrinterRec d;
    auto [r, n] = Decode(d, foreign, 1);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(n, wire.size());
    // The fields hold noise, so one that the decoder fails to swap, or swaps with the wrong width,
    // shows up as a difference from the native body.
    EXPECT_EQ(Encode(d), wire);
}

TEST(PrinterRec, CountsAndVersionsAreBounded)
{
    ACMPrinterRec m = FilledPrinter();
    const std::vector<uint8_t> wire = Encode(m);
    struct Row {
        size_t offset;
        int32_t value;
    };
    // Table counts outside 0..4096, counts beyond the body, colour counts beyond the body.
    const size_t colorCount = 4356 + 2 * 32 + 16 + 4104 + 20;
    for (Row row : {Row{4348, 4097}, Row{4348, -1}, Row{4352, 4097}, Row{4352, -5}, Row{4348, 4096},
                    Row{colorCount, 3}, Row{colorCount, -1}, Row{colorCount, INT32_MAX}}) {
        // Each row changes one count in an otherwise good body. A count of 4096 is within the
        // table limit and is refused for another reason: 4096 names of 32 bytes need 131072 bytes.
        // A colour count of 3 is one more than the body holds.
        std::vector<uint8_t> b = wire;
        Put<int32_t>(b, row.offset, row.value);
        ACMPrinterRec d;
        EXPECT_EQ(Decode(d, b, 0).first, 0) << row.offset << " " << row.value;
    }
    // Every truncation of the body is refused.
    for (size_t cut :
         {size_t{0}, size_t{100}, size_t{4355}, size_t{4356 + 50}, wire.size() - 428, wire.size() - 1}) {
        // The cuts are chosen at the edges: 4355 is one byte short of the head, 4356 + 50 ends
        // inside the second spot name, and the size less 428 drops the last colour record while
        // the count still says 2.
        std::vector<uint8_t> b(wire.begin(), wire.begin() + static_cast<long>(cut));
        ACMPrinterRec d;
        EXPECT_EQ(Decode(d, b, 0).first, 0) << cut;
    }
    // Version 1 stops after the tables; version 2 after the colour entries.
    for (int32_t version : {1, 2}) {
        std::vector<uint8_t> b = wire;
        Put<int32_t>(b, 0, version);
        ACMPrinterRec d;
        auto [r, n] = Decode(d, b, 0);
        EXPECT_EQ(r, 1);
        // The tables end at 4356 + 80 = 4436 and the colour entries at 8540. The rest of the body
        // is neither read nor an error, so the count of bytes taken is smaller than the body.
        EXPECT_EQ(n, 4356u + 80 + (version == 2 ? 4104 : 0));
        EXPECT_EQ(d.GetColorCount(), 0);
    }
}

TEST(PrinterRec, SpotIndexFileIsBoundedTo4096Names)
{
    const vxtest::TempFolder folder("vx_spot");
    const auto dir = folder.path();
    const auto path = (dir / "spots.txt").string();
    {
        // The inner block closes the stream, which flushes the file before it is loaded.
        std::ofstream out(path);
        // The first line gives the number of names that follow, here more than the table may hold.
        out << "5000\n";
        for (int i = 0; i < 5000; ++i)
            out << "Spot" << i << "   = value\n";
    }
    ACMPrinterRec m;
    EXPECT_EQ(m.LoadSpotIndexFile(path), 4096);
    // The name ends before the spaces and the equals sign; the value after them is dropped.
    EXPECT_EQ(m.GetSpotName(0), "Spot0");
    // A full table refuses another name with 0. One more would make 4097, a count that the decoder
    // turns down.
    EXPECT_EQ(m.AddSpotName("more"), 0);
    std::vector<uint8_t> wire = Encode(m);
    ACMPrinterRec d;
    EXPECT_EQ(Decode(d, wire, 0).first, 1); // what is sent is accepted by the receiver
    {
        std::ofstream out(path);
        // Three names under a count of 2, so the third must be left out; the second has no equals
        // sign and is taken as the whole line.
        out << "2\nA=1\nB\nC=3\n";
    }
    // Loading again replaces the 4096 names from before instead of adding to them.
    EXPECT_EQ(m.LoadSpotIndexFile(path), 2);
    EXPECT_EQ(m.GetSpotName(1), "B");
    EXPECT_EQ(m.LoadSpotIndexFile((dir / "missing").string()), 0);
}

TEST(CutterRec, VersionsSwapAndCounts)
{
    ACMCutterRec m;
    m.SetCutterText2("text two");
    m.SetCutterValue(0, 3.5);
    m.SetCutterWord(0x01020304);
    m.SetCutterValue6(6);
    m.SetCutterValue7(7);
    m.AddList1("first");
    m.AddList2("second");
    m.AddList2("third");
    std::vector<uint8_t> wire = Encode(m);
    // The head is 1164 bytes and entries of both lists take 256 each, the first list before the
    // second. The list counts are the head's last two integers, at 1156 and 1160.
    ASSERT_EQ(wire.size(), 1164u + 3 * 256);
    // Neither this value nor the one below was set above: they are defaults of a new message, read
    // at their offsets.
    EXPECT_EQ(vxGetField<double>(wire.data(), 868), 0.02);
    EXPECT_EQ(vxGetField<int32_t>(wire.data(), 880), 1);

    std::vector<uint8_t> foreign = wire;
    Reverse(foreign, {{0, 4}, {836, 8, 5}, {876, 4, 4}, {892, 4}, {896, 4}, {1156, 4}, {1160, 4}});
    ACMCutterRec d;
    auto [r, n] = Decode(d, foreign, 1);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(n, wire.size());
    EXPECT_EQ(d.GetList2(1), "third");
    EXPECT_EQ(Encode(d), wire);

    // A version-1 body is written whole but only its first 892 bytes are read.
    ACMCutterRec v1 = m;
    // The lists and later values stay in the message; only the version changes, so the reader
    // alone decides how much of the body counts.
    v1.SetVersion(1);
    std::vector<uint8_t> b1 = Encode(v1);
    EXPECT_EQ(b1.size(), wire.size());
    ACMCutterRec d1;
    std::tie(r, n) = Decode(d1, b1, 0);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(n, 892u);
    EXPECT_EQ(d1.GetList1Count(), 0);
    // The body does carry 6 for this value, but it lies beyond byte 892 and so keeps its default.
    EXPECT_EQ(d1.GetCutterValue6(), 0);

    for (auto [off, value] :
         {std::pair<size_t, int32_t>{1156, -1}, {1160, -1}, {1156, 4}, {1160, INT32_MAX}}) {
        // Four entries in the first list would need 1164 + 4 * 256 = 2188 bytes of a body of 1932,
        // before the second list is even reached.
        std::vector<uint8_t> b = wire;
        Put<int32_t>(b, off, value);
        EXPECT_EQ(Decode(d1, b, 0).first, 0) << off << " " << value;
    }
    // 1000 bytes would be enough for version 1, which needs 892, but this body has the later
    // version and ends inside its 1164-byte head.
    std::vector<uint8_t> shortSecond(wire.begin(), wire.begin() + 1000);
    EXPECT_EQ(Decode(d1, shortSecond, 0).first, 0);
}

TEST(SetupICCProfiles, ListsValuesSwapAndCounts)
{
    ACMSetupICCProfiles m;
    m.SetSetupName("Printer");
    m.AddName(0, "cmyk.icc");
    m.AddName(1, "rgb.icc");
    m.AddName(1, "srgb.icc");
    // List 3 is the one whose names have a number with them, so its entries cost 68 bytes and
    // those of the other lists 64. List 2 is left empty to check that an empty list takes no room.
    m.AddName(3, "out1.icc", 0x11223344);
    m.AddName(3, "out2.icc", -5);
    std::vector<uint8_t> wire = Encode(m);
    ASSERT_EQ(wire.size(), 84u + 64 * 3 + 68 * 2);

    std::vector<uint8_t> foreign = wire;
    // The numbers are not stored beside their names: all five names come first, then the two
    // values at 84 + 320 = 404 and 408. The four list counts are at 68 to 80.
    const size_t values = 84 + 64 * 5;
    Reverse(foreign, {{0, 4}, {68, 4}, {72, 4}, {76, 4}, {80, 4}, {values, 4}, {values + 4, 4}});
    ACMSetupICCProfiles d;
    auto [r, n] = Decode(d, foreign, 1);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(n, wire.size());
    EXPECT_EQ(d.GetName(3, 1), "out2.icc");
    EXPECT_EQ(d.GetValue(0), 0x11223344);
    EXPECT_EQ(Encode(d), wire);

    for (size_t off : {68, 72, 76, 80})
        for (int32_t bad : {-1, 1000, INT32_MIN}) {
            std::vector<uint8_t> b = wire;
            Put<int32_t>(b, off, bad);
            // The message decoded into already holds good lists, and a bad count in any of the
            // four is still refused. A count of 1000 needs 64000 bytes of a body of 412.
            EXPECT_EQ(Decode(d, b, 0).first, 0) << off << " " << bad;
        }
    // This cuts off the last value while all five names are whole, so checking the names alone
    // would let it through.
    std::vector<uint8_t> noValues(wire.begin(), wire.end() - 4);
    EXPECT_EQ(Decode(d, noValues, 0).first, 0);
}

// Builds a message with two pages, the first with one tile and the second with two, so that the
// pages differ in length and a reader using a fixed step would lose its place.
ACMJobCommInfo FilledJobComm()
{
    ACMJobCommInfo m;
    // Ends at 4 + 1260 = 1264, where the page count is; AddPage keeps that number in step with the
    // pages.
    Scramble(m.Body() + 4, 1260, 31); // up to the page count
    m.SetJobCount(2);
    for (int p = 0; p < 2; ++p) {
        std::array<uint8_t, 92> page;
        // The noise also covers bytes 88 to 91, where an entry holds its tile count. The sizes the
        // tests expect hold only if AddPage does not take that noise as the count.
        Scramble(page.data(), page.size(), 40 + p);
        m.AddPage(page.data());
        for (int t = 0; t < p + 1; ++t) {
            std::array<uint8_t, 76> tile;
            Scramble(tile.data(), tile.size(), 50 + 10 * p + t);
            EXPECT_EQ(m.AddTile(tile.data()), 1);
        }
    }
    return m;
}

TEST(JobCommInfo, FreshValues)
{
    ACMJobCommInfo m;
    std::vector<uint8_t> b = Encode(m);
    ASSERT_EQ(b.size(), 1268u);
    EXPECT_EQ(vxGetField<int32_t>(b.data(), 0), 1);
    EXPECT_EQ(vxGetField<int32_t>(b.data(), 1124), -1);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(vxGetField<double>(b.data(), 1128 + 8 * i), -1.0);
    // Nine integers from 1224; the loop stops before 1260, which is not checked here, and the page
    // count follows at 1264.
    for (size_t off = 1224; off < 1260; off += 4)
        EXPECT_EQ(vxGetField<int32_t>(b.data(), off), -1) << off;
    EXPECT_EQ(vxGetField<int32_t>(b.data(), 1264), 0);
}

TEST(JobCommInfo, RoundTripSwapAndCounts)
{
    ACMJobCommInfo m = FilledJobComm();
    std::vector<uint8_t> wire = Encode(m);
    // A page entry is 92 bytes and a tile 76, and each page is followed by its own tiles: 1268 +
    // 168 + 244 = 1680.
    ASSERT_EQ(wire.size(), 1268u + (92 + 76) + (92 + 2 * 76));

    std::vector<uint8_t> foreign = wire;
    // The run of eleven integers from 1224 ends at 1268, so it takes in the page count. A decoder
    // has to swap that before it can walk the pages.
    Reverse(foreign, {{0, 4}, {1124, 4}, {1128, 8, 12}, {1224, 4, 11}});
    size_t off = 1268;
    for (int p = 0; p < 2; ++p) {
        // The lists cover an entry from end to end: 4 + 64 + 24 = 92 bytes for a page and 4 + 48 +
        // 24 = 76 for a tile. The second page starts at 1268 + 92 + 76 = 1436 only because the
        // first has one tile.
        Reverse(foreign, {{0, 4}, {4, 8, 8}, {68, 4, 6}}, off);
        off += 92;
        for (int t = 0; t < p + 1; ++t) {
            Reverse(foreign, {{0, 4}, {4, 8, 6}, {52, 4, 6}}, off);
            off += 76;
        }
    }
    ACMJobCommInfo d;
    auto [r, n] = Decode(d, foreign, 1);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(n, wire.size());
    EXPECT_EQ(d.GetPageCount(), 2);
    EXPECT_EQ(d.GetTileCount(1), 2);
    EXPECT_EQ(std::memcmp(d.TileEntry(1, 1), m.TileEntry(1, 1), 76), 0);
    // An index one past the end, or below zero, gives a null pointer, for tiles, for pages and for
    // a tile of a page that does not exist.
    EXPECT_EQ(d.TileEntry(1, 2), nullptr);
    EXPECT_EQ(d.TileEntry(2, 0), nullptr);
    EXPECT_EQ(d.PageEntry(-1), nullptr);
    EXPECT_EQ(Encode(d), wire);

    struct Row {
        size_t offset;
        int32_t value;
    };
    // The tile counts are at byte 88 of each page entry. Three tiles on the second page would end
    // at 1436 + 92 + 228 = 1756, past the 1680 bytes there are; a third page has no bytes at all.
    for (Row row : {Row{1264, 3}, Row{1264, -1}, Row{1264, INT32_MAX}, Row{1268 + 88, -1}, Row{1268 + 88, 5},
                    Row{1268 + 92 + 76 + 88, 3}, Row{1268 + 92 + 76 + 88, INT32_MIN}}) {
        std::vector<uint8_t> b = wire;
        Put<int32_t>(b, row.offset, row.value);
        EXPECT_EQ(Decode(d, b, 0).first, 0) << row.offset << " " << row.value;
    }
}

// The page entries are walked to find where the body ends; a tile count equal to the one before
// is not checked again on its own, so every body is also cut short at every length.
TEST(JobCommInfo, PagesOfEqualAndChangingTileCountsEndWhereTheyShould)
{
    // The layouts cover no pages, pages without tiles, runs of equal counts, and counts that rise,
    // fall or drop to zero between neighbours.
    const std::vector<std::vector<int>> layouts = {{},           {0, 0, 0}, {2, 2, 2, 2}, {1, 3, 3, 0, 2},
                                                   {4, 4, 1, 1}, {0, 5}};
    for (const std::vector<int>& tiles : layouts) {
        ACMJobCommInfo m;
        for (size_t p = 0; p < tiles.size(); ++p) {
            std::array<uint8_t, 92> page;
            Scramble(page.data(), page.size(), uint32_t(70 + p));
            m.AddPage(page.data());
            for (int t = 0; t < tiles[p]; ++t)
                ASSERT_EQ(m.AddTile(), 1);
        }
        const std::vector<uint8_t> wire = Encode(m);
        // The length is worked out from the layout, apart from the message's own Size. For {1, 3,
        // 3, 0, 2} it is 1268 + 5 * 92 + 9 * 76 = 2412.
        size_t expected = 1268;
        for (int k : tiles)
            expected += 92 + 76 * size_t(k);
        ASSERT_EQ(wire.size(), expected);
        // The other byte order: the head's numbers, then each entry's.
        std::vector<uint8_t> foreign = wire;
        Reverse(foreign, {{0, 4}, {1124, 4}, {1128, 8, 12}, {1224, 4, 11}});
        size_t off = 1268;
        for (int k : tiles) {
            Reverse(foreign, {{0, 4}, {4, 8, 8}, {68, 4, 6}}, off);
            off += 92;
            for (int t = 0; t < k; ++t, off += 76)
                Reverse(foreign, {{0, 4}, {4, 8, 6}, {52, 4, 6}}, off);
        }
        for (int swap : {0, 1}) {
            const std::vector<uint8_t>& body = swap ? foreign : wire;
            ACMJobCommInfo d;
            auto [r, n] = Decode(d, body, swap);
            ASSERT_EQ(r, 1) << tiles.size() << " pages, swap " << swap;
            EXPECT_EQ(n, wire.size());
            EXPECT_EQ(Encode(d), wire);
            // A body with something after it ends where it did.
            std::vector<uint8_t> longer = body;
            // The filler is not zero, so bytes past the end that were taken for an entry would not
            // pass for an empty one.
            longer.resize(body.size() + 100, 0x5A);
            std::tie(r, n) = Decode(d, longer, swap);
            EXPECT_EQ(r, 1);
            EXPECT_EQ(n, wire.size());
            // Cuts begin at the bare 1268-byte head, which is already too short once the page
            // count is above zero. For the layout without pages the loop does not run.
            for (size_t cut = 1268; cut < body.size(); ++cut) {
                const std::vector<uint8_t> part(body.begin(), body.begin() + static_cast<long>(cut));
                ASSERT_EQ(Decode(d, part, swap).first, 0) << "cut at " << cut << ", swap " << swap;
            }
        }
    }
}

// A decode moves a large block to the offset within a 64-byte line that the received bytes have:
// one message decoded from every offset of a line in turn (its blocks moving each time), from a
// body that holds all of a print part and from one that holds its head alone, reads and copies
// what it was sent.
TEST(JobPrintInfo, DecodesFromEveryOffsetOfALine)
{
    ACMSendLocalJob job;
    job.SetPath(0, "/tmp/job.www");
    job.Settings(0)->SetFileName("job.www");
    // Lists long enough to be placed too: two pages of three tiles, three colour records.
    ACMJobCommInfo* comm = job.Settings(0)->CommInfo();
    for (int p = 0; p < 2; ++p) {
        std::array<uint8_t, 92> page;
        Scramble(page.data(), page.size(), uint32_t(84 + p));
        comm->AddPage(page.data());
        for (int t = 0; t < 3; ++t) {
            std::array<uint8_t, 76> tile;
            Scramble(tile.data(), tile.size(), uint32_t(90 + 3 * p + t));
            comm->AddTile(tile.data());
        }
    }
    ACMJobPrintInfo* print = job.Settings(0)->PrintInfo();
    Scramble(print->Body() + 4, 3772, 81);
    print->SetAdjustValue1(0.25);
    std::vector<uint8_t> rec(428);
    Scramble(rec.data(), rec.size(), 82);
    for (int i = 0; i < 3; ++i)
        print->AddColorRecord(rec.data());
    // Version 1 makes the second part's print message a head alone, so a single body holds both
    // forms.
    job.Settings(1)->PrintInfo()->SetVersion(1);
    job.SetPath(1, "/tmp/job.bmp");
    const std::vector<uint8_t> wire = Encode(job);

    ACMJobPrintInfo alone;
    Scramble(alone.Body() + 4, 3772, 83);
    alone.SetAdjustValue2(0.5);
    const std::vector<uint8_t> full = Encode(alone);
    std::vector<uint8_t> headOnly(full.begin(), full.begin() + 3776);
    // The shortened body must also say version 1: under version 2 the missing 24-byte adjustment
    // block would get it refused.
    Put<int32_t>(headOnly, 0, 1);

    ACMSendLocalJob d;
    ACMJobPrintInfo p;
    std::vector<uint8_t> line(64 + wire.size() + 64);
    // Gives 1 to 64, whichever brings the start to a multiple of 64. With an offset of up to 63
    // added, the body starts at most 127 bytes in and fits the 128 spare bytes.
    const size_t base = 64 - reinterpret_cast<uintptr_t>(line.data()) % 64;
    for (size_t at = 0; at < 64; ++at) {
        // Offsets in an order that moves the blocks back and forth.
        const size_t offset = (at * 37) % 64;
        // As 37 is odd, the steps reach each of the 64 offsets once: 0, 37, 10, 47, 20 and so on.
        char* place = reinterpret_cast<char*>(line.data() + base + offset);
        std::memcpy(place, wire.data(), wire.size());
        // Goes in as the bytes available and comes back as the bytes used, so it is set again
        // before each Save.
        uint32_t n = static_cast<uint32_t>(wire.size());
        // The same message is decoded into on every pass; a new one would never have to move
        // blocks it had already placed.
        ASSERT_EQ(d.Save(place, n, 0), 1) << offset;
        EXPECT_EQ(n, wire.size());
        ASSERT_EQ(Encode(d), wire) << offset;
        EXPECT_EQ(d.GetPath(1), "/tmp/job.bmp");
        EXPECT_EQ(d.Settings(0)->PrintInfo()->GetAdjustValue1(), 0.25);
        EXPECT_EQ(std::memcmp(d.Settings(0)->PrintInfo()->ColorRecord(0), rec.data(), rec.size()), 0);
        EXPECT_EQ(std::memcmp(d.Settings(0)->PrintInfo()->ColorRecord(2), rec.data(), rec.size()), 0);
        ACMSendLocalJob copy = d;
        EXPECT_EQ(Encode(copy), wire) << offset;
        // The copy grows where its lists were placed: the entries it had stay, the new tile is zero.
        ACMJobCommInfo* grown = copy.Settings(0)->CommInfo();
        // The tile goes to the last page, which had three, so it becomes index 3 there.
        ASSERT_EQ(grown->AddTile(), 1);
        EXPECT_EQ(std::memcmp(grown->TileEntry(1, 2), comm->TileEntry(1, 2), 76), 0) << offset;
        EXPECT_EQ(std::count(grown->TileEntry(1, 3), grown->TileEntry(1, 3) + 76, 0), 76) << offset;

        // A full print part, then a head alone: the adjustment block is cleared, not kept.
        const std::vector<uint8_t>& body = at % 2 ? headOnly : full;
        std::memcpy(place, body.data(), body.size());
        n = static_cast<uint32_t>(body.size());
        // This message is reused as well: even passes leave 0.5 in the adjustment block, and the
        // odd pass after them must not still show it.
        ASSERT_EQ(p.Save(place, n, 0), 1) << offset;
        EXPECT_EQ(Encode(p), body) << offset;
        EXPECT_EQ(p.GetAdjustValue2(), at % 2 ? 0.0 : 0.5) << offset;
    }
}

TEST(JobPrintInfo, FreshValuesSwapAndCounts)
{
    ACMJobPrintInfo fresh;
    std::vector<uint8_t> b = Encode(fresh);
    ASSERT_EQ(b.size(), 3800u);
    EXPECT_EQ(vxGetField<int32_t>(b.data(), 0), 2);
    EXPECT_EQ(vxGetField<double>(b.data(), 324), -1.0);
    const int32_t words[6] = {0, 0, -1, 0, -1, -1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(vxGetField<int32_t>(b.data(), 340 + 4 * i), words[i]);
    EXPECT_EQ(vxGetField<int32_t>(b.data(), 364), 1);
    EXPECT_EQ(vxGetField<int32_t>(b.data(), 368), -1);
    // The output block starts at 628 in this message and has the same layout as in the printer
    // message, but other defaults: -1 here where that one has 1 or 5. The crossed ink numbers are
    // the same, with 7 in entry 6.
    EXPECT_EQ(vxGetField<int32_t>(b.data(), 628 + 1396), -1);
    EXPECT_EQ(vxGetField<int16_t>(b.data(), 628 + 1404), -1);
    EXPECT_EQ(vxGetField<int16_t>(b.data(), 628 + 1416), -1);
    EXPECT_EQ(vxGetField<float>(b.data(), 628 + 1420 + 144 * 7 + 136), -1.0f);
    EXPECT_EQ(vxGetField<int32_t>(b.data(), 628 + 1420 + 144 * 6 + 140), 7);

    ACMJobPrintInfo m;
    Scramble(m.Body() + 4, 3772, 61);
    m.SetAdjustValue1(0.5);
    m.SetListColorMode(2);
    std::vector<uint8_t> rec(428);
    Scramble(rec.data(), rec.size(), 62);
    m.AddColorRecord(rec.data());
    std::vector<uint8_t> wire = Encode(m);
    ASSERT_EQ(wire.size(), 3800u + 428);
    std::vector<uint8_t> foreign = wire;
    Reverse(foreign, {{0, 4}, {324, 8}, {332, 8}, {340, 4, 6}, {364, 4}, {368, 4}});
    Reverse(foreign, kOutputBlock, 628);
    // The 24-byte block after the 3776-byte head: two doubles, an integer, and the colour record
    // count at 3796. The records start at 3800.
    Reverse(foreign, {{3776, 8}, {3784, 8}, {3792, 4}, {3796, 4}});
    Reverse(foreign, kColorOption, 3800);
    ACMJobPrintInfo d;
    auto [r, n] = Decode(d, foreign, 1);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(n, wire.size());
    EXPECT_EQ(Encode(d), wire);

    for (int32_t bad : {-1, 2, INT32_MAX}) {
        // The body has one record, so 2 is the smallest count that asks for too much.
        std::vector<uint8_t> x = wire;
        Put<int32_t>(x, 3796, bad);
        EXPECT_EQ(Decode(d, x, 0).first, 0) << bad;
    }
    // Version 1: the head alone, read and written.
    Put<int32_t>(wire, 0, 1);
    ACMJobPrintInfo v1;
    std::tie(r, n) = Decode(v1, wire, 0);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(n, 3776u);
    EXPECT_EQ(v1.GetColorCount(), 0);
    // The version read is kept, so the message now measures and writes itself without the
    // adjustment block.
    EXPECT_EQ(v1.Size(), 3776u);
    const std::vector<uint8_t> again = Encode(v1);
    EXPECT_EQ(again, std::vector<uint8_t>(wire.begin(), wire.begin() + 3776));

    // Inside a local job a version-1 print part does not shift the second part.
    ACMSendLocalJob local;
    // The first part gets 24 bytes shorter. If its size and its encoding disagreed about that, the
    // second path would be read from the wrong place.
    local.Settings(0)->PrintInfo()->SetVersion(1);
    local.SetPath(1, "second");
    ACMSendLocalJob back;
    ASSERT_EQ(Decode(back, Encode(local), 0).first, 1);
    EXPECT_EQ(back.GetPath(1), "second");
    EXPECT_EQ(Encode(back), Encode(local));
}

TEST(JobPrintInfo, AssignedFromAPrinterMessage)
{
    ACMPrinterRec p = FilledPrinter();
    p.SetMarker(77);
    p.SetLabelFlags(0x1234);
    p.SetLabelText("label");
    ACMJobPrintInfo j;
    j = p;
    EXPECT_EQ(std::memcmp(j.DriverOptions(), p.DriverOptions(), 256), 0);
    EXPECT_EQ(j.GetMarker(), 77);
    EXPECT_EQ(j.GetLabelFlags(), 0x1234);
    EXPECT_EQ(j.GetLabelText(), "label");
    // The whole 3148-byte block is taken over, though it lies at 1200 in one message and at 628 in
    // the other.
    EXPECT_EQ(std::memcmp(j.OutputBlock(), p.OutputBlock(), 3148), 0);
    EXPECT_EQ(j.GetColorCount(), 2);
    EXPECT_EQ(std::memcmp(j.ColorRecord(1), p.ColorRecord(1), 428), 0);
    EXPECT_EQ(j.GetPrintValue1(), -1.0); // untouched

    ACMPrinterRec old = FilledPrinter();
    // Version 2 ends before the colour records, so the two that this message still holds are not
    // handed on.
    old.SetVersion(2);
    ACMJobPrintInfo j2;
    j2 = old;
    EXPECT_EQ(j2.GetColorCount(), 0);
}

TEST(JobSettingInfo, EmbeddedMessagesPresentAndAbsent)
{
    ACMJobSettingInfo fresh;
    ASSERT_NE(fresh.CommInfo(), nullptr);
    ASSERT_NE(fresh.PrintInfo(), nullptr);
    // An embedded message that is present adds just its own size to the 324-byte head.
    EXPECT_EQ(fresh.Size(), 324u + fresh.CommInfo()->Size() + fresh.PrintInfo()->Size());

    ACMJobSettingInfo m;
    m.SetFileName("job.wjb");
    m.SetSetupName("Printer");
    *m.CommInfo() = FilledJobComm();
    m.PrintInfo()->SetPrintString("print");
    std::vector<uint8_t> wire = Encode(m);
    ACMJobSettingInfo d;
    auto [r, n] = Decode(d, wire, 0);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(n, wire.size());
    EXPECT_EQ(d.CommInfo()->GetPageCount(), 2);
    EXPECT_EQ(d.PrintInfo()->GetPrintString(), "print");
    EXPECT_EQ(Encode(d), wire);

    // A copy is deep.
    ACMJobSettingInfo copy = d;
    copy.PrintInfo()->SetPrintString("changed");
    EXPECT_EQ(d.PrintInfo()->GetPrintString(), "print");

    ACMJobSettingInfo none;
    none.SetCommInfo(nullptr);
    none.SetPrintInfo(nullptr);
    // An absent one still takes four bytes, so the head and two of them make 332.
    EXPECT_EQ(none.Size(), 332u);
    std::vector<uint8_t> b = Encode(none);
    ASSERT_EQ(b.size(), 332u);
    std::tie(r, n) = Decode(d, b, 0);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(n, 332u);
    // The target held both messages from the decode before; a body without them has to remove
    // them.
    EXPECT_EQ(d.CommInfo(), nullptr);
    EXPECT_EQ(d.PrintInfo(), nullptr);

    // A body cut inside an embedded message is refused.
    for (size_t cut : {size_t{330}, wire.size() - 1, size_t{324 + 1268 + 10}}) {
        // 330 ends six bytes into the first embedded message, 1602 ends ten bytes into its first
        // page entry, and the size less one cuts the print message.
        std::vector<uint8_t> x(wire.begin(), wire.begin() + static_cast<long>(cut));
        EXPECT_EQ(Decode(d, x, 0).first, 0) << cut;
    }
}

TEST(SendLocalJob, SizesPartsAndSwap)
{
    ACMSendLocalJob empty;
    empty.SetSettings(0, nullptr);
    empty.SetSettings(1, nullptr);
    // Each part is a 584-byte head and four bytes for its absent settings: 2 * 588.
    EXPECT_EQ(empty.Size(), 1176u);

    ACMSendLocalJob m;
    EXPECT_EQ(m.GetVersion(0), 2);
    EXPECT_EQ(m.GetVersion(1), 0);
    m.SetPath(0, "/tmp/job.www");
    m.SetSetupName(0, "Printer");
    m.SetFlags(0, ACMSendLocalJob::kFlagSecondPart);
    m.SetPath(1, "/tmp/job.bmp");
    m.SetFlags(1, ACMSendLocalJob::kFlagPreview);
    m.SetSettings(1, nullptr);
    m.Settings(0)->SetFileName("job.www");
    std::vector<uint8_t> wire = Encode(m);
    ASSERT_EQ(wire.size(), 584u + m.Settings(0)->Size() + 588u);

    // The heads are carried as they are; the embedded settings swap by their own lists.
    std::vector<uint8_t> foreign = wire;
    const size_t s = 584;
    // The settings start after the first 584-byte head, their communication message 324 bytes
    // later, and the print message 1268 after that, which holds only because this job has no
    // pages.
    Reverse(foreign, {{0, 4}}, s);
    Reverse(foreign, {{0, 4}, {1124, 4}, {1128, 8, 12}, {1224, 4, 11}}, s + 324);
    const size_t pi = s + 324 + 1268;
    Reverse(foreign, {{0, 4}, {324, 8}, {332, 8}, {340, 4, 6}, {364, 4}, {368, 4}}, pi);
    Reverse(foreign, kOutputBlock, pi + 628);
    Reverse(foreign, {{3776, 8}, {3784, 8}, {3792, 4}, {3796, 4}}, pi);
    ACMSendLocalJob d;
    auto [r, n] = Decode(d, foreign, 1);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(n, wire.size());
    EXPECT_EQ(d.GetPath(1), "/tmp/job.bmp");
    EXPECT_EQ(d.Settings(1), nullptr);
    EXPECT_EQ(Encode(d), wire);

    ACMSendLocalJob copy = d;
    EXPECT_EQ(Encode(copy), wire);

    std::vector<uint8_t> cut(wire.begin(), wire.end() - 1);
    // The byte removed belongs to the four that stand for the second part's absent settings, so
    // even that mark has to be whole.
    EXPECT_EQ(Decode(d, cut, 0).first, 0);
}

// Each part's settings present or absent: the whole body is taken and encodes to the same bytes,
// and a body cut to any shorter length is refused and leaves the message it was decoded into as
// it was.
TEST(SendLocalJob, EveryPartPresentOrAbsentAndEveryCut)
{
    ACMSendLocalJob earlier;
    earlier.SetPath(0, "/tmp/earlier.www");
    earlier.Settings(1)->SetSetupName("Earlier");
    const std::vector<uint8_t> before = Encode(earlier);
    for (const auto& [first, second] :
         {std::pair{true, true}, {true, false}, {false, true}, {false, false}}) {
        ACMSendLocalJob m;
        m.SetPath(0, "/tmp/job.www");
        m.SetPath(1, "/tmp/job.bmp");
        if (first)
            m.Settings(0)->SetFileName("job.www");
        else
            m.SetSettings(0, nullptr);
        if (second)
            m.Settings(1)->PrintInfo()->SetVersion(1);
        else
            m.SetSettings(1, nullptr);
        const std::vector<uint8_t> wire = Encode(m);
        // Starts from a filled message, so a path or settings left over from before would show
        // when it is encoded again.
        ACMSendLocalJob d = earlier;
        auto [r, n] = Decode(d, wire, 0);
        ASSERT_EQ(r, 1) << first << second;
        EXPECT_EQ(n, wire.size()) << first << second;
        EXPECT_EQ(Encode(d), wire) << first << second;
        EXPECT_EQ(d.Settings(0) != nullptr, first);
        EXPECT_EQ(d.Settings(1) != nullptr, second);
        for (size_t cut = 0; cut < wire.size(); ++cut) {
            const std::vector<uint8_t> part(wire.begin(), wire.begin() + static_cast<long>(cut));
            // A new copy for each cut, so damage from one refused body cannot hide behind or cause
            // the next failure.
            ACMSendLocalJob target = earlier;
            ASSERT_EQ(Decode(target, part, 0).first, 0) << first << second << " cut at " << cut;
            // The decoder may not store a part before it knows that the whole body is good: with a
            // cut in the second part the first is complete, yet nothing of it may appear.
            ASSERT_EQ(Encode(target), before) << first << second << " cut at " << cut;
        }
    }
}

} // namespace
