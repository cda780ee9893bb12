#include "tavion/app/AClipboardOutlines.h"

#include "tavion/figures/APath.h"
#include "tavion/model/ACachedCast.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/AParent.h"

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace
{

// Outlines kept together, one entry a path in the order of the walk below (null: that path kept
// none), and the colour items their fills name: copies of the clone's, whose tables close with it.
struct Batch {
    Batch() = default;
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    ~Batch()
    {
        outlines.clear();
        // An item something still holds (never the case for fills taken or gone) is left to it.
        for (std::unique_ptr<AColorItem>& colour : colours)
            if (colour->getRefCount() > 0)
                (void)colour.release();
    }
    std::vector<std::unique_ptr<AColorItem>> colours;
    std::vector<std::unique_ptr<APath::KeptStroke>> outlines;
};

struct Kept {
    std::mutex lock;
    uint64_t digest = 0;
    std::unique_ptr<Batch> batch; // null: nothing kept
};

Kept& kept()
{
    // Never destroyed: the outlines' fills hold colour items that may outlive nothing at exit.
    static auto* k = new Kept;
    return *k;
}

// The paths below the object (inside groups and layers too), in child order.
void eachPath(AObject* object, const std::function<void(APath&)>& visit)
{
    // A page holds many objects of a few classes: the casts remember them.
    thread_local ACachedCast<AObject, APath, 4> asPath;
    thread_local ACachedCast<AObject, AParent, 4> asParent;
    if (APath* path = asPath(object))
        visit(*path);
    if (AParent* parent = asParent(object))
        for (POSITION pos = parent->getChildrenList().GetHeadPosition(); pos;)
            eachPath(static_cast<AObject*>(parent->getChildrenList().GetNext(pos)), visit);
}

} // namespace

uint64_t AClipboardOutlines::digestOf(const void* bytes, size_t size)
{
    // Four independent lanes of multiply and shift over 8-byte words (a few MB are read at each
    // copy and paste), then the size, the words and bytes left and the lanes mixed together.
    constexpr uint64_t kOdd = 0x9e3779b97f4a7c15ull;
    const auto* at = static_cast<const unsigned char*>(bytes);
    if (!at)
        size = 0;
    uint64_t lanes[4] = {0x243f6a8885a308d3ull, 0x13198a2e03707344ull, 0xa4093822299f31d0ull,
                         0x082efa98ec4e6c89ull};
    const auto mix = [](uint64_t lane, uint64_t word) {
        lane = (lane ^ word) * kOdd;
        return lane ^ (lane >> 29);
    };
    size_t i = 0;
    for (; i + 32 <= size; i += 32)
        for (int lane = 0; lane < 4; ++lane) {
            uint64_t word;
            std::memcpy(&word, at + i + 8 * lane, 8);
            lanes[lane] = mix(lanes[lane], word);
        }
    uint64_t digest = mix(0, uint64_t(size));
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, at + i, 8);
        digest = mix(digest, word);
    }
    uint64_t tail = 0;
    for (int shift = 0; i < size; ++i, shift += 8)
        tail |= uint64_t(at[i]) << shift;
    digest = mix(digest, tail);
    for (uint64_t lane : lanes)
        digest = mix(digest, lane);
    return digest;
}

void AClipboardOutlines::keep(uint64_t digest, ADatabase* page)
{
    auto batch = std::make_unique<Batch>();
    try {
        std::map<const AColorItem*, AColorItem*> copies;
        if (page)
            eachPath(page, [&](APath& path) {
                std::unique_ptr<APath::KeptStroke> outline = path.releaseStrokeResult();
                if (outline && outline->fillColour) {
                    // The fills leave the clone's colour item for a copy of it kept here.
                    auto [at, added] = copies.try_emplace(outline->fillColour, nullptr);
                    if (added) {
                        std::unique_ptr<ARoot> copy(outline->fillColour->duplicate());
                        if (auto* colour = dynamic_cast<AColorItem*>(copy.get())) {
                            (void)copy.release();
                            batch->colours.emplace_back(colour);
                            at->second = colour;
                        }
                    }
                    if (at->second)
                        outline->fillWith(at->second);
                    else
                        outline.reset();
                }
                batch->outlines.push_back(std::move(outline));
            });
    } catch (const std::bad_alloc&) {
        // Nothing is kept: a paste makes its outlines as it would without a copy before it.
        batch.reset();
    }
    std::unique_ptr<Batch> previous;
    {
        Kept& k = kept();
        const std::lock_guard<std::mutex> hold(k.lock);
        previous = std::exchange(k.batch, std::move(batch));
        k.digest = digest;
    }
}

size_t AClipboardOutlines::handOn(uint64_t digest, ADatabase* page)
{
    std::unique_ptr<Batch> batch;
    {
        Kept& k = kept();
        const std::lock_guard<std::mutex> hold(k.lock);
        if (!k.batch || k.digest != digest)
            return 0;
        batch = std::move(k.batch);
    }
    size_t taken = 0, next = 0;
    if (page)
        eachPath(page, [&](APath& path) {
            if (next < batch->outlines.size() && path.adoptStrokeResult(batch->outlines[next]))
                ++taken;
            ++next;
        });
    return taken;
}

bool AClipboardOutlines::holds(uint64_t digest)
{
    Kept& k = kept();
    const std::lock_guard<std::mutex> hold(k.lock);
    return k.batch && k.digest == digest;
}

void AClipboardOutlines::forget()
{
    std::unique_ptr<Batch> previous;
    Kept& k = kept();
    const std::lock_guard<std::mutex> hold(k.lock);
    previous = std::move(k.batch);
}
