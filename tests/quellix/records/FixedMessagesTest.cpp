// Fixed-size messages: round trip, byte order, hand-built bodies, short buffers.
#include "MsgTestUtil.h"
#include "comm/ACMSignature.h"
#include "quellix/records/ACMClientInfo.h"
#include "quellix/records/ACMCutterInteractive.h"
#include "quellix/records/ACMCutterPollSize.h"
#include "quellix/records/ACMCutterShowMe.h"
#include "quellix/records/ACMICCData.h"
#include "quellix/records/ACMICCProfileInfo.h"
#include "quellix/records/ACMJobInfo.h"
#include "quellix/records/ACMQueryForJobInfo.h"
#include "quellix/records/ACMSendFileDataInfo.h"
#include "quellix/records/ACMSendFileStartInfo.h"
#include "quellix/records/ACMSetupChange.h"
#include "quellix/records/ACMSetupICCINFO.h"
#include "quellix/records/ACMSetupNumber.h"
#include "quellix/records/ACMSetupRequireInfo.h"
#include "quellix/records/ACMShowDrvOpt.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace
{

// The parameterised tests see a message through its AMsg base, so make and body carry the two
// things that need the concrete class: building one and reaching its raw bytes. A message joins
// these tests by gaining a row in Cases().
struct FixedCase {
    // This must equal the name the message writes to the log, because
    // ShortBufferWritesNothingAndFails expects the entry "<name>: failed". It also becomes the
    // test's suffix, so it has to be unique and made of letters, digits or underscores.
    const char* name;
    uint32_t size;
    int32_t freshVersion; // -1: no version field
    std::function<std::unique_ptr<AMsg>()> make;
    std::function<uint8_t*(AMsg&)> body;
    std::vector<Field> swaps; // the body's multi-byte fields, written out by hand from its wire layout
};

// A case shows as its message's name (not as the bytes of the structure) in test output.
void PrintTo(const FixedCase& c, std::ostream* os)
{
    *os << c.name;
}

// The static_cast in the body function holds because make and body are built from the same T.
// Passing a FixedCase's body function a message made by another row would be undefined behaviour.
template <typename T> FixedCase Case(const char* name, int32_t version, std::vector<Field> swaps)
{
    return FixedCase{name,
                     T::kBodySize,
                     version,
                     [] { return std::make_unique<T>(); },
                     [](AMsg& m) { return static_cast<T&>(m).Body(); },
                     std::move(swaps)};
}

// A swap entry is offset, width and, for a run of equal fields, a count: {912, 4, 6} stands for
// six 4-byte numbers at 912, 916 and so on up to 932. Text and single bytes have no byte order and
// stay out of the lists, which is why ACMQueryForJobInfo, one text and nothing else, has an empty
// one. A layout change has to be made here by hand as well, since the lists exist to disagree with
// the codec when it is wrong.
std::vector<FixedCase> Cases()
{
    return {
        Case<ACMQueryForJobInfo>("ACMQueryForJobInfo", -1, {}),
        Case<ACMSetupRequireInfo>("ACMSetupRequireInfo", 1, {{0, 4}, {196, 4}}),
        Case<ACMICCProfileInfo>("ACMICCProfileInfo", 0,
                                {{0, 4}, {4, 4}, {8, 4}, {12, 4}, {912, 4, 6}, {1320, 4, 16}, {1384, 4}}),
        Case<ACMCutterInteractive>("ACMCutterInteractive", -1, {{0, 8}, {8, 8}, {16, 4}}),
        Case<ACMCutterPollSize>("ACMCutterPollSize", -1, {{0, 8}, {8, 8}}),
        Case<ACMCutterShowMe>("ACMCutterShowMe", -1, {{0, 8}, {8, 8}, {16, 8}, {24, 8}}),
        Case<ACMSetupICCINFO>("ACMSetupICCINFO", 1, {{0, 4, 11}, {1196, 4, 16}, {1260, 4}}),
        Case<ACMSetupNumber>("ACMSetupNumber", 1, {{0, 4}, {4, 4}, {8, 4}}),
        Case<ACMSetupChange>("ACMSetupChange", 1, {{0, 4}, {4, 4}, {328, 4}}),
        Case<ACMClientInfo>("ACMClientInfo", 1, {{0, 4}, {132, 4}, {136, 4}}),
        Case<ACMICCData>("ACMICCData", 1, {{0, 4}, {324, 4}, {16712, 4}, {16716, 4}, {16720, 4}}),
        Case<ACMShowDrvOpt>("ACMShowDrvOpt", 1, {{0, 4}, {580, 4}, {584, 4}}),
        Case<ACMSendFileDataInfo>("ACMSendFileDataInfo", 1,
                                  {{0, 4}, {324, 4}, {328, 4}, {16716, 4}, {16720, 4}}),
        Case<ACMSignature>("ACMSignature", -1, {{8, 4}, {17, 2}, {40, 4}}),
    };
}

class FixedMessages : public ::testing::TestWithParam<FixedCase>
{
};

TEST_P(FixedMessages, FreshSizeAndVersion)
{
    const FixedCase& c = GetParam();
    auto m = c.make();
    EXPECT_EQ(m->Size(), c.size);
    std::vector<uint8_t> b = Encode(*m);
    ASSERT_EQ(b.size(), c.size);
    // A message without a version field starts with other data, for example the first half of a
    // double in ACMCutterPollSize, so its leading bytes are not compared. Zero is a real
    // expectation, not a skip: ACMICCProfileInfo starts at 0.
    if (c.freshVersion >= 0) {
        int32_t v;
        std::memcpy(&v, b.data(), 4);
        EXPECT_EQ(v, c.freshVersion);
    }
}

// Random bytes fill the whole body, the version included, so these messages have to accept
// whatever value stands there. Results are compared as encoded bytes instead of field by field,
// which also keeps random doubles that happen to be NaN from comparing unequal to themselves.
TEST_P(FixedMessages, RoundTripAndReversedFieldsDecodeToTheSameValues)
{
    const FixedCase& c = GetParam();
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        auto m = c.make();
        FillRandom(c.body(*m), c.size, seed);
        const std::vector<uint8_t> wire = Encode(*m);

        auto plain = c.make();
        auto [r1, n1] = Decode(*plain, wire, 0);
        ASSERT_EQ(r1, 1);
        EXPECT_EQ(n1, c.size);
        EXPECT_EQ(Encode(*plain), wire);

        // Reversing the listed fields imitates a sender of the other byte order, and decoding with
        // swap 1 has to undo exactly that. A field that the codec swaps but the list lacks, or the
        // other way round, leaves reversed bytes in the result. A value that reads the same in
        // both directions would hide this, which three seeds make unlikely.
        std::vector<uint8_t> foreign = wire;
        Reverse(foreign, c.swaps);
        auto swapped = c.make();
        auto [r2, n2] = Decode(*swapped, foreign, 1);
        ASSERT_EQ(r2, 1);
        EXPECT_EQ(n2, c.size);
        EXPECT_EQ(Encode(*swapped), wire) << c.name << ": the swap list differs from the layout";
    }
}

