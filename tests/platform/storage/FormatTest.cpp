// The bytes of the format: the directory trees we write are valid red-black trees in the required
// order, the 4096-byte-sector form is read, and damaged files are refused with a clear error (never
// a crash or a hang).
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <random>

#include "StorageTestUtil.h"

using namespace storagetest;

namespace
{

// Writes compound files through the storage calls, or builds them by hand, and checks them at the
// level of single bytes. The usual path is a tree written to memory, taken out as a string,
// changed or inspected at fixed offsets, then handed back to the reader, which walks it and
// reports the first failure. Two checkers read the raw bytes without the storage calls: one for
// the directory's red-black trees, one for the sector allocation table. The damage tests rest on
// the exact layout the writer gives a small file, so they assert that layout before changing
// anything.
constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t kEnd = 0xFFFFFFFE;

// Builds the value from the highest byte down, as the format is little-endian: bytes 05 00 00 00
// give 5. The cast to an unsigned byte keeps a value such as 0xFF from being sign-extended over
// the bytes already gathered. There is no range check, so the caller must have four bytes at the
// offset.
uint32_t get32(const std::string& b, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(b[at + i]);
    return v;
}
void put32(std::string& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>(v >> (8 * i));
}
void put16(std::string& b, size_t at, uint16_t v)
{
    b[at] = static_cast<char>(v);
    b[at + 1] = static_cast<char>(v >> 8);
}

// Writes a tree into memory and returns the bytes.
std::string writeToMemory(const Tree& tree)
{
    ILockBytes* lb = nullptr;
    EXPECT_EQ(CreateILockBytesOnMemory(nullptr, 0, &lb), S_OK);
    IStorage* root = nullptr;
    EXPECT_EQ(StgCreateDocfileOnILockBytes(lb, kCreate, 0, &root), S_OK);
    writeTree(root, tree);
    EXPECT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    // The root is committed and let go before the bytes are fetched, while our own reference to
    // the byte array keeps it alive until they have been copied out.
    root->Release();
    std::vector<uint8_t> bytes;
    EXPECT_EQ(GetMemoryOfILockBytes(lb, &bytes), S_OK);
    lb->Release();
    return std::string(bytes.begin(), bytes.end());
}

// Opens bytes and, when that works, walks every storage and reads every stream. Returns the first
// failure met (S_OK when everything was readable).
HRESULT openAndWalk(const std::string& bytes, std::map<std::string, std::string>* dump = nullptr)
{
    ILockBytes* lb = nullptr;
    CreateILockBytesOnMemory(bytes.data(), bytes.size(), &lb);
    IStorage* root = nullptr;
    HRESULT hr = StgOpenStorageOnILockBytes(lb, nullptr, STGM_READ, nullptr, 0, &root);
    // The storage keeps working after this release, so our reference is not needed past the open,
    // and dropping it here covers the failure return as well.
    lb->Release();
    if (FAILED(hr))
        return hr;
    // A std::function rather than a plain lambda, because the walk calls itself for nested
    // storages. The prefix grows with each level, so stream "c" in storage "S" is dumped as "S/c".
    std::function<HRESULT(IStorage*, const std::string&)> walk = [&](IStorage* st,
                                                                     const std::string& prefix) {
        IEnumSTATSTG* e = nullptr;
        HRESULT r = st->EnumElements(0, nullptr, 0, &e);
        if (FAILED(r))
            return r;
        STATSTG s;
        // The first failure stops the loop at this level, and since r is also the result of the
        // nested walk, it stops the levels above too.
        while (SUCCEEDED(r) && e->Next(1, &s, nullptr) == S_OK) {
            if (s.type == STGTY_STORAGE) {
                IStorage* sub = nullptr;
                r = st->OpenStorage(s.name, nullptr, STGM_READ, nullptr, 0, &sub);
                if (SUCCEEDED(r)) {
                    r = walk(sub, prefix + s.name + "/");
                    sub->Release();
                }
            } else {
                IStream* stream = nullptr;
                r = st->OpenStream(s.name, nullptr, STGM_READ, 0, &stream);
                if (SUCCEEDED(r)) {
                    // A damaged entry can claim an enormous size, so the buffer is capped at 1 <<
                    // 24 bytes (16 MiB) instead of trusting the number. Streams above that are
                    // compared by their first 16 MiB.
                    std::string data(static_cast<size_t>(std::min<uint64_t>(s.cbSize, 1 << 24)), '\0');
                    ULONG got = 0;
                    r = stream->Read(data.data(), static_cast<ULONG>(data.size()), &got);
                    // A short read is not a failure here; the dump then holds just the bytes that
                    // were delivered, and a comparison of contents shows the difference.
                    data.resize(got);
                    if (dump)
                        (*dump)[prefix + s.name] = data;
                    stream->Release();
                }
            }
        }
        e->Release();
        return r;
    };
    hr = walk(root, "");
    root->Release();
    return hr;
}

// A red-black tree check of every storage's children, straight from the bytes of a file we wrote
// (one FAT sector run and a contiguous directory, as our writer lays them out).
struct TreeCheck {
    const std::string& b;
    size_t dir;
    size_t count;
    std::string problem;

