// The safe replace helper: content and permissions after a replace, nothing changed by a write that
// fails or is abandoned, and a process killed at many points during replaces always leaves the
// old or the new file whole.

#include "support/TempFolder.h"
#include "vxutil/ASafeFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

// Every umask call of this program passes here and is counted, so a test can tell whether the
// safe replace changes the umask (which would change it for every thread of the process).
// The fsync calls are counted the same way, so a test can tell which syncs a replace made.
namespace
{
int g_umaskCalls = 0;
int g_fsyncCalls = 0;
} // namespace

extern "C" mode_t umask(mode_t mask)
{
    using Fn = mode_t (*)(mode_t);
    static const Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "umask"));
    ++g_umaskCalls;
    return real(mask);
}

extern "C" int fsync(int fd)
{
    using Fn = int (*)(int);
    static const Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fsync"));
    ++g_fsyncCalls;
    return real(fd);
}

namespace
{

using vxtest::TempFolder;

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writePlain(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A self-checking file image: "SAFE", version, payload length, payload, checksum. Versions have
// different lengths so a mixture of two shows as a wrong length or checksum.
std::string image(std::uint32_t version)
{
    const std::uint32_t length = 3000 + (version * 7919u) % 60000u;
    std::string out = "SAFE";
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>(v >> (8 * i)));
    };
    put32(version);
    put32(length);
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        const auto b = static_cast<unsigned char>((i * 31u + version * 17u) & 0xFF);
        out.push_back(static_cast<char>(b));
        sum = sum * 131u + b;
    }
    put32(sum);
    return out;
}

// The version of a whole image, or nothing when the bytes are not one.
std::optional<std::uint32_t> versionOf(const std::string& bytes)
{
    if (bytes.size() < 16 || bytes.compare(0, 4, "SAFE") != 0)
        return std::nullopt;
    auto get32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
        return v;
    };
    const std::uint32_t version = get32(4);
    if (bytes != image(version))
        return std::nullopt;
    return version;
}

} // namespace

TEST(SafeFile, ReplacesContentAndLeavesNoTemporary)
{
    TempFolder dir;
    const std::string target = dir.file("data.bin");
    struct Case {
        const char* name;
        std::optional<std::string> before;
        std::string after;
    };
    const Case cases[] = {
        {"new file", std::nullopt, "hello"},
        {"longer", std::string("short"), std::string(100000, 'x')},
        {"shorter", std::string(100000, 'y'), "z"},
        {"empty", std::string("content"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(target.c_str());
        if (c.before)
            writePlain(target, *c.before);
        vxSafeReplace(target, [&](std::FILE* f) { std::fwrite(c.after.data(), 1, c.after.size(), f); });
        EXPECT_EQ(readAll(target), c.after);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"data.bin"});
    }

    vxSafeReplaceBytes(target, "abc", 3);
    EXPECT_EQ(readAll(target), "abc");
    {
        ASafeFile out(target);
        out.write("12");
        std::fputs("34", out.file());
        out.commit();
        EXPECT_TRUE(out.committed());
    }
    EXPECT_EQ(readAll(target), "1234");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"data.bin"});
}

// A replace syncs the new file and its folder; one told to skip its syncs (a file that is made
// again when lost) syncs nothing and still lands whole, replacing or made where absent.
TEST(SafeFile, SyncsFileAndFolderUnlessToldToSkipThem)
{
    TempFolder dir;
    const std::string target = dir.file("tile.bin");
    struct Case {
        const char* name;
        bool skip;
        bool exists;
        int syncs;
    };
    const Case cases[] = {
        {"synced replace", false, true, 2},
        {"synced new file", false, false, 2},
        {"replace without syncs", true, true, 0},
        {"new file without syncs", true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(target.c_str());
        if (c.exists)
            writePlain(target, "old");
        const std::string bytes = image(7);
        const int before = g_fsyncCalls;
        {
            ASafeFile out(target);
            if (c.skip)
                out.skipSyncs();
            out.write(bytes);
            out.commit();
        }
        EXPECT_EQ(g_fsyncCalls - before, c.syncs);
        EXPECT_EQ(readAll(target), bytes);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"tile.bin"});
    }
    // Without syncs a make-if-absent still never replaces.
    ASafeFile again(target);
    again.skipSyncs();
    again.write("other");
    EXPECT_FALSE(again.commitIfAbsent());
    EXPECT_EQ(readAll(target), image(7));
}

