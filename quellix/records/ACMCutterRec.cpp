#include "ACMCutterRec.h"

#include <iterator>

namespace {
const AMsgField kFirstSwap[] = {{0, 4}, {836, 8, 5}, {876, 4, 4}};
const AMsgField kSecondSwap[] = {{892, 4}, {896, 4}, {1156, 4}, {1160, 4}};
const ACMLayout kCutterRecLayout = {"ACMCutterRec", kFirstSwap, std::size(kFirstSwap)};

std::string nameAt(const std::vector<uint8_t>& list, int32_t i)
{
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

ACMCutterRec::ACMCutterRec() : ACMFixedMsg(kCutterRecLayout)
{
    SetI32(0, 2);
    SetCutterValue(4, 0.02);
    SetCutterShort2(1);
    size = 0;
}

ACMCutterRec::~ACMCutterRec() = default;

uint32_t ACMCutterRec::Size()
{
    SetI32(1156, GetList1Count());
    SetI32(1160, GetList2Count());
    size = static_cast<uint32_t>(kBodySize + list1_.size() + list2_.size());
    return size;
}

int ACMCutterRec::Get(char* buffer, uint32_t& length)
{
    const uint32_t n = Size();
    if (!buffer || length < n) {
        ReportGetFailure("ACMCutterRec");
        return 0;
    }
    std::memcpy(buffer, body_.data(), kBodySize);
    if (!list1_.empty())
        std::memcpy(buffer + kBodySize, list1_.data(), list1_.size());
    if (!list2_.empty())
        std::memcpy(buffer + kBodySize + list1_.size(), list2_.data(), list2_.size());
    length = n;
    return 1;
}

int ACMCutterRec::Save(const char* buffer, uint32_t& length, int swap)
{
    if (!buffer)
        return 0;
    AMsgReader in(buffer, length);
    const uint8_t* first = in.Take(kFirstBlock);
    if (!first)
        return 0;
    ACMCutterRec m;
    std::memcpy(m.body_.data(), first, kFirstBlock);
    if (swap)
        vxSwapFields(m.body_.data(), kFirstSwap);
    if (m.GetVersion() > 1) {
        const uint8_t* second = in.Take(kBodySize - kFirstBlock);
        if (!second)
            return 0;
        std::memcpy(m.body_.data() + kFirstBlock, second, kBodySize - kFirstBlock);
        if (swap)
            vxSwapFields(m.body_.data(), kSecondSwap);
        const int32_t c1 = m.GetI32(1156);
        const int32_t c2 = m.GetI32(1160);
        if (c1 < 0 || c2 < 0 ||
            static_cast<uint64_t>(c1) + static_cast<uint64_t>(c2) > in.Remaining() / kNameSize)
            return 0;
        const size_t b1 = static_cast<size_t>(c1) * kNameSize;
        const size_t b2 = static_cast<size_t>(c2) * kNameSize;
        const uint8_t* p1 = in.Take(b1);
        m.list1_.assign(p1, p1 + b1);
        const uint8_t* p2 = in.Take(b2);
        m.list2_.assign(p2, p2 + b2);
    } else {
        std::memset(m.body_.data() + kFirstBlock, 0, kBodySize - kFirstBlock);
    }
    m.size = static_cast<uint32_t>(kBodySize + m.list1_.size() + m.list2_.size());
    *this = std::move(m);
    length = static_cast<uint32_t>(in.Position());
    return 1;
}

std::string ACMCutterRec::GetList1(int32_t i) const { return nameAt(list1_, i); }
std::string ACMCutterRec::GetList2(int32_t i) const { return nameAt(list2_, i); }
void ACMCutterRec::AddList1(std::string_view name) { addName(list1_, name); }
void ACMCutterRec::AddList2(std::string_view name) { addName(list2_, name); }

void ACMCutterRec::ClearLists()
{
    list1_.clear();
    list2_.clear();
}