    // The length at offset 64 counts bytes including the two-byte terminator: 22 for "Root Entry"
    // gives 22 / 2 - 1 = 10 characters. Only the low byte of each character is taken, which is
    // enough for the plain ASCII names used here. Upper case is applied because the order ignores
    // case.
    std::string name(uint32_t id) const
    {
        const size_t e = dir + 128 * size_t{id};
        const size_t units = static_cast<uint8_t>(b[e + 64]) / 2 - 1;
        std::string n;
        for (size_t i = 0; i < units; ++i)
            n += static_cast<char>(std::toupper(static_cast<unsigned char>(b[e + 2 * i])));
        return n;
    }
    // Length decides before spelling, so "ST9" comes before "ST10" and "B" before "AA"; a plain
    // string comparison would give the opposite in both cases.
    static bool less(const std::string& x, const std::string& y)
    {
        return x.size() != y.size() ? x.size() < y.size() : x < y;
    }
    // Returns the black height, or -1 after recording a problem.
    int check(uint32_t id, bool parentRed, const std::string* lo, const std::string* hi, size_t& nodes)
    {
        // A missing child counts as a black leaf of height 1, so a lone red node returns 1 and a
        // lone black node 2.
        if (id == kNone)
            return 1;
        if (id >= count) {
            problem = "id out of range";
            return -1;
        }
        ++nodes;
        const size_t e = dir + 128 * size_t{id};
        const bool red = b[e + 67] == 0;
        const std::string n = name(id);
        if (red && parentRed)
            problem = "red child of a red node at " + n;
        if ((lo && !less(*lo, n)) || (hi && !less(n, *hi)))
            problem = "out of order: " + n;
        // The text in problem stays set once recorded, so a fault noted above ends the recursion
        // here before the children are visited.
        if (!problem.empty())
            return -1;
        // The children get a pointer to n as their bound, which is valid because n lives in this
        // frame until both calls return.
        const int l = check(get32(b, e + 68), red, lo, &n, nodes);
        const int r = check(get32(b, e + 72), red, &n, hi, nodes);
        if (l < 0 || r < 0)
            return -1;
        if (l != r) {
            problem = "unequal black heights below " + n;
            return -1;
        }
        // The nested tree starts afresh, without bounds and with its own counter, since names are
        // ordered only among the children of one storage.
        if (b[e + 66] == 1) { // a storage: its own tree
            size_t inner = 0;
            const uint32_t child = get32(b, e + 76);
            // A red root recorded here makes the next check return -1 at its first node, so it
            // needs no return of its own.
            if (child != kNone && b[dir + 128 * size_t{child} + 67] != 1)
                problem = "red tree root in " + n;
            if (check(child, false, nullptr, nullptr, inner) < 0)
                return -1;
        }
        return l + (red ? 0 : 1);
    }
};

} // namespace

