#include "comm/ACommFrameReader.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr size_t kInitialReserve = 64 * 1024;
}

bool ACommFrameReader::Feed(const uint8_t* p, size_t n, const FrameHandler& onFrame)
{
    if (broken_)
        return false;
    while (n > 0) {
        if (!inBody_) {
            const size_t take = std::min(n, kCommFrameHeader - headerGot_);
            std::memcpy(header_ + headerGot_, p, take);
            headerGot_ += take;
            p += take;
            n -= take;
            if (headerGot_ < kCommFrameHeader)
                return true;
            headerGot_ = 0;
            if (!vxCommDecodeHeader(header_, current_, &error_)) {
                broken_ = true;
                return false;
            }
            inBody_ = true;
            body_.clear();
            body_.reserve(std::min<size_t>(current_.length, kInitialReserve));
        }
        const size_t take = std::min<size_t>(n, current_.length - body_.size());
        body_.insert(body_.end(), p, p + take);
        p += take;
        n -= take;
        if (body_.size() == current_.length) {
            inBody_ = false;
            std::vector<uint8_t> body = std::move(body_);
            body_ = {};
            if (!onFrame(current_.id, std::move(body), current_.swap)) {
                error_ = "frame refused";
                broken_ = true;
                return false;
            }
        }
    }
    return true;
}
