// The printer record of a setup: a 4356-byte head (driver options, numbers, texts, label, output
// block at 1200, the two table counts), a table of c1 spot function names (32 bytes each) and c2
// resolutions (16 bytes each), for a version above 1 the 14 colour entries (4104 bytes), and for a
// version above 2 the adjustment block (24 bytes) and c3 colour option records (428 bytes each).
// Version 3 when fresh; `Size` = 8484 + 32 c1 + 16 c2 + 428 c3. Every block is always written.
#pragma once

#include "quellix/records/ACMCountedMsg.h"
#include "quellix/records/ACMRecordLayouts.h"

#include <vector>

class ACMPrinterRec : public ACMCountedMsg<4356>
{
  public:
    static constexpr uint32_t kSpotNameSize = 32;
    static constexpr uint32_t kResolutionSize = 16;
    static constexpr int32_t kMaxTable = 4096;
    static constexpr size_t kOutputBlock = 1200;
    static constexpr size_t kSpotNameCountOffset = 4348;
    static constexpr size_t kResolutionCountOffset = 4352;

    ACMPrinterRec();
    ACMPrinterRec(const ACMPrinterRec&) = default;
    ACMPrinterRec& operator=(const ACMPrinterRec&) = default;
    ~ACMPrinterRec() override;

    // `Save` refuses (0) table counts below 0 or above 4096, and any count or block the body does
    // not hold.

    VX_MSG_I32(Version, 0)
    uint8_t* DriverOptions() { return m_body.data() + 4; } // raw 256
    const uint8_t* DriverOptions() const { return m_body.data() + 4; }
    // printerValue1..8, (unfilled), printerValue10..12, resolutionH, resolutionV, printerValue14, 15.
    double GetPrinterValue(int i) const { return i >= 0 && i < 16 ? GetF64(260 + 8 * i) : 0.0; }
    void SetPrinterValue(int i, double v)
    {
        if (i >= 0 && i < 16)
            SetF64(260 + 8 * i, v);
    }
    VX_MSG_TEXT(PrinterText1, 388, 64)
    VX_MSG_TEXT(PrinterText2, 452, 64)
    VX_MSG_TEXT(PrinterText3, 516, 64)
    VX_MSG_TEXT(PrinterText4, 580, 64)
    VX_MSG_TEXT(PrinterText5, 836, 64)
    int32_t GetPrinterWord(int i) const { return i >= 0 && i < 5 ? GetI32(900 + 4 * i) : 0; }
    void SetPrinterWord(int i, int32_t v)
    {
        if (i >= 0 && i < 5)
            SetI32(900 + 4 * i, v);
    }
    float GetPrintScale() const { return GetF32(920); }
    void SetPrintScale(float v) { SetF32(920, v); }
    // separationMask, printerShort1..3, pageMode.
    int16_t GetPrinterShort(int i) const { return i >= 0 && i < 5 ? GetI16(924 + 2 * i) : 0; }
    void SetPrinterShort(int i, int16_t v)
    {
        if (i >= 0 && i < 5)
            SetI16(924 + 2 * i, v);
    }
    VX_MSG_I32(Marker, 936)
    VX_MSG_I32(LabelFlags, 940)
    static constexpr size_t kLabelTextOffset = 944; // char[kLabelTextSize], copied whole
    static constexpr size_t kLabelTextSize = 256;
    VX_MSG_TEXT(LabelText, kLabelTextOffset, kLabelTextSize)
    uint8_t* OutputBlock() { return m_body.data() + kOutputBlock; }
    const uint8_t* OutputBlock() const { return m_body.data() + kOutputBlock; }

    // First table: spot function names.
    int32_t GetSpotNameCount() const { return static_cast<int32_t>(m_spotNames.size() / kSpotNameSize); }
    std::string GetSpotName(int32_t i) const;
    // 0 when the table is full (4096 names).
    int AddSpotName(std::string_view name);
    // Fills the first table from an angled-screen spot index file: its first line gives how many of
    // the following lines are read; each line gives its text before the first "=", right-trimmed.
    // At most 4096 names are taken; a file that cannot be opened gives none. Returns the count.
    int32_t LoadSpotIndexFile(const std::string& path);

    // Second table: resolutions.
    int32_t GetResolutionCount() const
    {
        return static_cast<int32_t>(m_resolutions.size() / kResolutionSize);
    }
    std::string GetResolution(int32_t i) const;
    int AddResolution(std::string_view text);
    void ClearTables();

    // The 14 colour entries of 284 bytes (and 128 carried bytes).
    uint8_t* ColorEntries() { return m_colorEntries.data(); }
    const uint8_t* ColorEntries() const { return m_colorEntries.data(); }

    // The adjustment block and the colour option records.
    double GetAdjustValue1() const { return vxGetField<double>(m_adjust.data(), 0); }
    void SetAdjustValue1(double v) { vxSetField(m_adjust.data(), 0, v); }
    double GetAdjustValue2() const { return vxGetField<double>(m_adjust.data(), 8); }
    void SetAdjustValue2(double v) { vxSetField(m_adjust.data(), 8, v); }
    int32_t GetListColorMode() const { return vxGetField<int32_t>(m_adjust.data(), 16); }
    void SetListColorMode(int32_t v) { vxSetField(m_adjust.data(), 16, v); }
    int32_t GetColorCount() const
    {
        return static_cast<int32_t>(m_colors.size() / ACMRecordLayouts::kColorOptionSize);
    }
    const uint8_t* ColorRecord(int32_t i) const;
    uint8_t* ColorRecord(int32_t i);
    // Appends one 428-byte colour option record (zeroed when `record` is null).
    void AddColorRecord(const uint8_t* record);
    void ClearColorRecords() { m_colors.clear(); }

  protected:
    void StoreCounts() override;
    ACMParts Parts() const override;
    // The tables are bounded by kMaxTable, not only by the bytes that follow.
    bool TakeParts(const uint8_t* head, AMsgReader& in, int swap, ACMParts& taken) override;
    void KeepParts(const ACMParts& taken, int swap) override;
    void SwapHead() override;

  private:
    std::vector<uint8_t> m_spotNames;
    std::vector<uint8_t> m_resolutions;
    std::array<uint8_t, ACMRecordLayouts::kColorEntriesBlockSize> m_colorEntries{};
    std::array<uint8_t, ACMRecordLayouts::kAdjustBlockSize> m_adjust{};
    ACMBytes m_colors;
};
