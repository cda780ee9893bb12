// The object heap: what the main heap grows by while objects are made is advised for huge pages,
// in steps of many huge pages (a mapping per step, not one per few objects), and the objects are
// usable and freed.
#include "vxutil/AObjectHeap.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// One mapping of the process as /proc/self/smaps describes it.
struct Mapping {
    uintptr_t from = 0;
    uintptr_t to = 0;
    std::string name;
    std::string flags; // the VmFlags line's two-letter flags
};

std::vector<Mapping> readMappings()
{
    std::vector<Mapping> mappings;
    std::ifstream in("/proc/self/smaps");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmFlags:", 0) == 0) {
            if (!mappings.empty())
                mappings.back().flags = line.substr(8);
            continue;
        }
        // A mapping's first line: "from-to perms offset dev inode [name]".
        const size_t dash = line.find('-');
        const size_t space = line.find(' ');
        if (dash == std::string::npos || space == std::string::npos || dash > space ||
            line.find_first_not_of("0123456789abcdef") != dash)
            continue;
        Mapping m;
        m.from = std::stoull(line.substr(0, dash), nullptr, 16);
        m.to = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
        std::istringstream rest(line.substr(space));
        std::string field;
        for (int i = 0; i < 4 && rest >> field; ++i) {
        }
        rest >> m.name;
        mappings.push_back(m);
    }
    return mappings;
}

bool hasFlag(const Mapping& m, const char* flag)
{
    std::istringstream words(m.flags);
    std::string word;
    while (words >> word)
        if (word == flag)
            return true;
    return false;
}

} // namespace

TEST(ObjectHeap, TheHeapGrownByObjectsIsAdvisedForHugePagesInLargeSteps)
{
    if (!vxheap::kAdvised)
        GTEST_SKIP() << "the process's allocator is not glibc's own";
    // A kernel built without transparent huge pages refuses the advice (and says so nowhere else).
    if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "this kernel has no transparent huge pages";
    // Objects of a figure's size, several growth steps' worth, each written through.
    constexpr size_t kBytes = 224;
    const size_t count = 3 * vxheap::kHeapGrowthStep / kBytes;
    std::vector<void*> objects;
    objects.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        void* object = vxheap::takeObject(kBytes);
        ASSERT_NE(object, nullptr);
        std::memset(object, static_cast<int>(i), kBytes);
        objects.push_back(object);
    }
    const std::vector<Mapping> mappings = readMappings();
    ASSERT_FALSE(mappings.empty());
    // The later objects lie in memory the heap grew by after the first object: advised.
    int heapMappings = 0;
    for (const Mapping& m : mappings)
        heapMappings += m.name == "[heap]";
    size_t advisedLater = 0;
    size_t checked = 0;
    for (size_t i = count / 2; i < count; i += 4096) {
        const auto at = reinterpret_cast<uintptr_t>(objects[i]);
        for (const Mapping& m : mappings) {
            if (at < m.from || at >= m.to)
                continue;
            ++checked;
            advisedLater += hasFlag(m, "hg");
        }
    }
    EXPECT_GT(checked, 0u);
    EXPECT_EQ(advisedLater, checked);
    // The heap grew in steps of kHeapGrowthStep, each at most a mapping of its own (the stretch
    // before the first object is one more): growth by a few pages at a time, each advised apart,
    // would make hundreds of mappings here and soon reach the kernel's limit in a large drawing.
    const size_t steps = count * kBytes / vxheap::kHeapGrowthStep + 1;
    EXPECT_LE(static_cast<size_t>(heapMappings), steps + 2);
    for (void* object : objects)
        vxheap::giveObject(object);
}

TEST(ObjectHeap, ObjectsOfEverySizeAreDistinctAndKeepTheirBytes)
{
    struct Case {
        size_t bytes;
    };
    const Case cases[] = {{0}, {1}, {16}, {224}, {4096}, {1 << 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        void* a = vxheap::takeObject(c.bytes);
        void* b = vxheap::takeObject(c.bytes);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_NE(a, b);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(std::max_align_t), 0u);
        std::memset(a, 0xA5, c.bytes);
        std::memset(b, 0x5A, c.bytes);
        for (size_t i = 0; i < c.bytes; i += 97)
            EXPECT_EQ(static_cast<unsigned char*>(a)[i], 0xA5);
        vxheap::giveObject(a);
        vxheap::giveObject(b);
    }
}
