/*
 * Packs two job parts into one body, each a 584-byte head followed by its settings message or a
 * short absence marker. Writing measures first and then copies head, settings, head, settings;
 * reading walks the same order twice, once to measure and once to store. The message owns both
 * settings objects, and a null pointer stands for an absent one throughout.
 */
#include "quellix/records/ACMSendLocalJob.h"

ACMSendLocalJob::ACMSendLocalJob()
{
    SetVersion(0, 2);
    m_settings[0] = std::make_unique<ACMJobSettingInfo>();
    m_settings[1] = std::make_unique<ACMJobSettingInfo>();
}

// Clones each settings object, since the unique pointers cannot be shared; a part absent in the
// source stays null here.
ACMSendLocalJob::ACMSendLocalJob(const ACMSendLocalJob& other) : AMsg(other), m_heads(other.m_heads)
{
    for (int i = 0; i < 2; ++i)
        if (other.m_settings[i])
            m_settings[i] = std::make_unique<ACMJobSettingInfo>(*other.m_settings[i]);
}

ACMSendLocalJob& ACMSendLocalJob::operator=(const ACMSendLocalJob& other)
{
    if (this != &other) {
        AMsg::operator=(other);
        m_heads = other.m_heads;
        for (int i = 0; i < 2; ++i)
            m_settings[i] =
                other.m_settings[i] ? std::make_unique<ACMJobSettingInfo>(*other.m_settings[i]) : nullptr;
    }
    return *this;
}

ACMSendLocalJob::~ACMSendLocalJob() = default;

uint32_t ACMSendLocalJob::Size()
{
    // The total is computed afresh on each call because the settings can be changed through
    // Settings() or replaced.
    size = 2 * kHeadSize + ACMEmbedded::Size(m_settings[0].get()) + ACMEmbedded::Size(m_settings[1].get());
    return size;
}

int ACMSendLocalJob::Get(char* buffer, uint32_t& length)
{
    const uint32_t n = Size();
    if (!buffer || length < n) {
        ReportGetFailure("ACMSendLocalJob");
        return 0;
    }
    // Size has measured every embedded message just now: each part is written without asking
    // for its size again.
    char* p = buffer;
    for (int i = 0; i < 2; ++i) {
        vxCopyBytes(p, m_heads[i].data(), kHeadSize);
        p = ACMEmbedded::Write(m_settings[i].get(), p + kHeadSize);
    }
    length = n;
    return 1;
}

int ACMSendLocalJob::Save(const char* buffer, uint32_t& length, int swap)
{
    if (!buffer)
        return 0;
    // Both parts are measured before anything is taken: a body refused leaves the message as it
    // was. What the measure found (where each embedded message ends, where its print part
    // begins, whether it is absent) is what the taking goes by.
    const uint32_t received = length;
    ACMJobSettingInfo::Extent extent[2];
    bool absent[2];
    uint32_t pos = 0;
    for (int i = 0; i < 2; ++i) {
        // Requires a head plus at least the 4 bytes of the absence marker, so the marker can be
        // looked at within the input. Two absent parts take 2 * (584 + 4) = 1176 bytes.
        if (received - pos < kHeadSize + 4)
            return 0;
        pos += kHeadSize;
        absent[i] = ACMEmbedded::Absent(buffer + pos);
        if (absent[i])
            extent[i].total = 4;
        else if (!ACMJobSettingInfo::Measure(buffer + pos, received - pos, swap, extent[i]))
            return 0;
        pos += extent[i].total;
    }
    const char* p = buffer;
    for (int i = 0; i < 2; ++i) {
        vxCopyBytes(m_heads[i].PlaceLike(p), p, kHeadSize);
        p += kHeadSize;
        if (absent[i]) {
            m_settings[i].reset();
        } else {
            // An existing settings object is reused; one is created only if the part was absent
            // before.
            if (!m_settings[i])
                m_settings[i] = std::make_unique<ACMJobSettingInfo>();
            m_settings[i]->Commit(p, extent[i], swap);
        }
        p += extent[i].total;
    }
    size = pos;
    // Reports the bytes consumed, which can be fewer than were received.
    length = pos;
    return 1;
}

int32_t ACMSendLocalJob::GetVersion(int part) const
{
    // Masking with 1 keeps the index in range: part 2 picks head 0, part 3 head 1.
    return vxGetField<int32_t>(m_heads[part & 1].data(), 0);
}

void ACMSendLocalJob::SetVersion(int part, int32_t v)
{
    vxSetField(m_heads[part & 1].data(), 0, v);
}

std::string ACMSendLocalJob::GetPath(int part) const
{
    return vxGetText(m_heads[part & 1].data() + kPathOffset, kPathSize);
}

void ACMSendLocalJob::SetPath(int part, std::string_view path)
{
    vxSetText(m_heads[part & 1].data() + kPathOffset, kPathSize, path);
}

std::string ACMSendLocalJob::GetSetupName(int part) const
{
    return vxGetText(m_heads[part & 1].data() + kSetupNameOffset, kSetupNameSize);
}

void ACMSendLocalJob::SetSetupName(int part, std::string_view name)
{
    vxSetText(m_heads[part & 1].data() + kSetupNameOffset, kSetupNameSize, name);
}

int32_t ACMSendLocalJob::GetFlags(int part) const
{
    return vxGetField<int32_t>(m_heads[part & 1].data(), kFlagsOffset);
}

void ACMSendLocalJob::SetFlags(int part, int32_t flags)
{
    vxSetField(m_heads[part & 1].data(), kFlagsOffset, flags);
}
