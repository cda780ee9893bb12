// The stored block of a path: round trip, counts, and malformed blocks refused.
#include "PathHost.h"
#include "vxutil/AException.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{

// Checks that a path survives being stored and loaded, and that a damaged block ends in
// AArchiveException. threeSegments supplies a closed path with one curve between two lines;
// storeBytes turns it into bytes and loadBytes turns those into an object the caller owns. The
// refusal test locates known bytes in a good block with find, overwrites one 32-bit field with
// putU32 and loads the result.
APath* threeSegments()
{
    auto* p = new APath(AFPoint(1.25, 2.5));
    p->appendLine({1234.5, 2.5});
    p->appendCurve({1300, 10}, {1250, 20}, {1200, 30});
    p->appendLine({1.25, 2.5});
    return p;
}

// Position of the first occurrence of the bytes of value in the stream.
size_t find(const std::vector<uint8_t>& bytes, const void* value, size_t size)
{
    for (size_t i = 0; i + size <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, value, size) == 0)
            return i;
    return std::string::npos;
}

// The caller must leave at least four bytes from at onwards, because the range is not checked
// here.
void putU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    std::memcpy(bytes.data() + at, &v, 4);
}

} // namespace

TEST(PathStorage, RoundTripKeepsGeometryFlagsAndCounts)
{
    std::unique_ptr<APath> p(threeSegments());
    // Sets OF_DIR_REVERSED, so the flag check after loading has something to find.
    p->reverseDesiredOrient();
    const std::vector<uint8_t> bytes = storeBytes(p.get());
    // Tag 1: one byte tag, u32 length 8, then 6 points (1 + 1 + 3 + 1) and 3 segments.
    const uint8_t tag1[] = {1, 8, 0, 0, 0, 6, 0, 0, 0, 3, 0, 0, 0};
    EXPECT_NE(find(bytes, tag1, sizeof tag1), std::string::npos);
    std::unique_ptr<ARoot> back(loadBytes(bytes));
    auto* loaded = dynamic_cast<APath*>(back.get());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(describe(*loaded), describe(*p));
    EXPECT_EQ(loaded->engine()->getNumPoints(), 6);
    EXPECT_NE(loaded->getObjectFlags(OF_DIR_REVERSED), 0u);
    EXPECT_EQ(storeBytes(loaded), bytes) << "stored again, the same bytes";

    APath empty(AFPoint(4, 5));
    std::unique_ptr<ARoot> e(loadBytes(storeBytes(&empty)));
    EXPECT_EQ(describe(*dynamic_cast<APath*>(e.get())), describe(empty));
}

TEST(PathStorage, MalformedBlocksAreRefused)
{
    std::unique_ptr<APath> p(threeSegments());
    const std::vector<uint8_t> good = storeBytes(p.get());
    const uint8_t tag1[] = {1, 8, 0, 0, 0, 6, 0, 0, 0, 3, 0, 0, 0};
    const size_t counts = find(good, tag1, sizeof tag1);
    ASSERT_NE(counts, std::string::npos);
    const double firstEnd = 1234.5;
    // The segment's type is the four bytes before its end point. A miss stays visible, since npos
    // - 4 + 4 wraps back to npos in the next check.
    const size_t typeAt = find(good, &firstEnd, 8) - 4;
    ASSERT_NE(typeAt + 4, std::string::npos);

    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
    };
    // Within the matched bytes the point count starts at 5, after the tag byte and the length, and
    // the segment count at 9.
    const Case cases[] = {
        {"segment count beyond the block", counts + 9, 1000000},
        {"segment count at the type limit", counts + 9, 0xFFFFFFFFu},
        {"point count disagreeing with the types", counts + 5, 8},
        {"unknown segment type 3", typeAt, 3},
        {"segment type 0", typeAt, 0},
        {"a line read as a curve runs past the block", typeAt, 4},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        putU32(bad, c.at, c.value);
        EXPECT_THROW(delete loadBytes(bad), AArchiveException) << c.name;
    }
    // A block cut short anywhere is refused too, never read past its end.
    for (size_t cut = 1; cut < good.size(); cut += 7) {
        // The lengths run 1, 8, 15 and so on, and stay below the full size, which would load.
        std::vector<uint8_t> shortBytes(good.begin(), good.begin() + static_cast<long>(cut));
        EXPECT_THROW(delete loadBytes(shortBytes), AArchiveException) << cut;
    }
}
