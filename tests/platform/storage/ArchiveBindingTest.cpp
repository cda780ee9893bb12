// The utility library's archive bound to streams of a compound file: a tagged block written into a
// stream of a file comes back whole, on disk and in memory, and binding failures are reported.
#include <gtest/gtest.h>

#include "StorageTestUtil.h"
#include "vxutil/AArchive.h"
#include "vxutil/AException.h"
#include "vxutil/AString.h"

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
