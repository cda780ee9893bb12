#include "tavion/app/AImportFilter.h"

#include "tavion/app/AApplication.h"
#include "tavion/app/AConfig.h"
#include "vxutil/AFile.h"

#include <algorithm>
#include <memory>

VX_IMPLEMENT_CLASSNAME(AImportFilter)

namespace
{
struct FilterLists {
    std::vector<AImportFilter*> visible;
    std::vector<AImportFilter*> hidden;
    std::vector<AImportFilter*> byPriority;
    bool priorityBuilt = false;
    ~FilterLists() { clear(); }
    void clear()
    {
        for (AImportFilter* f : visible)
            delete f;
        for (AImportFilter* f : hidden)
            delete f;
        visible.clear();
        hidden.clear();
        byPriority.clear();
        priorityBuilt = false;
    }
};

FilterLists& lists()
{
    static FilterLists l;
    return l;
}

AString upper(const AString& text)
{
    AString u = text;
    u.MakeUpper();
    return u;
}
} // namespace

AImportFilter::~AImportFilter() = default;

const std::vector<AImportFilter*>& AImportFilter::getFilterList(int build)
{
    FilterLists& l = lists();
    if (!l.visible.empty() || !l.hidden.empty() || !build)
        return l.visible;
    AApplication* app = AApplication::getApp();
    if (!app || !app->getConfig())
        return l.visible;
    std::vector<AImportFilter*> all;
    for (ARoot* instance : app->getConfig()->createClassInstances(4)) {
        if (auto* filter = dynamic_cast<AImportFilter*>(instance))
            all.push_back(filter);
        else
            delete instance;
    }
    std::stable_sort(all.begin(), all.end(), [](const AImportFilter* a, const AImportFilter* b) {
        return upper(a->m_description).str() < upper(b->m_description).str();
    });
    for (AImportFilter* f : all)
        (f->m_priority >= 0 ? l.visible : l.hidden).push_back(f);
    return l.visible;
}

int AImportFilter::getFilterListSize(int build)
{
    return static_cast<int>(getFilterList(build).size());
}

AImportFilter* AImportFilter::getFilterByIndex(int index)
{
    const auto& list = getFilterList(1);
    return index >= 0 && index < static_cast<int>(list.size()) ? list[index] : nullptr;
}

AImportFilter* AImportFilter::getFilterByName(const AString& className)
{
    for (AImportFilter* f : getFilterList(1))
        if (f->getClassName() == className)
            return f;
    return nullptr;
}

AImportFilter* AImportFilter::getHidenFilterByName(const AString& className)
{
    getFilterList(1);
    for (AImportFilter* f : lists().hidden)
        if (f->getClassName() == className)
            return f;
    return nullptr;
}

AImportFilter* AImportFilter::getFilterByPriority(int index)
{
    FilterLists& l = lists();
    if (!l.priorityBuilt) {
        l.byPriority = getFilterList(1);
        std::stable_sort(
            l.byPriority.begin(), l.byPriority.end(),
            [](const AImportFilter* a, const AImportFilter* b) { return a->m_priority > b->m_priority; });
        l.priorityBuilt = true;
    }
    return index >= 0 && index < static_cast<int>(l.byPriority.size()) ? l.byPriority[index] : nullptr;
}

AImportFilter* AImportFilter::getFilterByType(const AFilePath& path, int argument)
{
    for (int i = 0; AImportFilter* f = getFilterByPriority(i); ++i)
        if (f->acceptsFile(path, argument))
            return f;
    return nullptr;
}

AImportFilter* AImportFilter::getFilterByFormat(FilterFormat format)
{
    for (int i = 0; AImportFilter* f = getFilterByPriority(i); ++i)
        if (f->isFilter(format))
            return f;
    return nullptr;
}

void AImportFilter::releaseFilterLists()
{
    lists().clear();
}

AFile* AImportFilter::openFile(const AFilePath& path)
{
    auto file = std::make_unique<AFile>();
    if (!file->Open(path.c_str(), AFile::modeRead))
        return nullptr;
    return file.release();
}

void AImportFilter::cleanup() {}
