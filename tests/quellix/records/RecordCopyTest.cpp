// Defaults, copies, comparisons and the behaviours of reading that the layouts alone don't show.
#include "RecordTestKit.h"

#include <gtest/gtest.h>

using namespace kit;

TEST(RipOptions, DefaultsAndComparison)
{
    ARipOpt def;
    EXPECT_EQ(def.cmykProfile, "High end Swop.icm");
    EXPECT_EQ(def.rgbProfile, "ITU-R_BT.709D65Gamma2.2sRGB.icm");
    EXPECT_EQ(def.ripFlags, 0) << "no preferences: the RIP flag word adds nothing";
    const float angles[14] = {105, 75, 90, 45, 105, 75, 45, 45, 45, 45, 45, 45, 45, 45};
    // Slots 6 and 7 hold 7 and 6, so the index is not simply the slot number. Slots 8 to 11 hold
    // 0, while 12 and 13 hold their own number.
    const int indexes[14] = {0, 1, 2, 3, 4, 5, 7, 6, 0, 0, 0, 0, 12, 13};
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(def.colorOpts[i].angle, angles[i]) << i;
        EXPECT_EQ(def.colorOpts[i].colorantIndex, indexes[i]) << i;
        EXPECT_EQ(vxBlockText(def.colorOpts[i].spotFunction), "Diamond");
        EXPECT_EQ(def.colorOpts[i].frequency, 55.0f);
    }

    ARipOpt back;
    // The target starts with four entries, so a read that only appended, or skipped an empty list,
    // would leave them behind.
    back.colorList.resize(4);
    ASSERT_EQ(load(store(def), back), 0u);
    EXPECT_FALSE(def != back);
    EXPECT_TRUE(back.colorList.empty());

    ANewColorOpt a = sampleNewColorOpt(1), b = sampleNewColorOpt(1);
    vxBlockSet(b.optionText, "something else");
    EXPECT_FALSE(a != b) << "optionText is not compared";
    // optionText already differs without effect, so only this change can make the comparison
    // report a difference.
    b.colorModeEntry.enabled = 1;
    EXPECT_TRUE(a != b);

    // Every compared field of ARipOpt makes a difference.
    std::vector<std::function<void(ARipOpt&)>> changes = {
        [](ARipOpt& r) { r.extraOption++; },         [](ARipOpt& r) { r.ditherType++; },
        [](ARipOpt& r) { r.renderingIntent++; },     [](ARipOpt& r) { r.ripFlags ^= 2; },
        [](ARipOpt& r) { r.densityCurve = "x"; },    [](ARipOpt& r) { r.colorCalibration = 0; },
        [](ARipOpt& r) { r.colorMode = 2; },         [](ARipOpt& r) { r.vectorIntent = 0; },
        [](ARipOpt& r) { r.screenFlags = 1; },       [](ARipOpt& r) { r.colorOpts[13].angle = 1; },
        [](ARipOpt& r) { r.listColorMode = 5; },     [](ARipOpt& r) { r.colorList.emplace_back(); },
        [](ARipOpt& r) { r.adjustValue2 = 0.5; },    [](ARipOpt& r) { r.cmykPageOnly = 1; },
        [](ARipOpt& r) { r.grayProfile = "g.icm"; },
    };
    // Each change is applied to a new default object, so a field that the comparison ignores
    // cannot hide behind another change. For ripFlags, the default 0 becomes 2.
    for (size_t i = 0; i < changes.size(); ++i) {
        ARipOpt changed;
        changes[i](changed);
        EXPECT_TRUE(changed != def) << "change " << i;
    }
}

