// Every record in every stored version: a stream built by the reference encoder decodes to the
// expected values, and the record's own writer then produces the current layout byte for byte.
#include "RecordTestKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace kit;

namespace
{

struct VersionCase {
    const char* record;
    int version;
    // Encodes the sample at `version` with the reference encoder, reads it with the record's own
    // reader, and returns {current layout of the read record by its own writer, reference
    // encoding of what it should now hold, bytes left unread}.
    std::function<void(int version, Bytes& written, Bytes& expected, uint64_t& left)> run;
};

template <class T, class Enc, class Expect>
void roundTrip(const T& sample, int version, Enc encode, Expect expect, int currentVersion, Bytes& written,
               Bytes& expected, uint64_t& left)
{
    T read;
    left = load(encode(sample, version), read);
    written = store(read);
    expected = encode(expect(sample, version), currentVersion);
}

std::vector<VersionCase> versionCases()
{
    std::vector<VersionCase> cases;
    for (int v = 1; v <= 4; ++v) {
        cases.push_back({"ARipOpt", v, [](int v, Bytes& w, Bytes& e, uint64_t& left) {
                             // A standalone read takes the current layout; older layouts only
                             // come embedded, with their record's version.
                             ARipOpt read;
                             left = loadWith(refRipOpt(sampleRipOpt(1, 3), v),
                                             [&](AArchive& ar) { read.readFrom(ar, v); });
                             w = store(read);
                             e = refRipOpt(expectRipOptAfter(sampleRipOpt(1, 3), v), 4);
                         }});
        cases.push_back({"APrinterRec", v, [](int v, Bytes& w, Bytes& e, uint64_t& left) {
                             roundTrip(samplePrinter(2), v, refPrinter, expectPrinterAfter, 4, w, e, left);
                         }});
        cases.push_back({"AJobPrintInfo", v, [](int v, Bytes& w, Bytes& e, uint64_t& left) {
                             roundTrip(sampleJobPrint(3), v, refJobPrint, expectJobPrintAfter, 4, w, e, left);
                         }});
    }
    for (int v = 1; v <= 2; ++v) {
        cases.push_back({"ASetupCommonRec", v, [](int v, Bytes& w, Bytes& e, uint64_t& left) {
                             roundTrip(sampleSetupCommon(4), v, refSetupCommon, expectSetupCommonAfter, 2, w,
                                       e, left);
                         }});
        cases.push_back({"ANewColorOpt", v, [](int v, Bytes& w, Bytes& e, uint64_t& left) {
                             ANewColorOpt read;
                             left = load(refNewColorOpt(sampleNewColorOpt(5), v), read);
                             w = store(read);
                             ANewColorOpt expect = sampleNewColorOpt(5);
                             if (v < 2)
                                 expect.colorModeEntry = AColorModeEntry();
                             e = refNewColorOpt(expect, 2);
                         }});
    }
    for (int v = 1; v <= 3; ++v)
        cases.push_back({"ACutterRec", v, [](int v, Bytes& w, Bytes& e, uint64_t& left) {
                             roundTrip(sampleCutter(6), v, refCutter, expectCutterAfter, 3, w, e, left);
                         }});
    auto same = [](const auto& s, int) { return s; };
    cases.push_back({"ADocuPrinterRec", 1, [same](int, Bytes& w, Bytes& e, uint64_t& left) {
                         roundTrip(
                             sampleDocuPrinter(7), 1,
                             [](const ADocuPrinterRec& r, int) { return refDocuPrinter(r); }, same, 1, w, e,
                             left);
                     }});
    cases.push_back({"APrintLabel", 0, [same](int, Bytes& w, Bytes& e, uint64_t& left) {
                         roundTrip(
                             sampleLabel(8), 0, [](const APrintLabel& r, int) { return refLabel(r); }, same,
                             0, w, e, left);
                     }});
    cases.push_back({"ATileInfo", 0, [same](int, Bytes& w, Bytes& e, uint64_t& left) {
                         roundTrip(
                             sampleTile(9), 0, [](const ATileInfo& r, int) { return refTile(r); }, same, 0, w,
                             e, left);
                     }});
    for (int tiles : {0, 1, 3})
        cases.push_back({"APageInfo", tiles, [same](int tiles, Bytes& w, Bytes& e, uint64_t& left) {
                             roundTrip(
                                 samplePage(10, tiles), 0, [](const APageInfo& r, int) { return refPage(r); },
                                 same, 0, w, e, left);
                         }});
    for (int pages : {0, 3})
        cases.push_back({"AJobCommonInfo", pages, [same](int pages, Bytes& w, Bytes& e, uint64_t& left) {
                             roundTrip(
                                 sampleJobCommon(11, pages), 1,
                                 [](const AJobCommonInfo& r, int) { return refJobCommon(r); }, same, 1, w, e,
                                 left);
                         }});
    for (int colors : {0, 2})
        cases.push_back({"AJobCutInfo", colors, [same](int colors, Bytes& w, Bytes& e, uint64_t& left) {
                             roundTrip(
                                 sampleJobCut(12, colors), 1,
                                 [](const AJobCutInfo& r, int) { return refJobCut(r); }, same, 1, w, e, left);
                         }});
    return cases;
}

} // namespace