// A received body with bytes after the message (in either byte order) is read up to the message's
// size, and the length given back is what was consumed, not what was offered.
TEST_P(FixedMessages, LongerBodyIsReadUpToTheMessageAndReportsWhatItTook)
{
    const FixedCase& c = GetParam();
    auto m = c.make();
    FillRandom(c.body(*m), c.size, 7);
    const std::vector<uint8_t> wire = Encode(*m);
    for (int swap = 0; swap <= 1; ++swap) {
        std::vector<uint8_t> longer = wire;
        if (swap)
            Reverse(longer, c.swaps);
        // The nine extra bytes lie behind the last field, so the offsets in the swap list still
        // fit. For the 12-byte ACMSetupNumber, 21 bytes are offered and 12 must be reported as
        // taken.
        longer.resize(c.size + 9, 0x5A);
        auto target = c.make();
        auto [result, taken] = Decode(*target, longer, swap);
        ASSERT_EQ(result, 1) << c.name << " swap " << swap;
        EXPECT_EQ(taken, c.size) << c.name << " swap " << swap;
        EXPECT_EQ(Encode(*target), wire) << c.name << " swap " << swap;
    }
}

TEST_P(FixedMessages, ShortBufferWritesNothingAndFails)
{
    const FixedCase& c = GetParam();
    auto m = c.make();
    // The buffer really has c.size bytes and Get is merely told one fewer. A write that ignores
    // the limit therefore stays inside the vector and shows up as a changed 0xAB instead of
    // corrupting memory.
    std::vector<uint8_t> buf(c.size, 0xAB);
    uint32_t n = c.size - 1;
    LogCapture log;
    EXPECT_EQ(m->Get(reinterpret_cast<char*>(buf.data()), n), 0);
    EXPECT_EQ(std::count(buf.begin(), buf.end(), 0xAB), static_cast<long>(c.size));
    // Looked at before the short Decode further down, so that the single expected entry can come
    // from Get alone.
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].first, "Get");
    EXPECT_EQ(log.entries[0].second, std::string(c.name) + ": failed");

    // A received body one byte short is refused and leaves the message as it was.
    std::vector<uint8_t> shortBody(c.size - 1, 0x11);
    // The target's encoding is taken before the refused Decode and compared after it, so a decoder
    // that copies first and checks the length later fails here. The 0x11 filler makes such a
    // partial copy visible.
    auto target = c.make();
    const std::vector<uint8_t> before = Encode(*target);
    EXPECT_EQ(Decode(*target, shortBody, 0).first, 0);
    EXPECT_EQ(Encode(*target), before);
}

