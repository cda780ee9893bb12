// Global memory blocks and lock bytes on them: zero-filled blocks, lock counts, freed handles
// refused, lock bytes that grow their block, and a compound file written into a block and read
// back from it (the clipboard's native data).
#include "storage/CompoundFile.h"
#include "win/WinGlobal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

TEST(GlobalMemory, BlocksAreZeroedCountLocksAndRefuseFreedHandles)
{
    HGLOBAL memory = GlobalAlloc(GHND, 16);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(GlobalSize(memory), 16u);
    // GHND asks for a movable block, so the handle is not the address; the bytes are reached
    // through GlobalLock.
    auto* bytes = static_cast<unsigned char*>(GlobalLock(memory));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(bytes[i], 0);
    EXPECT_EQ(GlobalLock(memory), bytes); // the address holds while locked
    EXPECT_EQ(GlobalFlags(memory) & GMEM_LOCKCOUNT, 2u);
    // The result says whether locks remain: the count goes from 2 to 1 (TRUE), then to 0 (FALSE),
    // and a further unlock finds nothing to release.
    EXPECT_EQ(GlobalUnlock(memory), TRUE); // still locked once
    EXPECT_EQ(GlobalUnlock(memory), FALSE);
    EXPECT_EQ(GlobalUnlock(memory), FALSE); // no lock left
    EXPECT_EQ(GlobalFree(memory), nullptr);

    // A freed handle (even when its slot is used again) reaches nothing.
    HGLOBAL reused = GlobalAlloc(GMEM_MOVEABLE, 4);
    EXPECT_EQ(GlobalLock(memory), nullptr);
    EXPECT_EQ(GlobalSize(memory), 0u);
    EXPECT_EQ(GlobalFlags(memory), GMEM_INVALID_HANDLE);
    // GlobalFree returns null on success and the handle itself on failure, so here the same handle
    // coming back means refusal.
    EXPECT_EQ(GlobalFree(memory), memory);
    // The calls through the old handle must have left the new block whole.
    EXPECT_EQ(GlobalSize(reused), 4u);
    EXPECT_EQ(GlobalFree(reused), nullptr);

    EXPECT_EQ(GlobalAlloc(GHND, kGlobalMaxSize + 1), nullptr);
    // A request for no bytes still gives a real handle, which has to be freed like the others.
    HGLOBAL empty = GlobalAlloc(GHND, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(GlobalLock(empty), nullptr); // no bytes to show
    EXPECT_EQ(GlobalFree(empty), nullptr);
}

TEST(GlobalMemory, ABlockTakesOverTheBytesItIsGiven)
{
    std::vector<BYTE> bytes(100000);
    // The values run 3, 10, 17 and so on, modulo 256, so neighbouring bytes differ and shifted or
    // zeroed contents would show.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<BYTE>(i * 7 + 3);
    // The copy and the address are taken before the move, because bytes can no longer be relied on
    // for either afterwards.
    const std::vector<BYTE> want = bytes;
    const BYTE* where = bytes.data();
    HGLOBAL memory = GlobalAllocFromBytes(std::move(bytes));
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(GlobalSize(memory), want.size());
    auto* held = static_cast<BYTE*>(GlobalLock(memory));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held, where) << "taken over, not copied";
    EXPECT_EQ(std::memcmp(held, want.data(), want.size()), 0);
    GlobalUnlock(memory);
    EXPECT_EQ(GlobalFree(memory), nullptr);
    EXPECT_EQ(GlobalSize(memory), 0u);
    // No bytes make no block, and leave the (empty) argument alone.
    std::vector<BYTE> none;
    EXPECT_EQ(GlobalAllocFromBytes(std::move(none)), nullptr);
}

