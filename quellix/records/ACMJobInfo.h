// The report of one job: a 412-byte head and a 384-byte second block (read only for a version above
// 1, never swapped). Version 2 when fresh; `Size` 796.
#pragma once

#include "quellix/records/ACMFixedMsg.h"

class ACMJobInfo : public ACMFixedMsg<796> {
public:
    static constexpr uint32_t kHeadSize = 412;
    static constexpr int32_t kStatusError = 0x4;

    ACMJobInfo();
    ACMJobInfo(const ACMJobInfo&) = default;
    // Copies the head, and the second block only when both messages have a version above 1.
    ACMJobInfo& operator=(const ACMJobInfo& other);
    ~ACMJobInfo() override;

    // Consumes 796 bytes whenever the body holds them; a version-1 body of the head alone consumes
    // 412. A version above 1 without its second block is refused.
    int Save(const char* buffer, uint32_t& length, int swap) override;

    VX_MSG_I32(Version, 0)
    VX_MSG_TEXT(SetupName, 4, 64)
    VX_MSG_TEXT(JobFile, 68, 256)
    VX_MSG_TEXT(JobString6, 324, 64)
    VX_MSG_I32(SubmitTime, 388)
    VX_MSG_I32(JobNumber, 392)
    VX_MSG_I32(PrintNumber, 396)
    VX_MSG_I32(Status, 400)
    VX_MSG_I32(MsgId, 404)
    VX_MSG_I32(JobId, 408)
    VX_MSG_TEXT(PrintText, 412, 64)
    VX_MSG_TEXT(ErrorText, 476, 64)
    VX_MSG_I32(ErrorNumber, 540)
};
