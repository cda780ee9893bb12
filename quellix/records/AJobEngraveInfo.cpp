/*
 * Both stream operators return the archive untouched, so a chained read or write carries on past
 * the record.
 */
#include "quellix/records/AJobEngraveInfo.h"

#include "vxutil/AArchive.h"

AArchive& operator<<(AArchive& ar, const AJobEngraveInfo&)
{
    return ar;
}

AArchive& operator>>(AArchive& ar, AJobEngraveInfo&)
{
    return ar;
}
