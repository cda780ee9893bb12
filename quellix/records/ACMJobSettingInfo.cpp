/*
 * Builds, copies, encodes and decodes a job's settings message, whose fixed head is followed by
 * two embedded bodies of varying length. Encoding runs `Size` and then `Write`, because sizing the
 * print part also stores its colour count in its body. Decoding measures the whole body before it
 * keeps a byte, so a refused body leaves the message as it was. Only the length of the first
 * embedded body tells where the second begins.
 */
#include "quellix/records/ACMJobSettingInfo.h"

#include <iterator>

namespace
{
// The version at 0 is the head's one number; the two names after it are text and keep their byte
// order.
const AMsgField kSwap[] = {{0, 4}};
const ACMLayout kJobSettingInfoLayout = {"ACMJobSettingInfo", kSwap, std::size(kSwap)};
} // namespace

ACMJobSettingInfo::ACMJobSettingInfo()
    : ACMFixedMsg(kJobSettingInfoLayout), m_comm(std::make_unique<ACMJobCommInfo>()),
      m_print(std::make_unique<ACMJobPrintInfo>())
{
    SetVersion(1);
    size = 0;
}

// Clones the embedded messages, so that two settings never share one; an absent message stays
// absent in the copy.
ACMJobSettingInfo::ACMJobSettingInfo(const ACMJobSettingInfo& other)
    : ACMFixedMsg(other), m_comm(other.m_comm ? std::make_unique<ACMJobCommInfo>(*other.m_comm) : nullptr),
      m_print(other.m_print ? std::make_unique<ACMJobPrintInfo>(*other.m_print) : nullptr)
{
}

ACMJobSettingInfo& ACMJobSettingInfo::operator=(const ACMJobSettingInfo& other)
{
    if (this != &other) {
        ACMFixedMsg::operator=(other);
        m_comm = other.m_comm ? std::make_unique<ACMJobCommInfo>(*other.m_comm) : nullptr;
        m_print = other.m_print ? std::make_unique<ACMJobPrintInfo>(*other.m_print) : nullptr;
    }
    return *this;
}

ACMJobSettingInfo::~ACMJobSettingInfo() = default;

uint32_t ACMJobSettingInfo::Size()
{
    // With both embedded messages absent this gives 324 + 4 + 4 = 332.
    size = kBodySize + ACMEmbedded::Size(m_comm.get()) + ACMEmbedded::Size(m_print.get());
    return size;
}

int ACMJobSettingInfo::Get(char* buffer, uint32_t& length)
{
    const uint32_t n = Size();
    if (!buffer || length < n) {
        ReportGetFailure("ACMJobSettingInfo");
        return 0;
    }
    Write(buffer);
    length = n;
    return 1;
}

char* ACMJobSettingInfo::Write(char* p) const
{
    vxCopyBytes(p, m_body.data(), kBodySize);
    p = ACMEmbedded::Write(m_comm.get(), p + kBodySize);
    return ACMEmbedded::Write(m_print.get(), p);
}

bool ACMJobSettingInfo::Measure(const char* buffer, uint32_t length, int swap, uint32_t& consumed)
{
    uint32_t commLength = 0;
    return MeasureParts(buffer, length, swap, commLength, consumed);
}

void ACMJobSettingInfo::Commit(const char* buffer, uint32_t total, int swap)
{
    // `Measure` accepted the body: only where its print part begins is still to be found.
    uint32_t commLength = 0;
    if (buffer && total >= kBodySize &&
        ACMEmbedded::Measure<ACMJobCommInfo>(buffer + kBodySize, total - kBodySize, swap, commLength))
        CommitParts(buffer, commLength, total, swap);
}

int ACMJobSettingInfo::Save(const char* buffer, uint32_t& length, int swap)
{
    uint32_t commLength = 0, total = 0;
    if (!MeasureParts(buffer, length, swap, commLength, total))
        return 0;
    CommitParts(buffer, commLength, total, swap);
    length = total;
    return 1;
}
