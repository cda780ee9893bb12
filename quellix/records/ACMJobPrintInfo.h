// The print settings a client sends with a job: a 3776-byte head (driver options, print text and
// numbers, label, the output block at 628), for a version above 1 the adjustment block at 3776
// (with the colour count n at 3796) and n colour option records of 428 bytes. Version 2 when fresh;
// `Size` = 3800 + 428 n; a version-1 message is written as its head alone (3776 bytes), which is
// what a receiver reads of it.
#pragma once

#include "quellix/records/ACMFixedMsg.h"
#include "quellix/records/ACMRecordLayouts.h"

#include <cstring>
#include <vector>

class ACMPrinterRec;

class ACMJobPrintInfo final : public ACMFixedMsg<3800>
{
  public:
    static constexpr uint32_t kHeadSize = 3776;
    static constexpr size_t kOutputBlock = 628;

    ACMJobPrintInfo();
    ACMJobPrintInfo(const ACMJobPrintInfo&) = default;
    ACMJobPrintInfo& operator=(const ACMJobPrintInfo&) = default;
    // Takes a printer message's driver options, the numbers at 936 and 940, the label text, the
    // output block, and for a printer version above 2 its colour option records.
    ACMJobPrintInfo& operator=(const ACMPrinterRec& printer);
    ~ACMJobPrintInfo() override;

    uint32_t Size() override
    {
        // A version-1 body is its head alone: that is all a receiver reads of it, and a longer
        // one would shift whatever follows it in an enclosing message.
        if (GetVersion() <= 1) {
            size = kHeadSize;
            return size;
        }
        SetI32(kHeadSize + ACMRecordLayouts::kColorCount, GetColorCount());
        size = static_cast<uint32_t>(kBodySize + m_colors.size());
        return size;
    }
    int Get(char* buffer, uint32_t& length) override;
    // Writes the body as `Get` does, after a call of `Size`, into room the caller has made for
    // it; returns the end of what it wrote.
    char* Write(char* p) const
    {
        if (GetVersion() <= 1) {
            vxCopyBytes(p, m_body.data(), kHeadSize);
            return p + kHeadSize;
        }
        vxCopyBytes(p, m_body.data(), kBodySize);
        vxCopyBytes(p + kBodySize, m_colors.data(), m_colors.size());
        return p + kBodySize + m_colors.size();
    }
    // Reads the adjustment block and the colour records only for a version above 1; refuses (0) a
    // negative colour count and counts or blocks the body does not hold.
    int Save(const char* buffer, uint32_t& length, int swap) override;
    // The length a received body of this class occupies, when it is well formed (else false).
    static bool Measure(const char* buffer, uint32_t length, int swap, uint32_t& consumed)
    {
        if (!buffer || length < kHeadSize)
            return false;
        const uint8_t* b = reinterpret_cast<const uint8_t*>(buffer);
        if (vxPeekI32(b, swap) <= 1) {
            consumed = kHeadSize;
            return true;
        }
        if (length < kBodySize)
            return false;
        const int32_t n = vxPeekI32(b + kHeadSize + ACMRecordLayouts::kColorCount, swap);
        if (!vxCountFits(n, ACMRecordLayouts::kColorOptionSize, length - kBodySize))
            return false;
        consumed =
            static_cast<uint32_t>(kBodySize + static_cast<size_t>(n) * ACMRecordLayouts::kColorOptionSize);
        return true;
    }
    // Takes a body that `Measure` accepted as `consumed` bytes long (inline: a message that embeds
    // this one takes it without a call; the other byte order's reversal is a call of its own).
    void Commit(const char* buffer, uint32_t consumed, int swap)
    {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(buffer);
        const bool adjust = consumed > kHeadSize;
        // The head and the adjustment block that follows it are one copy (a head alone leaves the
        // adjustment block to be cleared below).
        vxCopyBytes(m_body.PlaceLike(b), b, adjust ? kBodySize : kHeadSize);
        if (adjust) {
            m_colors.assign(b + kBodySize, consumed - kBodySize);
        } else {
            std::memset(m_body.data() + kHeadSize, 0, kBodySize - kHeadSize);
            m_colors.clear();
        }
        if (swap)
            SwapReceived(adjust);
        size = static_cast<uint32_t>(kBodySize + m_colors.size());
    }

    VX_MSG_I32(Version, 0)
    uint8_t* DriverOptions() { return m_body.data() + 4; } // raw 256
    const uint8_t* DriverOptions() const { return m_body.data() + 4; }
    VX_MSG_TEXT(PrintString, 260, 64)
    VX_MSG_F64(PrintValue1, 324)
    VX_MSG_F64(PrintValue2, 332)
    // printWord1, printWord2, separationMask, printShort1, printShort2, printShort3.
    int32_t GetPrintWord(int i) const { return i >= 0 && i < 6 ? GetI32(340 + 4 * i) : 0; }
    void SetPrintWord(int i, int32_t v)
    {
        if (i >= 0 && i < 6)
            SetI32(340 + 4 * i, v);
    }
    VX_MSG_I32(Marker, 364)
    VX_MSG_I32(LabelFlags, 368)
    static constexpr size_t kLabelTextOffset = 372; // char[kLabelTextSize], copied whole
    static constexpr size_t kLabelTextSize = 256;
    VX_MSG_TEXT(LabelText, kLabelTextOffset, kLabelTextSize)
    uint8_t* OutputBlock() { return m_body.data() + kOutputBlock; }
    const uint8_t* OutputBlock() const { return m_body.data() + kOutputBlock; }
    VX_MSG_F64(AdjustValue1, 3776)
    VX_MSG_F64(AdjustValue2, 3784)
    VX_MSG_I32(ListColorMode, 3792)

    int32_t GetColorCount() const
    {
        return static_cast<int32_t>(m_colors.size() / ACMRecordLayouts::kColorOptionSize);
    }
    const uint8_t* ColorRecord(int32_t i) const;
    void AddColorRecord(const uint8_t* record);
    void ClearColorRecords() { m_colors.clear(); }

  private:
    // Reverses the numbers of the head, of the output block and, when it came, of the adjustment
    // block and the colour records just received.
    void SwapReceived(bool adjust);

    ACMBytes m_colors;
};