// A save that skips syncs leaves its content to the kernel's write-back also when it replaces a
// file: ext4 writes out a file's pending blocks when a plain rename puts it over another one, which
// made a RIP wait some 0.4 s for its tile file to reach the disk. The pages the kernel still holds
// dirty are counted right after the commit (the cachestat call; skipped where there is none).
TEST(SafeFile, SaveWithoutSyncsIsNotWrittenOutByItsCommit)
{
    struct CacheRange {
        std::uint64_t offset, length;
    };
    struct CacheCounts {
        std::uint64_t cached, dirty, writeback, evicted, recentlyEvicted;
    };
    constexpr long kCacheStat = 451; // x86-64 and ARM64 alike
    TempFolder dir;
    const std::string target = dir.file("tile.bin");
    const std::string bytes(std::size_t(8) << 20, '\x5a');
    struct Case {
        const char* name;
        bool exists;
    };
    for (const Case& c : {Case{"over an old file", true}, Case{"a new file", false}}) {
        SCOPED_TRACE(c.name);
        ::unlink(target.c_str());
        if (c.exists)
            writePlain(target, "old");
        {
            ASafeFile out(target);
            out.skipSyncs();
            out.write(bytes);
            out.commit();
        }
        const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        CacheRange range{0, 0};
        CacheCounts counts{};
        const long asked = ::syscall(kCacheStat, fd, &range, &counts, 0);
        ::close(fd);
        if (asked != 0)
            GTEST_SKIP() << "the kernel does not count a file's cached pages";
        EXPECT_GT(counts.dirty, 0u) << counts.writeback << " pages under write-back, " << counts.cached
                                    << " cached";
        EXPECT_EQ(readAll(target), bytes);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"tile.bin"});
    }
}

// Where the folder's file system makes unnamed files (tmpfs, ext4, ...) the content being written
// has no name in the folder at all, so a writer killed then leaves nothing behind; the replace and
// the make-if-absent still land whole.
TEST(SafeFile, ContentBeingWrittenHasNoNameWhereTheFileSystemAllows)
{
    TempFolder dir;
    const int probe = ::open(dir.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe < 0)
        GTEST_SKIP() << "this file system makes no unnamed files";
    ::close(probe);
    const std::string target = dir.file("doc.bin");
    writePlain(target, "old");
    {
        ASafeFile out(target);
        out.write("new content");
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"doc.bin"});
        EXPECT_TRUE(out.tempPath().empty());
        out.commit();
    }
    EXPECT_EQ(readAll(target), "new content");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"doc.bin"});

    const std::string fresh = dir.file("fresh.bin");
    {
        ASafeFile out(fresh);
        out.write("made once");
        EXPECT_TRUE(out.commitIfAbsent());
    }
    {
        ASafeFile again(fresh);
        again.write("second");
        EXPECT_FALSE(again.commitIfAbsent());
    }
    EXPECT_EQ(readAll(fresh), "made once");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"doc.bin", "fresh.bin"}));
}

TEST(SafeFile, PermissionsOfReplacedFileAreKept)
{
    TempFolder dir;
    const std::string target = dir.file("perm.txt");
    writePlain(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    vxSafeReplaceBytes(target, "new", 3);
    struct stat st {
    };
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A new file gets the usual default, not the private mode of the temporary.
    const std::string fresh = dir.file("fresh.txt");
    const mode_t mask = ::umask(022);
    vxSafeReplaceBytes(fresh, "x", 1);
    ::umask(mask);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(SafeFile, NewFilesTakeTheUmaskWithoutChangingIt)
{
    TempFolder dir;
    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}, mode_t{0}}) {
        SCOPED_TRACE(mask);
        const mode_t before = ::umask(mask);
        const int callsBefore = g_umaskCalls;
        const std::string fresh = dir.file("fresh-" + std::to_string(mask));
        vxSafeReplaceBytes(fresh, "x", 1);
        EXPECT_EQ(g_umaskCalls, callsBefore) << "the replace set the umask";
        ::umask(before);
        struct stat st {
        };
        ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
    }
}

