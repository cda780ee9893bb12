/*
 * Reads and builds a cutter record: a body in two blocks, followed by two lists of fixed-size
 * names. The lists live outside the body as raw bytes, and StoreCounts writes their lengths into
 * it when the message is sized or written. Save is written out here because the second block and
 * the lists exist only from version 2 on.
 */
#include "quellix/records/ACMCutterRec.h"

#include <iterator>

namespace
{
const AMsgField kFirstSwap[] = {{0, 4}, {836, 8, 5}, {876, 4, 4}};
const AMsgField kSecondSwap[] = {
    {892, 4}, {896, 4}, {ACMCutterRec::kList1CountOffset, 4}, {ACMCutterRec::kList2CountOffset, 4}};
const ACMLayout kCutterRecLayout = {"ACMCutterRec", kFirstSwap, std::size(kFirstSwap)};

std::string nameAt(const std::vector<uint8_t>& list, int32_t i)
{
    // An index outside the list gives the empty text.
    if (i < 0 || static_cast<size_t>(i) >= list.size() / ACMCutterRec::kNameSize)
        return {};
    return vxGetText(list.data() + static_cast<size_t>(i) * ACMCutterRec::kNameSize, ACMCutterRec::kNameSize);
}

void addName(std::vector<uint8_t>& list, std::string_view name)
{
    const size_t off = list.size();
    list.resize(off + ACMCutterRec::kNameSize);
    vxSetText(list.data() + off, ACMCutterRec::kNameSize, name);
}
} // namespace

ACMCutterRec::ACMCutterRec() : ACMCountedMsg(kCutterRecLayout)
{
    SetVersion(2);
    SetCutterValue(4, 0.02);
    SetCutterShort2(1);
    size = 0;
}

ACMCutterRec::~ACMCutterRec() = default;

void ACMCutterRec::StoreCounts()
{
    SetI32(kList1CountOffset, GetList1Count());
    SetI32(kList2CountOffset, GetList2Count());
}

ACMParts ACMCutterRec::Parts() const
{
    ACMParts parts;
    parts.push_back({m_list1.data(), m_list1.size()});
    parts.push_back({m_list2.data(), m_list2.size()});
    return parts;
}

int ACMCutterRec::Save(const char* buffer, uint32_t& length, int swap)
{
    if (!buffer)
        return 0;
    AMsgReader in(buffer, length);
    const uint8_t* first = in.Take(kFirstBlock);
    if (!first)
        return 0;
    const uint8_t* second = nullptr;
    const uint8_t* l1 = nullptr;
    const uint8_t* l2 = nullptr;
    size_t b1 = 0, b2 = 0;
    // Version 1 ends after the first block; `second` then stays null and marks the short form
    // below.
    if (vxPeekI32(first, swap) > 1) {
        if (!(second = in.Take(kBodySize - kFirstBlock)))
            return 0;
        const int32_t c1 = vxPeekI32(second + (kList1CountOffset - kFirstBlock), swap);
        const int32_t c2 = vxPeekI32(second + (kList2CountOffset - kFirstBlock), swap);
        // Adding in 64 bits and dividing the remaining bytes keeps huge counts from overflowing.
        // Nothing in the record has changed up to here, so a refusal leaves it whole.
        if (c1 < 0 || c2 < 0 ||
            static_cast<uint64_t>(c1) + static_cast<uint64_t>(c2) > in.Remaining() / kNameSize)
            return 0;
        b1 = static_cast<size_t>(c1) * kNameSize;
        b2 = static_cast<size_t>(c2) * kNameSize;
        l1 = in.Take(b1);
        l2 = in.Take(b2);
    }
    vxCopyBytes(m_body.data(), first, kFirstBlock);
    if (swap)
        vxSwapFields(m_body.data(), kFirstSwap);
    if (second) {
        vxCopyBytes(m_body.data() + kFirstBlock, second, kBodySize - kFirstBlock);
        if (swap)
            vxSwapFields(m_body.data(), kSecondSwap);
        m_list1.assign(l1, l1 + b1);
        m_list2.assign(l2, l2 + b2);
    } else {
        // Clears what an earlier, longer record may have left. `size` still counts the full body,
        // while `length` reports only the bytes read.
        std::memset(m_body.data() + kFirstBlock, 0, kBodySize - kFirstBlock);
        m_list1.clear();
        m_list2.clear();
    }
    size = static_cast<uint32_t>(kBodySize + b1 + b2);
    length = static_cast<uint32_t>(in.Position());
    return 1;
}

std::string ACMCutterRec::GetList1(int32_t i) const
{
    return nameAt(m_list1, i);
}
std::string ACMCutterRec::GetList2(int32_t i) const
{
    return nameAt(m_list2, i);
}
void ACMCutterRec::AddList1(std::string_view name)
{
    addName(m_list1, name);
}
void ACMCutterRec::AddList2(std::string_view name)
{
    addName(m_list2, name);
}

void ACMCutterRec::ClearLists()
{
    // The counts in the body follow at the next StoreCounts.
    m_list1.clear();
    m_list2.clear();
}
