/*
 * Holds the signature as the raw bytes that travel on the link and reads or writes single fields
 * in place. Save fills the body from received bytes and can turn its numbers to this machine's
 * byte order; Get copies the body out unchanged. Bytes without an accessor therefore survive a
 * Save followed by a Get.
 */
#include "comm/ACMSignature.h"

#include "comm/AMsgCodec.h"

namespace
{
// Numeric fields the library reverses for a peer of the other byte order.
const AMsgField kSignatureSwap[] = {{ACMSignature::kFlagsOffset, 4},
                                    {ACMSignature::kClientNumberOffset, 2},
                                    {ACMSignature::kNumberOffset, 4}};
} // namespace

ACMSignature::ACMSignature() : AMsg(kSize) {}

ACMSignature::ACMSignature(const ACMSignature& other) : AMsg(other), m_body(other.m_body) {}

ACMSignature& ACMSignature::operator=(const ACMSignature& other)
{
    AMsg::operator=(other);
    m_body = other.m_body;
    return *this;
}

ACMSignature::~ACMSignature() = default;

uint32_t ACMSignature::Size()
{
    return kSize;
}

int ACMSignature::Get(char* buffer, uint32_t& length)
{
    // On entry length is the buffer's room, on success the bytes written; on failure it keeps its
    // value.
    if (!buffer || length < kSize) {
        ReportGetFailure("ACMSignature");
        return 0;
    }
    std::memcpy(buffer, m_body.data(), kSize);
    length = kSize;
    return 1;
}

int ACMSignature::Save(const char* buffer, uint32_t& length, int swap)
{
    if (!buffer || length < kSize)
        return 0;
    std::memcpy(m_body.data(), buffer, kSize);
    // Reverses this object's copy, not the caller's buffer. Client number 5 from a peer of the
    // other order reads as 0x0500 until its two bytes are swapped.
    if (swap)
        vxSwapFields(m_body.data(), kSignatureSwap);
    length = kSize;
    return 1;
}

int32_t ACMSignature::GetFlags() const
{
    return vxGetField<int32_t>(m_body.data(), kFlagsOffset);
}

void ACMSignature::SetFlags(int32_t flags)
{
    vxSetField(m_body.data(), kFlagsOffset, flags);
}

int16_t ACMSignature::GetClientNumber() const
{
    return vxGetField<int16_t>(m_body.data(), kClientNumberOffset);
}

void ACMSignature::SetClientNumber(int16_t number)
{
    vxSetField(m_body.data(), kClientNumberOffset, number);
}

int32_t ACMSignature::GetNumber() const
{
    return vxGetField<int32_t>(m_body.data(), kNumberOffset);
}

void ACMSignature::SetNumber(int32_t number)
{
    vxSetField(m_body.data(), kNumberOffset, number);
}

std::string ACMSignature::GetComputerName() const
{
    return vxGetText(m_body.data() + kComputerNameOffset, kComputerNameSize);
}

void ACMSignature::SetComputerName(std::string_view name)
{
    // The field runs to the end of the body (44 + 128 = 172), so the size limit also keeps the
    // write inside m_body.
    vxSetText(m_body.data() + kComputerNameOffset, kComputerNameSize, name);
}