TEST(SafeFile, LinksAreFollowedAndTheirTargetReplaced)
{
    TempFolder dir;
    ASSERT_EQ(::mkdir(dir.file("real").c_str(), 0700), 0);
    const std::string real = dir.file("real/data.txt");
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links; // link name -> what it holds
        std::string saved;                                      // the name saved under
        bool targetExists;
    };
    const Case cases[] = {
        {"absolute link", {{"abs", real}}, "abs", true},
        {"relative link", {{"rel", "real/data.txt"}}, "rel", true},
        {"chain of links", {{"one", "two"}, {"two", "real/data.txt"}}, "one", true},
        {"link to a file still to be made", {{"dangling", "real/data.txt"}}, "dangling", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(real.c_str());
        if (c.targetExists) {
            writePlain(real, "old");
            ASSERT_EQ(::chmod(real.c_str(), 0604), 0);
        }
        for (const auto& [name, to] : c.links) {
            ::unlink(dir.file(name).c_str());
            ASSERT_EQ(::symlink(to.c_str(), dir.file(name).c_str()), 0);
        }
        vxSafeReplaceBytes(dir.file(c.saved), "new", 3);
        for (const auto& link : c.links) {
            struct stat st {
            };
            ASSERT_EQ(::lstat(dir.file(link.first).c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << link.first << " is no longer a link";
        }
        EXPECT_EQ(readAll(real), "new");
        EXPECT_EQ(readAll(dir.file(c.saved)), "new");
        struct stat st {
        };
        ASSERT_EQ(::stat(real.c_str(), &st), 0);
        if (c.targetExists) {
            EXPECT_EQ(st.st_mode & 07777, 0604u);
        }
        for (const auto& name : dir.entries())
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
        for (const auto& link : c.links)
            ::unlink(dir.file(link.first).c_str());
    }
    // A cycle of links is refused.
    ASSERT_EQ(::symlink("b", dir.file("a").c_str()), 0);
    ASSERT_EQ(::symlink("a", dir.file("b").c_str()), 0);
    EXPECT_THROW(vxSafeReplaceBytes(dir.file("a"), "x", 1), std::system_error);
}

TEST(SafeFile, TemporariesNoWriterHoldsAreRemovedAtTheNextSave)
{
    TempFolder dir;
    const std::string target = dir.file("doc.bin");
    writePlain(target, "old");
    writePlain(target + ".tmp-Ab12Cd", "left by a killed writer");
    writePlain(target + ".tmp-zzzzzz", "left by another");
    writePlain(target + ".tmp-held01", "a living writer's");
    writePlain(target + ".tmp-toolong", "not a temporary of ours");
    writePlain(dir.file("other.bin.tmp-Ab12Cd"), "another target's");
    // A living writer holds its temporary locked (here: through a second open of it).
    const int held = ::open((target + ".tmp-held01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    vxSafeReplaceBytes(target, "new", 3);
    EXPECT_EQ(readAll(target), "new");
    const std::vector<std::string> expected{"doc.bin", "doc.bin.tmp-held01", "doc.bin.tmp-toolong",
                                            "other.bin.tmp-Ab12Cd"};
    EXPECT_EQ(dir.entries(), expected);

    // Once its writer is gone, the held one goes too.
    ::close(held);
    EXPECT_EQ(vxRemoveStrayTemporaries(target), 1);
    EXPECT_EQ(vxRemoveStrayTemporaries(target), 0);
    const std::vector<std::string> left{"doc.bin", "doc.bin.tmp-toolong", "other.bin.tmp-Ab12Cd"};
    EXPECT_EQ(dir.entries(), left);

    // A writer's own temporary is held while it writes: another save does not take it away.
    {
        ASafeFile first(target);
        first.write("first");
        vxSafeReplaceBytes(target, "second", 6);
        first.commit();
    }
    EXPECT_EQ(readAll(target), "first");
}

TEST(SafeFile, CommitIfAbsentNeverReplaces)
{
    TempFolder dir;
    const std::string target = dir.file("once.bin");
    {
        ASafeFile out(target);
        out.write("first");
        EXPECT_TRUE(out.commitIfAbsent());
    }
    EXPECT_EQ(readAll(target), "first");
    {
        ASafeFile out(target);
        out.write("second");
        EXPECT_FALSE(out.commitIfAbsent());
        EXPECT_FALSE(out.committed());
    }
    EXPECT_EQ(readAll(target), "first");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"once.bin"});
}

TEST(SafeFile, FailedOrAbandonedWritesLeaveTargetUnchanged)
{
    TempFolder dir;
    const std::string target = dir.file("keep.txt");
    writePlain(target, "original");

    EXPECT_THROW(vxSafeReplace(target,
                               [](std::FILE* f) {
                                   std::fputs("partial", f);
                                   throw std::runtime_error("writer failed");
                               }),
                 std::runtime_error);
    EXPECT_EQ(readAll(target), "original");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"keep.txt"});

    {
        ASafeFile out(target);
        out.write("abandoned");
    }
    EXPECT_EQ(readAll(target), "original");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"keep.txt"});

    {
        ASafeFile out(target);
        out.write("dropped");
        out.discard();
        EXPECT_EQ(out.file(), nullptr);
        EXPECT_THROW(out.commit(), std::system_error);
    }
    EXPECT_EQ(readAll(target), "original");
}

