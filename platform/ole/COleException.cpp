/*
 * Builds the exception text from an optional "doing: " prefix and the wording for the status,
 * while m_sc keeps the raw status for callers to test.
 */
#include "ole/COleException.h"

#include "vxutil/ErrorText.h"

#include <string>

namespace
{
AString describe(HRESULT status, const char* doing)
{
    std::string text = doing && *doing ? std::string(doing) + ": " : std::string();
    text += vxStorageErrorText(status);
    return AString(text.c_str());
}
} // namespace

COleException::COleException(HRESULT status, const char* doing)
    : AException(describe(status, doing)), m_sc(status)
{
}

void AfxThrowOleException(HRESULT status, const char* doing)
{
    throw COleException(status, doing);
}
