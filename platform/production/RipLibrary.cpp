#include "production/RipLibrary.h"

// The destructors are defined here so that the two classes' type information lives once, in this
// library, and is shared by the core and every RIP library.
RipBase::~RipBase() = default;
RipIdentifier::~RipIdentifier() = default;

int RipBase::MakePreview(const char*, const char*, int, int)
{
    return 0;
}

int RipBase::GetPageCount(const char*)
{
    return 0;
}

int RipBase::GetPageSize(const char*, int, double*, double*)
{
    return 0;
}
