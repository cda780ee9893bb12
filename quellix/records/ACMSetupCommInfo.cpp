#include "quellix/records/ACMSetupCommInfo.h"

#include <iterator>

namespace {
const AMsgField kSwap[] = {{0, 4}, {4, 8, 4}, {516, 4, 8}};
const AMsgField kTailSwap[] = {{0, 8, 4}};
const ACMLayout kSetupCommInfoLayout = {"ACMSetupCommInfo", kSwap, std::size(kSwap)};
} // namespace

ACMSetupCommInfo::ACMSetupCommInfo() : ACMFixedMsg(kSetupCommInfoLayout)
{
    SetI32(0, 2);
    size = 0;
}

ACMSetupCommInfo::~ACMSetupCommInfo() = default;

uint32_t ACMSetupCommInfo::Size()
{
    SetI32(544, GetCount());
    size = kBodySize + static_cast<uint32_t>(m_strings.size()) + kTailSize;
    return size;
}

int ACMSetupCommInfo::Get(char* buffer, uint32_t& length)
{
    const uint32_t n = Size();
    if (!buffer || length < n) {
        ReportGetFailure("ACMSetupCommInfo");
        return 0;
    }
    char* p = buffer;
    vxCopyBytes(p, m_body.data(), kBodySize);
    p += kBodySize;
    if (!m_strings.empty())
        vxCopyBytes(p, m_strings.data(), m_strings.size());
    p += m_strings.size();
    vxCopyBytes(p, m_tail.data(), kTailSize);
    length = n;
    return 1;
}

int ACMSetupCommInfo::Save(const char* buffer, uint32_t& length, int swap)
{
    if (!buffer)
        return 0;
    AMsgReader in(buffer, length);
    const uint8_t* head = in.Take(kBodySize);
    if (!head)
        return 0;
    const int32_t n = vxPeekI32(head + 544, swap);
    if (!vxCountFits(n, kEntrySize, in.Remaining()))
        return 0;
    const size_t bytes = static_cast<size_t>(n) * kEntrySize;
    const uint8_t* p = in.Take(bytes);
    const uint8_t* t = nullptr;
    if (vxPeekI32(head, swap) > 1) {
        t = in.Take(kTailSize);
        if (!t)
            return 0;
    } else {
        in.Take(kTailSize); // counted when present, not read
    }
    vxCopyBytes(m_body.data(), head, kBodySize);
    if (swap)
        vxSwapFields(m_body.data(), kSwap);
    m_strings.assign(p, p + bytes);
    if (t) {
        vxCopyBytes(m_tail.data(), t, kTailSize);
        if (swap)
            vxSwapFields(m_tail.data(), kTailSwap);
    } else {
        m_tail.fill(0);
    }
    size = kBodySize + static_cast<uint32_t>(bytes) + kTailSize;
    length = static_cast<uint32_t>(in.Position());
    return 1;
}

void ACMSetupCommInfo::AddString(std::string_view text)
{
    const size_t off = m_strings.size();
    m_strings.resize(off + kEntrySize);
    vxSetText(m_strings.data() + off, kEntrySize, text);
    SetI32(544, GetCount());
}

void ACMSetupCommInfo::ClearStrings()
{
    m_strings.clear();
    SetI32(544, 0);
}

std::string ACMSetupCommInfo::GetString(int32_t i) const
{
    if (i < 0 || i >= GetCount())
        return {};
    return vxGetText(m_strings.data() + static_cast<size_t>(i) * kEntrySize, kEntrySize);
}

double ACMSetupCommInfo::GetExtraValue(int i) const
{
    return i >= 0 && i < 4 ? vxGetField<double>(m_tail.data(), static_cast<size_t>(i) * 8) : 0.0;
}

void ACMSetupCommInfo::SetExtraValue(int i, double v)
{
    if (i >= 0 && i < 4)
        vxSetField(m_tail.data(), static_cast<size_t>(i) * 8, v);
}