TEST(RecordVersions, EveryRecordInEveryStoredVersionDecodesAndWritesTheCurrentLayout)
{
    for (const VersionCase& c : versionCases()) {
        SCOPED_TRACE(std::string(c.record) + " version/variant " + std::to_string(c.version));
        Bytes written, expected;
        uint64_t left = 99;
        c.run(c.version, written, expected, left);
        EXPECT_EQ(left, 0u) << "the reader must consume exactly what the writer of that version wrote";
        EXPECT_EQ(written, expected);
    }
}

TEST(RecordVersions, CurrentWritersMatchTheReferenceLayout)
{
    EXPECT_EQ(store(sampleRipOpt(1, 3)), refRipOpt(sampleRipOpt(1, 3), 4));
    EXPECT_EQ(store(samplePrinter(2)), refPrinter(samplePrinter(2), 4));
    EXPECT_EQ(store(sampleJobPrint(3)), refJobPrint(sampleJobPrint(3), 4));
    EXPECT_EQ(store(sampleSetupCommon(4)), refSetupCommon(sampleSetupCommon(4), 2));
    EXPECT_EQ(store(sampleCutter(6)), refCutter(sampleCutter(6), 3));
    EXPECT_EQ(store(sampleJobCommon(11, 2)), refJobCommon(sampleJobCommon(11, 2)));
    EXPECT_EQ(store(sampleJobCut(12, 2)), refJobCut(sampleJobCut(12, 2)));
    // Fixed sizes the layouts give.
    EXPECT_EQ(store(AColorModeEntry()).size(), 144u);
    EXPECT_EQ(store(ANewColorOpt()).size(), 428u);
    EXPECT_EQ(store(APrintLabel()).size(), 260u);
    EXPECT_EQ(store(ADocuPrinterRec()).size(), 296u);
    EXPECT_EQ(store(AColorOpt()).size(), 140u);
    EXPECT_EQ(store(AScreenOpt()).size(), 2u + 12u * 140u);
    EXPECT_EQ(store(AJobEngraveInfo()).size(), 0u);
}

TEST(RecordVersions, VersionFieldsAfterReading)
{
    {
        APrinterRec r;
        load(refPrinter(samplePrinter(1), 2), r);
        EXPECT_EQ(r.version, 4);
    }
    {
        AJobPrintInfo p;
        p.printValue3 = 5;
        p.printValue4 = 6;
        load(refJobPrint(sampleJobPrint(1), 2), p);
        EXPECT_EQ(p.version, 4);
        EXPECT_EQ(p.printValue3, 5);
        EXPECT_EQ(p.printValue4, 6);
    }
    {
        ASetupCommonRec s;
        load(refSetupCommon(sampleSetupCommon(1), 1), s);
        EXPECT_EQ(s.version, 1);
        EXPECT_EQ(s.deviceCode1, 0);
        EXPECT_EQ(s.deviceCode2, 1);
    }
    {
        ACutterRec c;
        load(refCutter(sampleCutter(1), 1), c);
        EXPECT_EQ(c.version, 1);
        EXPECT_EQ(c.cutterList1.GetSize(), 0);
        // Written again it is a version-3 stream that reads back the same, lists still empty.
        ACutterRec again;
        EXPECT_EQ(load(store(c), again), 0u);
        EXPECT_EQ(again.version, 3);
        EXPECT_EQ(again.cutterList2.GetSize(), 0);
        EXPECT_EQ(again.cutterText1, c.cutterText1);
    }
    {
        ANewColorOpt o;
        Bytes v1 = refNewColorOpt(sampleNewColorOpt(1), 1);
        EXPECT_EQ(v1.size(), 284u);
        EXPECT_EQ(load(v1, o), 0u);
        EXPECT_EQ(o.version, 2);
        EXPECT_TRUE(o.colorModeEntry == AColorModeEntry());
    }
}

