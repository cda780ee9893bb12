#include "ui/window/CObject.h"

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const
{
    for (const CRuntimeClass* at = this; at; at = at->m_pfnGetBaseClass ? at->m_pfnGetBaseClass() : nullptr)
        if (at == base)
            return TRUE;
    return FALSE;
}

const CRuntimeClass* CObject::GetThisClass()
{
    static const CRuntimeClass runtimeClass{"CObject", static_cast<int>(sizeof(CObject)), nullptr, nullptr};
    return &runtimeClass;
}

const CRuntimeClass* CObject::GetRuntimeClass() const
{
    return GetThisClass();
}

BOOL CObject::IsKindOf(const CRuntimeClass* runtimeClass) const
{
    return runtimeClass && GetRuntimeClass()->IsDerivedFrom(runtimeClass);
}
