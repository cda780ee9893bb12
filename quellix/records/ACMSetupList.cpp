/*
 * Keeps the entries in one flat byte vector with the same layout as on the wire, so an entry is
 * found by multiplying its index and the whole list is sent as a single part. The stored count is
 * derived from the vector's size and rewritten after each change. On reading, TakeParts collects
 * the byte range and KeepParts copies it in.
 */
#include "quellix/records/ACMSetupList.h"

#include <iterator>

namespace
{
const AMsgField kSwap[] = {{0, 4}, {4, 4}, {ACMSetupList::kCountOffset, 4}};
const ACMLayout kSetupListLayout = {"ACMSetupList", kSwap, std::size(kSwap)};
} // namespace

ACMSetupList::ACMSetupList() : ACMCountedMsg(kSetupListLayout)
{
    SetVersion(1);
    size = 0;
}

ACMSetupList::~ACMSetupList() = default;

void ACMSetupList::StoreCounts()
{
    SetStoredCount(GetCount());
}

ACMParts ACMSetupList::Parts() const
{
    ACMParts parts;
    parts.push_back({m_entries.data(), m_entries.size()});
    return parts;
}

bool ACMSetupList::TakeParts(const uint8_t* head, AMsgReader& in, int swap, ACMParts& taken)
{
    return TakeCounted(head, kCountOffset, kEntrySize, in, swap, taken);
}

void ACMSetupList::KeepParts(const ACMParts& taken, int swap)
{
    m_entries.assign(taken[0].data, taken[0].data + taken[0].size);
    // Text has no byte order, so only the status of each entry is reversed: for entry 1 that is
    // bytes 252 to 255.
    if (swap)
        for (size_t off = 0; off < m_entries.size(); off += kEntrySize)
            AMsg::FlipBytes(m_entries.data() + off + kTextSize, 4);
}

void ACMSetupList::AddEntry(std::string_view text, int32_t status)
{
    const size_t off = m_entries.size();
    // Growing may move the storage, so the new entry is addressed by its offset from a fresh
    // data().
    m_entries.resize(off + kEntrySize);
    vxSetText(m_entries.data() + off, kTextSize, text);
    vxSetField(m_entries.data() + off, kTextSize, status);
    SetStoredCount(GetCount());
}

void ACMSetupList::ClearEntries()
{
    m_entries.clear();
    SetStoredCount(0);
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
