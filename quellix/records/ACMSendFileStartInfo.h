// The start of a file transfer: a 584-byte head (the proposed file name, setup name, flags) and an
// 840-byte second block for a companion file (read only for a version above 1). Version 2 when
// fresh; `Size` 1424. The server answers with the names it chose.
#pragma once

#include "quellix/records/ACMVersionedMsg.h"

class ACMSendFileStartInfo : public ACMVersionedMsg<1424, 584>
{
  public:
    ACMSendFileStartInfo();
    ACMSendFileStartInfo(const ACMSendFileStartInfo&) = default;
    ACMSendFileStartInfo& operator=(const ACMSendFileStartInfo&) = default;
    ~ACMSendFileStartInfo() override;
    // `Save` and assignment: see ACMVersionedMsg (584-byte head, 1424 in all).

    VX_MSG_I32(Version, 0)
    VX_MSG_TEXT(FileName, 4, 256)
    VX_MSG_TEXT(Carried1, 260, 256)
    VX_MSG_TEXT(SetupName, 516, 64)
    VX_MSG_I32(Flags, 580)
    VX_MSG_TEXT(FileName2, 584, 256)
    VX_MSG_TEXT(Carried2, 840, 256)
    VX_MSG_TEXT(SetupName2, 1096, 64)
    VX_MSG_I32(Flags2, 1416)
    VX_MSG_I32(SecondFile, 1420)
};
