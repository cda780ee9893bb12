#include "vxutil/AObList.h"

#include "vxutil/AArchive.h"

#include <typeinfo>

VX_IMPLEMENT_PERSISTENT(AObList)

AObList::AObList(int blockSize)
{
    (void)blockSize;
}

POSITION AObList::AddHead(ARoot* object)
{
    return m_list.insertBefore(nullptr, object);
}

POSITION AObList::AddTail(ARoot* object)
{
    return m_list.insertAfter(nullptr, object);
}

void AObList::AddHead(AObList* other)
{
    if (!other || other == this)
        return;
    // From the other list's tail to its head, each at the head: the order stays the same.
    for (POSITION pos = other->GetTailPosition(); pos;)
        AddHead(other->GetPrev(pos));
}

void AObList::AddTail(AObList* other)
{
    if (!other || other == this)
        return;
    for (POSITION pos = other->GetHeadPosition(); pos;)
        AddTail(other->GetNext(pos));
}

ARoot* AObList::RemoveHead()
{
    return m_list.remove(m_list.head());
}

ARoot* AObList::RemoveTail()
{
    return m_list.remove(m_list.tail());
}

void AObList::RemoveAt(POSITION pos)
{
    m_list.remove(pos);
}

void AObList::RemoveAll()
{
    m_list.clear();
}

int AObList::deepCopy(const ARoot& src)
{
    const auto* other = dynamic_cast<const AObList*>(&src);
    if (!other)
        return 0;
    if (other == this)
        return 1;
    RemoveAll();
    for (POSITION pos = other->GetHeadPosition(); pos;)
        AddTail(other->GetNext(pos));
    return 1;
}

namespace
{
// The first bytes of an object, where its class and most of its members are.
void prefetchObject(const ARoot* object)
{
    const auto* bytes = reinterpret_cast<const char*>(object);
    for (int line = 0; line < 4; ++line)
        __builtin_prefetch(bytes + 64 * line);
}
} // namespace

int AObList::vextoSerialize(AArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<uint32_t>(GetCount());
        // The objects some places ahead are fetched while one is written (a store reads every
        // object once, and a large list's objects are seldom in the cache).
        constexpr int kAhead = 4;
        POSITION ahead = GetHeadPosition();
        for (int i = 0; i < kAhead && ahead; ++i)
            prefetchObject(GetNext(ahead));
        for (POSITION pos = GetHeadPosition(); pos;) {
            const ARoot* object = GetNext(pos);
            if (ahead) {
                prefetchObject(GetNext(ahead));
                // The list's next node, which the next turn reads to go on (a list's nodes are
                // seldom in the cache either).
                __builtin_prefetch(ahead);
            }
            ar.vextoWriteObject(object);
        }
        return 1;
    }
    uint32_t count = 0;
    ar >> count;
    // Every object record takes at least one byte.
    if (count > ar.remaining())
        throw AArchiveException(AArchiveException::endOfFile, AString(), "object count beyond the data");
    for (uint32_t i = 0; i < count; ++i)
        if (ARoot* object = ar.vextoReadObject())
            AddTail(object);
    return 1;
}

int AObList::loadAccepting(AArchive& ar, bool (*accepts)(const ARoot*), const char* reason)
{
    uint32_t count = 0;
    ar >> count;
    if (count > ar.remaining())
        throw AArchiveException(AArchiveException::endOfFile, AString(), "object count beyond the data");
    // Lists hold long runs of one class: the judgement of the last class met is kept (asking
    // again means a cast that walks the class's bases comparing their names).
    const std::type_info* lastClass = nullptr;
    bool lastAccepted = false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t made = 0;
        ARoot* object = ar.vextoReadObject(&made);
        if (!object)
            continue;
        const std::type_info& objectClass = typeid(*object);
        if (&objectClass != lastClass) {
            lastAccepted = accepts(object);
            lastClass = &objectClass;
        }
        if (!lastAccepted) {
            // Refused as soon as it is read: nothing read after could hold it yet.
            if (made) {
                ar.getContext()->forgetObject(made);
                delete object;
            }
            throw AArchiveException(AArchiveException::badClass, AString(), reason);
        }
        AddTail(object);
    }
    return 1;
}
