// The settings of a job: a 324-byte head (version, file name, setup name), then an embedded
// `ACMJobCommInfo` body and an embedded `ACMJobPrintInfo` body. An absent embedded message is written
// as 4 zero bytes. Version 1 when fresh; a fresh message holds both embedded messages.
#pragma once

#include "quellix/records/ACMFixedMsg.h"
#include "quellix/records/ACMJobCommInfo.h"
#include "quellix/records/ACMJobPrintInfo.h"

#include <cstring>
#include <memory>

class ACMJobSettingInfo final : public ACMFixedMsg<324>
{
  public:
    ACMJobSettingInfo();
    ACMJobSettingInfo(const ACMJobSettingInfo& other);
    ACMJobSettingInfo& operator=(const ACMJobSettingInfo& other);
    ~ACMJobSettingInfo() override;

    uint32_t Size() override;
    int Get(char* buffer, uint32_t& length) override;
    // Writes the body as `Get` does, after a call of `Size`, into room the caller has made for
    // it; returns the end of what it wrote.
    char* Write(char* p) const;
    // Four zero bytes where an embedded message stands mean it is absent. Refuses (0) what the
    // embedded messages refuse and bodies too short for their parts.
    int Save(const char* buffer, uint32_t& length, int swap) override;
    // The length a received body of this class occupies, when it is well formed (else false).
    static bool Measure(const char* buffer, uint32_t length, int swap, uint32_t& consumed);
    // Takes a body that `Measure` accepted as `consumed` bytes long.
    void Commit(const char* buffer, uint32_t consumed, int swap);
    // Where the parts of a received body lie: the length of its embedded common settings and that
    // of the whole body.
    struct Extent {
        uint32_t commLength = 0;
        uint32_t total = 0;
    };
    // `Measure` that keeps where the print part begins, and the `Commit` of a body so measured,
    // which does not look for it again.
    static bool Measure(const char* buffer, uint32_t length, int swap, Extent& extent)
    {
        return MeasureParts(buffer, length, swap, extent.commLength, extent.total);
    }
    void Commit(const char* buffer, const Extent& extent, int swap)
    {
        CommitParts(buffer, extent.commLength, extent.total, swap);
    }

    VX_MSG_I32(Version, 0)
    VX_MSG_TEXT(FileName, 4, 256)
    VX_MSG_TEXT(SetupName, 260, 64)

    // The embedded messages, null when absent.
    ACMJobCommInfo* CommInfo() { return m_comm.get(); }
    ACMJobPrintInfo* PrintInfo() { return m_print.get(); }
    void SetCommInfo(std::unique_ptr<ACMJobCommInfo> m) { m_comm = std::move(m); }
    void SetPrintInfo(std::unique_ptr<ACMJobPrintInfo> m) { m_print = std::move(m); }

  private:
    // Inline (below), so that a message that embeds this one measures and takes it without calls.
    static inline bool MeasureParts(const char* buffer, uint32_t length, int swap, uint32_t& commLength,
                                    uint32_t& consumed);
    inline void CommitParts(const char* buffer, uint32_t commLength, uint32_t total, int swap);

    std::unique_ptr<ACMJobCommInfo> m_comm;
    std::unique_ptr<ACMJobPrintInfo> m_print;
};

// Helpers for embedded messages: 4 zero bytes stand for an absent one.
// They take the embedded message's own class, so that the calls of its `Size` and `Write` go
// straight to that class's (every embedded class is final) rather than through its table of
// operations.
namespace ACMEmbedded
{
// Whether the 4 bytes at `p` are the zero bytes of an absent message (one test of them as a word).
inline bool Absent(const char* p)
{
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word == 0;
}
template <typename T> uint32_t Size(T* m)
{
    return m ? m->Size() : 4;
}
// Writes the message (after a call of its `Size`) or the 4 zero bytes into room the caller has
// made for them; returns the end of what it wrote.
template <typename T> char* Write(const T* m, char* p)
{
    if (!m) {
        std::memset(p, 0, 4);
        return p + 4;
    }
    return m->Write(p);
}
// The length of an embedded message of class T (or of its 4 zero bytes) at `p`; false when it is
// malformed or does not fit.
template <typename T> bool Measure(const char* p, uint32_t length, int swap, uint32_t& consumed)
{
    if (length < 4)
        return false;
    if (Absent(p)) {
        consumed = 4;
        return true;
    }
    return T::Measure(p, length, swap, consumed);
}
// Takes a measured embedded message: none for 4 zero bytes, else decoded into `out` (created when
// absent). Always inline: the decode of an enclosing message then goes straight to the copies.
template <typename T>
[[gnu::always_inline]] inline void Commit(const char* p, uint32_t consumed, int swap, std::unique_ptr<T>& out)
{
    if (consumed == 4 && Absent(p)) {
        out.reset();
        return;
    }
    if (!out)
        out = std::make_unique<T>();
    out->Commit(p, consumed, swap);
}
} // namespace ACMEmbedded

inline bool ACMJobSettingInfo::MeasureParts(const char* buffer, uint32_t length, int swap,
                                            uint32_t& commLength, uint32_t& consumed)
{
    if (!buffer || length < kBodySize)
        return false;
    uint32_t pos = kBodySize, c = 0;
    if (!ACMEmbedded::Measure<ACMJobCommInfo>(buffer + pos, length - pos, swap, commLength))
        return false;
    pos += commLength;
    if (!ACMEmbedded::Measure<ACMJobPrintInfo>(buffer + pos, length - pos, swap, c))
        return false;
    consumed = pos + c;
    return true;
}

inline void ACMJobSettingInfo::CommitParts(const char* buffer, uint32_t commLength, uint32_t total, int swap)
{
    vxCopyBytes(m_body.data(), buffer, kBodySize);
    if (swap)
        vxSwapFields(m_body.data(), m_layout->swaps, m_layout->swapCount);
    ACMEmbedded::Commit(buffer + kBodySize, commLength, swap, m_comm);
    const uint32_t pos = kBodySize + commLength;
    ACMEmbedded::Commit(buffer + pos, total - pos, swap, m_print);
    size = total;
}
