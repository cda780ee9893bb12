// The cutter record of a setup: a first block of 892 bytes (cutter data, texts, five numbers, four
// words), a second block to 1164 (two numbers, 256 carried bytes, the counts c1 and c2) and two
// lists of 256-byte names. Version 2 when fresh; `Size` = 1164 + 256 (c1 + c2). The second block
// and the lists are always written; `Save` reads them only for a version above 1.
#pragma once

#include "quellix/records/ACMCountedMsg.h"

#include <vector>

class ACMCutterRec : public ACMCountedMsg<1164>
{
  public:
    static constexpr uint32_t kFirstBlock = 892;
    static constexpr uint32_t kNameSize = 256;
    static constexpr size_t kList1CountOffset = 1156;
    static constexpr size_t kList2CountOffset = 1160;

    ACMCutterRec();
    ACMCutterRec(const ACMCutterRec&) = default;
    ACMCutterRec& operator=(const ACMCutterRec&) = default;
    ~ACMCutterRec() override;

    // Its own: the head itself is shorter below version 2. Refuses (0) negative counts and counts
    // or blocks the body does not hold.
    int Save(const char* buffer, uint32_t& length, int swap) override;

    VX_MSG_I32(Version, 0)
    VX_MSG_TEXT(CutterData, 4, 256)
    VX_MSG_TEXT(CutterText1, 260, 64)
    VX_MSG_TEXT(CutterText2, 324, 256)
    VX_MSG_TEXT(CutterText3, 580, 256)
    // cutterValue1..5.
    double GetCutterValue(int i) const { return i >= 0 && i < 5 ? GetF64(836 + 8 * i) : 0.0; }
    void SetCutterValue(int i, double v)
    {
        if (i >= 0 && i < 5)
            SetF64(836 + 8 * i, v);
    }
    VX_MSG_I32(CutterShort1, 876)
    VX_MSG_I32(CutterShort2, 880)
    VX_MSG_I32(CutterShort3, 884)
    VX_MSG_I32(CutterWord, 888)
    VX_MSG_I32(CutterValue6, 892)
    VX_MSG_I32(CutterValue7, 896)

    int32_t GetList1Count() const { return static_cast<int32_t>(m_list1.size() / kNameSize); }
    int32_t GetList2Count() const { return static_cast<int32_t>(m_list2.size() / kNameSize); }
    std::string GetList1(int32_t i) const;
    std::string GetList2(int32_t i) const;
    void AddList1(std::string_view name);
    void AddList2(std::string_view name);
    void ClearLists();

  protected:
    void StoreCounts() override;
    ACMParts Parts() const override;

  private:
    std::vector<uint8_t> m_list1;
    std::vector<uint8_t> m_list2;
};
