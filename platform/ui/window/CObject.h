// Run-time classes: the class name, the base class and (for classes made dynamically) a creator.
//
//     class AView : public CWnd { DECLARE_DYNCREATE(AView) ... };
//     IMPLEMENT_DYNCREATE(AView, CWnd)            // in the source file
//     CObject* made = RUNTIME_CLASS(AView)->CreateObject();
#pragma once

#include "win/WinTypes.h"

class CObject;

// The macros below keep one static record per class and hand out its address, so classes can be
// compared by pointer.
struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    CObject* (*m_pfnCreateObject)(); // null: not made dynamically
    // Null in CObject's own record, which ends a walk from class to base.
    const CRuntimeClass* (*m_pfnGetBaseClass)();

    // A new object of the class, or null when the class is not made dynamically.
    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
};

class CObject
{
  public:
    // Virtual, so that an object made by CreateObject can be deleted through its CObject pointer.
    virtual ~CObject() = default;
    static const CRuntimeClass* GetThisClass();
    // GetThisClass answers for the class named in the code, this one for the object's actual
    // class. A class without a DECLARE macro answers as its nearest base that has one.
    virtual const CRuntimeClass* GetRuntimeClass() const;

  protected:
    CObject() = default;
};

#define RUNTIME_CLASS(theClass) (theClass::GetThisClass())

// Switches to public access and leaves it there: members written after the macro are public until
// the next access specifier.
#define DECLARE_DYNAMIC(theClass)                                                                            \
  public:                                                                                                    \
    static const CRuntimeClass* GetThisClass();                                                              \
    const CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(theClass)                                                                          \
    DECLARE_DYNAMIC(theClass)                                                                                \
    static CObject* CreateObject();

// The record is a static inside the function, so it is ready whenever it is first asked for,
// whatever the order in which source files are initialized. The base getter is stored and not
// called.
#define VX_IMPLEMENT_RUNTIMECLASS(theClass, baseClass, creator)                                              \
    const CRuntimeClass* theClass::GetThisClass()                                                            \
    {                                                                                                        \
        static const CRuntimeClass runtimeClass{#theClass, static_cast<int>(sizeof(theClass)), creator,      \
                                                &baseClass::GetThisClass};                                   \
        return &runtimeClass;                                                                                \
    }                                                                                                        \
    const CRuntimeClass* theClass::GetRuntimeClass() const                                                   \
    {                                                                                                        \
        return theClass::GetThisClass();                                                                     \
    }

#define IMPLEMENT_DYNAMIC(theClass, baseClass) VX_IMPLEMENT_RUNTIMECLASS(theClass, baseClass, nullptr)

// Needs the declaration from DECLARE_DYNCREATE and a default constructor. The object comes from
// plain new, so the caller owns it.
#define IMPLEMENT_DYNCREATE(theClass, baseClass)                                                             \
    CObject* theClass::CreateObject()                                                                        \
    {                                                                                                        \
        return new theClass;                                                                                 \
    }                                                                                                        \
    VX_IMPLEMENT_RUNTIMECLASS(theClass, baseClass, &theClass::CreateObject)
