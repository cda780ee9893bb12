#include "quellix/records/ACMSetupICCProfiles.h"

#include <iterator>

namespace {
const AMsgField kSwap[] = {{0, 4}, {68, 4, 4}};
const ACMLayout kICCProfilesLayout = {"ACMSetupICCProfiles", kSwap, std::size(kSwap)};
} // namespace

ACMSetupICCProfiles::ACMSetupICCProfiles() : ACMFixedMsg(kICCProfilesLayout)
{
    SetI32(0, 1);
    size = 0;
}

ACMSetupICCProfiles::~ACMSetupICCProfiles() = default;

int32_t ACMSetupICCProfiles::GetCount(int list) const
{
    return list >= 0 && list < 4 ? static_cast<int32_t>(m_names[list].size() / kNameSize) : 0;
}

uint32_t ACMSetupICCProfiles::Size()
{
    size_t n = kBodySize;
    for (int l = 0; l < 4; ++l) {
        SetI32(68 + 4 * l, GetCount(l));
        n += m_names[l].size();
    }
    n += m_values.size() * 4;
    size = static_cast<uint32_t>(n);
    return size;
}

int ACMSetupICCProfiles::Get(char* buffer, uint32_t& length)
{
    const uint32_t n = Size();
    if (!buffer || length < n) {
        ReportGetFailure("ACMSetupICCProfiles");
        return 0;
    }
    char* p = buffer;
    vxCopyBytes(p, m_body.data(), kBodySize);
    p += kBodySize;
    for (const auto& list : m_names) {
        if (!list.empty())
            vxCopyBytes(p, list.data(), list.size());
        p += list.size();
    }
    if (!m_values.empty())
        vxCopyBytes(p, m_values.data(), m_values.size() * 4);
    length = n;
    return 1;
}

int ACMSetupICCProfiles::Save(const char* buffer, uint32_t& length, int swap)
{
    if (!buffer)
        return 0;
    AMsgReader in(buffer, length);
    const uint8_t* head = in.Take(kBodySize);
    if (!head)
        return 0;
    const uint8_t* lists[4];
    size_t bytes[4];
    for (int l = 0; l < 4; ++l) {
        const int32_t c = vxPeekI32(head + 68 + 4 * l, swap);
        if (!vxCountFits(c, kNameSize, in.Remaining()))
            return 0;
        bytes[l] = static_cast<size_t>(c) * kNameSize;
        lists[l] = in.Take(bytes[l]);
    }
    const size_t c4 = bytes[3] / kNameSize;
    const uint8_t* v = in.Take(c4 * 4);
    if (!v)
        return 0;
    vxCopyBytes(m_body.data(), head, kBodySize);
    if (swap)
        vxSwapFields(m_body.data(), kSwap);
    for (int l = 0; l < 4; ++l)
        m_names[l].assign(lists[l], lists[l] + bytes[l]);
    m_values.resize(c4);
    if (c4)
        std::memcpy(m_values.data(), v, c4 * 4);
    if (swap)
        for (int32_t& x : m_values)
            x = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(x)));
    size = static_cast<uint32_t>(in.Position());
    length = static_cast<uint32_t>(in.Position());
    return 1;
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
    if (list < 0 || list >= 4)
        return;
    const size_t off = m_names[list].size();
    m_names[list].resize(off + kNameSize);
    vxSetText(m_names[list].data() + off, kNameSize, name);
    if (list == 3)
        m_values.push_back(value);
}

void ACMSetupICCProfiles::Clear()
{
    for (auto& l : m_names)
        l.clear();
    m_values.clear();
}
