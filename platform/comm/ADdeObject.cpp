/*
 * Copies the item table and searches it in either direction from the front, so the first of
 * several equal entries wins.
 */
#include "comm/ADdeObject.h"

#include <algorithm>
#include <iterator>

ADdeObject::ADdeObject() = default;

ADdeObject::ADdeObject(const ADdeObject& other) : count(other.count), ddeInstance(other.ddeInstance)
{
    std::copy(std::begin(other.items), std::end(other.items), std::begin(items));
}

ADdeObject& ADdeObject::operator=(const ADdeObject& other)
{
    count = other.count;
    std::copy(std::begin(other.items), std::end(other.items), std::begin(items));
    ddeInstance = other.ddeInstance;
    return *this;
}

ADdeObject::~ADdeObject() = default;

int32_t ADdeObject::FindItemId(HSZ item) const
{
    // `count` is public and can hold any number: -1 searches nothing and 100 searches 64 entries,
    // which keeps the loop inside the array.
    const int n = std::clamp(count, 0, kMaxItems);
    for (int i = 0; i < n; ++i)
        if (items[i].hszItem == item)
            return items[i].msgId;
    return 0;
}

HSZ ADdeObject::FindItem(int32_t msgId) const
{
    const int n = std::clamp(count, 0, kMaxItems);
    for (int i = 0; i < n; ++i)
        if (items[i].msgId == msgId)
            return items[i].hszItem;
    return nullptr;
}
