// The ICC profile lists of a setup: an 84-byte head (version, setup name, counts c1 to c4), three
// lists of c1, c2 and c3 profile names (64 bytes each), then c4 names followed by c4 i32 values.
// Version 1 when fresh; `Size` = 84 + 64 (c1 + c2 + c3) + 68 c4.
#pragma once

#include "quellix/records/ACMCountedMsg.h"

#include <vector>

class ACMSetupICCProfiles : public ACMCountedMsg<84>
{
  public:
    static constexpr uint32_t kNameSize = 64;
    static constexpr int kLists = 4;
    static constexpr size_t kCountOffset = 68; // the counts c1 to c4, i32 each

    ACMSetupICCProfiles();
    ACMSetupICCProfiles(const ACMSetupICCProfiles&) = default;
    ACMSetupICCProfiles& operator=(const ACMSetupICCProfiles&) = default;
    ~ACMSetupICCProfiles() override;

    // `Save` refuses (0) negative counts and counts the body does not hold.

    VX_MSG_I32(Version, 0)
    VX_MSG_TEXT(SetupName, 4, 64)

    // Lists 0, 1 and 2 hold names; list 3 holds names with a value each.
    int32_t GetCount(int list) const;
    std::string GetName(int list, int32_t i) const;
    int32_t GetValue(int32_t i) const;
    void AddName(int list, std::string_view name, int32_t value = 0);
    void Clear();

  protected:
    void StoreCounts() override;
    ACMParts Parts() const override;
    bool TakeParts(const uint8_t* head, AMsgReader& in, int swap, ACMParts& taken) override;
    void KeepParts(const ACMParts& taken, int swap) override;

  private:
    std::vector<uint8_t> m_names[kLists];
    std::vector<int32_t> m_values;
};