// Writes 40 storages of growing size in a single file and starts one recursive check at the root's
// child, which descends into each storage by itself.
TEST(CompoundFileFormat, DirectoryTreesAreOrderedRedBlackTrees)
{
    // Storages with 1 to 40 children of varied name lengths, so every tree shape occurs.
    Tree tree;
    // The length of the letter run cycles through 1, 3, 5, 2, 4 and the index is appended, giving
    // "a0", "bbb1", "ccccc2". Lengths are thus mixed with the insertion order while names stay
    // unique.
    for (int n = 1; n <= 40; ++n)
        for (int i = 0; i < n; ++i)
            tree.streams["st" + std::to_string(n) + "/" +
                         std::string(1 + (i * 7) % 5, static_cast<char>('a' + i % 26)) + std::to_string(i)] =
                "x";
    const std::string b = writeToMemory(tree);
    // Our writer lays the directory out as one run of sectors.
    const size_t dir = 512 + 512 * size_t{get32(b, 48)};
    // This counts 128-byte slots up to the end of the file, past the real directory. It serves as
    // an upper limit that keeps the check inside the bytes, not as the number of entries.
    const size_t entries = (b.size() - dir) / 128;
    TreeCheck check{b, dir, entries, {}};
    size_t nodes = 0;
    ASSERT_EQ(b[dir + 66], 5);
    EXPECT_GT(check.check(get32(b, dir + 76), false, nullptr, nullptr, nodes), 0) << check.problem;
    // Just the 40 storages directly below the root are counted; their streams go to the inner
    // counters.
    EXPECT_EQ(nodes, 40u);
    EXPECT_EQ(check.problem, "");
}

