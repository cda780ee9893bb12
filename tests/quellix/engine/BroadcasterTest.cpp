/*
 * Checks how broadcasts become window messages, stored errors and forwards to clients. Windows
 * made with recordMessage append what they get to a shared list, and pump() dispatches the waiting
 * messages and empties that list. RecordingPeers stands behind the broadcaster and keeps errors
 * and forwards. A test therefore broadcasts first, then pumps on the thread that made the windows,
 * then compares. The fixture pumps before and after each test so that no message leaks into the
 * next one.
 */
#include "quellix/engine/APMBroadcaster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

struct Posted {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Posted&) const = default;
};

// Guards gPosted, which the window procedure fills and pump() takes.
std::mutex gLock;
std::vector<Posted> gPosted;

LRESULT recordMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard guard(gLock);
    gPosted.push_back({window, message, wParam, lParam});
    return 0;
}

// Runs every message waiting on this thread's queue and returns what the windows got.
std::vector<Posted> pump()
{
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&message);
    // Taken only after the loop: recordMessage locks the same mutex during DispatchMessage, so
    // holding it earlier would deadlock.
    std::lock_guard guard(gLock);
    std::vector<Posted> posted;
    posted.swap(gPosted);
    return posted;
}

struct Forwarded {
    unsigned type;
    uint32_t wParam;
    uint32_t lParam;
    bool operator==(const Forwarded&) const = default;
};

// Knows exactly one job (4711) and one setup (12). Returning false for any other id is what makes
// the broadcaster go on to its next choice.
class RecordingPeers : public APMBroadcastPeers
{
  public:
    bool StoreJobError(uint32_t jobId, int32_t error) override
    {
        if (jobId != m_jobId)
            return false;
        m_jobError = error;
        return true;
    }
    bool StoreSetupError(uint16_t setupId, int32_t error) override
    {
        if (setupId != m_setupId)
            return false;
        m_setupError = error;
        return true;
    }
    void ForwardToClients(unsigned type, uint32_t wParam, uint32_t lParam) override
    {
        m_forwarded.push_back({type, wParam, lParam});
    }

    uint32_t m_jobId = 4711;
    uint16_t m_setupId = 12;
    int32_t m_jobError = 0;
    int32_t m_setupError = 0;
    std::vector<Forwarded> m_forwarded;
};

class BroadcasterTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Clears messages left on the queue and in the shared list before this test's window
        // exists.
        pump();
        m_host = CreateMessageWindow(&recordMessage);
        ASSERT_NE(m_host, nullptr);
    }
    void TearDown() override
    {
        DestroyMessageWindow(m_host);
        // Runs after the window is gone, to drop what was still queued or recorded.
        pump();
    }
    HWND m_host = nullptr;
};

TEST_F(BroadcasterTest, RegistersTheNamesOnceForEveryInstance)
{
    APMBroadcaster first;
    APMBroadcaster second(m_host);
    for (unsigned type = 0; type < kBroadcastTypeCount; ++type) {
        const UINT id = first.GetMessageId(type);
        // RegisterWindowMessage gives ids from 0xC000 up, so a lower value, 0 included, means the
        // registration failed.
        EXPECT_GE(id, 0xC000u) << type;
        EXPECT_EQ(second.GetMessageId(type), id) << type;
        EXPECT_EQ(RegisterWindowMessage(APMBroadcaster::GetMessageName(type)), id) << type;
        // Compares with each lower type only, which still covers every pair once as type grows.
        for (unsigned other = 0; other < type; ++other)
            EXPECT_NE(first.GetMessageId(other), id);
    }
    EXPECT_STREQ(APMBroadcaster::GetMessageName(6), "BroadcastMessageQuellixError");
    EXPECT_STREQ(APMBroadcaster::GetMessageName(9), "BroadCPSIDisplayLog");
    EXPECT_STREQ(APMBroadcaster::GetMessageName(19), "BroadcastMessagePMTop");
    // Type 20 is the first one past the last name, and its id is 0.
    EXPECT_EQ(first.GetMessageId(20), 0u);
}