// The generator's result becomes part of the test name, where GoogleTest accepts letters, digits
// and underscores; without it the cases would be told apart by index.
INSTANTIATE_TEST_SUITE_P(All, FixedMessages, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FixedCase>& info) {
                             return std::string(info.param.name);
                         });

// Bodies written here from the layout tables, independently of the codec.
TEST(FixedMessageLayouts, HandBuiltBodiesDecodeToTheirFields)
{
    {
        std::vector<uint8_t> b(200, 0);
        Put<int32_t>(b, 0, 1);
        PutText(b, 4, "Plotter A");
        Put<int32_t>(b, 196, 16);
        ACMSetupRequireInfo m;
        ASSERT_EQ(Decode(m, b, 0).first, 1);
        EXPECT_EQ(m.GetSetupName(), "Plotter A");
        EXPECT_EQ(m.GetInfoKind(), ACMSetupRequireInfo::kICCProfiles);
    }
    {
        std::vector<uint8_t> b(148, 0);
        Put<double>(b, 0, 1.5);
        Put<double>(b, 8, -2.25);
        Put<int32_t>(b, 16, 7);
        PutText(b, 20, "Cutter");
        // The body is first written in this machine's order and then turned into a foreign one.
        // The text at 20 is left alone, as reversing it would scramble the name. The doubles 1.5
        // and -2.25 are exact in binary, so plain equality works after the swap.
        Reverse(b, {{0, 8}, {8, 8}, {16, 4}});
        ACMCutterInteractive m;
        ASSERT_EQ(Decode(m, b, 1).first, 1);
        EXPECT_EQ(m.GetValue1(), 1.5);
        EXPECT_EQ(m.GetValue2(), -2.25);
        EXPECT_EQ(m.GetCommand(), 7);
        EXPECT_EQ(m.GetSetupName(), "Cutter");
    }
    {
        std::vector<uint8_t> b(160, 0);
        // Writes 0.5, 1.5, 2.5 and 3.5 at 0, 8, 16 and 24. The third value, 2.5, can only come
        // from offset 16, so a getter that is off by one slot is caught.
        for (int i = 0; i < 4; ++i)
            Put<double>(b, 8 * i, i + 0.5);
        PutText(b, 32, "Show");
        ACMCutterShowMe m;
        ASSERT_EQ(Decode(m, b, 0).first, 1);
        EXPECT_EQ(m.GetValue3(), 2.5);
        EXPECT_EQ(m.GetSetupName(), "Show");
    }
    {
        std::vector<uint8_t> b(332, 0);
        Put<int32_t>(b, 0, 1);
        // The name field runs from 8 to 328, which is 320 bytes. 319 characters are the longest
        // text that still leaves room for its NUL, here the zero byte already in the buffer.
        PutText(b, 8, std::string(319, 'n'));
        Put<int32_t>(b, 328, 9);
        ACMSetupChange m;
        ASSERT_EQ(Decode(m, b, 0).first, 1);
        EXPECT_EQ(m.GetSetupName().size(), 319u);
        EXPECT_EQ(m.GetValue2(), 9);
    }
    {
        std::vector<uint8_t> b(16724, 0);
        Put<int32_t>(b, 0, 1);
        PutText(b, 4, "Printer");
        PutText(b, 68, "profile.icc");
        Put<int32_t>(b, 324, 3);
        // The data block starts at 328 and holds 16384 bytes, which puts the next number at 328 +
        // 16384 = 16712.
        PutText(b, 328, "abc");
        Put<int32_t>(b, 16712, 3);
        Put<int32_t>(b, 16716, 3);
        Put<int32_t>(b, 16720, 0);
        ACMICCData m;
        ASSERT_EQ(Decode(m, b, 0).first, 1);
        EXPECT_EQ(m.GetFileName(), "profile.icc");
        EXPECT_EQ(m.GetDataLength(), 3u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Data()), 3), "abc");
        EXPECT_EQ(m.GetChunkState(), ACMICCData::kChunkWhole);
    }
    {
        std::vector<uint8_t> b(588, 0);
        Put<int32_t>(b, 0, 1);
        PutText(b, 4, "Setup");
        PutText(b, 68, "options");
        Put<int32_t>(b, 580, 5);
        Put<int32_t>(b, 584, 6);
        ACMShowDrvOpt m;
        ASSERT_EQ(Decode(m, b, 0).first, 1);
        EXPECT_EQ(m.GetOptionText(), "options");
        EXPECT_EQ(m.GetValue1() + m.GetValue2(), 11);
    }
    {
        // The fields are packed without padding: the 2-byte client number sits at the odd offset
        // 17, between the single bytes at 16 and 19. Reversing {17, 2} must leave both neighbours
        // as they are, which the checks of GetMode and GetNoLookup confirm.
        std::vector<uint8_t> b(172, 0);
        b[0] = 2;
        b[1] = 1;
        Put<int32_t>(b, 8, 0x300);
        b[16] = 1;
        Put<int16_t>(b, 17, 42);
        b[19] = 1;
        Put<int32_t>(b, 40, 5000);
        PutText(b, 44, "host-1");
        Reverse(b, {{8, 4}, {17, 2}, {40, 4}});
        ACMSignature s;
        ASSERT_EQ(Decode(s, b, 1).first, 1);
        EXPECT_EQ(s.GetVersion1(), 2);
        EXPECT_EQ(s.GetFlags(), 0x300);
        EXPECT_EQ(s.GetMode(), 1);
        EXPECT_EQ(s.GetClientNumber(), 42);
        EXPECT_EQ(s.GetNoLookup(), 1);
        EXPECT_EQ(s.GetNumber(), 5000);
        EXPECT_EQ(s.GetComputerName(), "host-1");
    }
}

