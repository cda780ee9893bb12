// One block of a file sent to a setup's job folder.
// Fixed body of 16724 bytes; version 1 at offset 0.
#pragma once

#include "quellix/records/ACMFixedMsg.h"

class ACMSendFileDataInfo : public ACMFixedMsg<16724>
{
  public:
    ACMSendFileDataInfo();
    ACMSendFileDataInfo(const ACMSendFileDataInfo&) = default;
    ACMSendFileDataInfo& operator=(const ACMSendFileDataInfo&) = default;
    ~ACMSendFileDataInfo() override;

    static constexpr size_t kDataOffset = 332;
    static constexpr uint32_t kDataMax = 16384;
    // Transfer flags.
    enum : int32_t {
        kFlagPreview = 0x1,
        kFlagLast = 0x2,
        kFlagCancel = 0x4,
        kFlagQueueOnly = 0x10,
        kFlagSecondJob = 0x40,
        kFlagContour = 0x80,
        kFlagStart = 0x100,
        kFlagHold = 0x200,
        kFlagMarkStarted = 0x400,
        kFlagJobFlags16 = 0x4000,
        kFlagJobFlags8 = 0x8000
    };
    // The byte count as a safe length: a peer's count outside 0..16384 gives 0.
    uint32_t GetDataLength() const;
    const uint8_t* Data() const { return m_body.data() + kDataOffset; }
    // Copies at most 16384 bytes into the data block and sets the byte count.
    void SetData(const void* data, uint32_t n);

    VX_MSG_I32(Version, 0)
    VX_MSG_TEXT(FileName, 4, 256)
    VX_MSG_TEXT(SetupName, 260, 64)
    VX_MSG_I32(Flags, 324)
    VX_MSG_I32(ByteCount, 328)
    VX_MSG_I32(Value1, 16716)
    VX_MSG_I32(Value2, 16720)

    static const ACMLayout kLayout;
};
