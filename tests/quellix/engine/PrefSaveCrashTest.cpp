// A save killed at any moment leaves the old file or the new one, whole; and readers on other
// threads always see one whole set of preferences.
#include "PrefTestKit.h"

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <latch>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

// Both the number and the text made from it go into one save, so a file or snapshot that mixes two
// writes gives itself away: value 7 belongs with "Z:\logs\run-7.log" and with no other text.
AString logFor(int32_t value)
{
    AString s;
    s.Format("Z:\\logs\\run-%d.log", value);
    return s;
}

} // namespace

TEST_F(PrefTest, SaveKilledAtAnyPointLeavesAWholeFile)
{
    {
        // Seeds the file with value 0, since each child begins by loading it and gives up with
        // code 3 if that fails. The block ends this object's life before the first fork.
        AQuellixPrefFile first(0, 0, nullptr);
        first.ChangePreferences([](_QuellixPreferences& p) {
            p.prefValue1 = 0;
            p.logFile = logFor(0);
        });
        ASSERT_EQ(first.SavePrefFile(), 1);
    }

    int lastSeen = 0;
    for (int round = 0; round < 40; ++round) {
        // The child sends one byte after each save that returned 1, so the parent counts finished
        // saves without touching the file.
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(progress[0]);
            AQuellixPrefFile pref(0, 0, nullptr);
            // The child leaves through _exit so that it doesn't run the parent's exit handlers or
            // flush copied test output. Codes 3, 4 and 5 tell a failed load, save and pipe write
            // apart.
            if (pref.LoadPrefFile() != 1)
                ::_exit(3);
            // Counting resumes from the value on disk, so the numbers keep rising from round to
            // round. The loop has no end of its own: SIGKILL is the expected way out.
            for (int32_t value = pref.GetPreferences()->prefValue1 + 1;; ++value) {
                pref.ChangePreferences([&](_QuellixPreferences& p) {
                    p.prefValue1 = value;
                    p.logFile = logFor(value);
                    p.bandHeight = value * 3;
                });
                if (pref.SavePrefFile() != 1)
                    ::_exit(4);
                const char tick = 1;
                if (::write(progress[1], &tick, 1) != 1)
                    ::_exit(5);
            }
        }
        ::close(progress[1]);
        // Let the child finish a few saves, then kill it somewhere inside a later one.
        const int saves = 1 + round % 3;
        // Rounds 0, 1 and 2 wait for one, two and three saves, then the pattern repeats. With the
        // parent's write end closed, a child that exits early makes read return 0 instead of
        // blocking for ever.
        for (int i = 0; i < saves; ++i) {
            char tick;
            ASSERT_EQ(::read(progress[0], &tick, 1), 1) << "the child stopped saving";
        }
        std::atomic<int> spin{0};
        // The delay grows with the round, from nothing up to 97500 steps in round 39, so the kill
        // lands at different points of a save.
        while (spin.fetch_add(1, std::memory_order_relaxed) < round * 2500) {
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(progress[0]);
        // Checked before the file is read: a child that ended by itself was not killed during a
        // save, and the round would prove nothing.
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended on its own with " << WEXITSTATUS(status);

        AQuellixPrefFile check(0, 0, nullptr);
        ASSERT_EQ(check.LoadPrefFile(), 1) << "round " << round;
        auto p = check.GetPreferences();
        // A kill may lose the save in progress but must not bring back a value older than the last
        // round's.
        EXPECT_GE(p->prefValue1, lastSeen);
        EXPECT_EQ(p->logFile, logFor(p->prefValue1)) << "round " << round;
        EXPECT_EQ(p->bandHeight, p->prefValue1 * 3);
        EXPECT_FALSE(fs::exists(prefPath().string() + ".bad"));
        lastSeen = p->prefValue1;
    }
    // The rounds wait for 79 finished saves in all (14 of one, 13 of two, 13 of three), so values
    // that carry over between rounds pass 40 with room to spare.
    EXPECT_GT(lastSeen, 40);
}

TEST_F(PrefTest, ReadersOnOtherThreadsSeeWholeSnapshots)
{
    AQuellixPrefFile pref(0, 0, nullptr);
    auto consistent = [](_QuellixPreferences& p, int32_t i) {
        p.prefValue1 = i;
        p.logFile = logFor(i);
        p.tempFolder = logFor(i);
    };
    // A matching set is stored before the object is published, so even the first snapshot a reader
    // takes can be checked.
    pref.ChangePreferences([&](_QuellixPreferences& p) { consistent(p, -1); });
    gCorePref = &pref;
    // Every reader starts before the writer does, and the writer goes on until each reader has
    // read enough snapshots (or a generous time has passed, so a starved machine fails instead of
    // hanging).
    constexpr int kReaders = 3;
    constexpr long kReadsEach = 500;
    // Four arrivals are needed, three readers and the writer, before anyone goes on.
    std::latch started(kReaders + 1);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::array<std::atomic<long>, kReaders> reads{};
    std::vector<std::thread> readers;
    for (int t = 0; t < kReaders; ++t)
        readers.emplace_back([&, t] {
            started.arrive_and_wait();
            while (!stop.load()) {
                auto p = GetCorePreferences();
                if (!p)
                    continue;
                // The number must match its text. The second text is compared by length only,
                // which is enough to notice one of another length.
                if (p->logFile != logFor(p->prefValue1) ||
                    p->tempFolder.GetLength() != p->logFile.GetLength())
                    torn.fetch_add(1);
                reads[t].fetch_add(1);
            }
        });
    auto everyReaderDone = [&] {
        for (const auto& r : reads)
            if (r.load() < kReadsEach)
                return false;
        return true;
    };
    started.arrive_and_wait();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int32_t writes = 0;
    for (; writes < 3000 || (!everyReaderDone() && std::chrono::steady_clock::now() < deadline); ++writes)
        pref.ChangePreferences([&](_QuellixPreferences& p) { consistent(p, writes); });
    // Readers must be stopped and joined before the global is cleared and pref goes out of scope,
    // as they may be inside a snapshot until then.
    stop = true;
    for (std::thread& t : readers)
        t.join();
    gCorePref = nullptr;
    EXPECT_EQ(torn.load(), 0);
    // This is where a run that ended on the 60-second deadline fails: some reader is then short of
    // its 500 reads.
    for (int t = 0; t < kReaders; ++t)
        EXPECT_GE(reads[t].load(), kReadsEach) << "reader " << t << " after " << writes << " writes";
}
