#include "quellix/records/ACMSetupList.h"

#include <iterator>

namespace {
const AMsgField kSwap[] = {{0, 4}, {4, 4}, {8, 4}};
} // namespace

namespace {
const ACMLayout kSetupListLayout = {"ACMSetupList", kSwap, std::size(kSwap)};
} // namespace

ACMSetupList::ACMSetupList() : ACMFixedMsg(kSetupListLayout)
{
    SetI32(0, 1);
    size = 0;
}

ACMSetupList::~ACMSetupList() = default;

uint32_t ACMSetupList::Size()
{
    SetI32(8, GetCount());
    size = kBodySize + static_cast<uint32_t>(m_entries.size());
    return size;
}

int ACMSetupList::Get(char* buffer, uint32_t& length)
{
    const uint32_t n = Size();
    if (!buffer || length < n) {
        ReportGetFailure("ACMSetupList");
        return 0;
    }
    vxCopyBytes(buffer, m_body.data(), kBodySize);
    if (!m_entries.empty())
        vxCopyBytes(buffer + kBodySize, m_entries.data(), m_entries.size());
    length = n;
    return 1;
}

int ACMSetupList::Save(const char* buffer, uint32_t& length, int swap)
{
    if (!buffer)
        return 0;
    AMsgReader in(buffer, length);
    const uint8_t* head = in.Take(kBodySize);
    if (!head)
        return 0;
    const int32_t n = vxPeekI32(head + 8, swap);
    if (!vxCountFits(n, kEntrySize, in.Remaining()))
        return 0;
    const size_t bytes = static_cast<size_t>(n) * kEntrySize;
    const uint8_t* p = in.Take(bytes);
    vxCopyBytes(m_body.data(), head, kBodySize);
    if (swap)
        vxSwapFields(m_body.data(), kSwap);
    m_entries.assign(p, p + bytes);
    if (swap)
        for (size_t off = 0; off < bytes; off += kEntrySize)
            AMsg::FlipBytes(m_entries.data() + off + kTextSize, 4);
    size = kBodySize + static_cast<uint32_t>(bytes);
    length = static_cast<uint32_t>(in.Position());
    return 1;
}

void ACMSetupList::AddEntry(std::string_view text, int32_t status)
{
    const size_t off = m_entries.size();
    m_entries.resize(off + kEntrySize);
    vxSetText(m_entries.data() + off, kTextSize, text);
    vxSetField(m_entries.data() + off, kTextSize, status);
    SetI32(8, GetCount());
}

void ACMSetupList::ClearEntries()
{
    m_entries.clear();
    SetI32(8, 0);
}

std::string ACMSetupList::GetEntryText(int32_t i) const
{
    if (i < 0 || i >= GetCount())
        return {};
    return vxGetText(m_entries.data() + static_cast<size_t>(i) * kEntrySize, kTextSize);
}

int32_t ACMSetupList::GetEntryStatus(int32_t i) const
{
    if (i < 0 || i >= GetCount())
        return 0;
    return vxGetField<int32_t>(m_entries.data() + static_cast<size_t>(i) * kEntrySize, kTextSize);
}
