#include "comm/ACMSignature.h"

#include "comm/AMsgCodec.h"

namespace {
// Numeric fields the library reverses for a peer of the other byte order.
const AMsgField kSignatureSwap[] = {{8, 4}, {17, 2}, {40, 4}};
} // namespace

ACMSignature::ACMSignature() : AMsg(kSize) {}

ACMSignature::ACMSignature(const ACMSignature& other) : AMsg(other), body_(other.body_) {}

ACMSignature& ACMSignature::operator=(const ACMSignature& other)
{
    AMsg::operator=(other);
    body_ = other.body_;
    return *this;
}

ACMSignature::~ACMSignature() = default;

uint32_t ACMSignature::Size() { return kSize; }

int ACMSignature::Get(char* buffer, uint32_t& length)
{
    if (!buffer || length < kSize) {
        ReportGetFailure("ACMSignature");
        return 0;
    }
    std::memcpy(buffer, body_.data(), kSize);
    length = kSize;
    return 1;
}

int ACMSignature::Save(const char* buffer, uint32_t& length, int swap)
{
    if (!buffer || length < kSize)
        return 0;
    std::memcpy(body_.data(), buffer, kSize);
    if (swap)
        vxSwapFields(body_.data(), kSignatureSwap);
    length = kSize;
    return 1;
}

int32_t ACMSignature::GetFlags() const { return vxGetField<int32_t>(body_.data(), 8); }
void ACMSignature::SetFlags(int32_t flags) { vxSetField(body_.data(), 8, flags); }
int16_t ACMSignature::GetClientNumber() const { return vxGetField<int16_t>(body_.data(), 17); }
void ACMSignature::SetClientNumber(int16_t number) { vxSetField(body_.data(), 17, number); }
int32_t ACMSignature::GetNumber() const { return vxGetField<int32_t>(body_.data(), 40); }
void ACMSignature::SetNumber(int32_t number) { vxSetField(body_.data(), 40, number); }
std::string ACMSignature::GetComputerName() const { return vxGetText(body_.data() + 44, kComputerNameSize); }
void ACMSignature::SetComputerName(std::string_view name)
{
    vxSetText(body_.data() + 44, kComputerNameSize, name);
}
