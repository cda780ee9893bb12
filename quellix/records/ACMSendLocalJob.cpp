#include "ACMSendLocalJob.h"

ACMSendLocalJob::ACMSendLocalJob()
{
    SetVersion(0, 2);
    settings_[0] = std::make_unique<ACMJobSettingInfo>();
    settings_[1] = std::make_unique<ACMJobSettingInfo>();
}

ACMSendLocalJob::ACMSendLocalJob(const ACMSendLocalJob& other) : AMsg(other), heads_(other.heads_)
{
    for (int i = 0; i < 2; ++i)
        if (other.settings_[i])
            settings_[i] = std::make_unique<ACMJobSettingInfo>(*other.settings_[i]);
}

ACMSendLocalJob& ACMSendLocalJob::operator=(const ACMSendLocalJob& other)
{
    if (this != &other) {
        AMsg::operator=(other);
        heads_ = other.heads_;
        for (int i = 0; i < 2; ++i)
            settings_[i] = other.settings_[i] ? std::make_unique<ACMJobSettingInfo>(*other.settings_[i]) : nullptr;
    }
    return *this;
}

ACMSendLocalJob::~ACMSendLocalJob() = default;

uint32_t ACMSendLocalJob::Size()
{
    size = 2 * kHeadSize + ACMEmbedded::Size(settings_[0].get()) + ACMEmbedded::Size(settings_[1].get());
    return size;
}

int ACMSendLocalJob::Get(char* buffer, uint32_t& length)
{
    const uint32_t n = Size();
    if (!buffer || length < n) {
        ReportGetFailure("ACMSendLocalJob");
        return 0;
    }
    char* p = buffer;
    uint32_t room = n;
    for (int i = 0; i < 2; ++i) {
        std::memcpy(p, heads_[i].data(), kHeadSize);
        p += kHeadSize;
        room -= kHeadSize;
        if (!ACMEmbedded::Put(settings_[i].get(), p, room))
            return 0;
    }
    length = n;
    return 1;
}

int ACMSendLocalJob::Save(const char* buffer, uint32_t& length, int swap)
{
    if (!buffer)
        return 0;
    AMsgReader in(buffer, length);
    std::array<std::array<uint8_t, kHeadSize>, 2> heads;
    std::unique_ptr<ACMJobSettingInfo> settings[2];
    for (int i = 0; i < 2; ++i) {
        const uint8_t* h = in.Take(kHeadSize);
        if (!h)
            return 0;
        std::memcpy(heads[i].data(), h, kHeadSize);
        if (!ACMEmbedded::Take(in, buffer, settings[i], swap))
            return 0;
    }
    heads_ = heads;
    settings_[0] = std::move(settings[0]);
    settings_[1] = std::move(settings[1]);
    size = static_cast<uint32_t>(in.Position());
    length = static_cast<uint32_t>(in.Position());
    return 1;
}

int32_t ACMSendLocalJob::GetVersion(int part) const { return vxGetField<int32_t>(heads_[part & 1].data(), 0); }
void ACMSendLocalJob::SetVersion(int part, int32_t v) { vxSetField(heads_[part & 1].data(), 0, v); }
std::string ACMSendLocalJob::GetPath(int part) const { return vxGetText(heads_[part & 1].data() + 4, 256); }
void ACMSendLocalJob::SetPath(int part, std::string_view path) { vxSetText(heads_[part & 1].data() + 4, 256, path); }
std::string ACMSendLocalJob::GetSetupName(int part) const { return vxGetText(heads_[part & 1].data() + 516, 64); }
void ACMSendLocalJob::SetSetupName(int part, std::string_view name)
{
    vxSetText(heads_[part & 1].data() + 516, 64, name);
}
int32_t ACMSendLocalJob::GetFlags(int part) const { return vxGetField<int32_t>(heads_[part & 1].data(), 580); }
void ACMSendLocalJob::SetFlags(int part, int32_t flags) { vxSetField(heads_[part & 1].data(), 580, flags); }
