// A job a client on the same computer hands over by path: two parts, each a 584-byte head (version,
// path of the local file, carried text, setup name, flags) followed by an embedded
// `ACMJobSettingInfo` body or 4 zero bytes. The first head's version is 2 when fresh, the second's
// 0; a fresh message holds both embedded messages. The heads are carried without swapping.
#pragma once

#include "quellix/records/ACMJobSettingInfo.h"

#include <array>
#include <memory>

class ACMSendLocalJob final : public AMsg
{
  public:
    static constexpr uint32_t kHeadSize = 584;
    // Fields of a head (i32 version at 0, 256 carried bytes after the path).
    static constexpr size_t kPathOffset = 4;
    static constexpr size_t kPathSize = 256;
    static constexpr size_t kSetupNameOffset = 516;
    static constexpr size_t kSetupNameSize = 64;
    static constexpr size_t kFlagsOffset = 580;
    // Flags at kFlagsOffset of the heads.
    enum : int32_t { kFlagSecondPart = 0x40, kFlagPreview = 0x80 };

    ACMSendLocalJob();
    ACMSendLocalJob(const ACMSendLocalJob& other);
    ACMSendLocalJob& operator=(const ACMSendLocalJob& other);
    ~ACMSendLocalJob() override;

    uint32_t Size() override;
    int Get(char* buffer, uint32_t& length) override;
    int Save(const char* buffer, uint32_t& length, int swap) override;

    // Fields of head 0 (first part) or 1 (second part).
    int32_t GetVersion(int part) const;
    void SetVersion(int part, int32_t v);
    std::string GetPath(int part) const;
    void SetPath(int part, std::string_view path);
    std::string GetSetupName(int part) const;
    void SetSetupName(int part, std::string_view name);
    int32_t GetFlags(int part) const;
    void SetFlags(int part, int32_t flags);
    uint8_t* Head(int part) { return m_heads[part & 1].data(); }

    // The embedded settings of a part, null when absent.
    ACMJobSettingInfo* Settings(int part) { return m_settings[part & 1].get(); }
    void SetSettings(int part, std::unique_ptr<ACMJobSettingInfo> s) { m_settings[part & 1] = std::move(s); }

  private:
    std::array<ACMBlock<kHeadSize>, 2> m_heads{};
    std::unique_ptr<ACMJobSettingInfo> m_settings[2];
};