TEST(CompoundFileFormat, ReadsTheFourKilobyteSectorForm)
{
    // A version 4 file made by hand: sector 0 FAT, 1 directory, 2 mini FAT, 3 mini stream, 4-5 "big".
    const size_t S = 4096;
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
    // The header fills a whole 4096-byte block in this form, so sector 0 starts at 4096 and sector
    // 4 at 20480. The file is therefore 7 blocks long for 6 sectors.
    const auto sector = [&](uint32_t s) { return S * (s + 1); };
    for (uint32_t i = 0; i < 1024; ++i)
        put32(b, sector(0) + 4 * i, kNone);
    // One word per sector: the table marks itself, sectors 1 to 3 are chains of one, and 4 leads
    // to 5 and ends there, as 5000 bytes need two sectors.
    const uint32_t fat[] = {0xFFFFFFFD, kEnd, kEnd, kEnd, 5, kEnd};
    for (uint32_t i = 0; i < 6; ++i)
        put32(b, sector(0) + 4 * i, fat[i]);
    for (uint32_t i = 0; i < 1024; ++i)
        put32(b, sector(2) + 4 * i, kNone);
    // In 64-byte units, "small" with 100 bytes takes mini sectors 0 and 1, and "inner" takes 2.
    // Together they are the 3 * 64 = 192 bytes given as the root's size.
    put32(b, sector(2) + 0, 1);
    put32(b, sector(2) + 4, kEnd);
    put32(b, sector(2) + 8, kEnd);
    struct E {
        const char* name;
        uint8_t type;
        uint32_t left, right, child, start;
        uint64_t size;
    } entries[] = {
        {"Root Entry", 5, kNone, kNone, 2, 3, 192}, {"small", 2, kNone, kNone, kNone, 0, 100},
        {"big", 2, 1, 3, kNone, 4, 5000},           {"sub", 1, kNone, kNone, 4, 0, 0},
        {"inner", 2, kNone, kNone, kNone, 2, 10},
    };
    // All 32 slots of the sector get empty links, the unused ones too, because a link left at zero
    // would name entry 0.
    for (uint32_t i = 0; i < S / 128; ++i) {
        const size_t e = sector(1) + 128 * i;
        put32(b, e + 68, kNone);
        put32(b, e + 72, kNone);
        put32(b, e + 76, kNone);
        if (i >= 5)
            continue;
        const E& x = entries[i];
        const size_t len = std::strlen(x.name);
        for (size_t k = 0; k < len; ++k)
            put16(b, e + 2 * k, static_cast<uint16_t>(x.name[k]));
        // The stored length is in bytes and includes the terminator: "big" gives 2 * (3 + 1) = 8.
        put16(b, e + 64, static_cast<uint16_t>(2 * (len + 1)));
        b[e + 66] = static_cast<char>(x.type);
        b[e + 67] = 1;
        put32(b, e + 68, x.left);
        put32(b, e + 72, x.right);
        put32(b, e + 76, x.child);
        put32(b, e + 116, x.start);
        put32(b, e + 120, static_cast<uint32_t>(x.size));
    }
    const std::string small = patternBytes(100, 1), inner = patternBytes(10, 2), big = patternBytes(5000, 3);
    b.replace(sector(3), small.size(), small);
    // Offset 128 is mini sector 2, matching the start given to "inner" in its entry.
    b.replace(sector(3) + 128, inner.size(), inner);
    // One replace fills both sectors of "big", which works because its chain 4, 5 is adjacent in
    // the file.
    b.replace(sector(4), big.size(), big);

    std::map<std::string, std::string> dump;
    ASSERT_EQ(openAndWalk(b, &dump), S_OK);
    EXPECT_TRUE(
        (dump == std::map<std::string, std::string>{{"small", small}, {"big", big}, {"sub/inner", inner}}));

    // Rewritten, it becomes the 512-byte form with the same contents.
    ILockBytes* lb = nullptr;
    ASSERT_EQ(CreateILockBytesOnMemory(b.data(), b.size(), &lb), S_OK);
    IStorage* root = nullptr;
    ASSERT_EQ(StgOpenStorageOnILockBytes(lb, nullptr, STGM_READWRITE, nullptr, 0, &root), S_OK);
    IStream* added = nullptr;
    // Adding an empty stream gives the commit a change to write, and shows up in the dump as
    // "added" with no data.
    ASSERT_EQ(root->CreateStream("added", kCreate, 0, 0, &added), S_OK);
    added->Release();
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    root->Release();
    std::vector<uint8_t> rewritten;
    ASSERT_EQ(GetMemoryOfILockBytes(lb, &rewritten), S_OK);
    lb->Release();
    const std::string v3(rewritten.begin(), rewritten.end());
    EXPECT_EQ(v3[26], 3);
    // Cleared so that an element lost in the rewrite cannot be hidden by its value from the first
    // walk.
    dump.clear();
    ASSERT_EQ(openAndWalk(v3, &dump), S_OK);
    EXPECT_TRUE((dump == std::map<std::string, std::string>{
                             {"small", small}, {"big", big}, {"sub/inner", inner}, {"added", ""}}));
}

namespace
{

// The small file the damage cases start from. Its layout (by our writer): sector 0 FAT,
// 1-2 directory, 3 mini FAT, 4 mini stream, 5-14 stream "b". Entries: 0 root, 1 "a" (100 bytes,
// mini sectors 0-1), 2 "b" (5000 bytes), 3 storage "S", 4 "c" (10 bytes, mini sector 2).
std::string smallFile()
{
    Tree tree;
    // The sizes lie on both sides of the 4096-byte cutoff: 100 and 10 bytes share the mini stream,
    // while 5000 bytes get ten sectors of their own. With the header that makes 16 * 512 = 8192
    // bytes.
    tree.streams = {{"a", patternBytes(100, 1)}, {"b", patternBytes(5000, 2)}, {"S/c", patternBytes(10, 3)}};
    return writeToMemory(tree);
}

// Offsets of sectors 0, 1 and 3, each 512 * (sector + 1). The table word of sector n is then at
// kFat + 4 * n.
constexpr size_t kFat = 512;
constexpr size_t kDir = 1024;
constexpr size_t kMiniFat = 2048;
// Works across both directory sectors because they are adjacent: entry 4 is at 1024 + 512 = 1536,
// the start of the second one.
size_t entry(int id)
{
    return kDir + 128 * static_cast<size_t>(id);
}

// One way to damage a file: apply changes a copy in place, and open is the result expected from
// opening and walking together, so a fault may surface at either stage.
struct Damage {
    const char* what;
    std::function<void(std::string&)> apply;
    HRESULT open;
};

} // namespace

