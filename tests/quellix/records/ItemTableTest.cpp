// The item table binding identifiers to DDE item names.
#include "MsgTestUtil.h"
#include "comm/ADdeObject.h"
#include "comm/ADdeString.h"
#include "quellix/records/ACMMsgId.h"

#include <gtest/gtest.h>

namespace
{

// The id is unsigned while msgId in the item table is compared as signed, hence the cast in the
// test.
struct Expected {
    uint32_t id;
    const char* name;
};

// Rows stand in the order in which PSAddDdeMsgItem appends them, which is not numeric: 0x3600
// comes between 0x2D00 and 0x2E00. The test compares by position, so moving a row on one side only
// makes it fail.
const Expected kTable[36] = {
    {0x1900, "SetupAdd"},
    {0x1A00, "SetupDelete"},
    {0x1B00, "SetupUpdate"},
    {0x2B00, "RequestJobInfo"},
    {0x2C00, "CutterInteractive"},
    {0x2D00, "CutterPollSize"},
    {0x3600, "CutterReqPollSize"},
    {0x2E00, "CutterShowMe"},
    {0x1100, "JobAdd"},
    {0x1200, "JobDelete"},
    {0x1300, "JobStatus"},
    {0x1400, "JobError"},
    {0x1500, "JobRip"},
    {0x1600, "JobOutput"},
    {0x1700, "JobPause"},
    {0x1800, "JobAbort"},
    {0x2100, "ConfigureSetup"},
    {0x2200, "SetupNumber"},
    {0x2300, "SetupCommInfo"},
    {0x2400, "SetupPrintInfo"},
    {0x2500, "SetupCutInfo"},
    {0x2600, "SetupICCProfiles"},
    {0x2700, "SetupICCInfo"},
    {0x2800, "SetupChange"},
    {0x2900, "SetupList"},
    {0x2A00, "SetupReqInfo"},
    {0x3100, "SendFileStart"},
    {0x3200, "SendPreview"},
    {0x3300, "SendFileData"},
    {0x3400, "SendFileEnd"},
    {0x3500, "SendJobInfo"},
    {0x2F00, "Open Properties"},
    {0x3000, "ICC Profile Info"},
    {0x4400, "IccData"},
    {0x4500, "ShowDrvOpt"},
    {0x4600, "SendLocalJob"},
};

TEST(ItemTable, EmptyTableGetsThe36ItemsInOrder)
{
    const uint32_t inst = DdeInitializeA();
    ADdeObject obj;
    ASSERT_EQ(PSAddDdeMsgItem(inst, obj.items, &obj.count), 1);
    EXPECT_EQ(obj.count, 36);
    for (int i = 0; i < 36; ++i) {
        EXPECT_EQ(obj.items[i].msgId, static_cast<int32_t>(kTable[i].id)) << i;
        char name[64];
        // This is an assertion because name is uninitialised and would be compared as garbage
        // after a failed query. The call returns the text length without the NUL, so 0 means
        // failure.
        ASSERT_GT(DdeQueryStringA(inst, obj.items[i].hszItem, name, sizeof name, CP_WINANSI), 0u);
        EXPECT_STREQ(name, kTable[i].name);
        // The low byte of each identifier is zero, for example 0x1900 is 25 * 256.
        EXPECT_EQ(obj.items[i].msgId % 256, 0);
        EXPECT_EQ(obj.FindItemId(obj.items[i].hszItem), obj.items[i].msgId);
    }
    EXPECT_EQ(obj.items[36].msgId, 0);
    EXPECT_EQ(obj.items[36].hszItem, nullptr);
    DdeUninitialize(inst);
}

TEST(ItemTable, AppendsWhereTheTableEnds)
{
    const uint32_t inst = DdeInitializeA();
    ADdeObject obj;
    obj.count = 28; // 28 + 36 = 64 still fits
    ASSERT_EQ(PSAddDdeMsgItem(inst, obj.items, &obj.count), 1);
    EXPECT_EQ(obj.count, 64);
    // The first row lands at the old count, 28, and the last at 28 + 35 = 63.
    EXPECT_EQ(obj.items[28].msgId, 0x1900);
    EXPECT_EQ(obj.items[63].msgId, 0x4600);
    DdeUninitialize(inst);
}

TEST(ItemTable, OverflowWritesNothingAndReports)
{
    const uint32_t inst = DdeInitializeA();
    // 29 is the first start that fails, since 29 + 36 = 65 exceeds 64. -1 needs its own check in
    // the code under test: -1 + 36 = 35 would pass a test of the sum alone.
    for (int32_t start : {29, 40, 64, -1}) {
        // A table with room for 64 entries and sentinels after it.
        DDEMessageID table[70] = {};
        // The filler is non-zero so that even a write of zeros would show.
        for (auto& e : table)
            e.msgId = 0x77;
        int32_t count = start;
        // A new capture for each start keeps the count of notices at one per call.
        LogCapture log;
        EXPECT_EQ(PSAddDdeMsgItem(inst, table, &count), 0) << start;
        EXPECT_EQ(count, start);
        for (const auto& e : table)
            EXPECT_EQ(e.msgId, 0x77);
        ASSERT_EQ(log.entries.size(), 1u);
        EXPECT_EQ(log.entries[0].first, "PSAddDdeMsgItem");
        EXPECT_EQ(log.entries[0].second, "Too many DDE messages");
    }
    DdeUninitialize(inst);
}

TEST(ItemTable, LookupByIdentifier)
{
    EXPECT_STREQ(vxFindMsgItem(0x4600)->className, "ACMSendLocalJob");
    // A known identifier without a class gives an entry with an empty name, while an unknown
    // identifier gives a null pointer.
    EXPECT_STREQ(vxFindMsgItem(0x3400)->className, "");
    EXPECT_EQ(vxFindMsgItem(3), nullptr);
    EXPECT_EQ(vxFindMsgItem(0x4700), nullptr);
}

} // namespace

#include "quellix/records/ACMMsgFactory.h"

namespace
{

// Every identifier with a class gets a fresh message of that class (its short-buffer notice names it).
TEST(MessageFactory, IdentifiersMakeTheirClasses)
{
    for (const ACMMsgItem& item : kACMMsgItems) {
        auto m = vxCreateMsg(item.id);
        if (*item.className == '\0') {
            EXPECT_EQ(m, nullptr) << item.itemName;
            continue;
        }
        ASSERT_NE(m, nullptr) << item.itemName;
        LogCapture log;
        // A capacity of zero forces Get to fail, and the notice it logs carries the class name.
        // That reveals which class the factory made without a cast.
        uint32_t n = 0;
        char c = 0;
        EXPECT_EQ(m->Get(&c, n), 0);
        ASSERT_EQ(log.entries.size(), 1u);
        EXPECT_EQ(log.entries[0].second, std::string(item.className) + ": failed");
    }
    EXPECT_EQ(vxCreateMsg(kCommConnected), nullptr);
    EXPECT_NE(vxCreateMsgByClass("ACMClientInfo"), nullptr);
    EXPECT_NE(vxCreateMsgByClass("ACMICCProfileInfo"), nullptr);
    EXPECT_EQ(vxCreateMsgByClass("ACMNothing"), nullptr);
    EXPECT_EQ(vxCreateMsgByClass(nullptr), nullptr);
}

} // namespace
