// The buffer pool: which kept buffer a take hands out, what a give keeps within the bounds, and
// sharing between threads.
#include <gtest/gtest.h>

#include "vxutil/ABufferPool.h"

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace
{

constexpr size_t kK = ABufferPool::kMinKept;

std::vector<uint8_t> bufferOf(size_t capacity)
{
    std::vector<uint8_t> b;
    b.reserve(capacity);
    b.push_back(1);
    return b;
}

void giveAll(ABufferPool& pool, const std::vector<size_t>& capacities)
{
    for (size_t c : capacities) {
        std::vector<uint8_t> b = bufferOf(c);
        pool.give(b);
        EXPECT_TRUE(b.empty());
    }
}

} // namespace

TEST(BufferPool, TakeHandsOutTheSmallestBufferWithRoomElseANewOne)
{
    struct Case {
        const char* name;
        std::vector<size_t> kept;
        size_t atLeast;
        size_t expected; // capacity handed out (0: a new empty buffer)
    };
    const Case cases[] = {
        {"empty pool", {}, 10, 0},
        {"exact fit", {kK, 2 * kK, 4 * kK}, 2 * kK, 2 * kK},
        {"next larger", {kK, 4 * kK}, 2 * kK, 4 * kK},
        {"none large enough: a new one", {kK, 2 * kK}, 8 * kK, 0},
        {"any size: the smallest", {4 * kK, kK}, 0, kK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ABufferPool pool;
        giveAll(pool, c.kept);
        const std::vector<uint8_t> b = pool.take(c.atLeast);
        EXPECT_TRUE(b.empty());
        EXPECT_GE(b.capacity(), c.expected);
        EXPECT_LT(b.capacity(), c.expected + kK);
        EXPECT_EQ(pool.keptBuffers(), c.kept.size() - (c.expected == 0 ? 0 : 1));
    }
}

TEST(BufferPool, TakeAsGivenHandsOutTheKeptBytesAsTheyWere)
{
    ABufferPool pool;
    // A buffer given back holding bytes over part of its room.
    std::vector<uint8_t> given;
    given.reserve(2 * kK);
    given.assign(kK, 0xAB);
    const uint8_t* storage = given.data();
    pool.give(given);
    EXPECT_TRUE(given.empty());

    std::vector<uint8_t> asGiven = pool.takeAsGiven(kK + 1);
    ASSERT_EQ(asGiven.data(), storage);
    ASSERT_EQ(asGiven.size(), kK);
    EXPECT_GE(asGiven.capacity(), 2 * kK);
    for (size_t i = 0; i < asGiven.size(); ++i)
        ASSERT_EQ(asGiven[i], 0xAB) << i;

    // Given back again, a plain take hands it out empty; none with room gives a new empty one.
    pool.give(asGiven);
    EXPECT_TRUE(pool.takeAsGiven(4 * kK).empty());
    const std::vector<uint8_t> taken = pool.take(kK);
    EXPECT_EQ(taken.data(), storage);
    EXPECT_TRUE(taken.empty());
}

TEST(BufferPool, GiveKeepsWithinTheBoundsPreferringLargerBuffers)
{
    struct Case {
        const char* name;
        size_t maxBuffers;
        size_t maxBytes;
        std::vector<size_t> given;
        std::vector<size_t> keptAfter; // taken back in ascending order
    };
    const Case cases[] = {
        {"too small to keep", 4, 100 * kK, {kK - 1, 2 * kK}, {2 * kK}},
        {"larger than all the bytes allowed", 4, 3 * kK, {4 * kK, kK}, {kK}},
        {"count: a larger one replaces the smallest", 2, 100 * kK, {kK, 2 * kK, 3 * kK}, {2 * kK, 3 * kK}},
        {"count: a smaller one is dropped", 2, 100 * kK, {2 * kK, 3 * kK, kK}, {2 * kK, 3 * kK}},
        {"bytes: smaller ones make way", 4, 5 * kK, {kK, 2 * kK, 3 * kK}, {2 * kK, 3 * kK}},
        {"bytes: no room even so", 4, 5 * kK, {3 * kK, 2 * kK, 2 * kK}, {2 * kK, 3 * kK}},
        {"nothing kept at all", 0, 100 * kK, {2 * kK}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ABufferPool pool(c.maxBuffers, c.maxBytes);
        giveAll(pool, c.given);
        ASSERT_EQ(pool.keptBuffers(), c.keptAfter.size());
        EXPECT_LE(pool.keptBuffers(), c.maxBuffers);
        EXPECT_LE(pool.keptBytes(), c.maxBytes);
        for (size_t expected : c.keptAfter) {
            const std::vector<uint8_t> b = pool.take(0);
            EXPECT_GE(b.capacity(), expected);
            EXPECT_LT(b.capacity(), expected + kK);
        }
        EXPECT_EQ(pool.keptBuffers(), 0u);
        EXPECT_EQ(pool.keptBytes(), 0u);
    }
}

TEST(BufferPool, KeptBuffersKeepTheirStorageAndClearFreesThem)
{
    ABufferPool pool;
    std::vector<uint8_t> b = bufferOf(2 * kK);
    const uint8_t* storage = b.data();
    pool.give(b);
    EXPECT_EQ(pool.keptBytes(), 2 * kK);
    std::vector<uint8_t> again = pool.take(kK);
    EXPECT_EQ(again.data(), storage); // the same memory, not a copy
    pool.give(again);
    pool.clear();
    EXPECT_EQ(pool.keptBuffers(), 0u);
    EXPECT_EQ(pool.keptBytes(), 0u);
}

TEST(BufferPool, OneStampedTableIsKeptApartWithItsStamp)
{
    // The stamped table comes back with its bytes, stamp and stamped extent, whatever else the
    // pool holds; of two given, the larger stays; one beyond the byte bound, or any after clear,
    // is gone.
    ABufferPool pool(4, 64 * kK);
    giveAll(pool, {2 * kK, 8 * kK});
    EXPECT_TRUE(pool.takeStampedTable().bytes.empty());
    auto give = [&](size_t capacity, uint8_t stamp, size_t stamped) {
        ABufferPool::StampedTable table{bufferOf(capacity), stamp, stamped};
        table.bytes[0] = stamp;
        pool.giveStampedTable(table);
        EXPECT_TRUE(table.bytes.empty());
    };
    struct Step {
        const char* name;
        size_t capacity;
        uint8_t stamp;
        bool kept;
    };
    const Step steps[] = {
        {"the first", 4 * kK, 7, true},
        {"a larger one", 16 * kK, 9, true},
        {"a smaller one", 2 * kK, 11, false},
        {"one beyond the bound", 128 * kK, 13, false},
    };
    size_t keptCapacity = 0;
    uint8_t keptStamp = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (keptCapacity != 0)
            give(keptCapacity, keptStamp, keptCapacity / 2); // back from its last store
        give(step.capacity, step.stamp, step.capacity / 2);
        if (step.kept) {
            keptCapacity = step.capacity;
            keptStamp = step.stamp;
        }
        ABufferPool::StampedTable table = pool.takeStampedTable();
        ASSERT_EQ(table.bytes.capacity(), keptCapacity);
        EXPECT_EQ(table.stamp, keptStamp);
        EXPECT_EQ(table.bytes[0], keptStamp);
        EXPECT_EQ(table.stampedBytes, keptCapacity / 2);
        EXPECT_TRUE(pool.takeStampedTable().bytes.empty()); // taken out whole
    }
    EXPECT_EQ(pool.keptBuffers(), 2u); // the others were not touched
    give(keptCapacity, keptStamp, 0);
    pool.clear();
    EXPECT_TRUE(pool.takeStampedTable().bytes.empty());
}

TEST(BufferPool, ThreadsShareOnePool)
{
    ABufferPool pool(8, 64 * kK);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&pool, t] {
            for (int i = 0; i < 500; ++i) {
                std::vector<uint8_t> b = pool.take(kK);
                b.resize(kK + size_t(t) * 1024, uint8_t(t));
                EXPECT_EQ(b[b.size() - 1], uint8_t(t));
                pool.give(b);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_LE(pool.keptBuffers(), 8u);
    EXPECT_LE(pool.keptBytes(), 64 * kK);
}

TEST(BufferPool, SizeHintsOnlyRise)
{
    ABufferPool pool;
    EXPECT_EQ(pool.blockSizeHint(), 0u);
    EXPECT_EQ(pool.tableSizeHint(), 0u);
    for (size_t bytes : {size_t{5000}, size_t{300}, size_t{7000}, size_t{0}}) {
        pool.noteBlockSize(bytes);
        pool.noteTableSize(bytes / 2);
    }
    EXPECT_EQ(pool.blockSizeHint(), 7000u);
    EXPECT_EQ(pool.tableSizeHint(), 3500u);
}

// After vxKeepFreedMemory, a document's worth of freed blocks stays with the process (the next
// load finds its pages touched) instead of going back to the system at once. The sanitizers bring
// an allocator of their own, whose settings these are not.
TEST(BufferPool, FreedHeapMemoryStaysWithTheProcess)
{
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the process's allocator is not glibc's own";
#else
    vxKeepFreedMemory();
    vxKeepFreedMemory();                            // a second call changes nothing
    constexpr size_t kBlocks = 200000, kSize = 200; // about 40 MB, like a large document's figures
    std::vector<void*> blocks(kBlocks);
    for (void*& b : blocks) {
        b = std::malloc(kSize);
        ASSERT_NE(b, nullptr);
        std::memset(b, 1, kSize);
    }
    const size_t grown = mallinfo2().arena;
    for (void* b : blocks)
        std::free(b);
    EXPECT_GE(mallinfo2().arena + (1u << 20), grown);
    EXPECT_GE(grown, kBlocks * kSize);
#endif
}
