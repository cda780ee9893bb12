// Damaged and hostile streams: every failure is the archive's damaged-stream error, never a crash,
// a hang or a huge allocation.
#include "RecordTestKit.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kit;

namespace
{

struct StreamCase {
    const char* record;
    Bytes valid;
    std::function<void(AArchive&)> read;
};

template <class T> std::function<void(AArchive&)> reader()
{
    return [](AArchive& ar) {
        T rec;
        ar >> rec;
    };
}

std::vector<StreamCase> validStreams()
{
    return {
        {"ARipOpt", refRipOpt(sampleRipOpt(1, 2), 4), reader<ARipOpt>()},
        {"ANewColorOpt", refNewColorOpt(sampleNewColorOpt(1), 2), reader<ANewColorOpt>()},
        {"APrintLabel", refLabel(sampleLabel(1)), reader<APrintLabel>()},
        {"ASetupCommonRec", refSetupCommon(sampleSetupCommon(1), 2), reader<ASetupCommonRec>()},
        {"ACutterRec", refCutter(sampleCutter(1), 3), reader<ACutterRec>()},
        {"APrinterRec v1", refPrinter(samplePrinter(1), 1), reader<APrinterRec>()},
        {"APrinterRec", refPrinter(samplePrinter(1), 4), reader<APrinterRec>()},
        {"ADocuPrinterRec", refDocuPrinter(sampleDocuPrinter(1)), reader<ADocuPrinterRec>()},
        {"APageInfo", refPage(samplePage(1, 2)), reader<APageInfo>()},
        {"AJobCommonInfo", refJobCommon(sampleJobCommon(1, 2)), reader<AJobCommonInfo>()},
        {"AJobCutInfo", refJobCut(sampleJobCut(1, 2)), reader<AJobCutInfo>()},
        {"AJobPrintInfo v2", refJobPrint(sampleJobPrint(1), 2), reader<AJobPrintInfo>()},
        {"AJobPrintInfo", refJobPrint(sampleJobPrint(1), 4), reader<AJobPrintInfo>()},
        // Stored versions 0 and above the newest read by their blocks, and still fail when cut short.
        {"APrinterRec v0", refPrinter(samplePrinter(1), 0), reader<APrinterRec>()},
        {"APrinterRec v5", refPrinter(samplePrinter(1), 5), reader<APrinterRec>()},
        {"ASetupCommonRec v0", refSetupCommon(sampleSetupCommon(1), 0), reader<ASetupCommonRec>()},
        {"ACutterRec v7", refCutter(sampleCutter(1), 7), reader<ACutterRec>()},
        {"ANewColorOpt v0", refNewColorOpt(sampleNewColorOpt(1), 0), reader<ANewColorOpt>()},
    };
}

int causeOf(const Bytes& bytes, const std::function<void(AArchive&)>& read)
{
    try {
        loadWith(bytes, read);
    } catch (const AArchiveException& e) {
        return e.m_cause;
    }
    return 0;
}

} // namespace

TEST(RecordDamagedInput, EveryTruncationFailsAsADamagedStream)
{
    for (const StreamCase& c : validStreams()) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(causeOf(c.valid, c.read), 0);
        for (size_t cut = 0; cut < c.valid.size(); ++cut) {
            Bytes shorter(c.valid.begin(), c.valid.begin() + static_cast<std::ptrdiff_t>(cut));
            ASSERT_EQ(causeOf(shorter, c.read), AArchiveException::endOfFile) << "cut at " << cut;
        }
    }
}