// Applies each damage to a fresh copy of one good file and compares the exact error code.
TEST(CompoundFileFormat, DamagedFilesAreRefused)
{
    const std::string good = smallFile();
    // The offsets in the table below are valid for this layout alone. If the writer changes its
    // layout, these asserts stop the test before the damages hit unrelated bytes.
    ASSERT_EQ(good.size(), 8192u);
    ASSERT_EQ(get32(good, 48), 1u);
    ASSERT_EQ(get32(good, 60), 3u);
    ASSERT_EQ(get32(good, entry(2) + 116), 5u);
    ASSERT_EQ(openAndWalk(good), S_OK);

    const HRESULT corrupt = STG_E_DOCFILECORRUPT;
    const Damage cases[] = {
        {"chain loops", [](std::string& b) { put32(b, kFat + 4 * 7, 5); }, corrupt},
        {"chain leaves the file", [](std::string& b) { put32(b, kFat + 4 * 5, 100000); }, corrupt},
        {"chain ends early", [](std::string& b) { put32(b, kFat + 4 * 6, kEnd); }, corrupt},
        {"chain runs into a free sector", [](std::string& b) { put32(b, kFat + 4 * 6, kNone); }, corrupt},
        {"two chains share a sector",
         [](std::string& b) {
             put32(b, kFat + 4 * 4, 6);
             // With a size of 1024 the mini stream needs two sectors, so its chain really takes in
             // sector 6, which stream "b" already uses.
             put32(b, entry(0) + 120, 1024);
         },
         corrupt},
        {"stream larger than its chain", [](std::string& b) { put32(b, entry(2) + 120, 0x7FFFFFFF); },
         corrupt},
        {"mini sector beyond the mini stream", [](std::string& b) { put32(b, entry(1) + 116, 50); }, corrupt},
        {"mini chain loops", [](std::string& b) { put32(b, kMiniFat, 0); }, corrupt},
        {"mini stream larger than the file", [](std::string& b) { put32(b, entry(0) + 120, 0x10000000); },
         corrupt},
        {"storage is its own child", [](std::string& b) { put32(b, entry(3) + 76, 3); }, corrupt},
        {"entry reached twice", [](std::string& b) { put32(b, entry(4) + 68, 2); }, corrupt},
        {"entry number beyond the directory", [](std::string& b) { put32(b, entry(0) + 76, 999); }, corrupt},
        {"unused entry in a tree", [](std::string& b) { put32(b, entry(4) + 72, 6); }, corrupt},
        {"unknown entry type", [](std::string& b) { b[entry(1) + 66] = 7; }, corrupt},
        {"odd name length", [](std::string& b) { put16(b, entry(1) + 64, 3); }, corrupt},
        {"name longer than the field", [](std::string& b) { put16(b, entry(1) + 64, 66); }, corrupt},
        {"two elements of one name", [](std::string& b) { b[entry(2)] = 'a'; }, corrupt},
        {"first entry is no root", [](std::string& b) { b[entry(0) + 66] = 1; }, corrupt},
        {"byte order mark", [](std::string& b) { put16(b, 28, 0xFEFF); }, corrupt},
        {"sector size of the other version", [](std::string& b) { put16(b, 30, 12); }, corrupt},
        {"unknown version", [](std::string& b) { put16(b, 26, 5); }, corrupt},
        {"mini stream cutoff", [](std::string& b) { put32(b, 56, 0); }, corrupt},
        {"more FAT sectors than the file", [](std::string& b) { put32(b, 44, 0x00FFFFFF); }, corrupt},
        {"FAT sector beyond the file", [](std::string& b) { put32(b, 76, 200); }, corrupt},
        {"FAT sector is a directory sector", [](std::string& b) { put32(b, 76, 1); }, corrupt},
        {"missing FAT sector",
         [](std::string& b) {
             put32(b, 44, 2);
             // Offset 80 is the second slot of the header's list, 76 + 4 * 1; the header now
             // promises two table sectors but names one.
             put32(b, 80, kNone);
         },
         corrupt},
        {"FAT extension chain loops",
         [](std::string& b) {
             // The header has room for 109 table sectors, so 110 forces the reader into the
             // extension chain.
             put32(b, 44, 110);
             // The file grows to 200 sectors so that the sectors named below, 21 to 128 and 150,
             // lie inside it and the loop is what remains to be found.
             b.resize(512 + 512 * 200, '\0');
             for (int i = 1; i < 109; ++i)
                 put32(b, 76 + 4 * i, 20 + i);
             put32(b, 68, 150);
             put32(b, 72, 1);
             // The last word of an extension sector is the link to the next one; here sector 150
             // names itself.
             put32(b, 512 + 512 * 150 + 508, 150);
         },
         corrupt},
        {"no directory", [](std::string& b) { put32(b, 48, kEnd); }, corrupt},
        {"directory chain loops", [](std::string& b) { put32(b, kFat + 4 * 2, 1); }, corrupt},
        {"cut inside the large stream", [](std::string& b) { b.resize(4000); }, corrupt},
        {"cut after the header", [](std::string& b) { b.resize(600); }, corrupt},
        {"cut inside the header", [](std::string& b) { b.resize(100); }, STG_E_FILEALREADYEXISTS},
        {"signature", [](std::string& b) { b[0] = 'X'; }, STG_E_FILEALREADYEXISTS},
        // The 512-byte form keeps 32-bit sizes: a high word is ignored, as other readers do.
        {"high size word in the small form", [](std::string& b) { put32(b, entry(2) + 124, 0xFFFFFFFF); },
         S_OK},
    };
    for (const Damage& d : cases) {
        std::string bytes = good;
        d.apply(bytes);
        EXPECT_EQ(openAndWalk(bytes), d.open) << d.what;
    }
}