TEST(GlobalMemory, LockBytesGrowTheirBlockAndFreeItOnlyWhenAsked)
{
    for (BOOL deleteOnRelease : {TRUE, FALSE}) {
        SCOPED_TRACE(deleteOnRelease);
        ILockBytes* lockBytes = nullptr;
        // A null handle makes the call allocate a block of its own. The flag decides who frees it:
        // the lock bytes on release, or the caller.
        ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, deleteOnRelease, &lockBytes), S_OK);
        HGLOBAL memory = nullptr;
        ASSERT_EQ(GetHGlobalFromILockBytes(lockBytes, &memory), S_OK);
        ULONG done = 0;
        // Writing 3 bytes at offset 4 of an empty block makes it 4 + 3 = 7 bytes long.
        EXPECT_EQ(lockBytes->WriteAt(4, "abc", 3, &done), S_OK);
        EXPECT_EQ(done, 3u);
        EXPECT_EQ(GlobalSize(memory), 7u);
        char back[8] = {};
        // Only 7 - 3 = 4 bytes are left from offset 3. A short read is still S_OK, so the count
        // must be checked. The first byte lies in the gap before the write and reads as zero.
        EXPECT_EQ(lockBytes->ReadAt(3, back, 8, &done), S_OK);
        EXPECT_EQ(done, 4u);
        EXPECT_EQ(std::memcmp(back, "\0abc", 4), 0);
        // A locked block keeps its address, so it cannot grow meanwhile.
        ASSERT_NE(GlobalLock(memory), nullptr);
        EXPECT_EQ(lockBytes->SetSize(100), STG_E_MEDIUMFULL);
        GlobalUnlock(memory);
        EXPECT_EQ(lockBytes->SetSize(2), S_OK);
        EXPECT_EQ(GlobalSize(memory), 2u);
        lockBytes->Release();
        // Both sides are truth values: the handle must be invalid exactly when deletion was asked
        // for.
        EXPECT_EQ(GlobalFlags(memory) == GMEM_INVALID_HANDLE, deleteOnRelease == TRUE);
        // With FALSE the block outlives the lock bytes, and the test has to free it.
        if (!deleteOnRelease) {
            EXPECT_EQ(GlobalFree(memory), nullptr);
        }
    }
    ILockBytes* lockBytes = nullptr;
    HGLOBAL freed = GlobalAlloc(GHND, 1);
    GlobalFree(freed);
    // A freed handle is refused even though the flag would hand over ownership, and the out
    // pointer stays null.
    EXPECT_EQ(CreateILockBytesOnHGlobal(freed, TRUE, &lockBytes), E_INVALIDARG);
    EXPECT_EQ(lockBytes, nullptr);
}

TEST(GlobalMemory, ACompoundFileWrittenIntoABlockOpensFromIt)
{
    // FALSE keeps the block alive after the writer is released, so that the second half can open
    // it.
    ILockBytes* writer = nullptr;
    ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, FALSE, &writer), S_OK);
    IStorage* root = nullptr;
    ASSERT_EQ(
        StgCreateDocfileOnILockBytes(writer, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &root),
        S_OK);
    IStream* stream = nullptr;
    ASSERT_EQ(root->CreateStream("Contents", STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream),
              S_OK);
    const std::string payload = "native data";
    ULONG done = 0;
    EXPECT_EQ(stream->Write(payload.data(), static_cast<ULONG>(payload.size()), &done), S_OK);
    // The stream is released before its storage, and the storage is committed before the block is
    // examined.
    stream->Release();
    EXPECT_EQ(root->Commit(0), S_OK);
    root->Release();
    HGLOBAL memory = nullptr;
    // The handle must be fetched while the writer still exists; afterwards nothing else here leads
    // to the block.
    ASSERT_EQ(GetHGlobalFromILockBytes(writer, &memory), S_OK);
    writer->Release();
    // The header of a compound file alone takes 512 bytes.
    EXPECT_GE(GlobalSize(memory), 512u);

    ILockBytes* reader = nullptr;
    // Ownership passes to the reader here, so the test does not call GlobalFree itself.
    ASSERT_EQ(CreateILockBytesOnHGlobal(memory, TRUE, &reader), S_OK);
    ASSERT_EQ(StgOpenStorageOnILockBytes(reader, nullptr, STGM_PRIORITY | STGM_SHARE_DENY_WRITE | STGM_READ,
                                         nullptr, 0, &root),
              S_OK);
    ASSERT_EQ(root->OpenStream("Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream), S_OK);
    char back[32] = {};
    // The buffer is larger than the 11 bytes stored, so done gives the length for the comparison.
    EXPECT_EQ(stream->Read(back, sizeof back, &done), S_OK);
    EXPECT_EQ(std::string(back, done), payload);
    stream->Release();
    root->Release();
    reader->Release();
    // The block goes with the last reference to the reader, so this also shows that the storage
    // and stream kept none.
    EXPECT_EQ(GlobalFlags(memory), GMEM_INVALID_HANDLE);
}
