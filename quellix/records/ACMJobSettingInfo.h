// The settings of a job: a 324-byte head (version, file name, setup name), then an embedded
// `ACMJobCommInfo` body and an embedded `ACMJobPrintInfo` body. An absent embedded message is written
// as 4 zero bytes. Version 1 when fresh; a fresh message holds both embedded messages.
#pragma once

#include "ACMFixedMsg.h"
#include "ACMJobCommInfo.h"
#include "ACMJobPrintInfo.h"

#include <memory>

class ACMJobSettingInfo : public ACMFixedMsg<324> {
public:
    ACMJobSettingInfo();
    ACMJobSettingInfo(const ACMJobSettingInfo& other);
    ACMJobSettingInfo& operator=(const ACMJobSettingInfo& other);
    ~ACMJobSettingInfo() override;

    uint32_t Size() override;
    int Get(char* buffer, uint32_t& length) override;
    // Four zero bytes where an embedded message stands mean it is absent. Refuses (0) what the
    // embedded messages refuse and bodies too short for their parts.
    int Save(const char* buffer, uint32_t& length, int swap) override;

    VX_MSG_I32(Version, 0)
    VX_MSG_TEXT(FileName, 4, 256)
    VX_MSG_TEXT(SetupName, 260, 64)

    // The embedded messages, null when absent.
    ACMJobCommInfo* CommInfo() { return comm_.get(); }
    ACMJobPrintInfo* PrintInfo() { return print_.get(); }
    void SetCommInfo(std::unique_ptr<ACMJobCommInfo> m) { comm_ = std::move(m); }
    void SetPrintInfo(std::unique_ptr<ACMJobPrintInfo> m) { print_ = std::move(m); }

private:
    std::unique_ptr<ACMJobCommInfo> comm_;
    std::unique_ptr<ACMJobPrintInfo> print_;
};

// Helpers for embedded messages: 4 zero bytes stand for an absent one.
namespace ACMEmbedded {
uint32_t Size(AMsg* m);
// Writes the message or the 4 zero bytes; false when it does not fit.
bool Put(AMsg* m, char*& p, uint32_t& room);
// Reads an embedded message from `in`: absent (out reset), present (decoded), or false.
template <typename T> bool Take(AMsgReader& in, const char* base, std::unique_ptr<T>& out, int swap)
{
    const uint8_t* marker = in.Peek(4);
    if (!marker)
        return false;
    if (marker[0] == 0 && marker[1] == 0 && marker[2] == 0 && marker[3] == 0) {
        in.Take(4);
        out.reset();
        return true;
    }
    auto m = std::make_unique<T>();
    uint32_t n = static_cast<uint32_t>(in.Remaining());
    if (!m->Save(base + in.Position(), n, swap) || n > in.Remaining())
        return false;
    in.Take(n);
    out = std::move(m);
    return true;
}
} // namespace ACMEmbedded
