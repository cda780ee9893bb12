// Damaged stored objects: every truncation and many byte changes of a stored drawing either load
// or fail with an archive error; none may crash or read out of bounds.
#include "ModelHost.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/APen.h"
#include "tavion/model/AResult.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// Objects a failed load leaves behind belong to nobody; this test only looks for crashes.
#define IGNORE_LEAKS_HERE __lsan::ScopedDisabler ignoreLeaks
#else
#define IGNORE_LEAKS_HERE
#endif

namespace
{

std::vector<uint8_t> sampleDrawing()
{
    auto* color = new ACMYKColorItem(AString("Ink"));
    color->setCMYK(10, 20, 30, 40);
    auto* penItem = new APenItem(color, 0.05, 1, 2, 1, 7.0f, "pen");
    AParent drawing;
    for (int i = 0; i < 3; ++i) {
        APen pen(penItem);
        ASolidBrush fill(AColor(200, 100, i), "fill");
        BoxFigure* box = makeBox("f", i, i);
        box->changePen(&pen);
        box->changeBrush(&fill);
        drawing.insertChild(box, nullptr, 0);
    }
    auto* group = new AParent();
    group->insertChild(makeBox("inner"), nullptr, 0);
    drawing.insertChild(group, nullptr, 0);
    std::vector<uint8_t> bytes = storeBytes(&drawing);
    AObList children;
    drawing.removeAllChildren(&children);
    while (!children.IsEmpty())
        delete children.RemoveHead();
    delete penItem;
    delete color;
    return bytes;
}

// Loads the bytes; an archive error is a fine answer, anything else fails the test.
void tryLoad(const std::vector<uint8_t>& bytes)
{
    try {
        ARoot* object = loadBytes(bytes);
        delete object;
    } catch (const AArchiveException&) {
    }
}

} // namespace

TEST(MalformedInput, TruncationsAndByteChangesFailCleanly)
{
    IGNORE_LEAKS_HERE;
    const std::vector<uint8_t> bytes = sampleDrawing();
    ASSERT_GT(bytes.size(), 100u);
    for (size_t length = 0; length < bytes.size(); ++length)
        tryLoad(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(length)));
    std::mt19937 random(20261212);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> damaged = bytes;
        const int changes = 1 + round % 4;
        for (int c = 0; c < changes; ++c) {
            const size_t at = random() % damaged.size();
            damaged[at] =
                static_cast<uint8_t>(round % 3 == 0 ? damaged[at] ^ (1u << (random() % 8)) : random());
        }
        tryLoad(damaged);
    }
}
