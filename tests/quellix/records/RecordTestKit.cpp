/*
 * Gives record tests three matching views of a record: a sample object filled from a seed, the
 * bytes it should occupy in a chosen stored version, and the object expected after those bytes are
 * read back. The ref functions append fields to a Builder in stored order and splice in the bytes
 * of nested records. The expect functions repeat the same version limits from the reading side, so
 * a limit changed in one must be changed in the other. No state is kept between calls; nested
 * samples get their own seeds, multiplied or offset from the outer one.
 */
#include "RecordTestKit.h"

#include <cstdio>

namespace kit
{

namespace
{

// Joins prefix and seed with a dash, so text("Spot", 3) gives "Spot-3". The result is cut to 63
// characters, because snprintf keeps one byte of the buffer for the terminator.
std::string text(const char* prefix, int seed)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s-%d", prefix, seed);
    return buf;
}

// N is deduced from the array, so the block's own size bounds the copy. A text of N or more
// characters fills the block without a terminating zero.
template <size_t N> void setBlock(char (&block)[N], const std::string& s)
{
    // Zeroing first fixes the bytes behind the text; the reference encoder writes whole blocks, so
    // leftovers there would show up in comparisons.
    std::memset(block, 0, N);
    std::memcpy(block, s.data(), s.size() < N ? s.size() : N);
}

// Bytes step by 13 and wrap at 256: seed 1 gives 8, 21, 34, reaches 255 at index 19 and goes on
// with 12. As 13 is odd, no value repeats within 256 bytes.
template <size_t N> void fillBytes(uint8_t (&block)[N], int seed)
{
    for (size_t i = 0; i < N; ++i)
        block[i] = uint8_t(seed * 7 + i * 13 + 1);
}

// Seeds the entries with seed * 10 + i, so list("S", 2, 3) holds "S-20", "S-21" and "S-22". More
// than ten entries would run into the texts of the next seed; n of 0 gives an empty list.
AStringArray list(const char* prefix, int seed, int n)
{
    AStringArray a;
    for (int i = 0; i < n; ++i)
        a.Add(AString(text(prefix, seed * 10 + i).c_str()));
    return a;
}

} // namespace

// The short slot form used before print version 3, 140 bytes long: 128 of text and three 4-byte
// values. It has no colorAdjust, which version 2 stores separately.
Bytes refColorOpt(const char* spot, float freq, float angle, int32_t index)
{
    Builder w;
    w.raw(spot, 128).f32(freq).f32(angle).i32(index);
    return w.b;
}

// Always 144 bytes: two 64-byte names and four 4-byte values. bitsPerColor goes before the two
// flags, and each flag takes a full 4 bytes.
Bytes refModeEntry(const AColorModeEntry& e)
{
    Builder w;
    w.raw(e.colorantName, 64)
        .raw(e.keyName, 64)
        .i32(e.bitsPerColor)
        .i32(e.isSpotColor)
        .i32(e.enabled)
        .u32(e.entryValue);
    return w.b;
}

// The version is written in front and also decides the length: 284 bytes for version 1, and 428
// from version 2 on, when the 144-byte mode entry follows.
Bytes refNewColorOpt(const ANewColorOpt& o, int version)
{
    Builder w;
    w.i32(version)
        .raw(o.spotFunction, 128)
        .f32(o.frequency)
        .f32(o.angle)
        .i32(o.colorantIndex)
        .f64(o.colorAdjust);
    w.i32(o.optionValue).raw(o.optionText, 128);
    // The mode entry comes last, so the version 1 fields keep their offsets in version 2.
    if (version >= 2)
        w.bytes(refModeEntry(o.colorModeEntry));
    return w.b;
}

// Takes 260 bytes whatever the text's length, since the whole 256-byte block is written.
Bytes refLabel(const APrintLabel& l)
{
    Builder w;
    w.u32(l.labelFlags).raw(l.labelText, 256);
    return w.b;
}