// A text field filled to its last byte without a NUL is read bounded to the field.
TEST(FixedMessageLayouts, UnterminatedTextsAreReadBounded)
{
    // With 'x' in the neighbouring fields too, a read that looks for a NUL would run from the file
    // name (4 to 260) straight into the setup name (260 to 324). The exact lengths 256 and 64 show
    // that it stops at the field's end.
    std::vector<uint8_t> b(16724, 'x');
    Put<int32_t>(b, 0, 1);
    ACMSendFileDataInfo m;
    ASSERT_EQ(Decode(m, b, 0).first, 1);
    EXPECT_EQ(m.GetFileName(), std::string(256, 'x'));
    EXPECT_EQ(m.GetSetupName(), std::string(64, 'x'));
    ACMSignature s;
    // The computer name is the last field, 44 to 172, so an unbounded read would leave the body
    // altogether.
    std::vector<uint8_t> sb(172, 'y');
    ASSERT_EQ(Decode(s, sb, 0).first, 1);
    EXPECT_EQ(s.GetComputerName(), std::string(128, 'y'));
    // Setting a text longer than its field keeps the terminating NUL.
    s.SetComputerName(std::string(500, 'z'));
    // The field has 128 bytes: 127 characters and the NUL.
    EXPECT_EQ(s.GetComputerName(), std::string(127, 'z'));
}

