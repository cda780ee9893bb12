// An ordered list of untyped pointers, with the positions of AObList (see there). The list never
// deletes what its pointers point to.
#pragma once

#include "vxutil/AListCore.h"

class APtrList
{
  public:
    explicit APtrList(int blockSize = 10) { (void)blockSize; }

    // The list's nodes come from the list node pool's stream of nodes that walks over a page of
    // objects pass over (see AListNodePool.h).
    void keepNodesApart() { m_list.keepNodesApart(); }

    int GetCount() const { return m_list.count(); }
    int GetSize() const { return m_list.count(); }
    bool IsEmpty() const { return m_list.count() == 0; }

    void* GetHead() const { return m_list.at(m_list.head()); }
    void* GetTail() const { return m_list.at(m_list.tail()); }
    POSITION GetHeadPosition() const { return m_list.head(); }
    POSITION GetTailPosition() const { return m_list.tail(); }
    void*& GetNext(POSITION& pos) { return m_list.next(pos); }
    void* GetNext(POSITION& pos) const { return const_cast<AListCore<void*>&>(m_list).next(pos); }
    void*& GetPrev(POSITION& pos) { return m_list.prev(pos); }
    void* GetPrev(POSITION& pos) const { return const_cast<AListCore<void*>&>(m_list).prev(pos); }
    void*& GetAt(POSITION pos) { return m_list.at(pos); }
    void* GetAt(POSITION pos) const { return m_list.at(pos); }
    void SetAt(POSITION pos, void* p)
    {
        if (pos)
            m_list.at(pos) = p;
    }

    POSITION AddHead(void* p) { return m_list.insertBefore(nullptr, p); }
    POSITION AddTail(void* p) { return m_list.insertAfter(nullptr, p); }
    void AddHead(const APtrList* other);
    void AddTail(const APtrList* other);
    // Moves all of other's pointers to the tail of this list (other ends empty), keeping their
    // order and their positions, without copying them one by one.
    void spliceTail(APtrList& other) { m_list.spliceAll(other.m_list); }
    void* RemoveHead() { return m_list.remove(m_list.head()); }
    void* RemoveTail() { return m_list.remove(m_list.tail()); }
    void RemoveAt(POSITION pos) { m_list.remove(pos); }
    void RemoveAll() { m_list.clear(); }
    POSITION InsertBefore(POSITION pos, void* p) { return m_list.insertBefore(pos, p); }
    POSITION InsertAfter(POSITION pos, void* p) { return m_list.insertAfter(pos, p); }

    POSITION Find(const void* p, POSITION startAfter = nullptr) const
    {
        return m_list.find(const_cast<void*>(p), startAfter);
    }
    POSITION FindIndex(int index) const { return m_list.findIndex(index); }
    int getIndex(const void* p) const { return m_list.indexOf(const_cast<void*>(p)); }

  private:
    AListCore<void*> m_list;
};
