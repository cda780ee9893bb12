#include "AJobEngraveInfo.h"

#include "AArchive.h"

AArchive& operator<<(AArchive& ar, const AJobEngraveInfo&)
{
    return ar;
}

AArchive& operator>>(AArchive& ar, AJobEngraveInfo&)
{
    return ar;
}
