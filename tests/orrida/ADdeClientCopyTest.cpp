// Copying DDE clients: every member is carried, the copy is a working, unconnected client.
#include "comm/ACommTypes.h"
#include "comm/ADdeClient.h"
#include "comm/ADdeString.h"

#include <cstring>
#include <gtest/gtest.h>

namespace
{

// Builds a client with recognisable values in the members that ExpectSameMembers compares, so one
// lost in copying shows up. The caller ends the DDE instance opened here with DdeUninitialize.
ADdeClient Filled()
{
    ACMSignature own;
    own.SetComputerName("client-host");
    own.SetFlags(0x200);
    own.Body()[100] = 0x5A; // a byte the library carries without meaning
    ADdeClient c(own);
    c.sigServer.SetClientNumber(17);
    c.state = 1;
    c.name = "PRODUCTION|PRODUCTION";
    c.hotAdvise = 1;
    c.timeoutMs = 1234;
    c.lastError = 2;
    // The instance has to exist before the loop, since each string handle is created under its
    // number.
    c.ddeInstance = static_cast<int32_t>(DdeInitializeA());
    c.count = 64;
    for (int i = 0; i < 64; ++i) {
        // Each id is different, from 0x100 for item 0 to 0x4000 for item 63, so a shifted or
        // repeated entry fails the comparison.
        c.items[i].msgId = 0x100 * (i + 1);
        c.items[i].hszItem = DdeCreateStringHandleA(static_cast<uint32_t>(c.ddeInstance),
                                                    ("item" + std::to_string(i)).c_str(), CP_WINANSI);
    }
    return c;
}

// Compares handles and the instance by number, so a copy shares them with its source. The
// signatures are compared over all kSize bytes, which includes the unnamed byte 100.
void ExpectSameMembers(const ADdeClient& a, const ADdeClient& b)
{
    EXPECT_EQ(a.count, b.count);
    for (int i = 0; i < ADdeObject::kMaxItems; ++i) {
        EXPECT_EQ(a.items[i].msgId, b.items[i].msgId) << i;
        EXPECT_EQ(a.items[i].hszItem, b.items[i].hszItem) << i;
    }
    EXPECT_EQ(a.ddeInstance, b.ddeInstance);
    EXPECT_EQ(std::memcmp(a.sigOwn.Body(), b.sigOwn.Body(), ACMSignature::kSize), 0);
    EXPECT_EQ(std::memcmp(a.sigServer.Body(), b.sigServer.Body(), ACMSignature::kSize), 0);
    EXPECT_EQ(a.state, b.state);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.hotAdvise, b.hotAdvise);
    EXPECT_EQ(a.timeoutMs, b.timeoutMs);
    EXPECT_EQ(a.lastError, b.lastError);
}

TEST(ADdeClientCopy, CopyConstructionAndAssignmentCarryEveryMember)
{
    ADdeClient src = Filled();
    ADdeClient copy(src);
    ExpectSameMembers(copy, src);
    EXPECT_FALSE(copy.IsConnected());
    EXPECT_EQ(copy.sigOwn.Body()[100], 0x5A);

    ADdeClient assigned;
    assigned.name = "old";
    assigned = src;
    ExpectSameMembers(assigned, src);
    // The alias puts the same object on both sides; an assignment that emptied its target before
    // reading the source would lose the items here.
    const ADdeClient& self = assigned;
    assigned = self; // self-assignment keeps everything
    ExpectSameMembers(assigned, src);

    // The copy is independent of its source.
    copy.name = "changed";
    copy.items[0].msgId = 7;
    EXPECT_EQ(src.name, "PRODUCTION|PRODUCTION");
    EXPECT_EQ(src.items[0].msgId, 0x100);
    // One call is enough: copy and assigned hold the same instance number as src.
    DdeUninitialize(static_cast<uint32_t>(src.ddeInstance));
}

TEST(ADdeClientCopy, CopyIsACompleteClientWithTheLibrarysOperations)
{
    ADdeClient src = Filled();
    ADdeClient copy(src);
    // Filled leaves hotAdvise at 1, so stopping comes first and has something to switch off.
    EXPECT_EQ(copy.DdeStopHotAdviseMsg(), 1);
    EXPECT_EQ(copy.hotAdvise, 0);
    EXPECT_EQ(copy.DdeStartHotAdviseMsg(), 1);
    EXPECT_EQ(copy.DdeCheckMessage(0), 0); // nothing connected, nothing to run
    EXPECT_EQ(copy.DdeSendMsg(0x2200, nullptr), 0);
    EXPECT_EQ(copy.DdeRcvMsgHandler(0x2200, nullptr, 0, 0), 1);
    DdeUninitialize(static_cast<uint32_t>(src.ddeInstance));
}

} // namespace
