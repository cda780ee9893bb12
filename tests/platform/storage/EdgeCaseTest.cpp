// Files at the edges of what the format allows: stream sizes near 2^64, names a caller could not
// give, nesting far deeper than any stack; and a direct file whose write fails.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "StorageTestUtil.h"
#include "vxutil/AComPtr.h"

using namespace storagetest;

namespace
{

// Feeds the storage code input that ordinary calls would not produce and checks that it is
// refused, carried over or reported as an error. The put helpers and versionFourFile build a small
// file byte by byte, and openMemory opens such bytes without touching the disk. newMemoryRoot
// supplies empty storages as sources and as targets for copies and moves, whose results are
// compared as flat maps from path to content. The last test needs a real file, and it forks so
// that a file size limit applies to the child process alone.
constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t kEnd = 0xFFFFFFFE;

// Stores the low byte first whatever the host's byte order: 0xFFFE at 28 becomes FE, then FF. The
// caller must make sure that both positions lie inside the string.
void put16(std::string& b, size_t at, uint16_t v)
{
    b[at] = static_cast<char>(v);
    b[at + 1] = static_cast<char>(v >> 8);
}
void put32(std::string& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>(v >> (8 * i));
}
// The low half goes first, which keeps all eight bytes in little-endian order.
void put64(std::string& b, size_t at, uint64_t v)
{
    put32(b, at, static_cast<uint32_t>(v));
    put32(b, at + 4, static_cast<uint32_t>(v >> 32));
}

// A version 4 file made by hand: sector 0 FAT, 1 directory, 2 mini FAT, 3 mini stream (root size
// rootSize), 4-5 stream "big" (size bigSize, 5000 when whole).
std::string versionFourFile(uint64_t bigSize, uint64_t rootSize)
{
    const size_t S = 4096;
    // One 4096-byte block for the header and six sectors, 28672 bytes in all.
    std::string b(7 * S, '\0');
    const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(b.data(), sig, 8);
    put16(b, 24, 0x3E);
    put16(b, 26, 4);
    put16(b, 28, 0xFFFE);
    put16(b, 30, 12);
    put16(b, 32, 6);
    put32(b, 40, 1);
    put32(b, 44, 1);
    put32(b, 48, 1);
    put32(b, 56, 4096);
    put32(b, 60, 2);
    put32(b, 64, 1);
    put32(b, 68, kEnd);
    for (int i = 0; i < 109; ++i)
        put32(b, 76 + 4 * i, i == 0 ? 0 : kNone);
    // The header fills the first block, so sector 0 starts at 4096 and sector 1 at 8192.
    const auto sector = [&](uint32_t s) { return S * (s + 1); };
    // A 4096-byte sector holds 1024 four-byte entries. All of them start out as free, and the few
    // in use are overwritten below.
    for (uint32_t i = 0; i < 1024; ++i) {
        put32(b, sector(0) + 4 * i, kNone);
        put32(b, sector(2) + 4 * i, kNone);
    }
    // Entry i names the sector that follows sector i. "big" starts at 4, goes on to 5 and ends
    // there, which gives it 8192 bytes of room for its 5000.
    const uint32_t fat[] = {0xFFFFFFFD, kEnd, kEnd, kEnd, 5, kEnd};
    for (uint32_t i = 0; i < 6; ++i)
        put32(b, sector(0) + 4 * i, fat[i]);
    // "small" takes up a single mini sector of 64 bytes, so its chain ends at once.
    put32(b, sector(2), kEnd);
    struct E {
        const char* name;
        uint8_t type;
        uint32_t left, right, child, start;
        uint64_t size;
    } entries[] = {
        {"Root Entry", 5, kNone, kNone, 1, 3, rootSize},
        {"big", 2, kNone, kNone, kNone, 4, bigSize},
        {"small", 2, kNone, kNone, kNone, 0, 64},
    };
    // The directory sector has room for 4096 / 128 = 32 entries. The 29 unused ones still need
    // their links set to kNone, because a zero there would point at entry 0, the root.
    for (uint32_t i = 0; i < S / 128; ++i) {
        const size_t e = sector(1) + 128 * i;
        put32(b, e + 68, kNone);
        put32(b, e + 72, kNone);
        put32(b, e + 76, kNone);
        if (i >= 3)
            continue;
        const E& x = entries[i];
        const size_t len = std::strlen(x.name);
        for (size_t k = 0; k < len; ++k)
            put16(b, e + 2 * k, static_cast<uint16_t>(x.name[k]));
        // The length is in bytes and includes the terminator: "big" gives 2 * (3 + 1) = 8.
        put16(b, e + 64, static_cast<uint16_t>(2 * (len + 1)));
        b[e + 66] = static_cast<char>(x.type);
        b[e + 67] = 1;
        put32(b, e + 68, x.left);
        // Hangs "small" to the right of "big". The root's child link leads only to entry 1, so
        // without this "small" could not be reached.
        put32(b, e + 72, i == 1 ? 2 : x.right);
        put32(b, e + 76, x.child);
        put32(b, e + 116, x.start);
        put64(b, e + 120, x.size);
    }
    return b;
}

// The open result goes to *hr instead of being checked here, since some callers expect a refusal.
// The local lock bytes pointer ends with the call, while the returned storage stays in use.
AComPtr<IStorage> openMemory(const std::string& bytes, DWORD mode, HRESULT* hr)
{
    AComPtr<ILockBytes> lb;
    EXPECT_EQ(CreateILockBytesOnMemory(bytes.data(), bytes.size(), lb.put()), S_OK);
    AComPtr<IStorage> root;
    *hr = StgOpenStorageOnILockBytes(lb.get(), nullptr, mode, nullptr, 0, root.put());
    return root;
}

AComPtr<IStorage> newMemoryRoot()
{
    AComPtr<ILockBytes> lb;
    EXPECT_EQ(CreateILockBytesOnMemory(nullptr, 0, lb.put()), S_OK);
    AComPtr<IStorage> root;
    EXPECT_EQ(StgCreateDocfileOnILockBytes(lb.get(), kCreate, 0, root.put()), S_OK);
    return root;
}

} // namespace

