// A dynamic_cast that remembers its answer for the last class it met. Walking many objects of a
// few classes (a page of copies), each cast after the first of a class costs one comparison of
// type identities instead of a search of the class hierarchy.
#pragma once

#include <cstddef>
#include <typeinfo>

template <class From, class To> class ACachedCast
{
  public:
    To* operator()(From* from)
    {
        if (!from)
            return nullptr;
        const std::type_info* type = &typeid(*from);
        if (type != m_type) {
            To* to = dynamic_cast<To*>(from);
            m_type = type;
            m_found = to != nullptr;
            // Within one most derived class, the To part sits at a fixed distance from the From
            // part.
            m_offset = m_found ? reinterpret_cast<char*>(to) - reinterpret_cast<char*>(from) : 0;
            return to;
        }
        return m_found ? reinterpret_cast<To*>(reinterpret_cast<char*>(from) + m_offset) : nullptr;
    }

  private:
    const std::type_info* m_type = nullptr;
    std::ptrdiff_t m_offset = 0;
    bool m_found = false;
};
