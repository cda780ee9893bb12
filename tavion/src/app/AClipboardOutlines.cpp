#include "tavion/app/AClipboardOutlines.h"

#include "tavion/figures/APath.h"
#include "tavion/model/ACachedCast.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/AParent.h"

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace
{

struct Kept {
    std::mutex lock;
    bool any = false;
    uint64_t digest = 0;
    // One entry a path, in the order of the walk below (null: that path kept none).
    std::vector<std::unique_ptr<APath::KeptStroke>> outlines;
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
    std::vector<std::unique_ptr<APath::KeptStroke>> outlines;
    try {
        if (page)
            eachPath(page, [&](APath& path) { outlines.push_back(path.releaseStrokeResult()); });
    } catch (const std::bad_alloc&) {
        // Nothing is kept: a paste makes its outlines as it would without a copy before it.
        forget();
        return;
    }
    std::vector<std::unique_ptr<APath::KeptStroke>> previous;
    {
        Kept& k = kept();
        const std::lock_guard<std::mutex> hold(k.lock);
        previous = std::exchange(k.outlines, std::move(outlines));
        k.digest = digest;
        k.any = page != nullptr;
    }
}

size_t AClipboardOutlines::handOn(uint64_t digest, ADatabase* page)
{
    std::vector<std::unique_ptr<APath::KeptStroke>> outlines;
    {
        Kept& k = kept();
        const std::lock_guard<std::mutex> hold(k.lock);
        if (!k.any || k.digest != digest)
            return 0;
        outlines = std::exchange(k.outlines, {});
        k.any = false;
    }
    size_t taken = 0, next = 0;
    if (page)
        eachPath(page, [&](APath& path) {
            if (next < outlines.size() && path.adoptStrokeResult(outlines[next]))
                ++taken;
            ++next;
        });
    return taken;
}

bool AClipboardOutlines::holds(uint64_t digest)
{
    Kept& k = kept();
    const std::lock_guard<std::mutex> hold(k.lock);
    return k.any && k.digest == digest;
}

void AClipboardOutlines::forget()
{
    std::vector<std::unique_ptr<APath::KeptStroke>> previous;
    Kept& k = kept();
    const std::lock_guard<std::mutex> hold(k.lock);
    previous = std::exchange(k.outlines, {});
    k.any = false;
}