TEST(CompoundFileEdges, StreamSizesBeyondTheFileAreRefused)
{
    HRESULT hr = S_OK;
    {
        // The whole file opens, and its stream can grow.
        AComPtr<IStorage> root = openMemory(versionFourFile(5000, 64), STGM_READWRITE, &hr);
        // Shows that the handmade file is valid as such, so the refusals below come from the
        // changed sizes and not from a mistake in the layout.
        ASSERT_EQ(hr, S_OK);
        AComPtr<IStream> big;
        ASSERT_EQ(root->OpenStream("big", nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, big.put()),
                  S_OK);
        // 6000 bytes still fit into the two sectors that "big" already has.
        EXPECT_EQ(big->SetSize(6000), S_OK);
    }
    struct Case {
        const char* what;
        uint64_t bigSize, rootSize;
    };
    // Each row damages one size and leaves the other whole. Rounding up to sectors adds 4095, so
    // 2^64 - 100 wraps to 3995 and yields 0 sectors, while 2^64 - 4095 is the smallest size that
    // wraps, to exactly 0. 2^63 does not wrap but is far too large, and 7 * 4096 + 1 exceeds the
    // whole file by one byte.
    const Case cases[] = {
        {"stream size 2^64 - 1", ~uint64_t{0}, 64},
        {"stream size 2^64 - 100 (sector count wraps to 0)", ~uint64_t{0} - 99, 64},
        {"stream size 2^64 - 4095", ~uint64_t{0} - 4094, 64},
        {"stream size 2^63", uint64_t{1} << 63, 64},
        {"stream size one past the file", 7 * 4096 + 1, 64},
        {"mini stream size 2^64 - 100", 5000, ~uint64_t{0} - 99},
        {"mini stream size 2^64 - 4095", 5000, ~uint64_t{0} - 4094},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AComPtr<IStorage> root = openMemory(versionFourFile(c.bigSize, c.rootSize), STGM_READWRITE, &hr);
        EXPECT_EQ(hr, STG_E_DOCFILECORRUPT);
        if (SUCCEEDED(hr)) {
            // What the damage did before it was refused: a write ended the process.
            AComPtr<IStream> big;
            if (SUCCEEDED(
                    root->OpenStream("big", nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, big.put()))) {
                EXPECT_TRUE(FAILED(big->SetSize(10)));
            }
        }
    }
}

