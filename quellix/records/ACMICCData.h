// One chunk of a profile file.
// Fixed body of 16724 bytes; version 1 at offset 0.
#pragma once

#include "quellix/records/ACMFixedMsg.h"

class ACMICCData : public ACMFixedMsg<16724>
{
  public:
    ACMICCData();
    ACMICCData(const ACMICCData&) = default;
    ACMICCData& operator=(const ACMICCData&) = default;
    ~ACMICCData() override;

    static constexpr size_t kDataOffset = 328;
    static constexpr uint32_t kDataMax = 16384;
    // Chunk states.
    enum : int32_t { kChunkMiddle = 0, kChunkFirst = 1, kChunkLast = 2, kChunkWhole = 3, kChunkFailed = 32 };
    // The byte count as a safe length: a peer's count outside 0..16384 gives 0.
    uint32_t GetDataLength() const;
    const uint8_t* Data() const { return m_body.data() + kDataOffset; }
    // Copies at most 16384 bytes into the data block and sets the byte count.
    void SetData(const void* data, uint32_t n);

    VX_MSG_I32(Version, 0)
    VX_MSG_TEXT(SetupName, 4, 64)
    VX_MSG_TEXT(FileName, 68, 256)
    VX_MSG_I32(ByteCount, 324)
    VX_MSG_I32(FileLength, 16712)
    VX_MSG_I32(ChunkState, 16716)
    VX_MSG_I32(ChunkNumber, 16720)

    static const ACMLayout kLayout;
};
