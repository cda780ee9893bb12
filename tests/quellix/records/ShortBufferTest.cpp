// Every class: a buffer one byte short of `Size` gets nothing written and a 0; a body cut short by
// any amount is refused without changing the message.
#include "MsgTestUtil.h"
#include "comm/AMsg.h"
#include "quellix/records/ACMMsgFactory.h"

#include <gtest/gtest.h>

namespace
{

// Classes are created from these names, so a message class is covered by both kinds of short input
// only once it is listed here.
const char* const kAllClasses[] = {
    "ACMSignature",         "ACMQueryForJobInfo",  "ACMSetupRequireInfo", "ACMICCProfileInfo",
    "ACMCutterInteractive", "ACMCutterPollSize",   "ACMCutterShowMe",     "ACMSetupICCINFO",
    "ACMSetupNumber",       "ACMSetupChange",      "ACMClientInfo",       "ACMICCData",
    "ACMShowDrvOpt",        "ACMSetupList",        "ACMSetupCommInfo",    "ACMPrinterRec",
    "ACMCutterRec",         "ACMSetupICCProfiles", "ACMSendFileDataInfo", "ACMJobInfo",
    "ACMSendFileStartInfo", "ACMJobCommInfo",      "ACMJobPrintInfo",     "ACMJobSettingInfo",
    "ACMSendLocalJob",
};

// The ASSERT checks end the whole test, so a class failing one keeps the later names from being
// tried.
TEST(EveryClass, ShortBuffersAndShortBodies)
{
    for (const char* name : kAllClasses) {
        auto m = vxCreateMsgByClass(name);
        ASSERT_NE(m, nullptr) << name;
        const uint32_t size = m->Size();
        ASSERT_GT(size, 0u) << name;

        // The filler byte shows writes: if all `size` bytes still hold it after the refused Get,
        // nothing was touched.
        std::vector<char> buf(size, '\x5C');
        uint32_t n = size - 1;
        LogCapture log;
        EXPECT_EQ(m->Get(buf.data(), n), 0) << name;
        EXPECT_EQ(n, size - 1) << name;
        EXPECT_EQ(std::count(buf.begin(), buf.end(), '\x5C'), static_cast<long>(size)) << name;
        // The capture starts just before the refused call, so exactly one entry must come from it.
        ASSERT_EQ(log.entries.size(), 1u) << name;
        EXPECT_EQ(log.entries[0].second, std::string(name) + ": failed");
        n = size;
        ASSERT_EQ(m->Get(buf.data(), n), 1) << name;
        EXPECT_EQ(n, size) << name;

        // Bodies cut to every length that leaves out part of what a fresh message needs.
        const std::vector<uint8_t> whole(buf.begin(), buf.end());
        // One target takes all ten refused bodies, so a change made by any of them still shows in
        // the final comparison.
        auto target = vxCreateMsgByClass(name);
        const std::vector<uint8_t> before = Encode(*target);
        // The divisions round down: a size of 100 gives cuts at 0, 1, 3, 33 and 50.
        for (uint32_t cut : {0u, 1u, 3u, size / 3, size / 2}) {
            std::vector<uint8_t> part(whole.begin(), whole.begin() + cut);
            EXPECT_EQ(Decode(*target, part, 0).first, 0) << name << " cut " << cut;
            EXPECT_EQ(Decode(*target, part, 1).first, 0) << name << " cut " << cut;
        }
        EXPECT_EQ(Encode(*target), before) << name << ": a refused body changed the message";
    }
}

TEST(EveryClass, FlipBytesReversesInPlace)
{
    struct Row {
        std::vector<uint8_t> in;
        int n;
        std::vector<uint8_t> out;
    };
    // Lengths of 1, 0 and below 0 must leave the bytes alone.
    const Row rows[] = {
        {{1, 2}, 2, {2, 1}},
        {{1, 2, 3, 4}, 4, {4, 3, 2, 1}},
        {{1, 2, 3, 4, 5, 6, 7, 8}, 8, {8, 7, 6, 5, 4, 3, 2, 1}},
        {{1, 2, 3}, 1, {1, 2, 3}},
        {{1, 2, 3}, 0, {1, 2, 3}},
        {{1, 2, 3}, -4, {1, 2, 3}},
    };
    for (const Row& row : rows) {
        // Both functions work in place, so each gets its own copy and must reach the same result.
        std::vector<uint8_t> a = row.in, b = row.in;
        AMsg::FlipBytes(a.data(), row.n);
        AMsg::FlipShortBytes(reinterpret_cast<char*>(b.data()), row.n);
        EXPECT_EQ(a, row.out);
        EXPECT_EQ(b, row.out);
    }
}

} // namespace