// Writes no version of its own: v is the version of the enclosing printer or job print record, and
// a reader has to be told it. Later versions move fields as well as append them, so the order of
// the branches is part of the layout.
Bytes refRipOpt(const ARipOpt& r, int v)
{
    Builder w;
    w.i16(r.ditherType).i16(r.renderingIntent).i16(r.ripFlags);
    // Up to version 2 screenFlags stands before the slots; from version 3 it follows vectorIntent
    // instead. It is written once in either case.
    if (v < 3) {
        w.i16(r.screenFlags);
        // Version 1 stores four slots and version 2 twelve. With 140 bytes a slot, the strings
        // start at offset 568 in version 1 and at 1688 in version 2.
        const int slots = v == 1 ? 4 : 12;
        for (int i = 0; i < slots; ++i) {
            const ANewColorOpt& s = r.colorOpts[i];
            w.bytes(refColorOpt(s.spotFunction, s.frequency, s.angle, s.colorantIndex));
        }
    }
    w.str(r.cmykProfile).str(r.rgbProfile).str(r.grayProfile).str(r.outputProfile).str(r.densityCurve);
    w.i32(r.colorCalibration);
    // colorCalibration is in every version, while colorMode starts with version 2.
    if (v > 1)
        w.i32(r.colorMode);
    // Version 2 keeps its slots in the short form and adds the twelve colorAdjust values as a
    // separate run at the end. From version 3 each value travels inside its slot.
    if (v == 2)
        for (int i = 0; i < 12; ++i)
            w.f64(r.colorOpts[i].colorAdjust);
    // The slots are now written whole, with the inner version fixed at 2 whatever v is, so each
    // takes 428 bytes. No count precedes them.
    if (v > 2) {
        w.i16(r.extraOption).i16(r.vectorIntent).i16(r.screenFlags);
        for (const ANewColorOpt& s : r.colorOpts)
            w.bytes(refNewColorOpt(s, 2));
    }
    // Unlike the fixed slots, colorList varies in length and so has a 32-bit count in front; an
    // empty list still writes the count 0.
    if (v >= 4) {
        w.i32(r.listColorMode).u32(uint32_t(r.colorList.size()));
        for (const ANewColorOpt& e : r.colorList)
            w.bytes(refNewColorOpt(e, 2));
        w.f64(r.adjustValue1).f64(r.adjustValue2).i32(r.cmykPageOnly);
    }
    return w.b;
}

// The leading version word comes from v and not from the record's own version field, so one sample
// can be encoded in each layout.
Bytes refSetupCommon(const ASetupCommonRec& r, int v)
{
    Builder w;
    w.u16(uint16_t(v)).i16(r.setupState);
    w.str(r.setupName).str(r.manufacturerName).str(r.modelName).str(r.deviceText).str(r.portName);
    w.i16(r.setupType).str(r.jobFolder).str(r.shareName).i16(r.doneMode).str(r.archiveFolder);
    // The numbered setup values are not stored in number order: 3 and 4 go here, then 5, 6, 1 and
    // 2 after the strings. Sorting these calls would change the layout.
    w.i32(r.setupValue3).i32(r.setupValue4);
    w.f64(r.mediaWidth)
        .f64(r.mediaHeight)
        .f64(r.mediaValue3)
        .f64(r.mediaValue4)
        .f64(r.offsetV)
        .f64(r.offsetH);
    w.strs(r.setupStrings);
    w.i32(r.setupValue5).i32(r.setupValue6).i32(r.setupValue1).i32(r.setupValue2);
    w.i32(r.paraTimeoutMs).i32(r.paraPeriodMs).i32(r.paraSize);
    w.u16(r.setupID).i16(r.setupShort1).i32(r.autoPrint).i32(r.paraValue);
    // Version 2 appends a tail of 294 bytes: three 2-byte values, four doubles and 256 bytes of
    // fixed text. Version 1 ends before it.
    if (v > 1) {
        w.u16(r.deviceCode1).u16(r.deviceCode2).i16(r.jobFlags);
        w.f64(r.extraValue1).f64(r.extraValue2).f64(r.extraValue3).f64(r.extraValue4);
        w.raw(r.fixedText1, 208).raw(r.fixedText2, 32).raw(r.fixedText3, 16);
    }
    return w.b;
}

// Each version only adds to the end: the three lists from version 2, the last two values from
// version 3. A version 1 body is therefore the start of the later ones, apart from its version
// word.
Bytes refCutter(const ACutterRec& r, int v)
{
    Builder w;
    w.u16(uint16_t(v)).i16(r.cutterShort4).str(r.cutterText1);
    w.f64(r.cutterValue1).f64(r.cutterValue2).f64(r.cutterValue3).f64(r.cutterValue4).f64(r.cutterValue5);
    w.i16(r.cutterShort1).i16(r.cutterShort2).i16(r.cutterShort3).u16(r.cutterWord);
    w.str(r.cutterText2).str(r.cutterText3).raw(r.cutterData, 256);
    if (v > 1)
        w.strs(r.cutterList1).strs(r.cutterList2).strs(r.cutterList3);
    if (v > 2)
        w.i32(r.cutterValue6).i32(r.cutterValue7);
    return w.b;
}

