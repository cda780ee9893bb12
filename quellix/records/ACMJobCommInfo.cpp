#include "ACMJobCommInfo.h"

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
    size_t n = kBodySize;
    for (Page& p : pages_) {
        vxSetField<int32_t>(p.entry.data(), kPageTileCount, static_cast<int32_t>(p.tiles.size()));
        n += kPageEntrySize + kTileEntrySize * p.tiles.size();
    }
    SetI32(1264, static_cast<int32_t>(pages_.size()));
    size = static_cast<uint32_t>(n);
    return size;
}

int ACMJobCommInfo::Get(char* buffer, uint32_t& length)
{
    const uint32_t n = Size();
    if (!buffer || length < n) {
        ReportGetFailure("ACMJobCommInfo");
        return 0;
    }
    char* p = buffer;
    std::memcpy(p, body_.data(), kBodySize);
    p += kBodySize;
    for (const Page& page : pages_) {
        std::memcpy(p, page.entry.data(), kPageEntrySize);
        p += kPageEntrySize;
        for (const auto& tile : page.tiles) {
            std::memcpy(p, tile.data(), kTileEntrySize);
            p += kTileEntrySize;
        }
    }
    length = n;
    return 1;
}

int ACMJobCommInfo::Save(const char* buffer, uint32_t& length, int swap)
{
    if (!buffer)
        return 0;
    AMsgReader in(buffer, length);
    const uint8_t* head = in.Take(kBodySize);
    if (!head)
        return 0;
    std::array<uint8_t, kBodySize> h;
    std::memcpy(h.data(), head, kBodySize);
    if (swap)
        vxSwapFields(h.data(), kSwap);
    const int32_t n = vxGetField<int32_t>(h.data(), 1264);
    if (!vxCountFits(n, kPageEntrySize, in.Remaining()))
        return 0;
    std::vector<Page> pages(static_cast<size_t>(n));
    for (Page& page : pages) {
        const uint8_t* e = in.Take(kPageEntrySize);
        if (!e)
            return 0;
        std::memcpy(page.entry.data(), e, kPageEntrySize);
        if (swap)
            vxSwapFields(page.entry.data(), kPageEntrySwap, kPageEntrySwapCount);
        const int32_t k = vxGetField<int32_t>(page.entry.data(), kPageTileCount);
        if (!vxCountFits(k, kTileEntrySize, in.Remaining()))
            return 0;
        page.tiles.resize(static_cast<size_t>(k));
        for (auto& tile : page.tiles) {
            std::memcpy(tile.data(), in.Take(kTileEntrySize), kTileEntrySize);
            if (swap)
                vxSwapFields(tile.data(), kTileEntrySwap, kTileEntrySwapCount);
        }
    }
    body_ = h;
    pages_ = std::move(pages);
    size = static_cast<uint32_t>(in.Position());
    length = static_cast<uint32_t>(in.Position());
    return 1;
}
