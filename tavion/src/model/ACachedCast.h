// A dynamic_cast that remembers its answers for the last classes it met. Walking many objects of a
// few classes (a page of copies, an owner chain), each cast after the first of a class costs one
// comparison of type identities instead of a search of the class hierarchy. Slots is how many
// classes are remembered at once.
#pragma once

#include <cstddef>
#include <type_traits>
#include <typeinfo>

template <class From, class To, size_t Slots = 1> class ACachedCast
{
    static_assert(Slots > 0, "at least one class is remembered");

  public:
    To* operator()(From* from)
    {
        if (!from)
            return nullptr;
        const std::type_info* type = &typeid(*from);
        for (const Slot& slot : m_slots)
            if (slot.type == type)
                return slot.found ? reinterpret_cast<To*>(bytes(from) + slot.offset) : nullptr;
        To* to = dynamic_cast<To*>(from);
        // A class not remembered takes the slot of the one met longest ago.
        Slot& slot = m_slots[m_next];
        m_next = (m_next + 1) % Slots;
        slot.type = type;
        slot.found = to != nullptr;
        // Within one most derived class, the To part sits at a fixed distance from the From part.
        slot.offset = slot.found ? bytes(to) - bytes(from) : 0;
        return to;
    }

  private:
    template <class T> static auto bytes(T* p)
    {
        if constexpr (std::is_const_v<T>)
            return reinterpret_cast<const char*>(p);
        else
            return reinterpret_cast<char*>(p);
    }
    struct Slot {
        const std::type_info* type = nullptr;
        std::ptrdiff_t offset = 0;
        bool found = false;
    };
    Slot m_slots[Slots];
    size_t m_next = 0;
};
