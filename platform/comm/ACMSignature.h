// The signature a peer presents when it connects: a fixed 172-byte body. The fields below are the
// ones the server reads or writes; every other byte is carried unchanged.
#pragma once

#include "comm/AMsg.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class ACMSignature : public AMsg
{
  public:
    static constexpr uint32_t kSize = 172;
    static constexpr uint32_t kBodySize = kSize;
    static constexpr uint32_t kComputerNameSize = 128;
    // Field offsets of the body.
    static constexpr size_t kVersion1Offset = 0;
    static constexpr size_t kVersion2Offset = 1;
    static constexpr size_t kFlagsOffset = 8;         // i32
    static constexpr size_t kModeOffset = 16;         // u8
    static constexpr size_t kClientNumberOffset = 17; // i16, unaligned
    static constexpr size_t kNoLookupOffset = 19;     // u8
    static constexpr size_t kNumberOffset = 40;       // i32
    static constexpr size_t kComputerNameOffset = 44; // char[kComputerNameSize]

    // Peer flags (kFlagsOffset).
    static constexpr int32_t kFlagVersionPeer = 0x100; // admitted by its version bytes alone
    static constexpr int32_t kFlagNumbered = 0x200;    // takes part in client numbering

    ACMSignature();
    ACMSignature(const ACMSignature& other);
    ACMSignature& operator=(const ACMSignature& other);
    ~ACMSignature() override;

    uint32_t Size() override;
    int Get(char* buffer, uint32_t& length) override;
    int Save(const char* buffer, uint32_t& length, int swap) override;

    uint8_t GetVersion1() const { return m_body[kVersion1Offset]; }
    uint8_t GetVersion2() const { return m_body[kVersion2Offset]; }
    void SetVersion(uint8_t v1, uint8_t v2)
    {
        m_body[kVersion1Offset] = v1;
        m_body[kVersion2Offset] = v2;
    }
    int32_t GetFlags() const;
    void SetFlags(int32_t flags);
    // 0 connect, 1 disconnect.
    uint8_t GetMode() const { return m_body[kModeOffset]; }
    void SetMode(uint8_t mode) { m_body[kModeOffset] = mode; }
    // Client number (unaligned i16 at 17): 0 asks for a number; -2 after a disconnect.
    int16_t GetClientNumber() const;
    void SetClientNumber(int16_t number);
    // Non-zero: the server must not look the client up by its computer name.
    uint8_t GetNoLookup() const { return m_body[kNoLookupOffset]; }
    void SetNoLookup(uint8_t v) { m_body[kNoLookupOffset] = v; }
    // The number the server hands to `ACommServer::Init` (with its successor).
    int32_t GetNumber() const;
    void SetNumber(int32_t number);
    // Computer name (char[128] at 44), read bounded.
    std::string GetComputerName() const;
    void SetComputerName(std::string_view name);

    const uint8_t* Body() const { return m_body.data(); }
    uint8_t* Body() { return m_body.data(); }

  private:
    std::array<uint8_t, kSize> m_body{};
};
