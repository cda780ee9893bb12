#include "vxutil/AStringTable.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace
{
struct Tables {
    std::mutex lock;
    std::vector<const AStringTable*> list; // in registration order
};

Tables& tables()
{
    static Tables* t = new Tables; // outlives every library's table
    return *t;
}
} // namespace

AStringTable::AStringTable(const char* library,
                           std::initializer_list<std::pair<unsigned, const char*>> entries)
    : m_library(library)
{
    for (const auto& e : entries)
        m_texts[e.first] = AString(e.second);
    Tables& t = tables();
    std::lock_guard<std::mutex> hold(t.lock);
    t.list.push_back(this);
}

AStringTable::~AStringTable()
{
    Tables& t = tables();
    std::lock_guard<std::mutex> hold(t.lock);
    t.list.erase(std::remove(t.list.begin(), t.list.end(), this), t.list.end());
}

bool AStringTable::lookup(unsigned id, AString& out) const
{
    auto it = m_texts.find(id);
    if (it == m_texts.end())
        return false;
    out = it->second;
    return true;
}

bool AStringTable::loadString(unsigned id, AString& out)
{
    Tables& t = tables();
    std::lock_guard<std::mutex> hold(t.lock);
    for (auto it = t.list.rbegin(); it != t.list.rend(); ++it)
        if ((*it)->lookup(id, out))
            return true;
    return false;
}

AString AStringTable::getString(unsigned id)
{
    AString out;
    loadString(id, out);
    return out;
}
