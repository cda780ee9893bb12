// The utility library's archive bound to streams of a compound file: a tagged block written into a
// stream of a file comes back whole, on disk and in memory, and binding failures are reported.
#include <gtest/gtest.h>

#include "StorageTestUtil.h"
#include "vxutil/AArchive.h"
#include "vxutil/ABufferPool.h"
#include "vxutil/AException.h"
#include "vxutil/AMemFile.h"
#include "vxutil/AString.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace storagetest;

namespace
{

constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

void storeBlock(IStorage* storage, const char* stream)
{
    AArchive ar(AArchive::store);
    ASSERT_EQ(ar.createStream(storage, stream, 0x103), 1);
    ar.TagStart();
    ar.Tag(1) << int32_t{-7};
    ar.Tag(2) << AString("Page 1");
    ar.Tag(3) << 2.5;
    ar.Tag(9) << AString(std::string(70000, 'z').c_str()); // a long string crosses the mini-stream cutoff
    ar.TagEnd();
    ar << uint16_t{0xBEEF};
    ar.Flush();
    IStream* s = ar.detachStream();
    ASSERT_NE(s, nullptr);
    s->Release();
}

void loadBlock(IStorage* storage, const char* stream)
{
    AArchive ar(AArchive::load);
    ASSERT_EQ(ar.openStream(storage, stream, 1), 1);
    int32_t i = 0;
    AString text;
    double d = 0;
    int32_t absent = 123;
    AString longText;
    ar.TagStart();
    ar.Tag(3) >> d; // any order
    ar.Tag(1) >> i;
    ar.Tag(2) >> text;
    ar.Tag(4) >> absent;
    ar.Tag(9) >> longText;
    ar.TagEnd();
    uint16_t tail = 0;
    ar >> tail;
    EXPECT_EQ(i, -7);
    EXPECT_EQ(text.str(), "Page 1");
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(absent, 123);
    EXPECT_EQ(longText.str().size(), 70000u);
    EXPECT_EQ(tail, 0xBEEF);
    IStream* s = ar.detachStream();
    ASSERT_NE(s, nullptr);
    s->Release();
}

} // namespace

TEST(CompoundFileArchive, TaggedBlockInAStreamOnDiskAndInMemory)
{
    TempDir dir;
    const std::string path = dir.file("doc.vx");
    {
        IStorage* root = nullptr;
        ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreate, 0, &root), S_OK);
        IStorage* page = nullptr;
        ASSERT_EQ(root->CreateStorage("Page 1", kCreate, 0, 0, &page), S_OK);
        storeBlock(page, "Objects");
        page->Release();
        ASSERT_EQ(root->Commit(STGC_ONLYIFCURRENT), S_OK);
        root->Release();
    }
    {
        IStorage* root = nullptr;
        ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &root),
                  S_OK);
        IStorage* page = nullptr;
        ASSERT_EQ(root->OpenStorage("Page 1", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &page),
                  S_OK);
        loadBlock(page, "Objects");

        // A missing stream is reported as such; a read-only file refuses a new stream.
        AArchive ar(AArchive::load);
        AFileException error;
        EXPECT_EQ(ar.openStream(page, "Nothing", 1, &error), 0);
        EXPECT_EQ(error.m_cause, AFileException::fileNotFound);
        AArchive out(AArchive::store);
        EXPECT_EQ(out.createStream(page, "New", 0x103, &error), 0);
        EXPECT_EQ(error.m_cause, AFileException::accessDenied);
        page->Release();
        root->Release();
    }

    // The clipboard form: the same on lock bytes in memory.
    ILockBytes* lb = nullptr;
    ASSERT_EQ(CreateILockBytesOnMemory(nullptr, 0, &lb), S_OK);
    IStorage* root = nullptr;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(lb, kCreate, 0, &root), S_OK);
    storeBlock(root, "Header");
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    root->Release();
    std::vector<uint8_t> bytes;
    ASSERT_EQ(GetMemoryOfILockBytes(lb, &bytes), S_OK);
    lb->Release();
    ASSERT_EQ(CreateILockBytesOnMemory(bytes.data(), bytes.size(), &lb), S_OK);
    ASSERT_EQ(StgOpenStorageOnILockBytes(lb, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE | STGM_PRIORITY,
                                         nullptr, 0, &root),
              S_OK);
    loadBlock(root, "Header");
    root->Release();
    lb->Release();
}

