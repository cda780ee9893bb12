/*
 * Creates persistent objects by class name and supplies the default copying, serialising and
 * naming that classes inherit. Registrar objects add pairs of name and creator to one process-wide
 * registry and take them out when they are destroyed; every access to its maps holds the same
 * mutex. An alias is stored as a class name and resolved at each lookup, so it may be registered
 * before its class.
 */
#include "vxutil/ARoot.h"

#include "vxutil/AArchive.h"
#include "vxutil/AStringTable.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

const AString ARoot::m_ClassName("ARoot");

int ARoot::deepCopy(const ARoot&)
{
    return 1;
}

int ARoot::vextoSerialize(AArchive& ar)
{
    ar.emptyBlock();
    return 1;
}

ARoot* ARoot::duplicate() const
{
    ARoot* copy = createInstance();
    if (!copy)
        return nullptr;
    // The copy is still owned here, so a failed deepCopy has to delete it.
    if (!copy->deepCopy(*this)) {
        delete copy;
        return nullptr;
    }
    return copy;
}

bool ARoot::getClassDisplayName(AString& out) const
{
    unsigned id = getDisplayNameID();
    AString text;
    if (id == 0 || !AStringTable::loadString(id, text))
        return false;
    int slash = text.ReverseFind('/');
    out = slash < 0 ? text : text.Mid(slash + 1);
    return true;
}

namespace
{
// Names are looked up as they stand (no string made per lookup): loads ask for the class of
// every object they create.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>()(name); }
};
// Finding by string_view needs both the hash's is_transparent and the std::equal_to<> given here.
template <class T> using NameMap = std::unordered_map<std::string, T, NameHash, std::equal_to<>>;

struct Registry {
    std::mutex lock;
    NameMap<ARootCreator> classes;
    NameMap<std::string> aliases;
};

// Built on first use: registrars are static objects of other source files and may run before this
// file's own statics are initialised.
Registry& registry()
{
    static Registry* r = new Registry; // lives until the process ends, past every library unload
    return *r;
}
} // namespace

void AClassRegistry::registerClass(const char* className, ARootCreator creator)
{
    if (!className || !*className || !creator)
        return;
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.classes[className] = creator;
}

void AClassRegistry::unregisterClass(const char* className, ARootCreator creator)
{
    if (!className)
        return;
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.classes.find(std::string_view(className));
    // With a creator given, the entry goes only if it still holds that creator. When a second
    // library has registered the same name since, unloading the first leaves the newer entry in
    // place.
    if (it != r.classes.end() && (!creator || it->second == creator))
        r.classes.erase(it);
}

void AClassRegistry::registerAlias(const char* alias, const char* className)
{
    if (!alias || !*alias || !className || !*className)
        return;
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.aliases[alias] = className;
}

void AClassRegistry::unregisterAlias(const char* alias)
{
    if (!alias)
        return;
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    if (auto it = r.aliases.find(std::string_view(alias)); it != r.aliases.end())
        r.aliases.erase(it);
}

bool AClassRegistry::isRegistered(const char* className)
{
    if (!className)
        return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    const std::string_view name = className;
    // An alias counts even while its class is not registered, so creatorOf can still return null
    // for a name accepted here.
    return r.classes.find(name) != r.classes.end() || r.aliases.find(name) != r.aliases.end();
}

ARootCreator AClassRegistry::creatorOf(const char* className)
{
    if (!className)
        return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    const std::string_view name = className;
    auto it = r.classes.find(name);
    if (it == r.classes.end()) {
        // A class wins over an alias of the same name, and one step is followed: an alias that
        // names another alias finds nothing.
        auto alias = r.aliases.find(name);
        if (alias != r.aliases.end())
            it = r.classes.find(alias->second);
    }
    return it != r.classes.end() ? it->second : nullptr;
}

ARoot* AClassRegistry::create(const char* className)
{
    ARootCreator creator = creatorOf(className);
    // creatorOf has released the lock by now, so a constructor may itself use the registry without
    // deadlocking.
    return creator ? creator() : nullptr;
}

std::vector<AString> AClassRegistry::classNames()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    std::vector<std::string> sorted;
    sorted.reserve(r.classes.size());
    for (const auto& entry : r.classes)
        sorted.push_back(entry.first);
    // The hash map has no fixed order; sorting makes the result independent of it.
    std::sort(sorted.begin(), sorted.end());
    std::vector<AString> names;
    names.reserve(sorted.size());
    for (std::string& name : sorted)
        names.emplace_back(std::move(name));
    return names;
}

// Keeps the pointer and not a copy, so className must outlive the registrar, whose destructor uses
// it again.
AClassRegistrar::AClassRegistrar(const char* className, ARootCreator creator)
    : m_name(className), m_creator(creator)
{
    AClassRegistry::registerClass(className, creator);
}

AClassRegistrar::~AClassRegistrar()
{
    AClassRegistry::unregisterClass(m_name, m_creator);
}
