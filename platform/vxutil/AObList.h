// An ordered list of ARoot pointers.
//
// Ownership: the list never deletes its elements; whoever fills it decides who owns them (the
// owning users, such as a parent's children or a result, delete the elements themselves).
//
// Positions: AddHead/AddTail/InsertBefore/InsertAfter return the new element's position.
// InsertBefore with a null position inserts at the head, InsertAfter with a null position at the
// tail. GetNext/GetPrev return the element at pos and move pos to the next/previous one (null
// past the end). Find searches from the head, or from the element after startAfter. FindIndex
// gives the position of the index-th element (from 0), null when out of range. getIndex gives
// the index of an element, or the count when it is not in the list. RemoveHead/RemoveTail on an
// empty list and RemoveAt(null) do nothing and return null.
#pragma once

#include "vxutil/AListCore.h"
#include "vxutil/ARoot.h"

class AObList : public ARoot
{
    VX_DECLARE_PERSISTENT(AObList)
  public:
    explicit AObList(int blockSize = 10);
    AObList(const AObList& other) = default;
    AObList& operator=(const AObList& other) = default;
    ~AObList() override = default;

    int GetCount() const { return m_list.count(); }
    int GetSize() const { return m_list.count(); }
    bool IsEmpty() const { return m_list.count() == 0; }

    ARoot* GetHead() const { return m_list.at(m_list.head()); }
    ARoot* GetTail() const { return m_list.at(m_list.tail()); }
    POSITION GetHeadPosition() const { return m_list.head(); }
    POSITION GetTailPosition() const { return m_list.tail(); }
    ARoot*& GetNext(POSITION& pos) { return m_list.next(pos); }
    ARoot* GetNext(POSITION& pos) const { return const_cast<AListCore<ARoot*>&>(m_list).next(pos); }
    ARoot*& GetPrev(POSITION& pos) { return m_list.prev(pos); }
    ARoot* GetPrev(POSITION& pos) const { return const_cast<AListCore<ARoot*>&>(m_list).prev(pos); }
    ARoot*& GetAt(POSITION pos) { return m_list.at(pos); }
    ARoot* GetAt(POSITION pos) const { return m_list.at(pos); }
    void SetAt(POSITION pos, ARoot* object)
    {
        if (pos)
            m_list.at(pos) = object;
    }

    virtual POSITION AddHead(ARoot* object);
    virtual POSITION AddTail(ARoot* object);
    // Adds the other list's elements keeping their order (AddHead: in front of the present ones).
    virtual void AddHead(AObList* other);
    virtual void AddTail(AObList* other);
    // Moves all of other's elements to the tail of this list (other ends empty) without copying
    // them one by one, and without the AddTail of either list.
    void spliceTail(AObList& other) { m_list.spliceAll(other.m_list); }
    virtual ARoot* RemoveHead();
    virtual ARoot* RemoveTail();
    virtual void RemoveAt(POSITION pos);
    virtual void RemoveAll();
    POSITION InsertBefore(POSITION pos, ARoot* object) { return m_list.insertBefore(pos, object); }
    POSITION InsertAfter(POSITION pos, ARoot* object) { return m_list.insertAfter(pos, object); }

    POSITION Find(const ARoot* object, POSITION startAfter = nullptr) const
    {
        return m_list.find(const_cast<ARoot*>(object), startAfter);
    }
    POSITION FindIndex(int index) const { return m_list.findIndex(index); }
    int getIndex(const ARoot* object) const { return m_list.indexOf(const_cast<ARoot*>(object)); }

    // Makes this list hold the same pointers as src (an AObList); 0 when src is not one.
    int deepCopy(const ARoot& src) override;
    // Archive form: u32 count, then every element as an object record. Loading appends the
    // objects read (through AddTail), skipping records of classes that cannot be created.
    int vextoSerialize(AArchive& ar) override;
    // Loading only: reads a list as vextoSerialize does, appending its objects, but every object
    // must pass accepts, which judges an object by its class alone (it is asked once per run of
    // objects of one class). The first that does not ends the read with badClass and the given
    // reason; it is freed when its own record made it (an object read before belongs to whoever
    // read it).
    int loadAccepting(AArchive& ar, bool (*accepts)(const ARoot*), const char* reason);

  private:
    AListCore<ARoot*> m_list;
};
