// Admission and numbering: the first number comes from the kernel clock (13 to 99), reconnects by
// number and by computer name, disconnects and refusals.

#include "linux/AClock.h"
#include "quellix/engine/AProductionServer.h"

#include <gtest/gtest.h>

namespace
{

// Checks which clients AProductionServer admits, how it numbers them and which names count as
// plain. sigOf builds a signature, AdmitClient writes the resulting number back into that same
// object, and the tests compare it. Numbering is static state outside any one server, so the
// fixture resets it around each test, and a manual clock makes the first number predictable.
ACMSignature sigOf(const char* name, int16_t number, uint8_t mode = 0,
                   int32_t flags = ACMSignature::kFlagNumbered, uint8_t noLookup = 0)
{
    ACMSignature sig;
    sig.SetVersion(1, 1);
    sig.SetFlags(flags);
    sig.SetComputerName(name);
    sig.SetClientNumber(number);
    sig.SetMode(mode);
    sig.SetNoLookup(noLookup);
    return sig;
}

class ServerAdmissionTest : public ::testing::Test
{
  protected:
    void SetUp() override { AProductionServer::ResetNumbering(); }
    void TearDown() override { AProductionServer::ResetNumbering(); }
    // Admits and returns the number written back (or -1000 for a refusal).
    int admit(ACMSignature sig) { return m_server.AdmitClient(sig) ? sig.GetClientNumber() : -1000; }
    AProductionServer m_server{ACMSignature()};
};

TEST_F(ServerAdmissionTest, FirstNumberComesFromTheClockAndNumbersFollow)
{
    struct Row {
        uint64_t ticks;
        int first;
    } rows[] = {
        {0, 13}, {86, 99}, {87, 13}, {1000, 1000 % 87 + 13}, {0xFFFFFFFFull, 0xFFFFFFFFull % 87 + 13}};
    for (const Row& row : rows) {
        AManualClock clock(row.ticks);
        AClockScope scope(clock);
        // Resetting with the row's clock in place makes the next admission draw from it. Ticks of
        // 1000 give 1000 % 87 = 43, plus 13 is 56. Ticks of 86 give 99, and the follower then gets
        // 100, so only the first number stays within 13 to 99.
        AProductionServer::ResetNumbering();
        AProductionServer server{ACMSignature()};
        ACMSignature a = sigOf("alpha", 0);
        ASSERT_EQ(server.AdmitClient(a), 1);
        EXPECT_EQ(a.GetClientNumber(), row.first) << row.ticks;
        ACMSignature b = sigOf("beta", 0);
        ASSERT_EQ(server.AdmitClient(b), 1);
        EXPECT_EQ(b.GetClientNumber(), row.first + 1) << row.ticks;
    }
}

TEST_F(ServerAdmissionTest, TableOfReconnectsDisconnectsAndRefusals)
{
    // m_server was built before this clock was installed, yet the first row expects this clock's
    // number: it is drawn at the first admission, not at construction.
    AManualClock clock(1000);
    AClockScope scope(clock);
    const int first = 1000 % 87 + 13;
    // The rows share one server and depend on their order. With first = 56, alpha is 56, beta 57,
    // the beta without lookup 58, gamma 59 and the returning alpha 60. A disconnect counts as
    // accepted and writes back -2, even for a client nobody knows.
    struct Row {
        const char* what;
        ACMSignature sig;
        int expected;
    } rows[] = {
        {"new client", sigOf("alpha", 0), first},
        {"second client", sigOf("beta", 0), first + 1},
        {"reconnect by number", sigOf("someone", static_cast<int16_t>(first)), first},
        {"reconnect by name", sigOf("beta", 0), first + 1},
        {"no lookup by name", sigOf("beta", 0, 0, ACMSignature::kFlagNumbered, 1), first + 2},
        {"unknown number replaced", sigOf("gamma", 77 == first ? 78 : 77), first + 3},
        {"disconnect", sigOf("alpha", static_cast<int16_t>(first), 1), -2},
        {"after disconnect: a new number", sigOf("alpha", 0), first + 4},
        {"disconnect of nobody", sigOf("nobody", 5, 1), -2},
        {"not numbered", sigOf("delta", 0, 0, 0), -1000},
        {"unknown mode", sigOf("delta", 0, 2), -1000},
        {"version peer", sigOf("peer", 9, 0, ACMSignature::kFlagVersionPeer), 9},
    };
    for (Row& row : rows)
        EXPECT_EQ(admit(row.sig), row.expected) << row.what;

    ACMSignature newer = sigOf("peer", 9, 0, ACMSignature::kFlagVersionPeer);
    newer.SetVersion(3, 1);
    EXPECT_EQ(m_server.AdmitClient(newer), 0) << "a version peer above 2 is refused";
    // The minor number counts too: 2.3 is refused, 2.2 admitted.
    newer.SetVersion(2, 3);
    EXPECT_EQ(m_server.AdmitClient(newer), 0);
    newer.SetVersion(2, 2);
    EXPECT_EQ(m_server.AdmitClient(newer), 1);
    EXPECT_EQ(m_server.GetClientCount(), 4u) << "beta, beta (no lookup), gamma, alpha again";
}

TEST(ServerNames, OnlyPlainNamesAreTaken)
{
    for (const char* bad : {"", ".", "..", "../x", "..\\x", "a/b", "a\\b", "C:x", "a\nb", "a\x7f"})
        EXPECT_FALSE(AProductionServer::IsPlainName(bad)) << bad;
    // Length alone refuses this name, as its characters are harmless.
    EXPECT_FALSE(AProductionServer::IsPlainName(std::string(256, 'a')));
    for (const char* good : {"a", "job.ps", "..a", "a..b", "name with blanks.prn", "x_1.tif"})
        EXPECT_TRUE(AProductionServer::IsPlainName(good)) << good;
}

} // namespace
