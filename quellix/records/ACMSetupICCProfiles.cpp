/*
 * Holds several lists of fixed-size names plus one integer for each name of the last list. The
 * head stores a count per list, followed by the lists in order and then the values, and Parts,
 * TakeParts and KeepParts rely on that order. AddName and Clear change only the vectors, so
 * StoreCounts has to run before the head's counts are used.
 */
#include "quellix/records/ACMSetupICCProfiles.h"

#include <iterator>

namespace
{
const AMsgField kSwap[] = {{0, 4}, {ACMSetupICCProfiles::kCountOffset, 4, ACMSetupICCProfiles::kLists}};
const ACMLayout kICCProfilesLayout = {"ACMSetupICCProfiles", kSwap, std::size(kSwap)};
} // namespace

ACMSetupICCProfiles::ACMSetupICCProfiles() : ACMCountedMsg(kICCProfilesLayout)
{
    SetVersion(1);
    size = 0;
}

ACMSetupICCProfiles::~ACMSetupICCProfiles() = default;

int32_t ACMSetupICCProfiles::GetCount(int list) const
{
    return list >= 0 && list < kLists ? static_cast<int32_t>(m_names[list].size() / kNameSize) : 0;
}

void ACMSetupICCProfiles::StoreCounts()
{
    for (int l = 0; l < kLists; ++l)
        SetI32(kCountOffset + 4 * static_cast<size_t>(l), GetCount(l));
}

ACMParts ACMSetupICCProfiles::Parts() const
{
    ACMParts parts;
    for (const auto& list : m_names)
        parts.push_back({list.data(), list.size()});
    parts.push_back({reinterpret_cast<const uint8_t*>(m_values.data()), m_values.size() * 4});
    return parts;
}

bool ACMSetupICCProfiles::TakeParts(const uint8_t* head, AMsgReader& in, int swap, ACMParts& taken)
{
    for (int l = 0; l < kLists; ++l)
        if (!TakeCounted(head, kCountOffset + 4 * static_cast<size_t>(l), kNameSize, in, swap, taken))
            return false;
    // One value for each name of the last list.
    const size_t values = taken[kLists - 1].size / kNameSize * 4;
    // Three names in the last list call for 12 bytes here; if they cannot be taken, the body is
    // refused.
    const uint8_t* v = in.Take(values);
    if (!v)
        return false;
    taken.push_back({v, values});
    return true;
}

void ACMSetupICCProfiles::KeepParts(const ACMParts& taken, int swap)
{
    for (int l = 0; l < kLists; ++l)
        m_names[l].assign(taken[l].data, taken[l].data + taken[l].size);
    // The values follow the lists, so their index equals the number of lists.
    const ACMPart& v = taken[kLists];
    // Copied rather than read in place because received bytes may not be aligned for int32_t; the
    // copy is skipped when empty, as the pointer may be null.
    m_values.resize(v.size / 4);
    if (v.size)
        std::memcpy(m_values.data(), v.data, v.size);
    if (swap)
        for (int32_t& x : m_values)
            x = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(x)));
}

std::string ACMSetupICCProfiles::GetName(int list, int32_t i) const
{
    if (i < 0 || i >= GetCount(list))
        return {};
    return vxGetText(m_names[list].data() + static_cast<size_t>(i) * kNameSize, kNameSize);
}

int32_t ACMSetupICCProfiles::GetValue(int32_t i) const
{
    return i >= 0 && static_cast<size_t>(i) < m_values.size() ? m_values[static_cast<size_t>(i)] : 0;
}

void ACMSetupICCProfiles::AddName(int list, std::string_view name, int32_t value)
{
    if (list < 0 || list >= kLists)
        return;
    const size_t off = m_names[list].size();
    m_names[list].resize(off + kNameSize);
    vxSetText(m_names[list].data() + off, kNameSize, name);
    // Values pair with the last list by index, so one is appended only there; for other lists the
    // argument is ignored.
    if (list == kLists - 1)
        m_values.push_back(value);
}

void ACMSetupICCProfiles::Clear()
{
    for (auto& l : m_names)
        l.clear();
    m_values.clear();
}
