// The start of a file transfer: a 584-byte head (the proposed file name, setup name, flags) and an
// 840-byte second block for a companion file (read only for a version above 1). Version 2 when
// fresh; `Size` 1424. The server answers with the names it chose.
#pragma once

#include "quellix/records/ACMFixedMsg.h"

class ACMSendFileStartInfo : public ACMFixedMsg<1424> {
public:
    static constexpr uint32_t kHeadSize = 584;

    ACMSendFileStartInfo();
    ACMSendFileStartInfo(const ACMSendFileStartInfo&) = default;
    // Copies the head, and the second block only when both messages have a version above 1.
    ACMSendFileStartInfo& operator=(const ACMSendFileStartInfo& other);
    ~ACMSendFileStartInfo() override;

    // Consumes 1424 bytes whenever the body holds them; a version-1 body of the head alone consumes
    // 584. A version above 1 without its second block is refused.
    int Save(const char* buffer, uint32_t& length, int swap) override;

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
