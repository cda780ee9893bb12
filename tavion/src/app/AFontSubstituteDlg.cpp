#include "vxutil/AString.h"

int askSubstitute(const AString&, const AString&, AString&, AString&, int&)
{
    return 0;
}
