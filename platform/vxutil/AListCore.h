// The doubly linked list behind AObList and APtrList. Positions are the list's nodes, so a
// position stays valid until its own element is removed. The nodes come from the list node pool
// (AListNodePool.h).
#pragma once

#include "vxutil/AListNodePool.h"
#include "vxutil/APosition.h"

#include <new>
#include <type_traits>

template <class T> class AListCore
{
  public:
    AListCore() = default;
    AListCore(const AListCore& other) { appendAll(other); }
    AListCore& operator=(const AListCore& other)
    {
        if (this != &other) {
            clear();
            appendAll(other);
        }
        return *this;
    }
    ~AListCore() { clear(); }

    int count() const { return m_count; }
    // The nodes this list makes from now on come from the pool's stream of nodes that walks pass
    // over (see AListNodePool.h).
    void keepNodesApart() { m_stream = vxlist::Stream::apart; }
    POSITION head() const { return toPos(m_head); }
    POSITION tail() const { return toPos(m_tail); }

    T& at(POSITION pos) { return pos ? node(pos)->data : nullItem(); }
    T at(POSITION pos) const { return pos ? node(pos)->data : T{}; }
    T& next(POSITION& pos)
    {
        if (!pos)
            return nullItem();
        Node* n = node(pos);
        pos = toPos(n->next);
        return n->data;
    }
    T& prev(POSITION& pos)
    {
        if (!pos)
            return nullItem();
        Node* n = node(pos);
        pos = toPos(n->prev);
        return n->data;
    }

    POSITION insertBefore(POSITION pos, T value)
    {
        Node* ref = node(pos);
        Node* n = makeNode(ref ? ref->prev : nullptr, ref, value);
        if (!ref) { // no position: at the head
            n->next = m_head;
            n->prev = nullptr;
        }
        link(n);
        return toPos(n);
    }
    POSITION insertAfter(POSITION pos, T value)
    {
        Node* ref = node(pos);
        Node* n = makeNode(ref, ref ? ref->next : nullptr, value);
        if (!ref) { // no position: at the tail
            n->prev = m_tail;
            n->next = nullptr;
        }
        link(n);
        return toPos(n);
    }
    T remove(POSITION pos)
    {
        Node* n = node(pos);
        if (!n)
            return T{};
        (n->prev ? n->prev->next : m_head) = n->next;
        (n->next ? n->next->prev : m_tail) = n->prev;
        T value = n->data;
        vxlist::giveNode(n);
        --m_count;
        return value;
    }
    void clear()
    {
        for (Node* n = m_head; n;) {
            Node* next = n->next;
            vxlist::giveNode(n);
            n = next;
        }
        m_head = m_tail = nullptr;
        m_count = 0;
    }
    // Moves every node of other to the tail of this list, in order, without copying: positions
    // of other's elements stay valid and now belong to this list.
    void spliceAll(AListCore& other)
    {
        if (&other == this || !other.m_head)
            return;
        other.m_head->prev = m_tail;
        (m_tail ? m_tail->next : m_head) = other.m_head;
        m_tail = other.m_tail;
        m_count += other.m_count;
        other.m_head = other.m_tail = nullptr;
        other.m_count = 0;
    }
    POSITION find(T value, POSITION startAfter) const
    {
        Node* n = startAfter ? node(startAfter)->next : m_head;
        for (; n; n = n->next)
            if (n->data == value)
                return toPos(n);
        return nullptr;
    }
    POSITION findIndex(int index) const
    {
        if (index < 0 || index >= m_count)
            return nullptr;
        Node* n = m_head;
        while (index-- > 0)
            n = n->next;
        return toPos(n);
    }
    int indexOf(T value) const
    {
        int i = 0;
        for (Node* n = m_head; n; n = n->next, ++i)
            if (n->data == value)
                return i;
        return m_count;
    }

  private:
    struct Node {
        Node* prev;
        Node* next;
        T data;
    };
    static_assert(sizeof(Node) <= vxlist::kNodeBytes && alignof(Node) <= alignof(void*) &&
                      std::is_trivially_destructible_v<T>,
                  "a list node fits the pool's nodes");
    Node* makeNode(Node* prev, Node* next, T value) const
    {
        return new (vxlist::takeNode(m_stream)) Node{prev, next, value};
    }
    static POSITION toPos(Node* n) { return reinterpret_cast<POSITION>(n); }
    static Node* node(POSITION pos) { return reinterpret_cast<Node*>(pos); }
    void link(Node* n)
    {
        (n->prev ? n->prev->next : m_head) = n;
        (n->next ? n->next->prev : m_tail) = n;
        ++m_count;
    }
    void appendAll(const AListCore& other)
    {
        for (Node* n = other.m_head; n; n = n->next)
            insertAfter(nullptr, n->data);
    }
    // What a null position reads as (a fresh empty value each time).
    T& nullItem()
    {
        m_null = T{};
        return m_null;
    }

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    int m_count = 0;
    vxlist::Stream m_stream = vxlist::Stream::walked; // where the nodes come from
    mutable T m_null{};                               // what a null position reads as
};