// One version governs the whole record, as v is also handed to refRipOpt. Both the nested options
// and the tail behind them therefore change with it.
Bytes refPrinter(const APrinterRec& r, int v)
{
    Builder w;
    w.u16(uint16_t(v));
    w.raw(r.driverOptions, 256);
    w.f64(r.printerValue1).f64(r.printerValue2).f64(r.printerValue3).f64(r.printerValue4);
    w.f64(r.printerValue5).f64(r.printerValue6).f64(r.printerValue7).f64(r.printerValue8);
    w.u32(r.printerWord1).u32(r.printerWord2).u32(r.printerWord3).u32(r.printerWord4);
    w.i16(r.printerShort1).f64(r.resolutionH);
    w.strs(r.printerStrings).u32(r.printerWord5);
    // resolutionV takes the place between printerValue8 and printerValue10 in the numbering, but
    // is stored apart from resolutionH, with the strings in between.
    w.f64(r.resolutionV)
        .f64(r.printerValue10)
        .f64(r.printerValue11)
        .i16(r.printerShort2)
        .i16(r.printerShort3);
    w.f64(r.printerValue12);
    w.str(r.printerText1).str(r.printerText2).str(r.printerText3).str(r.printerText4).str(r.printerText5);
    w.i16(r.separationMask).f32(r.printScale).i16(r.pageMode).f64(r.printerValue14).f64(r.printerValue15);
    w.bytes(refLabel(r.label)).bytes(refRipOpt(r.ripOptions, v));
    // These two values stand behind the rip options, whose length varies with their strings and
    // list, so they have no fixed offset.
    if (v > 3)
        w.i32(r.printerValue16).i32(r.printerValue17);
    return w.b;
}

// The version is taken from the record itself here, as 32 bits, and there is a single layout of
// 296 bytes: ten 4-byte values and the data block.
Bytes refDocuPrinter(const ADocuPrinterRec& r)
{
    Builder w;
    w.u32(r.version).i32(r.docValue1).u32(r.docValue2).u32(r.docValue3).i32(r.docValue4).i32(r.docValue5);
    w.u32(r.docValue6).u32(r.docValue7).u32(r.docValue8).i32(r.docValue9).raw(r.docData, 256);
    return w.b;
}

// The box is written without a count, so its length is fixed by the array type. Only tileFile
// makes the size of a tile vary.
Bytes refTile(const ATileInfo& t)
{
    Builder w;
    for (double d : t.tileBox)
        w.f64(d);
    w.u32(t.tileFlags).u32(t.tileValue1).u32(t.tileMulti).u32(t.tileValue2).str(t.tileFile);
    w.u32(t.tileNumber).u32(t.tileValue3);
    return w.b;
}

// The tile count stands well before the end of the page: the tiles are spliced in after it and the
// remaining page values follow them. A tile of the wrong length would shift all of those.
Bytes refPage(const APageInfo& p)
{
    Builder w;
    w.f64(p.height).f64(p.width).f64(p.left).f64(p.bottom).f64(p.top).f64(p.right);
    w.i32(p.pageValue3).f32(p.pageScale).i32(p.pageValue4).u32(uint32_t(p.tiles.size()));
    for (const ATileInfo& t : p.tiles)
        w.bytes(refTile(t));
    w.i16(p.pageShort3)
        .f64(p.pageValue1)
        .f64(p.pageValue2)
        .i16(p.pageShort4)
        .i16(p.pageShort1)
        .i16(p.pageShort2);
    return w.b;
}

