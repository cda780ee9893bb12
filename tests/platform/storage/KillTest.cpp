// A writer killed (SIGKILL) at any moment of a commit leaves the file whole: the old version or the
// new one, byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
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

void spinFor(std::chrono::microseconds delay)
{
    const auto until = std::chrono::steady_clock::now() + delay;
    while (std::chrono::steady_clock::now() < until) {
    }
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
        spinFor(commitTime * i / (rounds - 8));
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
