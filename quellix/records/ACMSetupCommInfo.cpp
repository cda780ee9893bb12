/*
 * Carries a setup's details as a head, a growing list of 64-byte strings and a fixed tail. Parts,
 * TakeParts and KeepParts agree on one order, strings first and tail second, and must change
 * together. TakeParts only gathers pointers into the input, so the stored strings and tail are
 * replaced in KeepParts.
 */
#include "quellix/records/ACMSetupCommInfo.h"

#include <iterator>

namespace
{
// Four doubles from 4 end at 36, where the text starts; eight integers from 516 run through the
// count at 544.
const AMsgField kSwap[] = {{0, 4}, {4, 8, 4}, {516, 4, 8}};
const AMsgField kTailSwap[] = {{0, 8, 4}};
const ACMLayout kSetupCommInfoLayout = {"ACMSetupCommInfo", kSwap, std::size(kSwap)};
} // namespace

ACMSetupCommInfo::ACMSetupCommInfo() : ACMCountedMsg(kSetupCommInfoLayout)
{
    SetVersion(2);
    size = 0;
}

ACMSetupCommInfo::~ACMSetupCommInfo() = default;

void ACMSetupCommInfo::StoreCounts()
{
    SetStoredCount(GetCount());
}

ACMParts ACMSetupCommInfo::Parts() const
{
    ACMParts parts;
    parts.push_back({m_strings.data(), m_strings.size()});
    parts.push_back({m_tail.data(), kTailSize});
    return parts;
}

bool ACMSetupCommInfo::TakeParts(const uint8_t* head, AMsgReader& in, int swap, ACMParts& taken)
{
    if (!TakeCounted(head, kCountOffset, kEntrySize, in, swap, taken))
        return false;
    if (vxPeekI32(head, swap) > 1) {
        const uint8_t* tail = in.Take(kTailSize);
        if (!tail)
            return false;
        taken.push_back({tail, kTailSize});
    } else {
        in.Take(kTailSize); // counted when present, not read
        // An empty second part keeps the index fixed, and its null data makes KeepParts zero the
        // tail.
        taken.push_back({});
    }
    return true;
}

void ACMSetupCommInfo::KeepParts(const ACMParts& taken, int swap)
{
    m_strings.assign(taken[0].data, taken[0].data + taken[0].size);
    if (taken[1].data) {
        vxCopyBytes(m_tail.data(), taken[1].data, kTailSize);
        if (swap)
            vxSwapFields(m_tail.data(), kTailSwap);
    } else {
        m_tail.fill(0);
    }
}

void ACMSetupCommInfo::AddString(std::string_view text)
{
    // With two strings stored, the new one starts at byte 128; the count in the head is then
    // brought level.
    const size_t off = m_strings.size();
    m_strings.resize(off + kEntrySize);
    vxSetText(m_strings.data() + off, kEntrySize, text);
    SetStoredCount(GetCount());
}

void ACMSetupCommInfo::ClearStrings()
{
    m_strings.clear();
    SetStoredCount(0);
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