TEST(CompoundFileEdges, NamesReadFromAFileAreCopyableEvenWhereACallerCouldNotGiveThem)
{
    // A file whose storage "S" holds a stream named "x" followed by an unpaired surrogate.
    Tree tree;
    // "S/x" also brings the storage S into being, which dumpTree later lists as "S/" with empty
    // content.
    tree.streams = {{"S/x", "payload"}, {"plain", "other"}};
    std::string bytes;
    {
        AComPtr<ILockBytes> lb;
        ASSERT_EQ(CreateILockBytesOnMemory(nullptr, 0, lb.put()), S_OK);
        AComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfileOnILockBytes(lb.get(), kCreate, 0, root.put()), S_OK);
        writeTree(root.get(), tree);
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
        std::vector<uint8_t> raw;
        ASSERT_EQ(GetMemoryOfILockBytes(lb.get(), &raw), S_OK);
        bytes.assign(raw.begin(), raw.end());
    }
    size_t patched = 0;
    // Directory entries are 128 bytes long and aligned to that size after the 512-byte header, so
    // this step meets each of them. A match needs the one-letter name "x", a name length of 2 * (1
    // + 1) = 4 and the stream type 2.
    for (size_t e = 512; e + 128 <= bytes.size(); e += 128) {
        if (bytes[e] == 'x' && bytes[e + 1] == 0 && bytes[e + 2] == 0 && bytes[e + 64] == 4 &&
            bytes[e + 66] == 2) {
            // Adds the surrogate as a second 16-bit unit and raises the length to 2 * (2 + 1) = 6.
            // "x" is the only element in S, so the longer name cannot upset the order among
            // siblings.
            put16(bytes, e + 2, 0xD800);
            put16(bytes, e + 64, 6);
            ++patched;
        }
    }
    // More than one hit would mean that other data was patched too, and none that the test checks
    // nothing.
    ASSERT_EQ(patched, 1u);
    // 0xD800 written as a three-byte UTF-8 pattern: its bits 1101, 100000 and 000000 become ED, A0
    // and 80.
    const std::string odd = "x\xED\xA0\x80"; // the name as enumeration gives it

    HRESULT hr = S_OK;
    AComPtr<IStorage> source = openMemory(bytes, STGM_READ, &hr);
    ASSERT_EQ(hr, S_OK);
    const std::map<std::string, std::string> expected{
        {"S/", ""}, {"S/" + odd, "payload"}, {"plain", "other"}};
    ASSERT_TRUE(sameTree(dumpTree(source.get()), expected));

    // The whole file, one storage, and the storage under its own name again.
    AComPtr<IStorage> copy = newMemoryRoot();
    EXPECT_EQ(source->CopyTo(0, nullptr, nullptr, copy.get()), S_OK);
    EXPECT_TRUE(sameTree(dumpTree(copy.get()), expected));
    AComPtr<IStorage> moved = newMemoryRoot();
    EXPECT_EQ(source->MoveElementTo("S", moved.get(), "T", STGMOVE_COPY), S_OK);
    EXPECT_TRUE(sameTree(dumpTree(moved.get()),
                         (std::map<std::string, std::string>{{"T/", ""}, {"T/" + odd, "payload"}})));
    AComPtr<IStorage> sub;
    ASSERT_EQ(source->OpenStorage("S", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, sub.put()),
              S_OK);
    AComPtr<IStorage> single = newMemoryRoot();
    // The target name equals the name the element already has, so it is let through, unlike the
    // new name tried at the end.
    EXPECT_EQ(sub->MoveElementTo(odd.c_str(), single.get(), odd.c_str(), STGMOVE_COPY), S_OK);
    EXPECT_TRUE(sameTree(dumpTree(single.get()), (std::map<std::string, std::string>{{odd, "payload"}})));

    // A new name from a caller still may not hold one.
    AComPtr<IStream> refused;
    EXPECT_EQ(copy->CreateStream(odd.c_str(), kCreate, 0, 0, refused.put()), STG_E_INVALIDNAME);
    EXPECT_EQ(sub->MoveElementTo(odd.c_str(), single.get(), "y\xED\xA0\x80", STGMOVE_COPY),
              STG_E_INVALIDNAME);
}

