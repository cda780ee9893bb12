// RIP slots with a scripted stand-in RIP: the messages of a run reach the slot on this thread,
// kills end and reap the RIP (also one that ignores them), late messages after a kill change
// nothing, errors lower the running count only with a slot, slots are reused and the table grows.

#include "quellix/engine/AQuellixApp.h"
#include "quellix/engine/ARipManager.h"
#include "support/TempFolder.h"
#include "win/WinMessage.h"
#include "win/WinPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

class RipSlots : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        vxSetProgramFolder(m_folder.str());
        vxSetRipWorkFolder(m_folder.str());
        vxSetRipProgram(VX_STAND_IN_RIP);
        m_channel = vxOpenRipChannel();
        ASSERT_NE(m_channel, 0u);
        // The count belongs to the process, not to the fixture, so what an earlier test left has
        // to be cleared.
        vxQuellixState().runningRips.store(0);
    }
    void TearDown() override
    {
        // The RIPs go first, while the channel they report to is still open. The queue is emptied
        // last, because the next test runs on the same thread and would otherwise receive leftover
        // messages.
        PMKillAllRips();
        vxCloseRipChannel();
        vxSetRipProgram("");
        vxSetRipWorkFolder("");
        vxSetProgramFolder("");
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    // The temporary stream closes at once, so the script is complete before a RIP can start.
    void script(const std::string& text) { std::ofstream(m_folder.file("ripscript.txt")) << text; }

    ARipParams params(int32_t job)
    {
        ARipParams p;
        p.jobId = job;
        // The RIP is told this id in its thread= line; with another value its messages would not
        // reach this test.
        p.thread = m_channel;
        p.outputFile = m_folder.file("out/" + std::to_string(job) + ".tile").c_str();
        p.xResolution = p.yResolution = 100;
        return p;
    }

    // Dispatches messages until `until` holds, at most 10 s; each dispatched message is counted.
    template <typename F> bool pumpUntil(F until)
    {
        // 400 rounds of up to 25 ms each make the 10 s.
        for (int i = 0; i < 400; ++i) {
            MSG m;
            while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
                // Only messages the dispatcher takes as its own are counted, so unrelated ones
                // cannot satisfy a test that waits for a number of them.
                if (PMDllMsgDispatch(&m))
                    ++m_dispatched;
                // Checked after each single message, so a condition can record states that the
                // next message would already replace.
                if (until())
                    return true;
            }
            if (until())
                return true;
            WaitForThreadMessage(25);
        }
        return false;
    }

    // The stand-in's process id and the text it saw (empty until it ran).
    std::vector<std::string> seen(int32_t job)
    {
        std::ifstream in(m_folder.file("seen-" + std::to_string(job) + ".txt"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Signal 0 only asks whether the process exists. An ended child that nobody has waited for
    // still exists, so ESRCH proves it was reaped too. It tries for about 2 s.
    bool processGone(pid_t pid)
    {
        for (int i = 0; i < 200; ++i) {
            if (::kill(pid, 0) != 0 && errno == ESRCH)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    vxtest::TempFolder m_folder{"vxrip"};
    DWORD m_channel = 0;
    int m_dispatched = 0;
};

} // namespace

TEST_F(RipSlots, ARunReportsStartBandsPagesAndDoneOnThisThread)
{
    script("start\nband 40\nband 80\npage\ndone 0\n");
    // Starting a RIP does not raise the count, so the test does it as a caller would. The done
    // message must bring it back to 0.
    ASSERT_TRUE(vxTryRaiseRunningRips(3));
    char before[4096];
    ASSERT_TRUE(::getcwd(before, sizeof before));
    ARipParams p = params(501);
    ASSERT_EQ(PMStartRip(&p, 1, 0), 1);
    char after[4096];
    ASSERT_TRUE(::getcwd(after, sizeof after));
    // The RIP runs in the work folder, but that must be set for the child alone, since the working
    // folder is shared by the whole process.
    EXPECT_STREQ(before, after); // the engine's folder never changes

    ARipSlotInfo info;
    ASSERT_TRUE(vxRipSlotOf(501, &info));
    EXPECT_EQ(info.printing, 1);
    EXPECT_TRUE(info.hasProcess);
    EXPECT_EQ(info.paramFile, m_folder.file("501.cmd"));
    EXPECT_EQ(info.tempFolder, "scratch\\501");
    int bands = 0, pages = 0;
    // The slot disappears when done is handled, taking its counters with it. The condition
    // therefore copies them after each message and ends when the lookup fails, leaving the last
    // values seen.
    ASSERT_TRUE(pumpUntil([&] {
        ARipSlotInfo now;
        if (!vxRipSlotOf(501, &now))
            return true;
        bands = now.bandsDone;
        pages = now.pagesDone;
        return false;
    }));
    // Counts band messages, not their numbers: 40 and 80 make 2.
    EXPECT_EQ(bands, 2);
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(vxRunningRips(), 0);
    const std::vector<std::string> lines = seen(501);
    ASSERT_GE(lines.size(), 3u);
    // Both sides are resolved because the temporary folder may itself be reached through a link.
    EXPECT_EQ(std::filesystem::canonical(lines[1]), std::filesystem::canonical(m_folder.path()));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "thread=" + std::to_string(m_channel)), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "jobId=501"), lines.end());
    EXPECT_FALSE(std::filesystem::exists(m_folder.file("501.cmd")));
    EXPECT_FALSE(std::filesystem::exists(m_folder.file("scratch")));
    EXPECT_TRUE(processGone(static_cast<pid_t>(std::stol(lines[0]))));
    // The tile file begins with the job information written before the start.
    EXPECT_EQ(std::filesystem::file_size(m_folder.file("out/501.tile")), 3940u);
}