// Applies random changes to two good files and accepts either a clean read or one of the two
// refusal codes. A crash or a hang would show as the test run itself failing to finish.
TEST(CompoundFileFormat, RandomDamageNeverCrashesOrHangs)
{
    std::string good = smallFile();
    {
        // A second seed with more structure: nested storages and a FAT of several sectors.
        Tree tree;
        // Sizes run from 0 to 8862 bytes (i = 42), so both mini stream and ordinary chains occur.
        for (int i = 0; i < 60; ++i)
            tree.streams["s" + std::to_string(i % 4) + "/t" + std::to_string(i % 3) + "/x" +
                         std::to_string(i)] =
                patternBytes(static_cast<size_t>(i * 211 % 9000), static_cast<uint32_t>(i));
        good += writeToMemory(tree); // kept apart below
    }
    // The split relies on the small file being exactly 8192 bytes, which the damage test above
    // asserts.
    const std::string first = good.substr(0, 8192);
    const std::string second = good.substr(8192);
    // A fixed seed makes each run repeat the same damages, so a failure can be reproduced.
    std::mt19937 rng(20261212);
    int opened = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = round % 2 ? first : second;
        const int changes = 1 + static_cast<int>(rng() % 8);
        for (int c = 0; c < changes; ++c) {
            // Mostly the structures at the front, sometimes anywhere.
            const size_t limit = rng() % 4 ? std::min<size_t>(bytes.size(), 4096) : bytes.size();
            const size_t at = rng() % limit;
            switch (rng() % 3) {
            case 0:
                bytes[at] = static_cast<char>(rng());
                break;
            case 1:
                // A whole word is replaced either by 0 to 63, which passes for a real sector or
                // entry number, or by 0xFFFFFFF0 to 0xFFFFFFFF, where the end and free marks lie.
                // Purely random words would nearly all be out of range and refused early.
                if (at + 4 <= bytes.size())
                    put32(bytes, at,
                          rng() % 2 ? static_cast<uint32_t>(rng() % 64) : 0xFFFFFFF0u + rng() % 16);
                break;
            default:
                // Cuts are kept rare, one in eight of these picks, so that most damaged files keep
                // their length.
                if (rng() % 8 == 0)
                    bytes.resize(at);
                break;
            }
        }
        const HRESULT hr = openAndWalk(bytes);
        if (SUCCEEDED(hr))
            ++opened;
        else
            EXPECT_TRUE(hr == STG_E_DOCFILECORRUPT || hr == STG_E_FILEALREADYEXISTS) << std::hex << hr;
    }
    // If nothing opened, the rounds would have exercised just the refusals at open and not the
    // reading of changed contents.
    EXPECT_GT(opened, 0);
}