namespace
{
std::string streamBytes(IStorage* storage, const char* name)
{
    IStream* s = nullptr;
    if (storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &s) != S_OK)
        return "<missing>";
    STATSTG st;
    s->Stat(&st, STATFLAG_NONAME);
    std::string bytes(static_cast<size_t>(st.cbSize), '\0');
    ULONG got = 0;
    s->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got);
    s->Release();
    bytes.resize(got);
    return bytes;
}
} // namespace

// A stream handed a whole buffer takes it over when it is empty and written from its start, and
// otherwise writes it as Write does; either way the contents are what plain writes would give.
TEST(CompoundFileArchive, StreamTakesOverAWholeBufferOnlyWhereItCanStartWithIt)
{
    struct Case {
        const char* name;
        std::string before; // written first with Write
        int64_t seekTo;     // then the position (-1: stay at the end)
        bool takesOver;
    };
    const Case cases[] = {
        {"empty stream", "", -1, true},
        {"after bytes", "abc", -1, false},
        {"overwriting the start", "abcdefgh", 0, false},
        {"overwriting the middle", "abcdefgh", 5, false},
    };
    const std::string payload = patternBytes(100000, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ILockBytes* lb = nullptr;
        ASSERT_EQ(CreateILockBytesOnMemory(nullptr, 0, &lb), S_OK);
        IStorage* root = nullptr;
        ASSERT_EQ(StgCreateDocfileOnILockBytes(lb, kCreate, 0, &root), S_OK);
        IStream* s = nullptr;
        ASSERT_EQ(root->CreateStream("S", kCreate, 0, 0, &s), S_OK);
        if (!c.before.empty()) {
            ASSERT_EQ(s->Write(c.before.data(), static_cast<ULONG>(c.before.size()), nullptr), S_OK);
        }
        if (c.seekTo >= 0) {
            ASSERT_EQ(s->Seek(c.seekTo, STREAM_SEEK_SET, nullptr), S_OK);
        }
        std::vector<uint8_t> buffer(payload.begin(), payload.end());
        ULONG written = 0;
        ASSERT_EQ(s->WriteOwned(buffer, &written, nullptr), S_OK);
        EXPECT_EQ(written, payload.size());
        EXPECT_TRUE(buffer.empty());
        // Taken over, the buffer's storage went to the stream; copied, the buffer keeps it.
        EXPECT_EQ(buffer.capacity() == 0, c.takesOver);
        // Writing goes on where the buffer ended.
        ASSERT_EQ(s->Write("!", 1, nullptr), S_OK);
        s->Release();

        std::string expected = c.before;
        const size_t at = c.seekTo >= 0 ? static_cast<size_t>(c.seekTo) : expected.size();
        expected.resize(std::max(expected.size(), at + payload.size() + 1));
        expected.replace(at, payload.size(), payload);
        expected[at + payload.size()] = '!';
        EXPECT_EQ(streamBytes(root, "S"), expected);
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
        root->Release();
        std::vector<uint8_t> file;
        ASSERT_EQ(GetMemoryOfILockBytes(lb, &file), S_OK);
        lb->Release();
        ASSERT_EQ(CreateILockBytesOnMemory(file.data(), file.size(), &lb), S_OK);
        ASSERT_EQ(
            StgOpenStorageOnILockBytes(lb, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &root),
            S_OK);
        EXPECT_EQ(streamBytes(root, "S"), expected);
        root->Release();
        lb->Release();
    }
}

