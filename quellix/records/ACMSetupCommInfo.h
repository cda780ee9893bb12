// The communication information of a setup: a 548-byte head with the fields of the setup's common
// record, n entries of 64 bytes (the record's text list) and a 288-byte tail (four numbers and 256
// carried bytes). Version 2 when fresh; `Size` = 836 + 64 n.
#pragma once

#include "quellix/records/ACMCountedMsg.h"

#include <vector>

class ACMSetupCommInfo : public ACMCountedMsg<548>
{
  public:
    static constexpr uint32_t kEntrySize = 64;
    static constexpr uint32_t kTailSize = 288;
    static constexpr size_t kCountOffset = 544;
    static constexpr int32_t kFlagPrefValue3 = 0x4;

    ACMSetupCommInfo();
    ACMSetupCommInfo(const ACMSetupCommInfo&) = default;
    ACMSetupCommInfo& operator=(const ACMSetupCommInfo&) = default;
    ~ACMSetupCommInfo() override;

    // `Save` reads the tail only for a version above 1 (which must then carry it). A version-1
    // body counts the tail as consumed only when it is there.

    VX_MSG_I32(Version, 0)
    VX_MSG_F64(MediaWidth, 4)
    VX_MSG_F64(MediaHeight, 12)
    VX_MSG_F64(MediaValue3, 20)
    VX_MSG_F64(MediaValue4, 28)
    VX_MSG_TEXT(SetupName, 36, 64)
    VX_MSG_TEXT(ManufacturerName, 100, 64)
    VX_MSG_TEXT(ModelName, 164, 64)
    VX_MSG_TEXT(PortName, 228, 32)
    VX_MSG_TEXT(JobFolder, 260, 256)
    VX_MSG_I32(SetupValue3, 516)
    VX_MSG_I32(SetupValue1, 520)
    VX_MSG_I32(SetupValue2, 524)
    VX_MSG_I32(SetupType, 528)
    VX_MSG_I32(SetupShort1, 532)
    VX_MSG_I32(SetupStatus, 536)
    VX_MSG_I32(Flags, 540)
    VX_MSG_I32(StoredCount, kCountOffset) // kept equal to GetCount() by the list's changes
    int32_t GetCount() const { return static_cast<int32_t>(m_strings.size() / kEntrySize); }

    void AddString(std::string_view text);
    void ClearStrings();
    std::string GetString(int32_t i) const;

    // The four numbers of the tail (i from 0 to 3).
    double GetExtraValue(int i) const;
    void SetExtraValue(int i, double v);
    const uint8_t* Tail() const { return m_tail.data(); }
    uint8_t* Tail() { return m_tail.data(); }

  protected:
    void StoreCounts() override;
    ACMParts Parts() const override;
    bool TakeParts(const uint8_t* head, AMsgReader& in, int swap, ACMParts& taken) override;
    void KeepParts(const ACMParts& taken, int swap) override;

  private:
    std::vector<uint8_t> m_strings;
    std::array<uint8_t, kTailSize> m_tail{};
};
