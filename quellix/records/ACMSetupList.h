// A list of setups: a 12-byte head (version, setup-type mask, count n) and n entries of 128 bytes
// (char[124] entry text: setup name, "@", port name, and in broadcasts "#" and the type, "~" for
// bit 0x1 of the setup's first value; i32 setup status at 124).
#pragma once

#include "quellix/records/ACMFixedMsg.h"

#include <vector>

class ACMSetupList : public ACMFixedMsg<12> {
public:
    static constexpr uint32_t kEntrySize = 128;
    static constexpr uint32_t kTextSize = 124;

    ACMSetupList();
    ACMSetupList(const ACMSetupList&) = default;
    ACMSetupList& operator=(const ACMSetupList&) = default;
    ~ACMSetupList() override;

    uint32_t Size() override;
    int Get(char* buffer, uint32_t& length) override;
    int Save(const char* buffer, uint32_t& length, int swap) override;

    VX_MSG_I32(Version, 0)
    VX_MSG_I32(TypeMask, 4)
    int32_t GetCount() const { return static_cast<int32_t>(m_entries.size() / kEntrySize); }

    void AddEntry(std::string_view text, int32_t status);
    void ClearEntries();
    std::string GetEntryText(int32_t i) const;
    int32_t GetEntryStatus(int32_t i) const;

private:
    std::vector<uint8_t> m_entries; // n entries in wire layout, host order
};
