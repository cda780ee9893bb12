// Helpers of the message tests: encode a message, reverse fields of an encoded body, capture the
// library's notices.
#pragma once

#include "comm/ACommLog.h"
#include "comm/AMsg.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

inline std::vector<uint8_t> Encode(AMsg& m)
{
    std::vector<uint8_t> out(m.Size());
    uint32_t n = static_cast<uint32_t>(out.size());
    if (!m.Get(reinterpret_cast<char*>(out.data()), n))
        return {};
    out.resize(n);
    return out;
}

// Decodes into `m`; returns the result and the consumed length.
inline std::pair<int, uint32_t> Decode(AMsg& m, const std::vector<uint8_t>& body, int swap)
{
    uint32_t n = static_cast<uint32_t>(body.size());
    int r = m.Save(reinterpret_cast<const char*>(body.data()), n, swap);
    return {r, n};
}

// Multi-byte fields of a message body, written by hand from its wire layout (offset and width of
// each field in the body as sent): `count` fields of `width` bytes, `stride` apart.
struct Field {
    size_t offset;
    int width;
    int count = 1;
    size_t stride = 0;
};

inline void Reverse(std::vector<uint8_t>& b, const std::vector<Field>& fields, size_t base = 0)
{
    for (const Field& f : fields)
        for (int k = 0; k < f.count; ++k) {
            size_t off = base + f.offset + k * (f.stride ? f.stride : static_cast<size_t>(f.width));
            std::reverse(b.begin() + static_cast<long>(off), b.begin() + static_cast<long>(off + f.width));
        }
}

inline void FillRandom(uint8_t* p, size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    for (size_t i = 0; i < n; ++i)
        p[i] = static_cast<uint8_t>(rng());
}

template <typename T> inline void Put(std::vector<uint8_t>& b, size_t off, T v)
{
    std::memcpy(b.data() + off, &v, sizeof v);
}

inline void PutText(std::vector<uint8_t>& b, size_t off, const std::string& s)
{
    std::memcpy(b.data() + off, s.data(), s.size());
}

// Collects the library's notices while alive.
class LogCapture
{
  public:
    LogCapture()
    {
        old_ = vxCommSetLogSink([this](const std::string& text, const std::string& caption) {
            entries.emplace_back(caption, text);
        });
    }
    ~LogCapture() { vxCommSetLogSink(old_); }
    std::vector<std::pair<std::string, std::string>> entries; // caption, text

  private:
    ACommLogSink old_;
};
