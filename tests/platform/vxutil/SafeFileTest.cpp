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
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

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
    // Only stray temporaries may remain beside the target, never another file.
    for (const auto& name : dir.entries())
        EXPECT_TRUE(name == "victim.bin" || name.rfind("victim.bin.tmp-", 0) == 0) << name;
}