// Has one layout, opened by a constant 1. Pages nest their tiles, so the four closing fields can
// only be found by going through every page.
Bytes refJobCommon(const AJobCommonInfo& j)
{
    Builder w;
    w.u16(1).i16(j.jobType).u32(j.jobId).u16(j.jobWord4);
    w.str(j.setupName).str(j.manufacturerName).str(j.modelName).str(j.jobString4).f64(j.resolutionH);
    w.i16(j.fileKind).str(j.jobFile).f64(j.scaledHeight).f64(j.scaledWidth).str(j.jobString6);
    w.i32(j.submitTime)
        .u16(j.doneMode)
        .u16(j.sendingMode)
        .i32(j.jobWord3)
        .str(j.jobString7)
        .str(j.outputFile);
    w.f64(j.mediaWidth)
        .f64(j.mediaHeight)
        .u32(j.jobCount)
        .f64(j.tilingDistance)
        .f64(j.copyGap)
        .f64(j.jobValue6);
    w.raw(j.jobText2, 20).u32(j.associatedJobId).f64(j.resolutionV).raw(j.jobText1, 128);
    w.u32(uint32_t(j.pages.size()));
    for (const APageInfo& p : j.pages)
        w.bytes(refPage(p));
    w.f64(j.centerOffsetV).f64(j.centerOffsetH).i16(j.jobFlags).i16(j.jobShort2);
    return w.b;
}

// Opens with a constant 1, and its shorts and values are stored out of number order: cutShort1 and
// cutValue1 come after the others of the first group.
Bytes refJobCut(const AJobCutInfo& c)
{
    Builder w;
    w.u16(1)
        .i16(c.cutShort2)
        .i16(c.cutShort3)
        .i16(c.cutShort4)
        .i16(c.cutShort5)
        .f64(c.cutValue2)
        .f64(c.cutValue3);
    w.str(c.cutString1).str(c.cutString2).f64(c.cutValue1);
    w.raw(c.cutText, 256).raw(c.cutData, 512).i16(c.cutShort1).f64(c.cutValue4);
    // This count has 16 bits, while the string lists below use 32. It holds up to 32767 entries; a
    // larger number would not survive the conversion.
    w.i16(int16_t(c.colorEntries.size()));
    for (const AJobColorEntry& e : c.colorEntries)
        w.str(e.colorText1).str(e.colorText2);
    w.strs(c.cutList1).strs(c.cutList2).strs(c.cutList3);
    return w.b;
}

// Follows the same version rule as refPrinter: v selects the rip options' layout and, from version
// 4, the two values behind them.
Bytes refJobPrint(const AJobPrintInfo& p, int v)
{
    Builder w;
    w.u16(uint16_t(v)).i16(p.separationMask).u16(p.printWord1).i16(p.printShort1).raw(p.driverOptions, 256);
    w.i16(p.printShort2)
        .str(p.printString)
        .i16(p.printShort3)
        .u16(p.printWord2)
        .f64(p.printValue1)
        .f64(p.printValue2);
    w.raw(p.printText, 64);
    w.bytes(refLabel(p.label)).bytes(refRipOpt(p.ripOptions, v));
    if (v > 3)
        w.i32(p.printValue3).i32(p.printValue4);
    return w.b;
}

// ---- samples ----------------------------------------------------------------------------------

ANewColorOpt sampleNewColorOpt(int seed)
{
    ANewColorOpt o;
    setBlock(o.spotFunction, text("Spot", seed));
    o.frequency = 60.5f + seed;
    o.angle = 12.25f + seed;
    o.colorantIndex = 30 + seed;
    // Adding 1 keeps the value from being zero for seed 0.
    o.colorAdjust = 0.125 * (seed + 1);
    o.optionValue = 700 + seed;
    setBlock(o.optionText, text("Option", seed));
    setBlock(o.colorModeEntry.colorantName, text("Colorant", seed));
    setBlock(o.colorModeEntry.keyName, text("Key", seed));
    o.colorModeEntry.isSpotColor = 1;
    o.colorModeEntry.enabled = 0;
    // Stays between 2 and 7 for seeds from 0 up: seed 305 leaves a remainder of 5 and gives 7.
    o.colorModeEntry.bitsPerColor = 2 + seed % 6;
    o.colorModeEntry.entryValue = 0xA0000000u + uint32_t(seed);
    return o;
}

APrintLabel sampleLabel(int seed)
{
    APrintLabel l;
    // The mask keeps the seed in the low 12 bits, clear of the fixed flag bit: seed 5 gives
    // 0x20005. Seeds 4096 apart share the same flags.
    l.labelFlags = 0x20000u | uint32_t(seed & 0xFFF);
    setBlock(l.labelText, text("Label", seed));
    return l;
}

