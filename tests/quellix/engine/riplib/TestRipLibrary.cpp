// A RIP library for the identification tests, built once per name: its one identifier, named
// VX_RIP_NAME, claims files whose first bytes are VX_RIP_NAME. Built with VX_RIP_NO_ENTRY it
// exports no "Construct".
#include "production/RipLibrary.h"

#include <cstring>

#ifndef VX_RIP_NO_ENTRY
namespace
{

class NamedFilter final : public RipBase
{
  public:
    std::uint32_t GetTypeCode() const override { return 0x54455354; } // 'TEST'
};

class NamedIdentifier final : public RipIdentifier
{
  public:
    NamedIdentifier() : RipIdentifier(VX_RIP_NAME) {}
    RipBase* identify(const char* data, int length, const char*, int, int) override
    {
        const int n = static_cast<int>(std::strlen(VX_RIP_NAME));
        return length >= n && std::memcmp(data, VX_RIP_NAME, static_cast<std::size_t>(n)) == 0
                   ? new NamedFilter
                   : nullptr;
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) RipIdentifier* Construct()
{
    static NamedIdentifier id;
    return &id;
}
#else
extern "C" __attribute__((visibility("default"))) int VxRipNothing()
{
    return 0;
}
#endif
