/*
 * Keeps a job's pages and tiles as one run of host-order wire bytes and finds entries in it by
 * offset. Save measures the received body before committing it, so a refused body leaves the
 * message as it was. A commit marks the offset index stale, and the next lookup or append rebuilds
 * it. Building runs front to back: AddPage opens a page and AddTile extends the last one.
 */
#include "quellix/records/ACMJobCommInfo.h"

#include <iterator>

using namespace ACMRecordLayouts;

namespace
{
const AMsgField kSwap[] = {{0, 4}, {1124, 4}, {1128, 8, 12}, {1224, 4, 11}};
const ACMLayout kJobCommInfoLayout = {"ACMJobCommInfo", kSwap, std::size(kSwap)};
} // namespace

ACMJobCommInfo::ACMJobCommInfo() : ACMCountedMsg(kJobCommInfoLayout)
{
    SetVersion(1);
    SetValue1124(-1);
    for (int i = 0; i < 12; ++i)
        SetJobValue(i, -1.0);
    SetSubmitTime(-1);
    SetJobWord3(-1);
    for (int i = 0; i < 7; ++i)
        SetJobSetting(i, -1);
    size = 0;
}

ACMJobCommInfo::~ACMJobCommInfo() = default;

int ACMJobCommInfo::Get(char* buffer, uint32_t& length)
{
    // Size comes before Write because it also stores the page count into the head that Write
    // copies.
    const uint32_t n = Size();
    if (!buffer || length < n) {
        ReportGetFailure("ACMJobCommInfo");
        return 0;
    }
    Write(buffer);
    length = n;
    return 1;
}

ACMParts ACMJobCommInfo::Parts() const
{
    ACMParts parts;
    parts.push_back({m_parts.data(), m_parts.size()});
    return parts;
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

void ACMJobCommInfo::SwapReceived()
{
    vxSwapFields(m_body.data(), kSwap);
    size_t off = 0;
    for (int32_t i = 0; i < m_pageCount; ++i) {
        uint8_t* e = m_parts.data() + off;
        vxSwapFields(e, kPageEntrySwap, kPageEntrySwapCount);
        // The entry has just been reversed, so k is in host order here. With k = 2 the next page
        // starts 92 + 2 * 76 = 244 bytes on.
        const size_t k = static_cast<size_t>(vxGetField<int32_t>(e, kPageTileCount));
        off += kPageEntrySize;
        for (size_t t = 0; t < k; ++t)
            vxSwapFields(m_parts.data() + off + t * kTileEntrySize, kTileEntrySwap, kTileEntrySwapCount);
        off += k * kTileEntrySize;
    }
}

const std::vector<uint32_t>& ACMJobCommInfo::Index() const
{
    if (!m_indexed) {
        m_pages.resize(static_cast<size_t>(m_pageCount));
        size_t off = 0;
        for (uint32_t& page : m_pages) {
            page = static_cast<uint32_t>(off);
            off += kPageEntrySize + kTileEntrySize * static_cast<size_t>(vxGetField<int32_t>(
                                                         m_parts.data() + off, kPageTileCount));
        }
        m_indexed = true;
    }
    return m_pages;
}

uint8_t* ACMJobCommInfo::PageEntry(int32_t page)
{
    return page >= 0 && page < GetPageCount() ? m_parts.data() + Index()[static_cast<size_t>(page)] : nullptr;
}

const uint8_t* ACMJobCommInfo::PageEntry(int32_t page) const
{
    return page >= 0 && page < GetPageCount() ? m_parts.data() + Index()[static_cast<size_t>(page)] : nullptr;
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
    const size_t off = m_parts.size();
    m_parts.resize(off + kPageEntrySize);
    if (entry)
        std::memcpy(m_parts.data() + off, entry, kPageEntrySize);
    // No tiles follow the new page yet, so a count copied from the entry must not stay: the walks
    // would step over tiles that are not there.
    vxSetField<int32_t>(m_parts.data() + off, kPageTileCount, 0);
    // Brings the index up to date while m_pageCount still excludes the new page; counting it first
    // would let a rebuild list the page and push_back list it again.
    Index();
    m_pages.push_back(static_cast<uint32_t>(off));
    return m_pageCount++;
}

int ACMJobCommInfo::AddTile(const uint8_t* entry)
{
    if (m_pageCount == 0)
        return 0;
    Index();
    const size_t off = m_parts.size();
    m_parts.resize(off + kTileEntrySize);
    if (entry)
        std::memcpy(m_parts.data() + off, entry, kTileEntrySize);
    // Taken after the resize, which may move the storage. The tile lands at the end of the run, so
    // no page offset changes.
    uint8_t* page = m_parts.data() + m_pages.back();
    vxSetField<int32_t>(page, kPageTileCount, vxGetField<int32_t>(page, kPageTileCount) + 1);
    return 1;
}

void ACMJobCommInfo::ClearPages()
{
    m_parts.clear();
    m_pages.clear();
    m_pageCount = 0;
    // An empty index is already right for zero pages.
    m_indexed = true;
}
