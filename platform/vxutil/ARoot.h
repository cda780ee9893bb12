// The root of every persistent class: run-time class name, display name and icon identifiers,
// creation by class name, copying and archive serialisation.
//
// A persistent class declares itself with VX_DECLARE_PERSISTENT(Class) inside its body and
// VX_IMPLEMENT_PERSISTENT(Class) in its source file. That gives it the static class-name string
// m_ClassName, the class-level stgetClassName() and stcreateInstance(), the virtual getClassName()
// and createInstance(), and an entry in the class registry (class name -> creator) for as long as
// its library is loaded. Classes that cannot be created by name (abstract bases) use
// VX_DECLARE_CLASSNAME / VX_IMPLEMENT_CLASSNAME, which give the name but no creator.
#pragma once

#include "vxutil/AString.h"

#include <vector>

class AArchive;

class ARoot
{
  public:
    static const AString m_ClassName; // "ARoot"
    static const AString& stgetClassName() { return m_ClassName; }

    ARoot() = default;
    ARoot(const ARoot&) = default;
    ARoot& operator=(const ARoot&) = default;
    virtual ~ARoot() = default;

    virtual const AString& getClassName() const { return m_ClassName; }
    // String-table identifiers of the class's display name and icon; 0 = none.
    virtual unsigned getDisplayNameID() const { return 0; }
    virtual unsigned getDisplayIconID() const { return 0; }
    // A new default object of the same class, owned by the caller; null when the class cannot be
    // created.
    virtual ARoot* createInstance() const { return nullptr; }
    // Copies the state of src (of the same class) into this object; non-zero on success.
    virtual int deepCopy(const ARoot& src);
    // Writes or reads the object's tagged block; non-zero on success. The root's block is empty.
    virtual int vextoSerialize(AArchive& ar);

    // A new object of the same class filled with deepCopy; null when either step fails.
    // The caller owns the result.
    ARoot* duplicate() const;
    // The display name from the string tables (the part after the last '/' of the string,
    // "Object/Group" gives "Group"); false when the class has no display name.
    bool getClassDisplayName(AString& out) const;
};

// The creator a persistent class registers: a new default object owned by the caller.
using ARootCreator = ARoot* (*)();

// The process-wide class registry: class name (or alias) -> creator.
class AClassRegistry
{
  public:
    // Adds or replaces a class; a null creator is refused.
    static void registerClass(const char* className, ARootCreator creator);
    // Removes the class when it is registered with this creator (null: whatever creator).
    static void unregisterClass(const char* className, ARootCreator creator = nullptr);
    // An alias resolves to the class of that name at creation time.
    static void registerAlias(const char* alias, const char* className);
    static void unregisterAlias(const char* alias);
    static bool isRegistered(const char* className);
    // A new object of the class registered under the name or alias, or null.
    static ARoot* create(const char* className);
    // How objects of the class registered under the name or alias are created, or null.
    static ARootCreator creatorOf(const char* className);
    // The registered class names (not the aliases), sorted.
    static std::vector<AString> classNames();
};

// Registers a class while an object of this type lives (one static object per class).
class AClassRegistrar
{
  public:
    AClassRegistrar(const char* className, ARootCreator creator);
    ~AClassRegistrar();
    AClassRegistrar(const AClassRegistrar&) = delete;
    AClassRegistrar& operator=(const AClassRegistrar&) = delete;

  private:
    const char* m_name;
    ARootCreator m_creator;
};

#define VX_DECLARE_CLASSNAME(cls)                                                                            \
  public:                                                                                                    \
    static const AString m_ClassName;                                                                        \
    static const AString& stgetClassName()                                                                   \
    {                                                                                                        \
        return m_ClassName;                                                                                  \
    }                                                                                                        \
    const AString& getClassName() const override                                                             \
    {                                                                                                        \
        return m_ClassName;                                                                                  \
    }

#define VX_IMPLEMENT_CLASSNAME(cls) const AString cls::m_ClassName(#cls);

#define VX_DECLARE_PERSISTENT(cls)                                                                           \
    VX_DECLARE_CLASSNAME(cls)                                                                                \
    static ARoot* stcreateInstance();                                                                        \
    ARoot* createInstance() const override                                                                   \
    {                                                                                                        \
        return stcreateInstance();                                                                           \
    }

#define VX_IMPLEMENT_PERSISTENT(cls)                                                                         \
    VX_IMPLEMENT_CLASSNAME(cls)                                                                              \
    ARoot* cls::stcreateInstance()                                                                           \
    {                                                                                                        \
        return new cls();                                                                                    \
    }                                                                                                        \
    static const AClassRegistrar vx_registrar_##cls(#cls, &cls::stcreateInstance);

// Makes `alias` (a former class name) create objects of class cls.
#define VX_REGISTER_CLASS_ALIAS(alias, cls)                                                                  \
    static const struct vx_alias_##cls##_t {                                                                 \
        vx_alias_##cls##_t() { AClassRegistry::registerAlias(alias, #cls); }                                 \
        ~vx_alias_##cls##_t() { AClassRegistry::unregisterAlias(alias); }                                    \
    } vx_alias_##cls;
