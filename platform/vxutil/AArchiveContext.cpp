#include "vxutil/AArchiveContext.h"

void AArchiveContext::reset()
{
    m_classIndex.clear();
    m_classNames.clear();
    m_objectIds.clear();
    m_nextId = 1;
    m_loadClasses.clear();
    m_loadObjects.clear();
}

uint32_t AArchiveContext::classIndexFor(const AString& className)
{
    auto it = m_classIndex.find(className.str());
    if (it != m_classIndex.end())
        return it->second;
    auto index = static_cast<uint32_t>(m_classNames.size());
    m_classIndex.emplace(className.str(), index);
    m_classNames.push_back(className);
    return index;
}

uint32_t AArchiveContext::objectIdFor(const ARoot* object, bool& isNew)
{
    auto it = m_objectIds.find(object);
    if (it != m_objectIds.end()) {
        isNew = false;
        return it->second;
    }
    isNew = true;
    uint32_t id = m_nextId++;
    m_objectIds.emplace(object, id);
    return id;
}

bool AArchiveContext::defineClass(uint32_t index, const AString& className)
{
    auto [it, added] = m_loadClasses.emplace(index, className);
    return added || it->second == className;
}

const AString* AArchiveContext::className(uint32_t index) const
{
    auto it = m_loadClasses.find(index);
    return it == m_loadClasses.end() ? nullptr : &it->second;
}

bool AArchiveContext::addObject(uint32_t id, ARoot* object)
{
    return m_loadObjects.emplace(id, object).second;
}

void AArchiveContext::forgetObject(uint32_t id)
{
    m_loadObjects.erase(id);
}

bool AArchiveContext::findObject(uint32_t id, ARoot*& object) const
{
    auto it = m_loadObjects.find(id);
    if (it == m_loadObjects.end())
        return false;
    object = it->second;
    return true;
}