// Slots are seeded from seed * 100 and list entries from seed * 100 + 50. For seed 1 that is 100
// onwards and 150 onwards, so an entry mistaken for a slot is noticed.
ARipOpt sampleRipOpt(int seed, int listLength)
{
    ARipOpt r;
    r.cmykProfile = text("cmyk", seed).c_str();
    r.rgbProfile = text("rgb", seed).c_str();
    r.grayProfile = text("gray", seed).c_str();
    r.outputProfile = text("out", seed).c_str();
    r.densityCurve = text("curve", seed).c_str();
    r.colorMode = 8;
    r.colorCalibration = 0;
    r.ditherType = 7;
    r.renderingIntent = 3;
    r.ripFlags = 0x6;
    r.extraOption = int16_t(40 + seed);
    r.vectorIntent = 1;
    r.screenFlags = int16_t(0x100 + seed);
    for (int i = 0; i < ARipOpt::kSlots; ++i)
        r.colorOpts[i] = sampleNewColorOpt(seed * 100 + i);
    r.listColorMode = 9 + seed;
    for (int i = 0; i < listLength; ++i)
        r.colorList.push_back(sampleNewColorOpt(seed * 100 + 50 + i));
    r.adjustValue1 = 1.5 + seed;
    r.adjustValue2 = -2.75 - seed;
    r.cmykPageOnly = 1;
    return r;
}

// Leaves the version field as constructed; refSetupCommon writes its argument instead, and
// expectSetupCommonAfter fills the field in.
ASetupCommonRec sampleSetupCommon(int seed)
{
    ASetupCommonRec r;
    setBlock(r.fixedText1, text("Fixed1", seed));
    setBlock(r.fixedText2, text("Fixed2", seed));
    setBlock(r.fixedText3, text("F3", seed));
    r.extraValue1 = 1.25 + seed;
    r.extraValue2 = 2.25 + seed;
    r.extraValue3 = 3.25 + seed;
    r.extraValue4 = 4.25 + seed;
    r.mediaWidth = 54.0 + seed;
    r.mediaHeight = 100.5 + seed;
    r.mediaValue3 = 7.5;
    r.mediaValue4 = 8.5;
    r.offsetV = 0.25;
    r.offsetH = 0.75;
    r.setupName = text("Setup", seed).c_str();
    r.manufacturerName = text("Maker", seed).c_str();
    r.modelName = text("Model", seed).c_str();
    r.deviceText = text("Device", seed).c_str();
    r.portName = "FILE:";
    r.jobFolder = text("C:\\Jobs\\J", seed).c_str();
    r.shareName = text("Share", seed).c_str();
    r.archiveFolder = text("C:\\Archive\\A", seed).c_str();
    r.setupStrings = list("S", seed, 3);
    r.setupValue1 = 11 + seed;
    r.setupValue2 = 12 + seed;
    r.setupValue3 = 0x1300 + seed;
    r.paraTimeoutMs = 30000;
    r.paraPeriodMs = 900000;
    r.paraSize = 4096;
    r.setupValue4 = 14 + seed;
    r.setupValue5 = 15 + seed;
    r.setupValue6 = 16 + seed;
    r.paraValue = 17 + seed;
    r.autoPrint = 1;
    r.setupState = 3;
    r.setupType = 19;
    // Combines two bits, giving 68.
    r.doneMode = 4 | 64;
    r.setupShort1 = 4;
    r.setupID = uint16_t(200 + seed);
    r.deviceCode1 = 5;
    r.deviceCode2 = 6;
    r.jobFlags = 0x7;
    return r;
}

ACutterRec sampleCutter(int seed)
{
    ACutterRec r;
    // Steps by 3 and wraps at 256, so each byte value occurs once, zeros included. The block has
    // to be handled by its length, as a text copy would stop at the first zero.
    for (int i = 0; i < 256; ++i)
        r.cutterData[i] = char(i * 3 + seed);
    r.cutterValue1 = 1.5 + seed;
    r.cutterValue2 = 2.5;
    r.cutterValue3 = 3.5;
    r.cutterValue4 = 4.5;
    r.cutterValue5 = 5.5;
    r.cutterText1 = text("CutText1", seed).c_str();
    r.cutterList1 = list("L1", seed, 2);
    r.cutterList2 = list("L2", seed, 3);
    r.cutterList3 = list("L3", seed, 1);
    r.cutterText2 = text("CutText2", seed).c_str();
    r.cutterText3 = text("CutText3", seed).c_str();
    r.cutterShort1 = 21;
    r.cutterShort2 = 22;
    r.cutterShort3 = 0x20;
    r.cutterWord = 0xBEEF;
    r.cutterShort4 = 24;
    r.cutterValue6 = 26 + seed;
    r.cutterValue7 = 270 + seed;
    return r;
}