TEST(FixedMessageLayouts, DataByteCountsOutsideTheBlockGiveNoData)
{
    struct Row {
        int32_t count;
        uint32_t expected;
    };
    // The rows stand on both sides of the limits. 16385 gives 0 and is not cut down to 16384, and
    // -1 must not turn into 4294967295 when it becomes unsigned. Code that walks the data should
    // take its length from GetDataLength, not from the raw count.
    for (Row row : {Row{0, 0}, Row{1, 1}, Row{16384, 16384}, Row{16385, 0}, Row{-1, 0}, Row{INT32_MIN, 0}}) {
        ACMSendFileDataInfo d;
        d.SetByteCount(row.count);
        EXPECT_EQ(d.GetDataLength(), row.expected) << row.count;
        ACMICCData c;
        c.SetByteCount(row.count);
        EXPECT_EQ(c.GetDataLength(), row.expected) << row.count;
    }
    ACMSendFileDataInfo d;
    std::vector<uint8_t> big(20000, 1);
    // Storing behaves differently from reading an out-of-range count: 20000 bytes offered are cut
    // to the 16384 that fit.
    d.SetData(big.data(), 20000);
    EXPECT_EQ(d.GetByteCount(), 16384);
}

TEST(JobInfoVersions, SecondBlockFollowsTheVersion)
{
    ACMJobInfo full;
    full.SetSetupName("S");
    full.SetStatus(ACMJobInfo::kStatusError);
    full.SetErrorText("broken");
    full.SetErrorNumber(-12);
    std::vector<uint8_t> b = Encode(full);
    // The head is 412 bytes, ending with six 4-byte numbers from 388 (388 + 24 = 412), and the
    // second block adds 384 more.
    ASSERT_EQ(b.size(), 796u);

    ACMJobInfo m;
    auto [r, n] = Decode(m, b, 0);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(n, 796u);
    EXPECT_EQ(m.GetErrorText(), "broken");
    EXPECT_EQ(m.GetErrorNumber(), -12);

    // Version 1: 796 consumed, the second block not copied.
    Put<int32_t>(b, 0, 1);
    ACMJobInfo v1;
    std::tie(r, n) = Decode(v1, b, 0);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(n, 796u);
    EXPECT_EQ(v1.GetErrorText(), "");
    // A version-1 head alone consumes what it holds; a version-2 head alone is refused.
    std::vector<uint8_t> head(b.begin(), b.begin() + 412);
    std::tie(r, n) = Decode(v1, head, 0);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(n, 412u);
    // Nothing but the version differs from the head accepted just above: the same 412 bytes now
    // promise a second block that is not there.
    Put<int32_t>(head, 0, 2);
    EXPECT_EQ(Decode(v1, head, 0).first, 0);

    // Swapped: the version and the six numbers at 388, never the second block.
    ACMJobInfo src;
    // The bytes of these values differ from each other, so a missed or doubled swap shows:
    // 0x01020304 would read as 0x04030201.
    src.SetJobId(0x01020304);
    src.SetMsgId(0x1300);
    src.SetErrorNumber(0x0A0B0C0D);
    std::vector<uint8_t> wire = Encode(src);
    std::vector<uint8_t> foreign = wire;
    // The error number at 540 is left out on purpose. It belongs to the second block, so it must
    // arrive with its bytes untouched even when swap is 1.
    Reverse(foreign, {{0, 4}, {388, 4, 6}});
    ACMJobInfo dst;
    ASSERT_EQ(Decode(dst, foreign, 1).first, 1);
    EXPECT_EQ(Encode(dst), wire);

    // Assignment copies the second block only when both sides are above version 1.
    ACMJobInfo target;
    // Set before the assignment, because the target's own version takes part in the decision. A
    // fresh target, as used below, is already above version 1.
    target.SetVersion(1);
    target = full;
    EXPECT_EQ(target.GetErrorText(), "");
    ACMJobInfo target2;
    target2 = full;
    EXPECT_EQ(target2.GetErrorText(), "broken");
}

