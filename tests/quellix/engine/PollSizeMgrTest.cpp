// The engine's queued size polls: expiry on the manual clock, and requests stopped or expired while
// their command thread still works.
#include "linux/AClock.h"
#include "quellix/engine/APollSizeMgr.h"
#include "win/WinKernel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace
{

std::shared_ptr<APollSizeRequest> request(CWnd* requester)
{
    auto r = std::make_shared<APollSizeRequest>();
    r->created = GetTickCount();
    r->setupId = 3;
    r->requester = requester;
    return r;
}

TEST(PollSizeMgr, AnUnfinishedPollIsAnsweredAt180000NotBefore)
{
    AManualClock clock(5000);
    AClockScope scope(clock);
    APollSizeMgr mgr;
    EXPECT_NE(mgr.Message(), 0u);
    EXPECT_EQ(mgr.AddRequest(nullptr), 0);
    auto working = request(nullptr);
    ASSERT_EQ(mgr.AddRequest(working), 1);
    EXPECT_EQ(working->state.load(), APollSizeRequest::kWorking);
    EXPECT_EQ(mgr.Contains(working.get()), 1);

    clock.advance(179999);
    mgr.Check();
    EXPECT_EQ(mgr.Count(), 1u) << "still within its time";
    clock.advance(1);
    mgr.Check();
    EXPECT_EQ(mgr.Count(), 0u) << "answered and dropped at 180000 ms";
    EXPECT_EQ(mgr.Contains(working.get()), 0);

    // A finished one goes at the next check, however young.
    auto finished = request(nullptr);
    mgr.AddRequest(finished);
    finished->state.store(APollSizeRequest::kAnswered);
    mgr.Check();
    EXPECT_EQ(mgr.Count(), 0u);
}

TEST(PollSizeMgr, StopRemovesTheFirstOfItsRequester)
{
    APollSizeMgr mgr;
    int a = 0, b = 0;
    auto* first = reinterpret_cast<CWnd*>(&a);
    auto* second = reinterpret_cast<CWnd*>(&b);
    auto r1 = request(first), r2 = request(second), r3 = request(first);
    mgr.AddRequest(r1);
    mgr.AddRequest(r2);
    mgr.AddRequest(r3);
    EXPECT_EQ(mgr.StopRequest(first), 1);
    EXPECT_EQ(mgr.Contains(r1.get()), 0);
    EXPECT_EQ(mgr.Contains(r3.get()), 1);
    EXPECT_EQ(mgr.Contains(r2.get()), 1);
    EXPECT_EQ(mgr.StopRequest(reinterpret_cast<CWnd*>(&mgr)), 1) << "an unknown key changes nothing";
    EXPECT_EQ(mgr.Count(), 2u);
}

// Without an engine the command thread finds no setup and fails the poll. Requests stopped or
// expired meanwhile stay alive for their thread, and nothing leaks (the sanitizer run checks it).
TEST(PollSizeMgr, StoppedAndExpiredRequestsLeakAndCrashNothing)
{
    AManualClock clock(0);
    AClockScope scope(clock);
    {
        APollSizeMgr mgr;
        int key = 0;
        for (int i = 0; i < 20; ++i) {
            auto owned = std::make_unique<APollSizeRequest>();
            owned->created = GetTickCount();
            owned->requester = reinterpret_cast<CWnd*>(&key);
            ASSERT_EQ(mgr.Start(owned), 1);
            EXPECT_EQ(owned, nullptr);
            if (i % 2)
                mgr.StopRequest(reinterpret_cast<CWnd*>(&key));
            else {
                clock.advance(180000);
                mgr.Check();
            }
        }
        // The rest finish (failed: no setup) and are dropped by the checks.
        for (int i = 0; i < 500 && mgr.Count() > 0; ++i) {
            mgr.Check();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(mgr.Count(), 0u);
    }
    // The manager joined every thread on its way out.
}

} // namespace