// An archive hands its large outermost blocks to the streams whole and copies small ones; the
// streams hold exactly the bytes the same archive writes to a memory file.
TEST(CompoundFileArchive, LargeBlocksReachTheStreamsAsTheyWouldAMemoryFile)
{
    const auto write = [](AArchive& ar, int page) {
        ar.TagStart();
        ar.Tag(1) << int32_t{page};
        ar.Tag(2) << AString(std::string(size_t(70000 + 1000 * page), char('a' + page)).c_str());
        ar.TagEnd();
        ar << uint8_t{0x5A}; // a small value outside any block
    };
    ILockBytes* lb = nullptr;
    ASSERT_EQ(CreateILockBytesOnMemory(nullptr, 0, &lb), S_OK);
    IStorage* root = nullptr;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(lb, kCreate, 0, &root), S_OK);
    AArchive ar(AArchive::store);
    for (int page = 0; page < 3; ++page) {
        ASSERT_EQ(ar.createStream(root, ("Page " + std::to_string(page)).c_str(), 0x103), 1);
        write(ar, page);
        ar.closeStream();
    }
    for (int page = 0; page < 3; ++page) {
        AMemFile mem;
        AArchive plain(&mem, AArchive::store);
        write(plain, page);
        const std::vector<uint8_t> bytes = mem.Detach();
        EXPECT_EQ(streamBytes(root, ("Page " + std::to_string(page)).c_str()),
                  std::string(bytes.begin(), bytes.end()))
            << "page " << page;
    }
    root->Release();
    lb->Release();
}

// With a buffer pool in the archive context, the buffers of large blocks go to the streams and come
// back to the pool once the file is written, or once it is dropped when the save fails or is given
// up; the next save writes in them again. The bytes are those of a save without a pool.
TEST(CompoundFileArchive, SaveBuffersReturnToThePoolHoweverTheSaveEnds)
{
    enum class End { committed, commitFails, abandoned };
    struct Case {
        const char* name;
        End end;
    };
    const Case cases[] = {
        {"written", End::committed},
        {"the file cannot be written", End::commitFails},
        {"released without a commit", End::abandoned},
    };
    const auto save = [](IStorage* root, const std::shared_ptr<ABufferPool>& pool) {
        auto context = std::make_shared<AArchiveContext>();
        context->setBufferPool(pool);
        AArchive ar(AArchive::store, context);
        for (int page = 0; page < 3; ++page) {
            ASSERT_EQ(ar.createStream(root, ("Page " + std::to_string(page)).c_str(), 0x103), 1);
            ar.TagStart();
            ar.Tag(1) << AString(std::string(size_t(200000 + 1000 * page), char('a' + page)).c_str());
            ar.TagEnd();
            ar.closeStream();
        }
    };
    std::vector<std::string> expected;
    {
        ILockBytes* lb = nullptr;
        ASSERT_EQ(CreateILockBytesOnMemory(nullptr, 0, &lb), S_OK);
        IStorage* root = nullptr;
        ASSERT_EQ(StgCreateDocfileOnILockBytes(lb, kCreate, 0, &root), S_OK);
        save(root, nullptr);
        for (int page = 0; page < 3; ++page)
            expected.push_back(streamBytes(root, ("Page " + std::to_string(page)).c_str()));
        root->Release();
        lb->Release();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir.file("doc.vx");
        auto pool = std::make_shared<ABufferPool>();
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            IStorage* root = nullptr;
            ASSERT_EQ(StgCreateDocfile(file.c_str(), kCreate | STGM_TRANSACTED, 0, &root), S_OK);
            save(root, pool);
            // The pages' buffers are held by the streams now (the archive's own came back).
            EXPECT_LE(pool->keptBuffers(), 1u);
            if (c.end == End::committed) {
                ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
                for (int page = 0; page < 3; ++page)
                    EXPECT_EQ(streamBytes(root, ("Page " + std::to_string(page)).c_str()),
                              expected[size_t(page)]);
                EXPECT_GE(pool->keptBuffers(), 3u); // back once written, while the file is open
            } else if (c.end == End::commitFails) {
                std::filesystem::remove_all(dir.path());
                EXPECT_TRUE(FAILED(root->Commit(STGC_DEFAULT)));
            }
            root->Release();
            EXPECT_GE(pool->keptBuffers(), 3u);
            if (c.end == End::commitFails)
                std::filesystem::create_directories(dir.path());
        }
        EXPECT_LE(pool->keptBuffers(), 16u);
    }
}