namespace
{

// Every word of a written file's allocation table against what the file's own header and
// directory say: its table sectors and their extension sectors are marked as such, each chain
// (directory, mini table, mini stream, every large stream) runs through exactly as many sectors
// as its size needs and ends there, no sector lies in two chains, and every other word is free.
// Returns the first word that is wrong, or an empty string.
std::string allocationTableProblem(const std::string& b)
{
    constexpr uint32_t kFatSect = 0xFFFFFFFD, kDifSect = 0xFFFFFFFC;
    const size_t S = 512;
    const auto sectorAt = [&](uint32_t s) { return S * (size_t{s} + 1); };
    const uint32_t sectors = static_cast<uint32_t>((b.size() - S) / S);
    const uint32_t fatCount = get32(b, 44);
    std::vector<uint32_t> fatSectors;
    for (uint32_t i = 0; i < 109 && i < fatCount; ++i)
        fatSectors.push_back(get32(b, 76 + 4 * i));
    std::vector<uint32_t> difatSectors;
    // The first 109 table sectors come from the header; each extension sector adds up to 127 more,
    // and its 128th word links to the next.
    for (uint32_t ds = get32(b, 68), n = 0; n < get32(b, 72); ++n) {
        difatSectors.push_back(ds);
        for (uint32_t i = 0; i < 127 && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(get32(b, sectorAt(ds) + 4 * i));
        ds = get32(b, sectorAt(ds) + 4 * 127);
    }
    if (fatSectors.size() != fatCount)
        return "the table sectors listed are not as many as the header says";
    // A table sector holds 128 words, so sector 300 is word 44 of table sector 2.
    const auto fat = [&](uint32_t s) { return get32(b, sectorAt(fatSectors[s / 128]) + 4 * (s % 128)); };
    // Sized by what the table can describe, not by the length of the file, so the last loop also
    // checks the words past the file's end.
    std::vector<int> owner(size_t{fatCount} * 128, 0); // 0 free, 1 marked, 2 in a chain
    for (uint32_t s : fatSectors) {
        if (fat(s) != kFatSect)
            return "table sector " + std::to_string(s) + " is not marked as one";
        owner[s] = 1;
    }
    for (uint32_t s : difatSectors) {
        if (fat(s) != kDifSect)
            return "extension sector " + std::to_string(s) + " is not marked as one";
        owner[s] = 1;
    }
    // Claims the sectors of one chain. The need is rounded up, so 5000 bytes take 10 sectors. A
    // chain that ends early fails at the range test, since the end mark is larger than any sector
    // number here; one that is too long fails at its last sector.
    const auto follow = [&](const std::string& what, uint32_t start, uint64_t bytes) -> std::string {
        const uint64_t need = (bytes + S - 1) / S;
        uint32_t s = start;
        for (uint64_t n = 1; n <= need; ++n) {
            if (s >= sectors || owner[s] != 0)
                return what + ": sector " + std::to_string(s) + " out of the file or taken";
            owner[s] = 2;
            const uint32_t next = fat(s);
            if (n == need)
                return next == kEnd ? "" : what + ": no end after " + std::to_string(need) + " sectors";
            s = next;
        }
        // Reached when no sectors are needed at all, for example when the directory start is
        // already the end mark.
        return what + ": empty chain";
    };
    const uint32_t dirStart = get32(b, 48);
    uint32_t dirSectors = 0;
    // The directory's length is found by walking it; the count limit ends the walk if the chain
    // loops, and follow then reports the sector met twice.
    for (uint32_t s = dirStart; s != kEnd && dirSectors <= sectors; s = fat(s))
        ++dirSectors;
    std::string problem = follow("directory", dirStart, uint64_t{dirSectors} * S);
    if (problem.empty() && get32(b, 64) > 0)
        problem = follow("mini table", get32(b, 60), uint64_t{get32(b, 64)} * S);
    const size_t entries = dirSectors * S / 128;
    for (size_t e = 0; problem.empty() && e < entries; ++e) {
        // Four entries fit a sector, and the directory is taken as one adjacent run, the way our
        // writer lays it out.
        const size_t at = sectorAt(dirStart + static_cast<uint32_t>(e / 4)) + 128 * (e % 4);
        const uint8_t type = static_cast<uint8_t>(b[at + 66]);
        const uint64_t size = get32(b, at + 120) | (uint64_t{get32(b, at + 124)} << 32);
        // Streams below 4096 bytes live in the mini stream and own no words in this table; their
        // space is covered by the root's chain.
        if ((type == 5 && size > 0) || (type == 2 && size >= 4096))
            problem = follow("entry " + std::to_string(e), get32(b, at + 116),
                             type == 5 ? (size + S - 1) / S * S : size);
    }
    for (uint32_t s = 0; problem.empty() && s < owner.size(); ++s)
        if (owner[s] == 0 && fat(s) != kNone)
            problem = "sector " + std::to_string(s) + " is in no chain but not free";
    return problem;
}

} // namespace

TEST(CompoundFileFormat, AllocationTableMarksEveryChainAndTableSector)
{
    // A large stream whose chain ends at every place around a table sector's end, with a second
    // one after it, small streams in the mini stream; and a file whose table needs more sectors
    // than the header lists (an extension sector).
    struct Case {
        std::string name;
        std::vector<size_t> sizes;
    };
    std::vector<Case> cases;
    // Multiples of 512 give chains of exactly n sectors, moving the end across the 128-word limit
    // of a table sector. The 4096-byte stream sits right at the cutoff and so gets its own chain.
    for (size_t n = 118; n <= 140; ++n)
        cases.push_back({"chain of " + std::to_string(n) + " sectors", {n * 512, 4096, 100, 700}});
    cases.push_back({"uneven sizes", {5000, 4097, 70000, 63, 4095}});
    // 8 MiB is 16384 sectors, which need 128 table sectors for the data alone, more than the 109
    // the header lists.
    cases.push_back({"table with an extension", {size_t{8} << 20, 9000, 10}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        for (size_t i = 0; i < c.sizes.size(); ++i)
            tree.streams["s" + std::to_string(i)] = patternBytes(c.sizes[i], static_cast<uint32_t>(i + 1));
        const std::string bytes = writeToMemory(tree);
        // Asserted first because the table check indexes straight from the header's values and
        // needs a file that reads properly.
        ASSERT_EQ(openAndWalk(bytes), S_OK);
        EXPECT_EQ(allocationTableProblem(bytes), "");
    }
    // The large case does need an extension sector.
    Tree large;
    large.streams["s"] = patternBytes(size_t{8} << 20, 1);
    // Word 72 is the number of extension sectors. At zero, the extension case above would pass
    // without ever testing one.
    EXPECT_GT(get32(writeToMemory(large), 72), 0u);
}