TEST_F(RipSlots, AKilledRipIsReapedAndItsFilesAreGone)
{
    script("start\nwaitkill\n");
    ARipParams p = params(502);
    p.SetLabel(1, 1);
    p.labelPosition = 2;
    ASSERT_EQ(PMStartRip(&p, 2, 0), 1); // mode 2 with the label on rips with the label
    // A nonzero ripThread shows that the RIP has reported in. Before that its seen file might not
    // exist and lines[0] would have no process id.
    ASSERT_TRUE(pumpUntil([&] {
        ARipSlotInfo now;
        return vxRipSlotOf(502, &now) && now.ripThread != 0;
    }));
    EXPECT_TRUE(std::filesystem::exists(m_folder.file("502.lab")));
    EXPECT_TRUE(std::filesystem::exists(m_folder.file("scratch/502")));
    const std::vector<std::string> lines = seen(502);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "mode=1"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "LabelFile=" + m_folder.file("502.lab")), lines.end());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PMKillRip(502), 1);
    // Ending sooner than the full wait shows that the RIP obeyed the kill and did not have to be
    // forced.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kRipEndWaitMs));
    EXPECT_FALSE(vxRipSlotOf(502, nullptr));
    EXPECT_TRUE(processGone(static_cast<pid_t>(std::stol(lines[0]))));
    EXPECT_FALSE(std::filesystem::exists(m_folder.file("502.lab")));
    EXPECT_FALSE(std::filesystem::exists(m_folder.file("502.cmd")));
    // The shared scratch folder goes as well once the last job's folder in it is removed.
    EXPECT_FALSE(std::filesystem::exists(m_folder.file("scratch")));
    // Without a slot there is nothing to kill, and the result is 0.
    EXPECT_EQ(PMKillRip(502), 0);
}

TEST_F(RipSlots, ARipThatIgnoresTheKillIsEndedInBoundedTime)
{
    script("start\nignorekill\n");
    ARipParams p = params(503);
    ASSERT_EQ(PMStartRip(&p, 0, 0), 1);
    ASSERT_TRUE(pumpUntil([&] {
        ARipSlotInfo now;
        return vxRipSlotOf(503, &now) && now.ripThread != 0;
    }));
    const std::vector<std::string> lines = seen(503);
    ASSERT_GE(lines.size(), 1u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PMKillRip(503), 1);
    // Here the whole wait may pass before the process is ended by force; the extra 3 s leave room
    // for that and for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kRipEndWaitMs + 3000));
    EXPECT_TRUE(processGone(static_cast<pid_t>(std::stol(lines[0]))));
}

TEST_F(RipSlots, LateMessagesAfterAKillChangeNothing)
{
    script("start\nwaitkill\npage\nband 10\ndone 1\nerror\n");
    ASSERT_TRUE(vxTryRaiseRunningRips(5));
    ASSERT_TRUE(vxTryRaiseRunningRips(5));
    ARipParams p = params(504);
    ASSERT_EQ(PMStartRip(&p, 1, 0), 1);
    ASSERT_TRUE(pumpUntil([&] {
        ARipSlotInfo now;
        return vxRipSlotOf(504, &now) && now.ripThread != 0;
    }));
    // The start message has been counted by now, so the four late ones are measured from here.
    const int before = m_dispatched;
    EXPECT_EQ(PMKillRip(504), 1);
    // The four late messages come and are taken, and find no slot.
    EXPECT_TRUE(pumpUntil([&] { return m_dispatched >= before + 4; }));
    // Two raises, and neither the kill nor the late done and error lowered the count. Whoever
    // kills a RIP has to lower it separately.
    EXPECT_EQ(vxRunningRips(), 2);
    EXPECT_FALSE(vxRipSlotOf(504, nullptr));
}

