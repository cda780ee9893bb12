#include "ACMJobSettingInfo.h"

#include <iterator>

namespace {
const AMsgField kSwap[] = {{0, 4}};
const ACMLayout kJobSettingInfoLayout = {"ACMJobSettingInfo", kSwap, std::size(kSwap)};
} // namespace

uint32_t ACMEmbedded::Size(AMsg* m) { return m ? m->Size() : 4; }

bool ACMEmbedded::Put(AMsg* m, char*& p, uint32_t& room)
{
    if (!m) {
        if (room < 4)
            return false;
        std::memset(p, 0, 4);
        p += 4;
        room -= 4;
        return true;
    }
    uint32_t n = room;
    if (!m->Get(p, n))
        return false;
    p += n;
    room -= n;
    return true;
}

ACMJobSettingInfo::ACMJobSettingInfo()
    : ACMFixedMsg(kJobSettingInfoLayout), comm_(std::make_unique<ACMJobCommInfo>()),
      print_(std::make_unique<ACMJobPrintInfo>())
{
    SetI32(0, 1);
    size = 0;
}

ACMJobSettingInfo::ACMJobSettingInfo(const ACMJobSettingInfo& other)
    : ACMFixedMsg(other), comm_(other.comm_ ? std::make_unique<ACMJobCommInfo>(*other.comm_) : nullptr),
      print_(other.print_ ? std::make_unique<ACMJobPrintInfo>(*other.print_) : nullptr)
{
}

ACMJobSettingInfo& ACMJobSettingInfo::operator=(const ACMJobSettingInfo& other)
{
    if (this != &other) {
        ACMFixedMsg::operator=(other);
        comm_ = other.comm_ ? std::make_unique<ACMJobCommInfo>(*other.comm_) : nullptr;
        print_ = other.print_ ? std::make_unique<ACMJobPrintInfo>(*other.print_) : nullptr;
    }
    return *this;
}

ACMJobSettingInfo::~ACMJobSettingInfo() = default;

uint32_t ACMJobSettingInfo::Size()
{
    size = kBodySize + ACMEmbedded::Size(comm_.get()) + ACMEmbedded::Size(print_.get());
    return size;
}

int ACMJobSettingInfo::Get(char* buffer, uint32_t& length)
{
    const uint32_t n = Size();
    if (!buffer || length < n) {
        ReportGetFailure("ACMJobSettingInfo");
        return 0;
    }
    char* p = buffer;
    std::memcpy(p, body_.data(), kBodySize);
    p += kBodySize;
    uint32_t room = n - kBodySize;
    if (!ACMEmbedded::Put(comm_.get(), p, room) || !ACMEmbedded::Put(print_.get(), p, room))
        return 0;
    length = n;
    return 1;
}

int ACMJobSettingInfo::Save(const char* buffer, uint32_t& length, int swap)
{
    if (!buffer)
        return 0;
    AMsgReader in(buffer, length);
    const uint8_t* head = in.Take(kBodySize);
    if (!head)
        return 0;
    std::array<uint8_t, kBodySize> h;
    std::memcpy(h.data(), head, kBodySize);
    if (swap)
        vxSwapFields(h.data(), kSwap);
    std::unique_ptr<ACMJobCommInfo> comm;
    std::unique_ptr<ACMJobPrintInfo> print;
    if (!ACMEmbedded::Take(in, buffer, comm, swap) || !ACMEmbedded::Take(in, buffer, print, swap))
        return 0;
    body_ = h;
    comm_ = std::move(comm);
    print_ = std::move(print);
    size = static_cast<uint32_t>(in.Position());
    length = static_cast<uint32_t>(in.Position());
    return 1;
}
