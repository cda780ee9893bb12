#include "quellix/engine/ACutJob.h"

#include "vxutil/AArchive.h"

int ACutJob::vextoSerialize(AArchive& ar)
{
    AJob::vextoSerialize(ar);
    if (ar.IsStoring()) {
        m_cutInfo.version = 1;
        ar << m_cutInfo;
    } else {
        ar >> m_cutInfo;
    }
    return 1;
}

int AEngraveJob::vextoSerialize(AArchive& ar)
{
    return AJob::vextoSerialize(ar);
}
