// A writer killed (SIGKILL) at any moment of a commit leaves the file whole: the old version or the
// new one, byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "StorageTestUtil.h"

using namespace storagetest;

namespace
{

constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

Tree versionTree(uint32_t seed)
{
    Tree t;
    for (int i = 0; i < 300; ++i)
        t.streams["group" + std::to_string(i % 5) + "/item" + std::to_string(i)] =
            patternBytes(i % 3 == 0 ? 20000 + i : 100 + 13 * i, seed + static_cast<uint32_t>(i));
    return t;
}

std::string bytesOf(const Tree& tree)
{
    ILockBytes* lb = nullptr;
    EXPECT_EQ(CreateILockBytesOnMemory(nullptr, 0, &lb), S_OK);
    IStorage* root = nullptr;
    EXPECT_EQ(StgCreateDocfileOnILockBytes(lb, kCreate, 0, &root), S_OK);
    writeTree(root, tree);
    EXPECT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    root->Release();
    std::vector<uint8_t> bytes;
    GetMemoryOfILockBytes(lb, &bytes);
    lb->Release();
    return std::string(bytes.begin(), bytes.end());
}

// In a child: opens the file, replaces its contents by the new tree, tells the parent that the
// commit starts (one byte on the pipe), commits, tells it that the commit is done.
[[noreturn]] void childWriter(const std::string& path, const Tree& tree, int pipeOut)
{
    IStorage* root = nullptr;
    if (FAILED(
            StgOpenStorage(path.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, &root)))
        _exit(2);
    for (int g = 0; g < 5; ++g)
        root->DestroyElement(("group" + std::to_string(g)).c_str());
    writeTree(root, tree);
    char c = 's';
    if (write(pipeOut, &c, 1) != 1)
        _exit(3);
    const HRESULT hr = root->Commit(STGC_DEFAULT);
    c = 'd';
    if (write(pipeOut, &c, 1) != 1)
        _exit(3);
    _exit(SUCCEEDED(hr) ? 0 : 4);
}

// Lets the writer run for `delay` before it is killed; the parent sleeps meanwhile, so it takes no
// processor time from the writer.
void letRun(std::chrono::microseconds delay)
{
    std::this_thread::sleep_for(delay);
}

} // namespace

TEST(CompoundFileCrash, KilledCommitLeavesOldOrNewWhole)
{
    TempDir dir;
    const std::string path = dir.file("victim.cf");
    const Tree oldTree = versionTree(1000);
    const Tree newTree = versionTree(5000);
    const std::string oldBytes = bytesOf(oldTree);
    const std::string newBytes = bytesOf(newTree);
    ASSERT_NE(oldBytes, newBytes);

    const auto restoreOld = [&] {
        IStorage* root = nullptr;
        ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreate, 0, &root), S_OK);
        writeTree(root, oldTree);
        root->Release();
        ASSERT_TRUE(readFile(path) == oldBytes);
    };

    // One undisturbed run measures how long a commit takes.
    restoreOld();
    std::chrono::microseconds commitTime{0};
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            childWriter(path, newTree, fds[1]);
        }
        close(fds[1]);
        char c = 0;
        ASSERT_EQ(read(fds[0], &c, 1), 1);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(read(fds[0], &c, 1), 1);
        commitTime =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_TRUE(readFile(path) == newBytes);
    }

    // Then kills spread over the whole commit and a little past it.
    int sawOld = 0, sawNew = 0;
    const int rounds = 40;
    for (int i = 0; i < rounds; ++i) {
        restoreOld();
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            childWriter(path, newTree, fds[1]);
        }
        close(fds[1]);
        char c = 0;
        ASSERT_EQ(read(fds[0], &c, 1), 1);
        letRun(commitTime * i / (rounds - 8));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        close(fds[0]);
        const std::string now = readFile(path);
        if (now == oldBytes)
            ++sawOld;
        else if (now == newBytes)
            ++sawNew;
        else
            ADD_FAILURE() << "round " << i << ": the file is neither the old nor the new version ("
                          << now.size() << " bytes)";
    }
    std::printf("commit took %lld us; after the kills: %d old, %d new\n",
                static_cast<long long>(commitTime.count()), sawOld, sawNew);
    EXPECT_EQ(sawOld + sawNew, rounds);
}

// A writer killed while it creates new files: each name shows a whole compound file or nothing,
// never an empty or partial one. The temporaries the killed writers leave are removed when the
// file is next opened for writing.
TEST(CompoundFileCrash, KilledCreateShowsAWholeFileOrNone)
{
    TempDir dir;
    constexpr int kKills = 50;
    int checked = 0;
    std::string lastFolder;
    for (int i = 0; i < kKills; ++i) {
        // Each round its own folder; the writer makes "0.cf", "1.cf", ... there until it is killed.
        const std::string folder = dir.file("round" + std::to_string(i));
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            char c = 's';
            if (write(fds[1], &c, 1) != 1)
                _exit(3);
            for (int n = 0;; ++n) {
                IStorage* root = nullptr;
                const std::string name = folder + "/" + std::to_string(n) + ".cf";
                if (FAILED(StgCreateDocfile(name.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &root)))
                    _exit(2);
                root->Release();
            }
        }
        close(fds[1]);
        char c = 0;
        ASSERT_EQ(read(fds[0], &c, 1), 1);
        close(fds[0]);
        letRun(std::chrono::microseconds((i * 7919) % 200000));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own (status " << status << ")";
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.size() < 3 || name.compare(name.size() - 3, 3, ".cf") != 0)
                continue;
            ++checked;
            IStorage* root = nullptr;
            EXPECT_EQ(StgOpenStorage(entry.path().c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_NONE, nullptr,
                                     0, &root),
                      S_OK)
                << "kill " << i << ": " << name << " shows " << readFile(entry.path().string()).size()
                << " bytes that do not open";
            if (root)
                root->Release();
        }
        lastFolder = folder;
    }
    std::printf("after %d kills %d files were checked\n", kKills, checked);

    // Whatever temporaries the kills left beside a file (and one planted for certain) go at the next
    // open for writing; a reader leaves them alone.
    const std::string path = lastFolder + "/0.cf";
    if (::access(path.c_str(), F_OK) != 0) {
        IStorage* root = nullptr;
        ASSERT_EQ(StgCreateDocfile(path.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &root), S_OK);
        root->Release();
    }
    writeFile(path + ".tmp-Zz09Yy", "left by a killed writer");
    IStorage* root = nullptr;
    ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_NONE, nullptr, 0, &root),
              S_OK);
    root->Release();
    EXPECT_EQ(::access((path + ".tmp-Zz09Yy").c_str(), F_OK), 0);
    ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, &root),
              S_OK);
    root->Release();
    EXPECT_NE(::access((path + ".tmp-Zz09Yy").c_str(), F_OK), 0);
    // And when the kills left a temporary of the file being created, its next create removes it.
    for (int i = 0; i < kKills; ++i) {
        const std::string folder = dir.file("round" + std::to_string(i));
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            const auto cut = name.find(".tmp-");
            if (cut == std::string::npos)
                continue;
            const std::string owner = folder + "/" + name.substr(0, cut);
            IStorage* again = nullptr;
            ASSERT_EQ(StgCreateDocfile(owner.c_str(), kCreate, 0, &again), S_OK);
            again->Release();
            EXPECT_FALSE(std::filesystem::exists(entry.path())) << name;
        }
    }
}