TEST(RipOptions, OldLayoutsFillWhatTheyHold)
{
    // Version 1: slots 0 to 3 from the stream, 4 to 11 the old screening defaults.
    ARipOpt src = sampleRipOpt(4, 2);
    ARipOpt v1;
    // The options are read directly here, so the caller passes the version to readFrom; it has to
    // match the layout that refRipOpt built.
    ASSERT_EQ(loadWith(refRipOpt(src, 1), [&](AArchive& ar) { v1.readFrom(ar, 1); }), 0u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(v1.colorOpts[i].angle, src.colorOpts[i].angle);
    // Both arrays start at slot 4: slot 6 is checked against angles[2] = 45 and indexes[2] = 7.
    const float angles[8] = {105, 75, 45, 45, 45, 45, 45, 45};
    const int indexes[8] = {4, 5, 7, 6, 0, 0, 0, 0};
    for (int i = 4; i < 12; ++i) {
        EXPECT_EQ(v1.colorOpts[i].angle, angles[i - 4]);
        EXPECT_EQ(v1.colorOpts[i].colorantIndex, indexes[i - 4]);
    }
    // A version 1 read leaves these two at fixed values, while screenFlags comes from the stream.
    // From version 2 on colorMode is stored too, as the check on v2 shows.
    EXPECT_EQ(v1.colorMode, 1);
    EXPECT_EQ(v1.vectorIntent, 4);
    EXPECT_EQ(v1.screenFlags, src.screenFlags);

    // Version 2: the twelve doubles fill colorAdjust of slots 0 to 11; 12 and 13 keep 0.0.
    ARipOpt v2;
    ASSERT_EQ(loadWith(refRipOpt(src, 2), [&](AArchive& ar) { v2.readFrom(ar, 2); }), 0u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(v2.colorOpts[i].colorAdjust, src.colorOpts[i].colorAdjust);
    EXPECT_EQ(v2.colorOpts[12].colorAdjust, 0.0);
    EXPECT_EQ(v2.colorOpts[13].colorAdjust, 0.0);
    EXPECT_EQ(v2.colorMode, src.colorMode);

    // A printer record stored with version 2 carries its options in that layout.
    APrinterRec p = samplePrinter(3);
    APrinterRec read;
    ASSERT_EQ(load(refPrinter(p, 2), read), 0u);
    EXPECT_EQ(read.ripOptions.colorOpts[5].colorAdjust, p.ripOptions.colorOpts[5].colorAdjust);
    EXPECT_TRUE(read.ripOptions.colorList.empty());
    // Storing again upgrades the record: the input was layout 2, the output is layout 4 with the
    // values a version 2 read leaves.
    EXPECT_EQ(store(read), refPrinter(expectPrinterAfter(p, 2), 4));
}

TEST(RipOptions, ListsAreCopiedDeepAndReset)
{
    ARipOpt three = sampleRipOpt(1, 3);
    {
        ARipOpt five = sampleRipOpt(2, 5);
        // The target's list is longer than the source's, so the assignment must drop two entries
        // as well as overwrite three.
        five = three;
        ASSERT_EQ(five.colorCount(), 3);
        EXPECT_FALSE(five != three);
        // Changing the copy must not reach the source. The count is checked again once the copy is
        // destroyed, which would expose a list owned by both objects.
        five.colorList[0].colorAdjust = 99;
        EXPECT_NE(three.colorList[0].colorAdjust, 99);
    }
    EXPECT_EQ(three.colorCount(), 3);

    // The reset clears the two adjust values and the list entries only. colorOpts has a
    // colorAdjust in each slot too, and those must keep their values.
    three.resetColorAdjustInfo();
    EXPECT_EQ(three.adjustValue1, 0.0);
    EXPECT_EQ(three.adjustValue2, 0.0);
    for (const ANewColorOpt& e : three.colorList)
        EXPECT_EQ(e.colorAdjust, 0.0);
    EXPECT_NE(three.colorOpts[0].colorAdjust, 0.0) << "the fixed slots are untouched";

    ARipOpt empty = sampleRipOpt(1, 0);
    empty.resetColorAdjustInfo();
    EXPECT_EQ(empty.adjustValue1, 0.0);
    EXPECT_NE(empty.colorOpts[2].colorAdjust, 0.0);

    // An empty list writes a count of 0.
    Bytes bytes = store(empty);
    Builder tail;
    // These are the last fields in stream order: mode, count, two adjust values, page flag, or 4 +
    // 4 + 8 + 8 + 4 = 28 bytes. With no entries, nothing stands between the count and the doubles,
    // which are 0 because of the reset above.
    tail.i32(empty.listColorMode).u32(0).f64(0).f64(0).i32(empty.cmykPageOnly);
    // The size is asserted first because stepping back further than the start of bytes would be
    // undefined.
    ASSERT_GE(bytes.size(), tail.b.size());
    EXPECT_TRUE(
        std::equal(tail.b.begin(), tail.b.end(), bytes.end() - static_cast<std::ptrdiff_t>(tail.b.size())));
}

TEST(SetupRecords, DefaultsAndAssignment)
{
    ASetupCommonRec s;
    EXPECT_EQ(s.paraTimeoutMs, 20000);
    EXPECT_EQ(s.paraPeriodMs, 600000);
    EXPECT_EQ(s.paraSize, 2048);
    EXPECT_EQ(s.doneMode, 1) << "no preferences: delete";
    EXPECT_EQ(s.setupState, 2);
    EXPECT_EQ(s.deviceCode2, 1);

    // A cutter record read from version 1 keeps the target's two late values when assigned.
    ACutterRec v1;
    ASSERT_EQ(load(refCutter(sampleCutter(3), 1), v1), 0u);
    ACutterRec target;
    // Values that no default would produce by chance show that the assignment leaves them alone.
    // It does take the source's version, so the target becomes a version 1 record.
    target.cutterValue6 = 600;
    target.cutterValue7 = 700;
    target = v1;
    EXPECT_EQ(target.cutterValue6, 600);
    EXPECT_EQ(target.cutterValue7, 700);
    EXPECT_EQ(target.version, 1);
    EXPECT_EQ(target.cutterText1, v1.cutterText1);

    // Reading replaces the cutter lists rather than appending to them.
    ACutterRec filled = sampleCutter(5);
    // The target already holds lists from the same sample, so appending would give 6 entries
    // instead of 3.
    ASSERT_EQ(load(store(sampleCutter(5)), filled), 0u);
    EXPECT_EQ(filled.cutterList2.GetSize(), 3);

    APrinterRec p;
    // Both sides have older versions, 2 and 3, so the 4 afterwards can come only from the
    // assignment itself.
    p.version = 2;
    APrinterRec q = samplePrinter(1);
    q.version = 3;
    p = q;
    EXPECT_EQ(p.version, 4);
    EXPECT_EQ(store(p), store(q));

    ADocuPrinterRec d;
    ADocuPrinterRec e = sampleDocuPrinter(2);
    // The assignment takes the values but not this 7; the target ends at version 1.
    e.version = 7;
    d = e;
    EXPECT_EQ(d.version, 1u);
    EXPECT_EQ(d.docValue2, e.docValue2);
}

TEST(PageRecords, TilesAreAlwaysConsistentWithTheirCount)
{
    // A default page is printed in one default tile, so writing or copying it is well defined.
    APageInfo def;
    EXPECT_EQ(def.tileCount(), 1u);
    EXPECT_EQ(store(def), refPage(def));
    APageInfo copy;
    copy = def;
    EXPECT_EQ(copy.tileCount(), 1u);
    EXPECT_EQ(copy.tiles[0].tileValue2, 180u);

    APageInfo none = samplePage(1, 0);
    // The target begins with its one default tile, so reading a count of 0 has to remove it.
    APageInfo back;
    ASSERT_EQ(load(store(none), back), 0u);
    EXPECT_EQ(back.tileCount(), 0u);

    // Reading three tiles into a page of five must shrink the list. The check on index 2 covers
    // the last tile that remains.
    APageInfo five = samplePage(2, 5);
    ASSERT_EQ(load(store(samplePage(3, 3)), five), 0u);
    ASSERT_EQ(five.tileCount(), 3u);
    EXPECT_EQ(five.tiles[2].tileFile, samplePage(3, 3).tiles[2].tileFile);

    // The status is not stored: a freshly read tile reports 1.
    ATileInfo done = sampleTile(1);
    done.tileStatus = 256;
    ATileInfo fresh;
    ASSERT_EQ(load(store(done), fresh), 0u);
    EXPECT_EQ(fresh.tileStatus, 1);

    // Copies are deep.
    APageInfo target;
    {
        // The source is destroyed before the checks, so a target that shared its tiles would be
        // caught. A new sample with the same arguments serves as the reference.
        APageInfo src = samplePage(4, 2);
        target = src;
    }
    ASSERT_EQ(target.tileCount(), 2u);
    EXPECT_EQ(target.tiles[1].tileFile, samplePage(4, 2).tiles[1].tileFile);
}

TEST(JobRecords, PagesTextsAndRunTimeValues)
{
    AJobCommonInfo three = sampleJobCommon(1, 3);
    AJobCommonInfo back;
    ASSERT_EQ(load(store(three), back), 0u);
    ASSERT_EQ(back.pageCount(), 3u);
    EXPECT_EQ(back.pages[2].tileCount(), 3u);
    EXPECT_EQ(store(back), store(three));

    AJobCommonInfo none;
    // Reading a job without pages must clear the two that are already there.
    none.pages.resize(2);
    ASSERT_EQ(load(store(AJobCommonInfo()), none), 0u);
    EXPECT_EQ(none.pageCount(), 0u);

    AJobCommonInfo five = sampleJobCommon(2, 5);
    five = sampleJobCommon(3, 2);
    EXPECT_EQ(five.pageCount(), 2u);

    // A 20-character jobText2 without terminator survives whole, and the field after it too.
    AJobCommonInfo full;
    // All 20 bytes are set, leaving no NUL, so vxBlockText has to stop at the end of the block. A
    // lost or added byte would also shift resolutionV, which is why it gets a recognisable value.
    std::memset(full.jobText2, 'T', sizeof full.jobText2);
    full.resolutionV = 1440;
    AJobCommonInfo fullBack;
    ASSERT_EQ(load(store(full), fullBack), 0u);
    EXPECT_EQ(vxBlockText(fullBack.jobText2), std::string(20, 'T'));
    EXPECT_EQ(fullBack.resolutionV, 1440);

    // jobValue7 is neither stored nor copied.
    AJobCommonInfo withValue;
    withValue.jobValue7 = 3.5;
    AJobCommonInfo assigned;
    assigned = withValue;
    EXPECT_EQ(assigned.jobValue7, 0.0);
    AJobCommonInfo read;
    ASSERT_EQ(load(store(withValue), read), 0u);
    EXPECT_EQ(read.jobValue7, 0.0);

    // A cut record's colours are lost through the archive; both texts stay.
    AJobCutInfo cut = sampleJobCut(1, 2);
    // A colour other than the default is needed, or losing it in the archive could not be told
    // from keeping it. Plain assignment below keeps it.
    cut.colorEntries[0].color = AColor(0x00123456);
    AJobCutInfo cutBack;
    ASSERT_EQ(load(store(cut), cutBack), 0u);
    ASSERT_EQ(cutBack.colorCount(), 2);
    EXPECT_EQ(cutBack.colorEntries[0].colorText1, cut.colorEntries[0].colorText1);
    EXPECT_EQ(cutBack.colorEntries[0].colorText2, cut.colorEntries[0].colorText2);
    EXPECT_TRUE(cutBack.colorEntries[0].color == AColor());
    AJobCutInfo cutCopy;
    cutCopy = cut;
    EXPECT_TRUE(cutCopy.colorEntries[0].color == cut.colorEntries[0].color);

    // Print information: assignment sets version 4 and takes the run-time colour entry.
    AJobPrintInfo p = sampleJobPrint(1);
    p.colorEntry.colorText1 = "entry";
    AJobPrintInfo q;
    // The old version on the target shows that the 4 is set by the assignment and is not left over
    // from construction.
    q.version = 2;
    q = p;
    EXPECT_EQ(q.version, 4);
    EXPECT_EQ(q.colorEntry.colorText1, "entry");
    EXPECT_FALSE(q.ripOptions != p.ripOptions);

    // An engrave record adds nothing to a stream.
    AJobEngraveInfo engrave;
    EXPECT_TRUE(store(engrave).empty());
    AJobEngraveInfo engraveBack;
    // The record consumes nothing, so all three bytes are reported as unread.
    EXPECT_EQ(load(Bytes{1, 2, 3}, engraveBack), 3u);
}
