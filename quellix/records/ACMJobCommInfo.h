// The common job settings a client sends with a job: a 1268-byte head with the fields applied to
// the job's common information, then n page entries of 92 bytes, each followed by its k tile
// entries of 76 bytes (k at offset 88 of the page entry). Version 1 when fresh; `Size` = 1268 plus,
// for every page, 92 + 76 k.
#pragma once

#include "quellix/records/ACMCountedMsg.h"
#include "quellix/records/ACMRecordLayouts.h"

#include <cstring>
#include <vector>

class ACMJobCommInfo final : public ACMCountedMsg<1268>
{
  public:
    static constexpr size_t kPageCountOffset = 1264;

    ACMJobCommInfo();
    ACMJobCommInfo(const ACMJobCommInfo&) = default;
    ACMJobCommInfo& operator=(const ACMJobCommInfo&) = default;
    ~ACMJobCommInfo() override;

    // The head and the one block of page and tile entries after it, straight (see `Write`).
    uint32_t Size() override
    {
        StoreCounts();
        size = static_cast<uint32_t>(kBodySize + m_parts.size());
        return size;
    }
    int Get(char* buffer, uint32_t& length) override;
    // Writes the body as `Get` does, after a call of `Size`, into room the caller has made for
    // it; returns the end of what it wrote.
    char* Write(char* p) const
    {
        vxCopyBytes(p, m_body.data(), kBodySize);
        vxCopyBytes(p + kBodySize, m_parts.data(), m_parts.size());
        return p + kBodySize + m_parts.size();
    }
    // Its own: the pages nest their tiles, and a body embedded in another message is measured
    // before it is taken. Refuses (0) negative page or tile counts and counts the body does not hold.
    int Save(const char* buffer, uint32_t& length, int swap) override;
    // The length a received body of this class occupies, when it is well formed (else false).
    static bool Measure(const char* buffer, uint32_t length, int swap, uint32_t& consumed)
    {
        if (!buffer || length < kBodySize)
            return false;
        const uint8_t* b = reinterpret_cast<const uint8_t*>(buffer);
        const int32_t n = vxPeekI32(b + kPageCountOffset, swap);
        if (!vxCountFits(n, ACMRecordLayouts::kPageEntrySize, length - kBodySize))
            return false;
        const size_t end = swap ? PagesEnd<true>(b, length, n) : PagesEnd<false>(b, length, n);
        if (end == 0)
            return false;
        consumed = static_cast<uint32_t>(end);
        return true;
    }
    // Takes a body that `Measure` accepted as `consumed` bytes long (inline: a message that embeds
    // this one takes it without a call; the other byte order's reversal is a call of its own).
    void Commit(const char* buffer, uint32_t consumed, int swap)
    {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(buffer);
        vxCopyBytes(m_body.PlaceLike(b), b, kBodySize);
        m_parts.assign(b + kBodySize, consumed - kBodySize);
        // The count is read from the received bytes, not from the copy just made of them: a read
        // of the copy would wait for all of its stores.
        m_pageCount = vxPeekI32(b + kPageCountOffset, swap);
        m_indexed = false;
        size = consumed;
        if (swap)
            SwapReceived();
    }

