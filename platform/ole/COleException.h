// A failed OLE or storage call, with its status.
#pragma once

#include "vxutil/AException.h"
#include "vxutil/IStorage.h"

class COleException : public AException
{
  public:
    // The text names the status in words ("access denied", "disk full", ...) and, when given,
    // what was being done.
    explicit COleException(HRESULT status, const char* doing = nullptr);
    HRESULT m_sc;
};

[[noreturn]] void AfxThrowOleException(HRESULT status, const char* doing = nullptr);