TEST(SafeFile, ReportsErrorsAsSystemErrors)
{
    TempFolder dir;
    struct Case {
        const char* name;
        std::string target;
    };
    const Case cases[] = {
        {"missing folder", dir.file("no/such/folder/file")},
        {"no file name", dir.str() + "/"},
        {"empty path", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(vxSafeReplaceBytes(c.target, "x", 1), std::system_error);
    }

    // The target is a folder: the rename fails, the temporary is removed and the folder stays.
    const std::string folder = dir.file("sub");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    try {
        vxSafeReplaceBytes(folder, "x", 1);
        ADD_FAILURE() << "replacing a folder succeeded";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("sub"), std::string::npos);
    }
    struct stat st {
    };
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"sub"});
}

// A child process replaces the target over and over and is killed: inside its writer at chosen
// byte offsets (deterministic), and at varying moments anywhere in the replace cycle. After every
// kill the target must be exactly one of the versions, whole.
TEST(SafeFile, KilledWriterLeavesOldOrNewWhole)
{
    TempFolder dir;
    const std::string target = dir.file("victim.bin");
    vxSafeReplaceBytes(target, image(0).data(), image(0).size());

    std::uint32_t nextVersion = 1;
    std::uint32_t lastVisible = 0;
    auto runChild = [&](std::uint32_t firstVersion, long killAtByte, int replacesBeforeKill) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::uint32_t version = firstVersion;
            for (int round = 0;; ++round, ++version) {
                const std::string bytes = image(version);
                const bool killNow = killAtByte >= 0 && round == replacesBeforeKill;
                const std::size_t killAt = killNow ? static_cast<std::size_t>(killAtByte) % bytes.size() : 0;
                vxSafeReplace(target, [&](std::FILE* f) {
                    for (std::size_t i = 0; i < bytes.size(); ++i) {
                        if (killNow && i == killAt) {
                            std::fflush(f);
                            ::kill(::getpid(), SIGKILL);
                        }
                        std::fputc(bytes[i], f);
                    }
                });
            }
        }
        return pid;
    };

    int kills = 0;
    // Deterministic kills in the middle of writing, after some complete replaces.
    for (long at : {0L, 1L, 15L, 16L, 4096L, 4097L, 30000L}) {
        for (int before : {0, 1, 3}) {
            const pid_t pid = runChild(nextVersion, at, before);
            ASSERT_GT(pid, 0);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(status));
            const auto version = versionOf(readAll(target));
            ASSERT_TRUE(version.has_value()) << "target damaged after a kill at byte " << at;
            // The replaces that completed are visible; the killed one is not.
            if (before > 0)
                lastVisible = nextVersion + before - 1;
            EXPECT_EQ(*version, lastVisible);
            nextVersion += before + 1;
            ++kills;
        }
    }
    // Kills at varying moments of a free-running replace loop (renames and syncs included).
    for (int i = 0; i < 60; ++i) {
        const pid_t pid = runChild(nextVersion, -1, 0);
        ASSERT_GT(pid, 0);
        ::usleep(static_cast<useconds_t>((i * 373) % 4000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        const auto version = versionOf(readAll(target));
        ASSERT_TRUE(version.has_value()) << "target damaged after timed kill " << i;
        EXPECT_TRUE(*version == lastVisible || (*version >= nextVersion && *version < nextVersion + 100000u));
        lastVisible = *version;
        nextVersion += 100000;
        ++kills;
    }
    EXPECT_EQ(kills, 81);
    // Only stray temporaries may remain beside the target, never another file; the next save
    // removes them, as no writer holds them any more.
    for (const auto& name : dir.entries())
        EXPECT_TRUE(name == "victim.bin" || name.rfind("victim.bin.tmp-", 0) == 0) << name;
    vxSafeReplaceBytes(target, image(0).data(), image(0).size());
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"victim.bin"});
}
