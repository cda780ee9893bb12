// The signature a peer presents when it connects: a fixed 172-byte body. The fields below are the
// ones the server reads or writes; every other byte is carried unchanged.
#pragma once

#include "comm/AMsg.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class ACMSignature : public AMsg {
public:
    static constexpr uint32_t kSize = 172;
    static constexpr uint32_t kBodySize = kSize;
    static constexpr uint32_t kComputerNameSize = 128;

    // Peer flags (offset 8).
    static constexpr int32_t kFlagVersionPeer = 0x100; // admitted by its version bytes alone
    static constexpr int32_t kFlagNumbered = 0x200;    // takes part in client numbering

    ACMSignature();
    ACMSignature(const ACMSignature& other);
    ACMSignature& operator=(const ACMSignature& other);
    ~ACMSignature() override;

    uint32_t Size() override;
    int Get(char* buffer, uint32_t& length) override;
    int Save(const char* buffer, uint32_t& length, int swap) override;

    uint8_t GetVersion1() const { return body_[0]; }
    uint8_t GetVersion2() const { return body_[1]; }
    void SetVersion(uint8_t v1, uint8_t v2)
    {
        body_[0] = v1;
        body_[1] = v2;
    }
    int32_t GetFlags() const;
    void SetFlags(int32_t flags);
    // 0 connect, 1 disconnect.
    uint8_t GetMode() const { return body_[16]; }
    void SetMode(uint8_t mode) { body_[16] = mode; }
    // Client number (unaligned i16 at 17): 0 asks for a number; -2 after a disconnect.
    int16_t GetClientNumber() const;
    void SetClientNumber(int16_t number);
    // Non-zero: the server must not look the client up by its computer name.
    uint8_t GetNoLookup() const { return body_[19]; }
    void SetNoLookup(uint8_t v) { body_[19] = v; }
    // The number the server hands to `ACommServer::Init` (with its successor).
    int32_t GetNumber() const;
    void SetNumber(int32_t number);
    // Computer name (char[128] at 44), read bounded.
    std::string GetComputerName() const;
    void SetComputerName(std::string_view name);

    const uint8_t* Body() const { return body_.data(); }
    uint8_t* Body() { return body_.data(); }

private:
    std::array<uint8_t, kSize> body_{};
};
