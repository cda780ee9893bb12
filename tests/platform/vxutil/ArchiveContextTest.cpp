// The identities an archive context keeps: one per stored object, and the objects read by
// identity, whether a file's identities are dense or scattered.
#include "vxutil/AArchiveContext.h"
#include "vxutil/ABufferPool.h"
#include "vxutil/ARoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace
{
// Objects only stand for addresses here; a plain root object is enough.
std::vector<std::unique_ptr<ARoot>> makeObjects(size_t count)
{
    std::vector<std::unique_ptr<ARoot>> objects;
    for (size_t i = 0; i < count; ++i)
        objects.push_back(std::make_unique<ARoot>());
    return objects;
}
} // namespace

TEST(ArchiveContext, EveryStoredObjectKeepsOneIdentityFromOneUp)
{
    AArchiveContext context;
    const auto objects = makeObjects(5000); // past several growths of the table
    for (size_t i = 0; i < objects.size(); ++i) {
        bool isNew = false;
        EXPECT_EQ(context.objectIdFor(objects[i].get(), isNew), i + 1);
        EXPECT_TRUE(isNew);
    }
    for (size_t i = objects.size(); i-- > 0;) {
        bool isNew = true;
        EXPECT_EQ(context.objectIdFor(objects[i].get(), isNew), i + 1);
        EXPECT_FALSE(isNew);
    }
    context.reset();
    bool isNew = false;
    EXPECT_EQ(context.objectIdFor(objects[42].get(), isNew), 1u);
    EXPECT_TRUE(isNew);
}

TEST(ArchiveContext, IdentitiesHoldForPackedSpreadAndPresetObjects)
{
    // Objects a few bytes apart (members of one array share the table's cells), objects far apart
    // (each in an area of its own) and identities given before the store: every object keeps
    // the identity it was given first, a preset one counts as new once, and a new file (or a
    // table used before) starts again from one with every cell free.
    static ARoot packed[64]; // 8 bytes each: several to a cell
    std::vector<std::unique_ptr<char[]>> spread;
    std::vector<const ARoot*> far;
    for (int i = 0; i < 300; ++i) {
        spread.push_back(std::make_unique<char[]>(size_t{80} << 10)); // beyond one area each
        far.push_back(new (spread.back().get() + 64 * (i % 7)) ARoot());
    }
    // The second round takes the first one's table from the pool, its cells as they were left.
    auto pool = std::make_shared<ABufferPool>();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        AArchiveContext context;
        context.setBufferPool(pool);
        // Presets, within the cells of objects met later and at an identity past them.
        context.presetObjectId(&packed[5], 7);
        context.presetObjectId(&packed[6], 3);
        context.presetObjectId(far[10], 1000);
        std::vector<std::pair<const ARoot*, uint32_t>> given;
        uint32_t next = 1001;
        auto meet = [&](const ARoot* object, uint32_t preset) {
            bool isNew = false;
            const uint32_t id = context.objectIdFor(object, isNew);
            EXPECT_TRUE(isNew);
            EXPECT_EQ(id, preset ? preset : next++);
            given.emplace_back(object, id);
        };
        for (int i = 0; i < 64; ++i)
            meet(&packed[i], i == 5 ? 7 : i == 6 ? 3 : 0);
        for (int i = 0; i < 300; ++i)
            meet(far[i], i == 10 ? 1000 : 0);
        for (const auto& [object, id] : given) {
            bool isNew = true;
            EXPECT_EQ(context.objectIdFor(object, isNew), id);
            EXPECT_FALSE(isNew);
        }
        context.reset();
        bool isNew = false;
        EXPECT_EQ(context.objectIdFor(&packed[1], isNew), 1u);
        EXPECT_TRUE(isNew);
        EXPECT_EQ(context.objectIdFor(&packed[0], isNew), 2u);
        EXPECT_TRUE(isNew);
        EXPECT_EQ(context.objectIdFor(far[299], isNew), 3u);
        EXPECT_TRUE(isNew);
    }
    for (const ARoot* object : far)
        object->~ARoot();
}

TEST(ArchiveContext, ClassNameChangedInPlaceGetsItsOwnIndex)
{
    // A class is found by the address of its name first; a name of the same length changed in
    // place at that address (at its first, a middle or its last byte) is another class.
    for (size_t length : {1u, 3u, 4u, 6u, 7u, 8u, 12u, 15u, 16u, 17u, 40u}) {
        for (size_t at : {size_t{0}, length / 2, length - 1}) {
            SCOPED_TRACE(testing::Message() << length << " bytes, changed at " << at);
            AArchiveContext context;
            std::string text(length, 'a');
            AString name(text.c_str());
            const uint32_t first = context.classIndexFor(name);
            EXPECT_EQ(context.classIndexFor(name), first);
            text[at] = 'b';
            name = AString(text.c_str());
            const uint32_t second = context.classIndexFor(name);
            EXPECT_NE(second, first);
            EXPECT_EQ(context.classIndexFor(name), second);
            ASSERT_EQ(context.storedClasses().size(), 2u);
            EXPECT_EQ(context.storedClasses()[second].str(), text);
        }
    }
}