// Every length a job's information can arrive with, of either version, in both byte orders: what
// is taken, what is refused, and that the fields read back as sent.
TEST(JobInfoVersions, EveryLengthOfEitherVersionInBothByteOrders)
{
    ACMJobInfo full;
    full.SetSetupName("Cutter");
    full.SetJobNumber(-7);
    full.SetStatus(ACMJobInfo::kStatusError);
    full.SetMsgId(0x1300);
    full.SetJobId(0x01020304);
    full.SetErrorText("jam");
    full.SetErrorNumber(0x0A0B0C0D);
    const std::vector<uint8_t> sent = Encode(full);
    ASSERT_EQ(sent.size(), 796u);

    struct Row {
        int32_t version;
        size_t length;
        int result;
        uint32_t taken;
    };
    // The version decides what is needed, the length what is available. Version 1 with 600 bytes
    // takes just the 412-byte head, since the second block is incomplete, while with 796 it counts
    // both blocks as consumed. Version 7 is handled like 2, and version 0 like 1.
    const Row rows[] = {{2, 796, 1, 796}, {2, 1000, 1, 796}, {2, 795, 0, 0},   {2, 412, 0, 0},
                        {1, 412, 1, 412}, {1, 600, 1, 412},  {1, 796, 1, 796}, {1, 411, 0, 0},
                        {7, 796, 1, 796}, {0, 412, 1, 412}};
    for (int swap = 0; swap <= 1; ++swap)
        for (const Row& row : rows) {
            std::vector<uint8_t> wire = sent;
            Put<int32_t>(wire, 0, row.version);
            // Both cuts and pads, depending on the row. The 411-byte row ends one byte before the
            // six numbers do, so reversing them there would step outside the buffer.
            wire.resize(row.length, 0x5A);
            std::vector<uint8_t> received = wire;
            // A body cut before the six numbers has only its version reversed.
            if (swap)
                Reverse(received, row.length >= 412 ? std::vector<Field>{{0, 4}, {388, 4, 6}}
                                                    : std::vector<Field>{{0, 4}});
            ACMJobInfo m;
            auto [result, taken] = Decode(m, received, swap);
            const std::string what = "version " + std::to_string(row.version) + ", " +
                                     std::to_string(row.length) + " bytes, swap " + std::to_string(swap);
            ASSERT_EQ(result, row.result) << what;
            // A refused row ends here, so the 0 in its taken column is not compared with anything.
            if (!result)
                continue;
            EXPECT_EQ(taken, row.taken) << what;
            EXPECT_EQ(m.GetVersion(), row.version) << what;
            EXPECT_EQ(m.GetSetupName(), "Cutter") << what;
            EXPECT_EQ(m.GetJobNumber(), -7) << what;
            EXPECT_EQ(m.GetMsgId(), 0x1300) << what;
            EXPECT_EQ(m.GetJobId(), 0x01020304) << what;
            // The second block is read only above version 1.
            EXPECT_EQ(m.GetErrorText(), row.version > 1 ? "jam" : "") << what;
            // The value is the same for both byte orders because neither the list above nor the
            // decoder reverses the second block.
            EXPECT_EQ(m.GetErrorNumber(), row.version > 1 ? 0x0A0B0C0D : 0) << what;
        }
}

TEST(SendFileStartVersions, SecondFileBlockFollowsTheVersion)
{
    ACMSendFileStartInfo m;
    m.SetFileName("job.ps");
    m.SetSetupName("Printer");
    m.SetFlags(0x40);
    m.SetFileName2("job.bmp");
    m.SetFlags2(0x80);
    m.SetSecondFile(1);
    std::vector<uint8_t> wire = Encode(m);
    ASSERT_EQ(wire.size(), 1424u);
    std::vector<uint8_t> foreign = wire;
    // Unlike ACMJobInfo, this message has its second block's numbers swapped too, at 1416 and
    // 1420.
    Reverse(foreign, {{0, 4}, {580, 4}, {1416, 4}, {1420, 4}});
    ACMSendFileStartInfo d;
    auto [r, n] = Decode(d, foreign, 1);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(n, 1424u);
    EXPECT_EQ(d.GetFileName2(), "job.bmp");
    EXPECT_EQ(d.GetSecondFile(), 1);
    EXPECT_EQ(Encode(d), wire);

    std::vector<uint8_t> head(wire.begin(), wire.begin() + 584);
    EXPECT_EQ(Decode(d, head, 0).first, 0); // version 2 needs its second block
    Put<int32_t>(head, 0, 1);
    // A new object is needed: d still holds the second file from the decode above, which would
    // spoil the check that a version-1 head leaves GetSecondFile at 0.
    ACMSendFileStartInfo v1;
    std::tie(r, n) = Decode(v1, head, 0);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(n, 584u);
    EXPECT_EQ(v1.GetFileName(), "job.ps");
    EXPECT_EQ(v1.GetSecondFile(), 0);
}

} // namespace