    VX_MSG_I32(Version, 0)
    uint8_t* Carried() { return m_body.data() + 4; } // raw 384
    VX_MSG_TEXT(JobString7, 388, 256)
    VX_MSG_TEXT(OutputFile, 644, 256)
    VX_MSG_TEXT(ManufacturerName, 900, 64)
    VX_MSG_TEXT(ModelName, 964, 64)
    VX_MSG_TEXT(JobString6, 1028, 64)
    // The 24 raw bytes at 1092, whose first 20 are the job's second text.
    uint8_t* JobText2() { return m_body.data() + 1092; }
    const uint8_t* JobText2() const { return m_body.data() + 1092; }
    VX_MSG_I32(Value1124, 1124)
    // resolutionH, resolutionV, scaledHeight, scaledWidth, mediaWidth, mediaHeight, tilingDistance,
    // copyGap, jobValue6, jobValue7, centerOffsetV, centerOffsetH.
    double GetJobValue(int i) const { return i >= 0 && i < 12 ? GetF64(1128 + 8 * i) : 0.0; }
    void SetJobValue(int i, double v)
    {
        if (i >= 0 && i < 12)
            SetF64(1128 + 8 * i, v);
    }
    VX_MSG_I32(SubmitTime, 1224)
    VX_MSG_I32(JobWord3, 1228)
    // jobWord4, doneMode, sendingMode, jobType, fileKind, jobFlags, jobShort2.
    int32_t GetJobSetting(int i) const { return i >= 0 && i < 7 ? GetI32(1232 + 4 * i) : -1; }
    void SetJobSetting(int i, int32_t v)
    {
        if (i >= 0 && i < 7)
            SetI32(1232 + 4 * i, v);
    }
    VX_MSG_I32(JobCount, 1260)

    // The page and tile entries, kept in wire layout (host order).
    int32_t GetPageCount() const { return m_pageCount; }
    // The 92-byte entry of a page (its tile count at 88 is kept by the message); null when out of range.
    uint8_t* PageEntry(int32_t page);
    const uint8_t* PageEntry(int32_t page) const;
    int32_t GetTileCount(int32_t page) const;
    // The 76-byte entry of a tile; null when out of range.
    uint8_t* TileEntry(int32_t page, int32_t tile);
    const uint8_t* TileEntry(int32_t page, int32_t tile) const;
    // Appends a page (a copy of `entry`, zeroed when null); returns its index.
    int32_t AddPage(const uint8_t* entry = nullptr);
    // Appends a tile to the last page (a copy of `entry`, zeroed when null); 0 when there is no page.
    int AddTile(const uint8_t* entry = nullptr);
    void ClearPages();

  protected:
    void StoreCounts() override { SetI32(kPageCountOffset, m_pageCount); }
    ACMParts Parts() const override;

  private:
    // The end of the `n` page entries (each followed by its tiles) after the head of a received
    // body `length` bytes long; 0 when they do not all fit. Where an entry starts depends on the
    // tile count of the one before it. The pages of a job mostly have the same number of tiles:
    // the step to the next entry is worked out again only when the count differs from the one
    // before, a test the processor predicts, so that the walk does not wait for each count to be
    // read and multiplied before it reads the next. Every entry is checked to fit either way.
    template <bool Swapped> static size_t PagesEnd(const uint8_t* b, size_t length, int32_t n)
    {
        size_t pos = kBodySize;
        size_t step = ACMRecordLayouts::kPageEntrySize;
        int32_t counted = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (length - pos < ACMRecordLayouts::kPageEntrySize)
                return 0;
            uint32_t raw;
            std::memcpy(&raw, b + pos + ACMRecordLayouts::kPageTileCount, sizeof raw);
            const int32_t k = static_cast<int32_t>(Swapped ? __builtin_bswap32(raw) : raw);
            if (__builtin_expect(k != counted, 0)) {
                if (!vxCountFits(k, ACMRecordLayouts::kTileEntrySize,
                                 length - pos - ACMRecordLayouts::kPageEntrySize))
                    return 0;
                counted = k;
                step = ACMRecordLayouts::kPageEntrySize +
                       static_cast<size_t>(k) * ACMRecordLayouts::kTileEntrySize;
            }
            if (length - pos < step)
                return 0;
            pos += step;
        }
        return pos;
    }

    // Reverses the numbers of the head and of every page and tile entry just received.
    void SwapReceived();

    // Offsets of the page entries in m_parts, worked out when first needed after a decode.
    const std::vector<uint32_t>& Index() const;

    ACMBytes m_parts; // the page entries, each followed by its tiles
    int32_t m_pageCount = 0;
    mutable std::vector<uint32_t> m_pages;
    mutable bool m_indexed = true;
};