TEST(ArchiveContext, ObjectsAreFoundByIdentityDenseOrScattered)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> ids;
        uint32_t thenFrom100 = 0; // then as many identities from 100 on (those not listed)
    };
    const Case cases[] = {
        {"dense from one", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"descending", {9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {"huge identities", {0xFFFFFFFFu, 0x80000000u, 1, 0xFFFFFFFEu}},
        // 70000 lies beyond the table at first and inside it once enough objects were read.
        {"scattered then filled in", {70000, 3, 0x7FFFFFFF}, 80000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AArchiveContext context;
        std::vector<uint32_t> ids = c.ids;
        for (uint32_t id = 100; id < 100 + c.thenFrom100; ++id)
            if (std::find(c.ids.begin(), c.ids.end(), id) == c.ids.end())
                ids.push_back(id);
        const auto objects = makeObjects(ids.size());
        for (size_t i = 0; i < ids.size(); ++i) {
            ASSERT_TRUE(context.addObject(ids[i], objects[i].get()));
            ASSERT_FALSE(context.addObject(ids[i], nullptr)) << "identity " << ids[i] << " taken twice";
        }
        for (size_t i = 0; i < ids.size(); ++i) {
            ARoot* found = nullptr;
            ASSERT_TRUE(context.findObject(ids[i], found)) << ids[i];
            EXPECT_EQ(found, objects[i].get());
        }
        const std::set<uint32_t> known(ids.begin(), ids.end());
        for (uint32_t probe : {2u, 11u, 69999u, 90000u, 0xFFFFFFFDu})
            if (!known.count(probe)) {
                ARoot* found = nullptr;
                EXPECT_FALSE(context.findObject(probe, found)) << probe;
            }
        // A forgotten identity is unknown and free again; a null object is known as null.
        context.forgetObject(ids[0]);
        ARoot* found = objects[0].get();
        EXPECT_FALSE(context.findObject(ids[0], found));
        EXPECT_TRUE(context.addObject(ids[0], nullptr));
        EXPECT_TRUE(context.findObject(ids[0], found));
        EXPECT_EQ(found, nullptr);
        context.reset();
        EXPECT_FALSE(context.findObject(ids[0], found));
    }
}

TEST(ArchiveContext, LoadTableComesFromThePoolAndGoesBackToIt)
{
    // An identity known without an object stays known as null when the table grows over it; the
    // table's buffer is kept by the pool, and the next load starts with it at its full size.
    auto pool = std::make_shared<ABufferPool>();
    const auto objects = makeObjects(3);
    auto load = [&](AArchiveContext& context) {
        ASSERT_TRUE(context.addObject(200000, nullptr)); // beyond the table at first
        for (uint32_t id = 1; id <= 140000; ++id)
            ASSERT_TRUE(context.addObject(id, objects[id % 3].get()));
        ARoot* found = objects[0].get();
        ASSERT_TRUE(context.findObject(200000, found));
        EXPECT_EQ(found, nullptr);
        EXPECT_FALSE(context.addObject(200000, objects[1].get()));
        ASSERT_TRUE(context.findObject(139999, found));
        EXPECT_EQ(found, objects[139999 % 3].get());
        EXPECT_FALSE(context.findObject(140001, found));
    };
    {
        AArchiveContext context;
        context.setBufferPool(pool);
        load(context);
    }
    EXPECT_GE(pool->tableSizeHint(), 200001 * sizeof(ARoot*));
    const size_t kept = pool->keptBuffers();
    ASSERT_GE(kept, 1u);
    AArchiveContext context;
    context.setBufferPool(pool);
    ASSERT_TRUE(context.addObject(1, objects[0].get()));
    EXPECT_EQ(pool->keptBuffers(), kept - 1); // the table of the first load, taken whole
    context.forgetObject(1);
    load(context);
    EXPECT_EQ(pool->keptBuffers(), kept - 1); // and large enough: nothing grew
}

TEST(ArchiveContext, EveryStoreThroughAKeptTableStartsWithEveryObjectNew)
{
    // Stores one after another through one identity table, which each takes as the one before
    // left it: many more stores than a cell's stamp has values, some of them growing the table
    // (objects far apart, an area each). The objects the first store met and no later one did
    // lie among those every store meets, in the blocks every store uses; each store must see
    // them as not met, and hand out identities from one again.
    struct Way {
        const char* name;
        bool contextPerStore; // else one context, reset between the stores
    };
    const auto objects = makeObjects(3000);
    std::vector<std::unique_ptr<char[]>> spread;
    std::vector<const ARoot*> far;
    for (int i = 0; i < 300; ++i) {
        spread.push_back(std::make_unique<char[]>(size_t{80} << 10));
        far.push_back(new (spread.back().get()) ARoot());
    }
    for (const Way way : {Way{"a context per store, through one pool", true},
                          Way{"one context through a pool, reset between stores", false}}) {
        SCOPED_TRACE(way.name);
        auto pool = std::make_shared<ABufferPool>();
        std::unique_ptr<AArchiveContext> context;
        for (int store = 0; store < 600; ++store) {
            SCOPED_TRACE(store);
            if (!context || way.contextPerStore) {
                context.reset(); // gives its table back first
                context = std::make_unique<AArchiveContext>();
                context->setBufferPool(pool);
            } else {
                context->reset();
            }
            std::vector<const ARoot*> met;
            for (size_t i = 0; i < objects.size(); ++i)
                if (store == 0 || i % 3 != 0)
                    met.push_back(objects[i].get());
            if (store % 97 == 50)
                met.insert(met.end(), far.begin(), far.end());
            uint32_t next = 1;
            for (const ARoot* object : met) {
                uint32_t id = 0;
                ASSERT_FALSE(context->metObjectId(object, id));
                bool isNew = false;
                ASSERT_EQ(context->objectIdFor(object, isNew), next++);
                ASSERT_TRUE(isNew);
            }
            for (size_t i = 0; i < met.size(); ++i) {
                uint32_t id = 0;
                ASSERT_TRUE(context->metObjectId(met[i], id));
                ASSERT_EQ(id, i + 1);
            }
            if (store > 0)
                for (size_t i = 0; i < objects.size(); i += 3) {
                    uint32_t id = 0;
                    ASSERT_FALSE(context->metObjectId(objects[i].get(), id)) << "object " << i;
                }
        }
    }
    for (const ARoot* object : far)
        object->~ARoot();
}