TEST_F(BroadcasterTest, EveryTypeReachesTheHostWindowWithItsParameters)
{
    RecordingPeers peers;
    APMBroadcaster broadcaster(m_host, &peers);
    // What goes in and what must come out for each type. postedL differs from lParam only for type
    // 6: the error -301 goes to the peers, while the window gets 0x800000. The forwarded column
    // does not simply follow toClients: type 6 is forwarded with 0, and types 14 to 17 and 19 are
    // not forwarded even with 1.
    const struct {
        unsigned type;
        uint32_t wParam;
        uint32_t lParam;
        int toClients;
        uint32_t postedL;
        bool forwarded;
    } cases[] = {
        {0, 100, 0x204, 1, 0x204, true},
        {1, 101, 4, 1, 4, true},
        {2, 102, 0, 1, 0, true},
        {3, 103, 0, 1, 0, true},
        {4, 104, 0, 1, 0, true},
        {5, 105, 2048, 1, 2048, true},
        {6, 4711, uint32_t(-301), 0, 0x800000, true},
        {7, 2, 3, 1, 3, true},
        {8, 108, 0, 1, 0, true},
        {9, 109, 0, 1, 0, true},
        {10, 110, 0, 1, 0, true},
        {11, 12, 0, 1, 0, true},
        {12, 12, 0, 1, 0, true},
        {13, 12, 0, 0, 0, false},
        {14, 1, 77, 1, 77, false},
        {15, 0, 0, 1, 0, false},
        {16, 12, 0, 1, 0, false},
        {17, 117, 0x400000, 1, 0x400000, false},
        {18, 118, 5, 1, 5, true},
        {19, 0, 0, 1, 0, false},
    };
    for (const auto& c : cases) {
        peers.m_forwarded.clear();
        broadcaster.Broadcast(c.type, c.wParam, c.lParam, c.toClients);
        const auto posted = pump();
        ASSERT_EQ(posted.size(), 1u) << c.type;
        EXPECT_EQ(posted[0], (Posted{m_host, broadcaster.GetMessageId(c.type), c.wParam, LPARAM(c.postedL)}))
            << c.type;
        if (c.forwarded)
            EXPECT_EQ(peers.m_forwarded, (std::vector<Forwarded>{{c.type, c.wParam, c.lParam}})) << c.type;
        else
            EXPECT_TRUE(peers.m_forwarded.empty()) << c.type;
    }
    EXPECT_EQ(peers.m_jobError, -301);
    // The error stopped at the job 4711, so the setup was never given it.
    EXPECT_EQ(peers.m_setupError, 0);
    // An unknown type must post nothing at all.
    broadcaster.Broadcast(20, 1, 1, 1);
    EXPECT_TRUE(pump().empty());
}

TEST_F(BroadcasterTest, ErrorGoesToTheJobElseTheSetupAndAlwaysPosts)
{
    RecordingPeers peers;
    APMBroadcaster broadcaster(m_host, &peers);
    // Error -5 is sent to three ids. 0x1000C is no job, but its low 16 bits are 0x000C, the 12
    // that RecordingPeers knows as its setup.
    const struct {
        uint32_t id;
        int32_t jobError;
        int32_t setupError;
    } cases[] = {
        {4711, -5, 0},    // a job
        {0x1000C, 0, -5}, // no job: the setup of the low 16 bits
        {999, 0, 0},      // neither: still posted and forwarded
    };
    for (const auto& c : cases) {
        // Reset for each case, so a stored error can only come from the broadcast below.
        peers.m_jobError = peers.m_setupError = 0;
        peers.m_forwarded.clear();
        broadcaster.Broadcast(kBroadcastQuellixError, c.id, uint32_t(-5), 0);
        EXPECT_EQ(peers.m_jobError, c.jobError) << c.id;
        EXPECT_EQ(peers.m_setupError, c.setupError) << c.id;
        EXPECT_EQ(peers.m_forwarded, (std::vector<Forwarded>{{6, c.id, uint32_t(-5)}})) << c.id;
        const auto posted = pump();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].lParam, LPARAM(0x800000));
    }
}

TEST_F(BroadcasterTest, WithoutHostWindowEveryWindowGetsAllButPMTop)
{
    HWND other = CreateMessageWindow(&recordMessage);
    APMBroadcaster broadcaster; // no host window, no peers
    for (unsigned type = 0; type < kBroadcastTypeCount; ++type) {
        broadcaster.Broadcast(type, type, 1, 1);
        auto posted = pump();
        if (type == kBroadcastPMTop) {
            EXPECT_TRUE(posted.empty());
            continue;
        }
        // One message for m_host and one for the second window. Their order is not fixed, hence
        // the searches instead of indexes.
        ASSERT_EQ(posted.size(), 2u) << type;
        std::vector<HWND> windows{posted[0].window, posted[1].window};
        EXPECT_NE(std::find(windows.begin(), windows.end(), m_host), windows.end());
        EXPECT_NE(std::find(windows.begin(), windows.end(), other), windows.end());
        EXPECT_EQ(posted[0].message, broadcaster.GetMessageId(type));
        EXPECT_EQ(posted[1].lParam, type == kBroadcastQuellixError ? LPARAM(0x800000) : LPARAM(1));
    }
    DestroyMessageWindow(other);
}

TEST_F(BroadcasterTest, ThreadsPostConcurrently)
{
    APMBroadcaster broadcaster(m_host);
    constexpr int kThreads = 4;
    constexpr int kEach = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                broadcaster.Broadcast(kBroadcastUpdateJobStatus, uint32_t(t), uint32_t(i), 1);
        });
    // Joined before pumping, so that all 1000 messages are already queued when the loop looks for
    // them.
    for (auto& thread : threads)
        thread.join();
    const auto posted = pump();
    ASSERT_EQ(posted.size(), size_t(kThreads * kEach));
    // The next lParam expected from each thread, indexed by wParam. Messages of different threads
    // may interleave freely, but those of one thread must count 0, 1, 2 and so on.
    std::vector<int> next(kThreads, 0);
    for (const Posted& p : posted)
        EXPECT_EQ(p.lParam, LPARAM(next[p.wParam]++)); // each thread's messages in its order
}

} // namespace