TEST(CompoundFileEdges, DeeplyNestedStoragesAreCopiedAndMoved)
{
    // Far deeper than a walk with one stack frame per level could go.
    constexpr int kDepth = 40000;
    // The chain is built, walked and checked in loops, so the test's own code does not recurse per
    // level either.
    AComPtr<IStorage> source = newMemoryRoot();
    {
        // level gets a reference of its own, because source goes on using the same storage.
        source->AddRef();
        AComPtr<IStorage> level(source.get());
        for (int i = 0; i < kDepth; ++i) {
            AComPtr<IStorage> next;
            ASSERT_EQ(level->CreateStorage("d", kCreate, 0, 0, next.put()), S_OK);
            // Moves the handle down one level, so the test does not hold 40000 storages open.
            level = std::move(next);
        }
        Tree leaf;
        leaf.streams = {{"leaf", "bottom"}};
        writeTree(level.get(), leaf);
    }
    // Goes down through "d" until no further one opens, and returns the number of steps. level is
    // then the deepest storage, so dumpTree runs on that one alone, and *leaf is emptied if no
    // leaf is found there.
    const auto depthOf = [](IStorage* top, std::string* leaf) {
        int depth = 0;
        top->AddRef();
        AComPtr<IStorage> level(top);
        for (;;) {
            AComPtr<IStorage> next;
            if (FAILED(level->OpenStorage("d", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                          next.put())))
                break;
            level = std::move(next);
            ++depth;
        }
        const auto found = dumpTree(level.get());
        *leaf = found.count("leaf") ? found.at("leaf") : "";
        return depth;
    };

    AComPtr<IStorage> copy = newMemoryRoot();
    ASSERT_EQ(source->CopyTo(0, nullptr, nullptr, copy.get()), S_OK);
    std::string leaf;
    EXPECT_EQ(depthOf(copy.get(), &leaf), kDepth);
    EXPECT_EQ(leaf, "bottom");

    AComPtr<IStorage> moved = newMemoryRoot();
    // The copy comes first because it leaves source whole; this move then takes the entire chain
    // away.
    ASSERT_EQ(source->MoveElementTo("d", moved.get(), "d", STGMOVE_MOVE), S_OK);
    EXPECT_EQ(depthOf(moved.get(), &leaf), kDepth);
    EXPECT_EQ(leaf, "bottom");
    // Depth 0 shows that "d" is gone from the source; a mere copy would still give 40000.
    EXPECT_EQ(depthOf(source.get(), &leaf), 0);
}

TEST(CompoundFileEdges, AFailedWriteOfADirectFileReachesTheCaller)
{
    TempDir dir;
    const std::string path = dir.file("direct.cf");
    {
        AComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreate, 0, root.put()), S_OK);
        Tree old;
        old.streams = {{"old", "kept"}};
        writeTree(root.get(), old);
    }
    // Read after the storage has been closed, as the reference for the comparison at the end.
    const std::string before = readFile(path);

    // In a child whose files may not grow past 16 KB: a direct writer adds 200 KB and commits,
    // through a stream, a storage below the root, and the root; each must report the full disk.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // By default this signal kills a process that writes past its limit. Ignored, it lets the
        // write fail with an error that the storage code can pass on.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16384, 16384};
        // Setup failures leave with codes from 10 up, which cannot be confused with the result
        // bits, whose sum is at most 7. _exit also skips the destructors and exit handlers
        // inherited from the parent, so the child does not clean up the directory that the parent
        // still needs.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(10);
        int result = 0;
        {
            AComPtr<IStorage> root;
            if (FAILED(StgOpenStorage(path.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr,
                                      0, root.put())))
                _exit(11);
            AComPtr<IStorage> sub;
            AComPtr<IStream> stream;
            if (FAILED(root->CreateStorage("sub", kCreate, 0, 0, sub.put())) ||
                FAILED(sub->CreateStream("big", kCreate, 0, 0, stream.put())))
                _exit(12);
            const std::string data = patternBytes(200000, 7);
            ULONG written = 0;
            // The write itself is expected to succeed; the failure has to show at the commits.
            if (stream->Write(data.data(), static_cast<ULONG>(data.size()), &written) != S_OK)
                _exit(13);
            // The three commits run in turn on the same unsaved data, so a failure already
            // reported once must be reported again. Each one that does not do so sets its own bit:
            // 5 would mean that the stream and the root stayed silent.
            if (stream->Commit(STGC_DEFAULT) != STG_E_MEDIUMFULL)
                result |= 1;
            if (sub->Commit(STGC_DEFAULT) != STG_E_MEDIUMFULL)
                result |= 2;
            if (root->Commit(STGC_DEFAULT) != STG_E_MEDIUMFULL)
                result |= 4;
        }
        // The handles were released at the end of the block above, still under the limit, so the
        // parent also sees what closing does to the file after a failed commit.
        _exit(result);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // False if a signal ended the child, in which case there is no exit code to read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "bit 1: stream, 2: storage, 4: root commit reported no failure";
    // The file stays as it was, and nothing is left beside it.
    EXPECT_TRUE(readFile(path) == before);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"direct.cf"});
}