APrinterRec samplePrinter(int seed)
{
    APrinterRec r;
    fillBytes(r.driverOptions, seed);
    // Pointers let one loop number the doubles in this order. With seed 2 the first is 101,
    // resolutionV 109 and resolutionH 113. The loop bound of 15 must match the number of entries.
    double* values[] = {&r.printerValue1, &r.printerValue2,  &r.printerValue3,  &r.printerValue4,
                        &r.printerValue5, &r.printerValue6,  &r.printerValue7,  &r.printerValue8,
                        &r.resolutionV,   &r.printerValue10, &r.printerValue11, &r.printerValue12,
                        &r.resolutionH,   &r.printerValue14, &r.printerValue15};
    for (int i = 0; i < 15; ++i)
        *values[i] = 100.0 + i + seed * 0.5;
    r.printerStrings = list("360x720", seed, 2);
    r.printerText1 = text("C:\\Drivers\\drv", seed).c_str();
    r.printerText2 = text("P2", seed).c_str();
    r.printerText3 = text("P3", seed).c_str();
    r.printerText4 = text("C:\\Profiles", seed).c_str();
    r.printerText5 = text("P5", seed).c_str();
    r.printerWord1 = 0x11111111u + uint32_t(seed);
    r.printerWord2 = 0x22222222u;
    r.printerWord3 = 0x33333333u;
    r.printerWord4 = 0x44444444u;
    r.printerWord5 = 0x55555555u;
    r.printerValue16 = 1600 + seed;
    r.printerValue17 = 1700 + seed;
    r.printScale = 0.75f;
    r.separationMask = 0x7FC;
    r.printerShort1 = 31;
    r.printerShort2 = 32;
    r.printerShort3 = 33;
    r.pageMode = 4;
    r.label = sampleLabel(seed);
    // Three list entries here against two in sampleJobPrint.
    r.ripOptions = sampleRipOpt(seed, 3);
    return r;
}

// The version is not set, so refDocuPrinter writes the one the record was constructed with.
ADocuPrinterRec sampleDocuPrinter(int seed)
{
    ADocuPrinterRec r;
    // Negative for seeds from 0 up; seed 0 is stored as four 0xFF bytes.
    r.docValue1 = -1 - seed;
    r.docValue2 = 2u + uint32_t(seed);
    r.docValue3 = 3;
    r.docValue4 = 0;
    r.docValue5 = 5;
    r.docValue6 = 6;
    r.docValue7 = 7;
    r.docValue8 = 8;
    r.docValue9 = 9;
    setBlock(r.docData, text("DocData", seed));
    return r;
}

ATileInfo sampleTile(int seed)
{
    ATileInfo t;
    // The six edges rise by a half from the seed: seed 10 gives 10, 10.5 and so on to 12.5.
    for (int i = 0; i < 6; ++i)
        t.tileBox[i] = seed + i * 0.5;
    t.tileFile = text("C:\\Jobs\\tile", seed).c_str();
    t.tileFlags = 1;
    t.tileValue1 = 41u + uint32_t(seed);
    t.tileMulti = 42;
    t.tileValue2 = 0;
    t.tileNumber = 44u + uint32_t(seed);
    t.tileValue3 = 45;
    return t;
}

APageInfo samplePage(int seed, int tiles)
{
    APageInfo p;
    // The first and third arguments move together with the seed and stay 10 apart; the other two
    // are fixed, 12.5 apart. The box fields that refPage writes are not assigned anywhere else in
    // this function.
    p.setBox(1.0 + seed, 2.0, 11.0 + seed, 14.5);
    p.pageValue1 = 0.5 + seed;
    p.pageValue2 = 0.25;
    p.pageScale = 1.5f;
    p.pageValue3 = 53;
    p.pageValue4 = 54 + seed;
    p.pageShort1 = 55;
    p.pageShort2 = 56;
    p.pageShort3 = 2;
    p.pageShort4 = 58;
    // Clearing first makes the page hold exactly the number of tiles asked for, whatever it held
    // before, and 0 gives a page without tiles.
    p.tiles.clear();
    for (int i = 0; i < tiles; ++i)
        p.tiles.push_back(sampleTile(seed * 10 + i));
    return p;
}

