#include "vxutil/AStringTable.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace
{
struct Tables {
    std::mutex lock;
    std::vector<const AStringTable*> list; // in registration order
    // What each identifier asked for so far resolved to (null: in no table), so that a lookup
    // does not search every table again: objects ask for their class's name each time one is
    // made. Emptied whenever a table comes or goes; the texts stay where their tables keep them.
    std::unordered_map<unsigned, const AString*> found;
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
    t.found.clear();
}

AStringTable::~AStringTable()
{
    Tables& t = tables();
    std::lock_guard<std::mutex> hold(t.lock);
    t.list.erase(std::remove(t.list.begin(), t.list.end(), this), t.list.end());
    t.found.clear();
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
    auto [at, added] = t.found.try_emplace(id, nullptr);
    if (added)
        for (auto it = t.list.rbegin(); it != t.list.rend(); ++it)
            if (const auto text = (*it)->m_texts.find(id); text != (*it)->m_texts.end()) {
                at->second = &text->second;
                break;
            }
    if (!at->second)
        return false;
    out = *at->second;
    return true;
}

AString AStringTable::getString(unsigned id)
{
    AString out;
    loadString(id, out);
    return out;
}
