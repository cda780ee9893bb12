/*
 * Copies another list's pointers one by one to either end, leaving the source as it was.
 */
#include "vxutil/APtrList.h"

void APtrList::AddHead(const APtrList* other)
{
    if (!other || other == this)
        return;
    // Walks from the tail: [a b] put before [c] gives [a b c].
    for (POSITION pos = other->GetTailPosition(); pos;)
        AddHead(other->GetPrev(pos));
}

void APtrList::AddTail(const APtrList* other)
{
    if (!other || other == this)
        return;
    for (POSITION pos = other->GetHeadPosition(); pos;)
        AddTail(other->GetNext(pos));
}