AJobCommonInfo sampleJobCommon(int seed, int pages)
{
    AJobCommonInfo j;
    setBlock(j.jobText1, text("JobText1", seed));
    setBlock(j.jobText2, text("JobText2", seed));
    j.resolutionV = 720;
    j.resolutionH = 360 + seed;
    j.scaledHeight = 10.5;
    j.scaledWidth = 20.5;
    j.mediaWidth = 54;
    j.mediaHeight = 72;
    j.tilingDistance = 0.5;
    j.copyGap = 0.25;
    j.jobValue6 = 6.5;
    j.centerOffsetV = 0.125;
    j.centerOffsetH = 0.375;
    j.setupName = text("Setup", seed).c_str();
    j.manufacturerName = text("Maker", seed).c_str();
    j.modelName = text("Model", seed).c_str();
    j.jobString4 = text("JS4", seed).c_str();
    j.jobFile = text("C:\\Jobs\\file", seed).c_str();
    j.jobString6 = text("JS6", seed).c_str();
    j.jobString7 = text("JS7", seed).c_str();
    j.outputFile = text("C:\\out", seed).c_str();
    // The top bit is set, so the identifier lies beyond the signed 32-bit range.
    j.jobId = 0x80000000u + uint32_t(seed);
    j.associatedJobId = 77;
    j.submitTime = 1700000000 + seed;
    j.jobWord3 = 63;
    j.jobCount = 3;
    j.jobWord4 = 64;
    j.doneMode = 2;
    j.sendingMode = 4;
    j.jobType = 3;
    j.fileKind = 4;
    j.jobFlags = 0x18;
    j.jobShort2 = 2;
    // Page i gets i + 1 tiles, so pages differ in length too. Seed 1 with three pages gives page
    // seeds 10, 11 and 12 with one, two and three tiles, the last seeded 120 to 122.
    for (int i = 0; i < pages; ++i)
        j.pages.push_back(samplePage(seed * 10 + i, i + 1));
    return j;
}

AJobCutInfo sampleJobCut(int seed, int colors)
{
    AJobCutInfo c;
    // Counts up by one and wraps, so the 512 bytes hold the same 256-byte run twice.
    for (int i = 0; i < 512; ++i)
        c.cutData[i] = char(i + seed);
    setBlock(c.cutText, text("CutText", seed));
    c.cutValue1 = 0.5 + seed;
    c.cutValue2 = 1.5;
    c.cutValue3 = 2.5;
    c.cutValue4 = 3.5;
    c.cutString1 = text("CS1", seed).c_str();
    c.cutString2 = text("CS2", seed).c_str();
    c.cutList1 = list("C1", seed, 1);
    c.cutList2 = list("C2", seed, 2);
    c.cutList3 = list("C3", seed, 3);
    c.cutShort1 = 71;
    c.cutShort2 = 72;
    c.cutShort3 = 73;
    c.cutShort4 = 74;
    c.cutShort5 = 75;
    for (int i = 0; i < colors; ++i) {
        AJobColorEntry e;
        // Both texts share a number, which ties the pair together: seed 1 gives "Red-10" with
        // "Cut-10", then "Red-11" with "Cut-11".
        e.colorText1 = text("Red", seed * 10 + i).c_str();
        e.colorText2 = text("Cut", seed * 10 + i).c_str();
        c.colorEntries.push_back(e);
    }
    return c;
}

AJobPrintInfo sampleJobPrint(int seed)
{
    AJobPrintInfo p;
    // The offset makes these bytes differ from samplePrinter's for the same seed: with seed 1 the
    // block starts at 29 and not at 8. The label and rip options below are shifted by 1 for the
    // same effect.
    fillBytes(p.driverOptions, seed + 3);
    setBlock(p.printText, text("PrintText", seed));
    p.printValue1 = 81.5;
    p.printValue2 = 82.5 + seed;
    p.printValue3 = 83;
    p.printValue4 = 84 + seed;
    p.printWord1 = 85;
    p.printWord2 = 86;
    p.separationMask = 2044;
    p.printShort1 = 1;
    p.printShort2 = 88;
    p.printShort3 = 89;
    p.printString = text("PrintString", seed).c_str();
    p.label = sampleLabel(seed + 1);
    p.ripOptions = sampleRipOpt(seed + 1, 2);
    return p;
}

// ---- what old versions leave ------------------------------------------------------------------

