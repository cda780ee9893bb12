#include "quellix/records/ACMJobCommInfo.h"

#include <iterator>

using namespace ACMRecordLayouts;

namespace {
const AMsgField kSwap[] = {{0, 4}, {1124, 4}, {1128, 8, 12}, {1224, 4, 11}};
const ACMLayout kJobCommInfoLayout = {"ACMJobCommInfo", kSwap, std::size(kSwap)};
} // namespace

ACMJobCommInfo::ACMJobCommInfo() : ACMFixedMsg(kJobCommInfoLayout)
{
    SetI32(0, 1);
    SetI32(1124, -1);
    for (int i = 0; i < 12; ++i)
        SetJobValue(i, -1.0);
    SetSubmitTime(-1);
    SetJobWord3(-1);
    for (int i = 0; i < 7; ++i)
        SetJobSetting(i, -1);
    size = 0;
}

ACMJobCommInfo::~ACMJobCommInfo() = default;

uint32_t ACMJobCommInfo::Size()
{
    SetI32(1264, GetPageCount());
    size = static_cast<uint32_t>(kBodySize + parts_.size());
    return size;
}

int ACMJobCommInfo::Get(char* buffer, uint32_t& length)
{
    const uint32_t n = Size();
    if (!buffer || length < n) {
        ReportGetFailure("ACMJobCommInfo");
        return 0;
    }
    vxCopyBytes(buffer, body_.data(), kBodySize);
    vxCopyBytes(buffer + kBodySize, parts_.data(), parts_.size());
    length = n;
    return 1;
}

bool ACMJobCommInfo::Measure(const char* buffer, uint32_t length, int swap, uint32_t& consumed)
{
    if (!buffer)
        return false;
    AMsgReader in(buffer, length);
    const uint8_t* head = in.Take(kBodySize);
    if (!head)
        return false;
    const int32_t n = vxPeekI32(head + 1264, swap);
    if (!vxCountFits(n, kPageEntrySize, in.Remaining()))
        return false;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* e = in.Take(kPageEntrySize);
        if (!e)
            return false;
        const int32_t k = vxPeekI32(e + kPageTileCount, swap);
        if (!vxCountFits(k, kTileEntrySize, in.Remaining()))
            return false;
        in.Take(static_cast<size_t>(k) * kTileEntrySize);
    }
    consumed = static_cast<uint32_t>(in.Position());
    return true;
}

int ACMJobCommInfo::Save(const char* buffer, uint32_t& length, int swap)
{
    uint32_t consumed = 0;
    if (!Measure(buffer, length, swap, consumed))
        return 0;
    Commit(buffer, consumed, swap);
    length = consumed;
    return 1;
}

void ACMJobCommInfo::Commit(const char* buffer, uint32_t consumed, int swap)
{
    vxCopyBytes(body_.data(), buffer, kBodySize);
    if (swap)
        vxSwapFields(body_.data(), kSwap);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(buffer) + kBodySize;
    parts_.assign(p, p + (consumed - kBodySize));
    pageCount_ = GetI32(1264);
    indexed_ = false;
    if (swap) {
        size_t off = 0;
        for (int32_t i = 0; i < pageCount_; ++i) {
            uint8_t* e = parts_.data() + off;
            vxSwapFields(e, kPageEntrySwap, kPageEntrySwapCount);
            const size_t k = static_cast<size_t>(vxGetField<int32_t>(e, kPageTileCount));
            off += kPageEntrySize;
            for (size_t t = 0; t < k; ++t)
                vxSwapFields(parts_.data() + off + t * kTileEntrySize, kTileEntrySwap, kTileEntrySwapCount);
            off += k * kTileEntrySize;
        }
    }
    size = consumed;
}

const std::vector<uint32_t>& ACMJobCommInfo::Index() const
{
    if (!indexed_) {
        pages_.resize(static_cast<size_t>(pageCount_));
        size_t off = 0;
        for (uint32_t& page : pages_) {
            page = static_cast<uint32_t>(off);
            off += kPageEntrySize +
                   kTileEntrySize * static_cast<size_t>(vxGetField<int32_t>(parts_.data() + off, kPageTileCount));
        }
        indexed_ = true;
    }
    return pages_;
}

uint8_t* ACMJobCommInfo::PageEntry(int32_t page)
{
    return page >= 0 && page < GetPageCount() ? parts_.data() + Index()[static_cast<size_t>(page)] : nullptr;
}

const uint8_t* ACMJobCommInfo::PageEntry(int32_t page) const
{
    return page >= 0 && page < GetPageCount() ? parts_.data() + Index()[static_cast<size_t>(page)] : nullptr;
}

int32_t ACMJobCommInfo::GetTileCount(int32_t page) const
{
    const uint8_t* e = PageEntry(page);
    return e ? vxGetField<int32_t>(e, kPageTileCount) : 0;
}

uint8_t* ACMJobCommInfo::TileEntry(int32_t page, int32_t tile)
{
    uint8_t* e = PageEntry(page);
    if (!e || tile < 0 || tile >= GetTileCount(page))
        return nullptr;
    return e + kPageEntrySize + static_cast<size_t>(tile) * kTileEntrySize;
}

const uint8_t* ACMJobCommInfo::TileEntry(int32_t page, int32_t tile) const
{
    const uint8_t* e = PageEntry(page);
    if (!e || tile < 0 || tile >= GetTileCount(page))
        return nullptr;
    return e + kPageEntrySize + static_cast<size_t>(tile) * kTileEntrySize;
}

int32_t ACMJobCommInfo::AddPage(const uint8_t* entry)
{
    const size_t off = parts_.size();
    parts_.resize(off + kPageEntrySize);
    if (entry)
        std::memcpy(parts_.data() + off, entry, kPageEntrySize);
    vxSetField<int32_t>(parts_.data() + off, kPageTileCount, 0);
    Index();
    pages_.push_back(static_cast<uint32_t>(off));
    return pageCount_++;
}

int ACMJobCommInfo::AddTile(const uint8_t* entry)
{
    if (pageCount_ == 0)
        return 0;
    Index();
    const size_t off = parts_.size();
    parts_.resize(off + kTileEntrySize);
    if (entry)
        std::memcpy(parts_.data() + off, entry, kTileEntrySize);
    uint8_t* page = parts_.data() + pages_.back();
    vxSetField<int32_t>(page, kPageTileCount, vxGetField<int32_t>(page, kPageTileCount) + 1);
    return 1;
}

void ACMJobCommInfo::ClearPages()
{
    parts_.clear();
    pages_.clear();
    pageCount_ = 0;
    indexed_ = true;
}
