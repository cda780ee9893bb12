// A list of setups: a 12-byte head (version, setup-type mask, count n) and n entries of 128 bytes
// (char[124] entry text: setup name, "@", port name, and in broadcasts "#" and the type, "~" for
// bit 0x1 of the setup's first value; i32 setup status at 124).
#pragma once

#include "quellix/records/ACMCountedMsg.h"

#include <vector>

class ACMSetupList : public ACMCountedMsg<12>
{
  public:
    static constexpr uint32_t kEntrySize = 128;
    static constexpr uint32_t kTextSize = 124;
    static constexpr size_t kCountOffset = 8;

    ACMSetupList();
    ACMSetupList(const ACMSetupList&) = default;
    ACMSetupList& operator=(const ACMSetupList&) = default;
    ~ACMSetupList() override;

    VX_MSG_I32(Version, 0)
    VX_MSG_I32(TypeMask, 4)
    VX_MSG_I32(StoredCount, kCountOffset) // kept equal to GetCount() by the list's changes
    int32_t GetCount() const { return static_cast<int32_t>(m_entries.size() / kEntrySize); }

    void AddEntry(std::string_view text, int32_t status);
    void ClearEntries();
    std::string GetEntryText(int32_t i) const;
    int32_t GetEntryStatus(int32_t i) const;

  protected:
    void StoreCounts() override;
    ACMParts Parts() const override;
    bool TakeParts(const uint8_t* head, AMsgReader& in, int swap, ACMParts& taken) override;
    void KeepParts(const ACMParts& taken, int swap) override;

  private:
    std::vector<uint8_t> m_entries; // n entries in wire layout, host order
};