ARipOpt expectRipOptAfter(const ARipOpt& src, int v)
{
    if (v >= 4)
        return src;
    ARipOpt e;
    e.ditherType = src.ditherType;
    e.renderingIntent = src.renderingIntent;
    e.ripFlags = src.ripFlags;
    e.cmykProfile = src.cmykProfile;
    e.rgbProfile = src.rgbProfile;
    e.grayProfile = src.grayProfile;
    e.outputProfile = src.outputProfile;
    e.densityCurve = src.densityCurve;
    e.colorCalibration = src.colorCalibration;
    if (v < 3) {
        // Old screening: the four screen fields of the stored slots, screenFlags.
        e.screenFlags = src.screenFlags;
        // Must agree with the slot count in refRipOpt; in version 1 the slots from index 4 on keep
        // their defaults.
        const int slots = v == 1 ? 4 : 12;
        for (int i = 0; i < slots; ++i) {
            // Copies the whole block, including what follows the text, because all 128 bytes are
            // stored.
            std::memcpy(e.colorOpts[i].spotFunction, src.colorOpts[i].spotFunction, 128);
            e.colorOpts[i].frequency = src.colorOpts[i].frequency;
            e.colorOpts[i].angle = src.colorOpts[i].angle;
            e.colorOpts[i].colorantIndex = src.colorOpts[i].colorantIndex;
        }
    }
    if (v > 1)
        e.colorMode = src.colorMode;
    // Version 3 is left out because the slot assignment below already brings colorAdjust along.
    if (v == 2)
        for (int i = 0; i < 12; ++i)
            e.colorOpts[i].colorAdjust = src.colorOpts[i].colorAdjust;
    if (v == 3) {
        e.extraOption = src.extraOption;
        e.vectorIntent = src.vectorIntent;
        e.screenFlags = src.screenFlags;
        for (int i = 0; i < ARipOpt::kSlots; ++i)
            e.colorOpts[i] = src.colorOpts[i];
    }
    return e;
}

// Copies the source and then resets what version 1 does not store, so a field added to a later
// version needs a reset here.
ASetupCommonRec expectSetupCommonAfter(const ASetupCommonRec& src, int v)
{
    ASetupCommonRec e = src;
    // The record is expected to carry the version it was read from, not the source's.
    e.version = uint16_t(v);
    if (v < 2) {
        const ASetupCommonRec d;
        e.deviceCode1 = d.deviceCode1;
        e.deviceCode2 = d.deviceCode2;
        e.jobFlags = d.jobFlags;
        e.extraValue1 = d.extraValue1;
        e.extraValue2 = d.extraValue2;
        e.extraValue3 = d.extraValue3;
        e.extraValue4 = d.extraValue4;
        std::memcpy(e.fixedText1, d.fixedText1, sizeof e.fixedText1);
        std::memcpy(e.fixedText2, d.fixedText2, sizeof e.fixedText2);
        std::memcpy(e.fixedText3, d.fixedText3, sizeof e.fixedText3);
    }
    return e;
}

// Has two limits: version 1 loses the lists and the last two values, version 2 only the values,
// and version 3 keeps everything.
ACutterRec expectCutterAfter(const ACutterRec& src, int v)
{
    ACutterRec e = src;
    const ACutterRec d;
    if (v < 2) {
        e.cutterList1 = d.cutterList1;
        e.cutterList2 = d.cutterList2;
        e.cutterList3 = d.cutterList3;
    }
    if (v < 3) {
        e.cutterValue6 = d.cutterValue6;
        e.cutterValue7 = d.cutterValue7;
    }
    e.version = uint16_t(v);
    return e;
}

// The nested options are worked out separately with the same v, because they change at versions 2,
// 3 and 4, while the printer's own fields change only at 4.
APrinterRec expectPrinterAfter(const APrinterRec& src, int v)
{
    APrinterRec e = src;
    e.ripOptions = expectRipOptAfter(src.ripOptions, v);
    if (v < 4) {
        const APrinterRec d;
        e.printerValue16 = d.printerValue16;
        e.printerValue17 = d.printerValue17;
    }
    return e;
}

// Mirrors expectPrinterAfter, with printValue3 and printValue4 as the fields that start with
// version 4.
AJobPrintInfo expectJobPrintAfter(const AJobPrintInfo& src, int v)
{
    AJobPrintInfo e = src;
    e.ripOptions = expectRipOptAfter(src.ripOptions, v);
    if (v < 4) {
        const AJobPrintInfo d;
        e.printValue3 = d.printValue3;
        e.printValue4 = d.printValue4;
    }
    return e;
}

} // namespace kit
