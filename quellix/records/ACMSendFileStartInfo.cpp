#include "quellix/records/ACMSendFileStartInfo.h"

#include <iterator>

namespace {
const AMsgField kSwap[] = {{0, 4}, {580, 4}};
const AMsgField kSecondSwap[] = {{1416, 4}, {1420, 4}};
const ACMLayout kSendFileStartLayout = {"ACMSendFileStartInfo", kSwap, std::size(kSwap)};
} // namespace

ACMSendFileStartInfo::ACMSendFileStartInfo() : ACMFixedMsg(kSendFileStartLayout) { SetI32(0, 2); }

ACMSendFileStartInfo::~ACMSendFileStartInfo() = default;

ACMSendFileStartInfo& ACMSendFileStartInfo::operator=(const ACMSendFileStartInfo& other)
{
    if (this == &other)
        return *this;
    const bool both = GetVersion() > 1 && other.GetVersion() > 1;
    vxCopyBytes(m_body.data(), other.m_body.data(), both ? kBodySize : kHeadSize);
    size = other.size;
    return *this;
}

int ACMSendFileStartInfo::Save(const char* buffer, uint32_t& length, int swap)
{
    if (!buffer || length < kHeadSize)
        return 0;
    std::array<uint8_t, kBodySize> body;
    vxCopyBytes(body.data(), buffer, kHeadSize);
    if (swap)
        vxSwapFields(body.data(), kSwap);
    const bool second = vxGetField<int32_t>(body.data(), 0) > 1;
    if (second) {
        if (length < kBodySize)
            return 0;
        vxCopyBytes(body.data() + kHeadSize, buffer + kHeadSize, kBodySize - kHeadSize);
        if (swap)
            vxSwapFields(body.data(), kSecondSwap);
        m_body = body;
    } else {
        vxCopyBytes(m_body.data(), body.data(), kHeadSize);
    }
    length = length >= kBodySize ? kBodySize : kHeadSize;
    return 1;
}
