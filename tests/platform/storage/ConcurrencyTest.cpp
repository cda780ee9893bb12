// Several threads: files of their own are independent, and of many threads opening one file for
// writing at the same moment exactly one gets it.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "StorageTestUtil.h"

using namespace storagetest;

namespace
{
// Checks what happens when several threads or several paths reach for the same kind of storage
// file at once. Worker threads only count outcomes in atomics; the main thread joins them and then
// turns the totals into test results. One test gives each thread a private file, then sets the
// same number of threads against a single shared file. The other changes a file through a symbolic
// link and looks at both the lock and the link afterwards.
constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kRw = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
} // namespace

TEST(CompoundFileThreads, OwnFilesAreIndependentAndOneWriterWinsARace)
{
    TempDir dir;
    const int threads = 8;
    std::vector<std::thread> pool;
    std::atomic<int> failures{0};
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs.
        pool.emplace_back([&, t] {
            const std::string path = dir.file("own" + std::to_string(t) + ".cf");
            for (int round = 0; round < 5; ++round) {
                IStorage* root = nullptr;
                if (FAILED(StgCreateDocfile(path.c_str(), kCreate, 0, &root))) {
                    ++failures;
                    return;
                }
                IStream* s = nullptr;
                // Sizes go from 3000 to 7000 bytes over the five rounds, so they fall on both
                // sides of the format's usual 4096-byte cutoff for small streams.
                const std::string bytes = patternBytes(3000 + 1000 * static_cast<size_t>(round), t);
                ULONG n = 0;
                if (FAILED(root->CreateStream("data", kCreate, 0, 0, &s)) ||
                    FAILED(s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &n)))
                    ++failures;
                s->Release();
                // Both exclusive handles are given up before the same path is opened again for
                // reading.
                root->Release();
                if (FAILED(StgOpenStorage(path.c_str(), nullptr, STGM_READ, nullptr, 0, &root))) {
                    ++failures;
                    return;
                }
                const auto dump = dumpTree(root);
                root->Release();
                if (dump.size() != 1 || dump.begin()->second != bytes)
                    ++failures;
            }
        });
    }
    for (auto& th : pool)
        th.join();
    EXPECT_EQ(failures.load(), 0);

    // A race for one file.
    const std::string shared = dir.file("shared.cf");
    {
        IStorage* root = nullptr;
        ASSERT_EQ(StgCreateDocfile(shared.c_str(), kCreate, 0, &root), S_OK);
        root->Release();
    }
    for (int round = 0; round < 10; ++round) {
        std::atomic<int> winners{0}, refused{0}, other{0};
        std::atomic<bool> go{false};
        // Each thread writes only its own slot, so the vector needs no lock. The winner's handle
        // stays here until all threads are joined: released sooner, it would let a late thread
        // open the file as well and count as a second winner.
        std::vector<IStorage*> held(threads, nullptr);
        pool.clear();
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                // Spinning until every thread has been started brings the opens close together.
                while (!go.load()) {
                }
                const HRESULT hr = StgOpenStorage(shared.c_str(), nullptr, kRw, nullptr, 0, &held[t]);
                if (SUCCEEDED(hr))
                    ++winners;
                else if (hr == STG_E_SHAREVIOLATION)
                    ++refused;
                else
                    ++other;
            });
        }
        go = true;
        for (auto& th : pool)
            th.join();
        EXPECT_EQ(winners.load(), 1);
        EXPECT_EQ(refused.load(), threads - 1);
        EXPECT_EQ(other.load(), 0);
        // Frees the file for the next round.
        for (IStorage* s : held)
            if (s)
                s->Release();
    }
}

TEST(CompoundFileThreads, CommitThroughALinkKeepsTheLink)
{
    TempDir dir;
    const std::string target = dir.file("real.cf");
    const std::string link = dir.file("link.cf");
    IStorage* root = nullptr;
    ASSERT_EQ(StgCreateDocfile(target.c_str(), kCreate, 0, &root), S_OK);
    root->Release();
    std::filesystem::create_symlink(target, link);
    ASSERT_EQ(StgOpenStorage(link.c_str(), nullptr, kRw, nullptr, 0, &root), S_OK);
    IStream* s = nullptr;
    ASSERT_EQ(root->CreateStream("via link", kCreate, 0, 0, &s), S_OK);
    s->Release();
    // The same file by its real name is taken.
    IStorage* other = nullptr;
    // Exclusive access has to follow the file itself, not the path it was opened by.
    EXPECT_EQ(StgOpenStorage(target.c_str(), nullptr, kRw, nullptr, 0, &other), STG_E_SHAREVIOLATION);
    root->Release();
    // A save that renamed a new file over the opened path would have left a regular file here.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    ASSERT_EQ(StgOpenStorage(target.c_str(), nullptr, STGM_READ, nullptr, 0, &root), S_OK);
    EXPECT_EQ(dumpTree(root), (std::map<std::string, std::string>{{"via link", ""}}));
    root->Release();
}