// Readers take each block by the stored version ("above N"): a stored 0 reads none of the blocks a
// later version added, a version newer than this build reads every block the build knows. Neither
// is a damaged stream; the record's writer then gives the current layout.
TEST(RecordVersions, StoredVersionZeroAndNewerVersionsReadByTheirBlocks)
{
    for (int v : {0, 5, 9}) {
        SCOPED_TRACE("stored version " + std::to_string(v));
        Bytes w, e;
        uint64_t left = 99;
        roundTrip(samplePrinter(2), v, refPrinter, expectPrinterAfter, 4, w, e, left);
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(w, e) << "APrinterRec";
        roundTrip(sampleJobPrint(3), v, refJobPrint, expectJobPrintAfter, 4, w, e, left);
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(w, e) << "AJobPrintInfo";
        roundTrip(sampleSetupCommon(4), v, refSetupCommon, expectSetupCommonAfter, 2, w, e, left);
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(w, e) << "ASetupCommonRec";
        roundTrip(sampleCutter(6), v, refCutter, expectCutterAfter, 3, w, e, left);
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(w, e) << "ACutterRec";
        ANewColorOpt opt;
        EXPECT_EQ(load(refNewColorOpt(sampleNewColorOpt(5), v), opt), 0u);
        ANewColorOpt expect = sampleNewColorOpt(5);
        if (v < 2)
            expect.colorModeEntry = AColorModeEntry();
        EXPECT_EQ(store(opt), refNewColorOpt(expect, 2)) << "ANewColorOpt";
    }

    // Version 0 in detail. The printer record reads the old screening in all twelve slots (only
    // version 1 stored four), no colour mode and no version-4 block.
    const APrinterRec src = samplePrinter(2);
    APrinterRec printer;
    EXPECT_EQ(load(refPrinter(src, 0), printer), 0u);
    EXPECT_EQ(printer.version, 4);
    const APrinterRec fresh;
    EXPECT_EQ(printer.ripOptions.colorMode, fresh.ripOptions.colorMode);
    EXPECT_EQ(printer.ripOptions.vectorIntent, fresh.ripOptions.vectorIntent);
    EXPECT_EQ(printer.printerValue16, fresh.printerValue16);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(printer.ripOptions.colorOpts[i].angle, src.ripOptions.colorOpts[i].angle) << "slot " << i;
        EXPECT_EQ(printer.ripOptions.colorOpts[i].colorantIndex, src.ripOptions.colorOpts[i].colorantIndex);
    }
    EXPECT_EQ(printer.ripOptions.cmykProfile, src.ripOptions.cmykProfile);

    // The setup record keeps the stored 0, and its version-2 block keeps its defaults.
    ASetupCommonRec setup;
    EXPECT_EQ(load(refSetupCommon(sampleSetupCommon(4), 0), setup), 0u);
    EXPECT_EQ(setup.version, 0);
    EXPECT_EQ(setup.deviceCode2, 1);
    EXPECT_EQ(setup.jobFlags, 0);
    EXPECT_EQ(setup.setupName, sampleSetupCommon(4).setupName);

    // The cutter record keeps the stored version; one of 0 has neither lists nor the last values.
    ACutterRec cutter;
    EXPECT_EQ(load(refCutter(sampleCutter(6), 0), cutter), 0u);
    EXPECT_EQ(cutter.version, 0);
    EXPECT_EQ(cutter.cutterList1.GetSize(), 0);
    EXPECT_EQ(cutter.cutterValue7, ACutterRec().cutterValue7);

    // Version 5: everything this build knows, the version-4 block included.
    AJobPrintInfo print;
    const AJobPrintInfo printSrc = sampleJobPrint(3);
    EXPECT_EQ(load(refJobPrint(printSrc, 5), print), 0u);
    EXPECT_EQ(print.version, 4);
    EXPECT_EQ(print.printValue3, printSrc.printValue3);
    EXPECT_EQ(print.printValue4, printSrc.printValue4);
    EXPECT_EQ(print.ripOptions.cmykPageOnly, printSrc.ripOptions.cmykPageOnly);
}
