// The report of one job: a 412-byte head and a 384-byte second block (read only for a version above
// 1, never swapped). Version 2 when fresh; `Size` 796.
#pragma once

#include "quellix/records/ACMVersionedMsg.h"

class ACMJobInfo final : public ACMVersionedMsg<796, 412>
{
  public:
    static constexpr int32_t kStatusError = 0x4;

    ACMJobInfo();
    ACMJobInfo(const ACMJobInfo&) = default;
    ACMJobInfo& operator=(const ACMJobInfo&) = default;
    ~ACMJobInfo() override;
    // Assignment: see ACMVersionedMsg (412-byte head, 796 in all). `Save` takes the body as
    // ACMVersionedMsg does, with the head's two swapped runs (the version, the six numbers at 388)
    // reversed word by word in place of the swap table's walk: the only fields ever reversed.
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