TEST(RecordDamagedInput, CountsThatCannotBeRightAreRejected)
{
    struct Case {
        const char* what;
        Bytes bytes;
        std::function<void(AArchive&)> read;
    };
    // Streams whose count field is replaced by a hostile value, the rest as written.
    auto setupWithStringCount = [](int32_t count) {
        ASetupCommonRec r;
        Builder w;
        Bytes good = refSetupCommon(r, 2);
        // version, state, 5 empty strings, type, 2 strings, done mode, 1 string, 2 i32, 6 f64
        const size_t countAt = 2 + 2 + 5 * 1 + 2 + r.jobFolder.GetLength() + 1 + 1 + 2 +
                               r.archiveFolder.GetLength() + 1 + 8 + 48;
        w.raw(good.data(), countAt).i32(count);
        w.raw(good.data() + countAt + 4, good.size() - countAt - 4);
        return w.b;
    };
    auto pageWithTiles = [](uint32_t count) {
        Builder w;
        w.zeros(48).i32(0).f32(1).i32(0).u32(count);
        w.zeros(200);
        return w.b;
    };
    auto jobWithPages = [](uint32_t count) {
        AJobCommonInfo j;
        Bytes good = refJobCommon(j);
        // The page count sits 24 bytes before the end (u32 count, 2 f64, 2 i16).
        Builder w;
        w.raw(good.data(), good.size() - 24).u32(count).raw(good.data() + good.size() - 20, 20);
        return w.b;
    };
    auto ripWithList = [](int32_t count) {
        ARipOpt r;
        Bytes good = refRipOpt(r, 4);
        // The count sits 24 bytes before the end (then 2 f64 and an i32).
        Builder w;
        w.raw(good.data(), good.size() - 24).i32(count).raw(good.data() + good.size() - 20, 20);
        return w.b;
    };
    auto cutWithColors = [](int16_t count) {
        AJobCutInfo c;
        Bytes good = refJobCut(c);
        // The colour count is followed by the three empty lists (3 x i32).
        Builder w;
        w.raw(good.data(), good.size() - 14).i16(count).raw(good.data() + good.size() - 12, 12);
        return w.b;
    };
    const std::vector<Case> cases = {
        {"negative string count", setupWithStringCount(-1), reader<ASetupCommonRec>()},
        {"string count beyond the stream", setupWithStringCount(0x7FFFFFFF), reader<ASetupCommonRec>()},
        {"tile count beyond the stream", pageWithTiles(1000), reader<APageInfo>()},
        {"tile count 0xFFFFFFFF", pageWithTiles(0xFFFFFFFFu), reader<APageInfo>()},
        {"page count 0xFFFFFFFF", jobWithPages(0xFFFFFFFFu), reader<AJobCommonInfo>()},
        {"page count beyond the stream", jobWithPages(5), reader<AJobCommonInfo>()},
        {"colour list beyond the stream", ripWithList(0x7FFFFFFF), reader<ARipOpt>()},
        {"cut colours beyond the stream", cutWithColors(0x7FFF), reader<AJobCutInfo>()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(causeOf(c.bytes, c.read), AArchiveException::endOfFile);
    }

    // The same fields with sound values read fine: the offsets above are right.
    EXPECT_EQ(causeOf(setupWithStringCount(0), reader<ASetupCommonRec>()), 0);
    EXPECT_EQ(causeOf(jobWithPages(0), reader<AJobCommonInfo>()), 0);
    EXPECT_EQ(causeOf(ripWithList(0), reader<ARipOpt>()), 0);
    EXPECT_EQ(causeOf(cutWithColors(0), reader<AJobCutInfo>()), 0);

    // A colour count of 0 or less stands for an empty list.
    for (int32_t count : {0, -5}) {
        ARipOpt r;
        r.colorList.resize(2);
        EXPECT_EQ(loadWith(ripWithList(count), [&](AArchive& ar) { ar >> r; }), 0u);
        EXPECT_TRUE(r.colorList.empty());
    }
    AJobCutInfo c;
    c.colorEntries.resize(3);
    EXPECT_EQ(loadWith(cutWithColors(-2), [&](AArchive& ar) { ar >> c; }), 0u);
    EXPECT_TRUE(c.colorEntries.empty());
}

TEST(RecordDamagedInput, TextsWithoutTerminatorStayInsideTheirBlocks)
{
    // Every fixed text block of a label, a colour option and a setup full to the brim.
    APrintLabel label;
    std::memset(label.labelText, 'L', sizeof label.labelText);
    APrintLabel readLabel;
    ASSERT_EQ(load(store(label), readLabel), 0u);
    EXPECT_EQ(vxBlockText(readLabel.labelText).size(), 256u);

    ANewColorOpt a, b;
    std::memset(a.spotFunction, 'S', sizeof a.spotFunction);
    std::memset(a.colorModeEntry.colorantName, 'C', sizeof a.colorModeEntry.colorantName);
    std::memset(a.colorModeEntry.keyName, 'K', sizeof a.colorModeEntry.keyName);
    ASSERT_EQ(load(store(a), b), 0u);
    EXPECT_TRUE(a == b);
    ANewColorOpt copy;
    copy = b;
    EXPECT_EQ(vxBlockText(copy.colorModeEntry.keyName), std::string(64, 'K'));
    EXPECT_TRUE(copy == b);

    // A 208-character text without terminator is copied whole by assignment and the block
    // after it is its own.
    ASetupCommonRec src;
    std::memset(src.fixedText1, 'F', sizeof src.fixedText1);
    vxBlockSet(src.fixedText2, "second");
    ASetupCommonRec dst;
    dst = src;
    EXPECT_EQ(vxBlockText(dst.fixedText1), std::string(208, 'F'));
    EXPECT_EQ(vxBlockText(dst.fixedText2), "second");
    // Bytes after the first NUL are not carried over by assignment.
    ASetupCommonRec withTail;
    vxBlockSet(withTail.fixedText3, "ab");
    withTail.fixedText3[5] = 'z';
    dst = withTail;
    EXPECT_EQ(dst.fixedText3[5], 0);
}