TEST_F(RipSlots, AnErrorLowersTheCountOnceAndEndsTheRip)
{
    // The first error finds the slot, lowers the count from 2 to 1 and frees the slot. The second
    // finds none and must leave it at 1.
    script("start\nerror\nerror\nwaitkill\n");
    ASSERT_TRUE(vxTryRaiseRunningRips(5));
    ASSERT_TRUE(vxTryRaiseRunningRips(5));
    ARipParams p = params(505);
    ASSERT_EQ(PMStartRip(&p, 1, 0), 1);
    ASSERT_TRUE(pumpUntil([&] { return !vxRipSlotOf(505, nullptr); }));
    const std::vector<std::string> lines = seen(505);
    ASSERT_GE(lines.size(), 1u);
    EXPECT_TRUE(processGone(static_cast<pid_t>(std::stol(lines[0]))));
    // The second error comes when the slot is gone.
    MSG m;
    // A message that changes nothing gives no condition to wait for, so the queue is served for a
    // fixed time of about 200 ms.
    for (int i = 0; i < 20; ++i) {
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            PMDllMsgDispatch(&m);
        WaitForThreadMessage(10);
    }
    EXPECT_EQ(vxRunningRips(), 1);
}

TEST_F(RipSlots, SlotsAreReusedAndTheTableGrowsByTen)
{
    script("start\nwaitkill\n");
    // The table may have grown in an earlier test of the same process, so only lower limits are
    // checked; the number of used slots is exact.
    const int capacity = vxRipSlotCapacity();
    EXPECT_GE(capacity, 10);
    // Jobs 600 to 610 are eleven, one more than the first ten slots hold.
    for (int32_t job = 600; job < 611; ++job) {
        ARipParams p = params(job);
        ASSERT_EQ(PMStartRip(&p, 0, 0), 1) << job;
    }
    EXPECT_EQ(vxRipSlotsUsed(), 11);
    EXPECT_GE(vxRipSlotCapacity(), 20);
    // A job that already has a slot is started again in place of the old run, so the number stays
    // at 11.
    ARipParams again = params(603);
    ASSERT_EQ(PMStartRip(&again, 0, 0), 1);
    EXPECT_EQ(vxRipSlotsUsed(), 11);
    EXPECT_EQ(PMKillRip(605), 1);
    ARipParams other = params(700);
    ASSERT_EQ(PMStartRip(&other, 0, 0), 1);
    EXPECT_EQ(vxRipSlotsUsed(), 11); // the freed slot is taken again
    PMKillAllRips();
    EXPECT_EQ(vxRipSlotsUsed(), 0);
    EXPECT_FALSE(std::filesystem::exists(m_folder.file("scratch")));
}

TEST_F(RipSlots, AFailedStartReleasesTheSlot)
{
    // The slot and the parameter file are set up for a process that cannot start, and both must be
    // undone.
    vxSetRipProgram(m_folder.file("no-such-rip"));
    ARipParams p = params(506);
    EXPECT_EQ(PMStartRip(&p, 0, 0), 0);
    EXPECT_FALSE(vxRipSlotOf(506, nullptr));
    EXPECT_FALSE(std::filesystem::exists(m_folder.file("506.cmd")));
    ARipParams mixed = params(507);
    ANewColorOpt a, b;
    // Depths of 8 and 1 cannot share one parameter file, so this start must not keep a slot
    // either.
    a.colorModeEntry.bitsPerColor = 8;
    b.colorModeEntry.bitsPerColor = 1;
    mixed.colorOpts = {a, b};
    EXPECT_EQ(PMStartRip(&mixed, 1, 0), 0);
    EXPECT_FALSE(vxRipSlotOf(507, nullptr));
    EXPECT_EQ(vxRipSlotsUsed(), 0);
}

// Runs without the fixture, so it resets the count itself and needs no channel.
TEST(RipCount, RaisedOnlyBelowTheLimitInOneStep)
{
    vxQuellixState().runningRips.store(0);
    std::atomic<int> raised{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            // 800 attempts from eight threads against a limit of 3. If the comparison and the
            // increment were separate steps, two threads could both see 2 and the count would
            // reach 4.
            for (int k = 0; k < 100; ++k)
                if (vxTryRaiseRunningRips(3))
                    ++raised;
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(raised.load(), 3);
    EXPECT_EQ(vxRunningRips(), 3);
    // Five lowerings from 3 must stop at 0 and not go on to -2.
    for (int i = 0; i < 5; ++i)
        vxLowerRunningRips();
    EXPECT_EQ(vxRunningRips(), 0);
}

// A result of 0 tells the message loop that the message is not the engine's. That holds for doJob,
// although its number is among the RIP messages, and for a registered message the engine does not
// know.
TEST(RipMessages, DoJobIsNotHandled)
{
    MSG m{};
    m.message = vxRipMessages().doJob;
    EXPECT_EQ(PMDllMsg(&m), 0);
    m.message = RegisterWindowMessage("VX_SomethingElse");
    EXPECT_EQ(PMDllMsgDispatch(&m), 0);
}
