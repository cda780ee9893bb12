// Base of the messages of the link whose body is a fixed block of bytes, and of the head of the
// messages with counted parts. The body is kept in wire layout (host order) and copied to and from
// the wire with one block copy; the swap list is the class's table of numeric fields.
#pragma once

#include "comm/AMsg.h"
#include "comm/AMsgCodec.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// What the codec needs to know of a message class: its name, its swap table, and the swap plan
// made of the table once, when the class's layout is made.
struct ACMLayout {
    constexpr ACMLayout(const char* name, const AMsgField* fields, size_t fieldCount)
        : className(name), swaps(fields), swapCount(fieldCount), plan(fields, fieldCount)
    {
    }

    const char* className;
    const AMsgField* swaps;
    size_t swapCount;
    AMsgSwapPlan plan;
};

// The bytes of a fixed block of a message (N bytes, zero when made). A large block keeps 63 bytes
// of room, so that a decode that overwrites the whole block can first move its start to the offset
// within a 64-byte line that the received bytes have (`PlaceLike`): the C library copies a block of
// a few KiB about a quarter faster between addresses that agree there than between addresses that
// do not, and the blocks of a message sit at any offset of the received buffer.
template <size_t N, bool Placed = (N >= 512)> class ACMBlock
{
  public:
    uint8_t* data() { return m_bytes.data(); }
    const uint8_t* data() const { return m_bytes.data(); }
    // A small block stays where it is.
    uint8_t* PlaceLike(const void*) { return data(); }

  private:
    std::array<uint8_t, N> m_bytes{};
};

template <size_t N> class ACMBlock<N, true>
{
  public:
    uint8_t* data() { return m_bytes + m_shift; }
    const uint8_t* data() const { return m_bytes + m_shift; }
    // Moves the start of the block to the offset within a 64-byte line that `source` has and
    // returns it. The block's bytes are not kept: the caller writes all N of them next.
    uint8_t* PlaceLike(const void* source)
    {
        m_shift = static_cast<uint8_t>(reinterpret_cast<uintptr_t>(source) & 63);
        return data();
    }

  private:
    alignas(64) uint8_t m_bytes[N + 63]{};
    uint8_t m_shift = 0;
};

// A block of bytes of any length (the lists of entries after a message's head), zero where it
// grows. A decode places a large one as ACMBlock does: at the offset within a 64-byte line of the
// bytes it is copied from.
class ACMBytes
{
  public:
    uint8_t* data() { return m_store.data() + m_shift; }
    const uint8_t* data() const { return m_store.data() + m_shift; }
    size_t size() const { return m_size; }
    void clear() { m_size = 0; }
    void resize(size_t n)
    {
        if (m_store.size() < m_shift + n)
            m_store.resize(m_shift + n);
        if (n > m_size)
            std::memset(data() + m_size, 0, n - m_size);
        m_size = n;
    }
    // The block becomes a copy of the n bytes at `source`.
    void assign(const uint8_t* source, size_t n)
    {
        if (n < kPlacedFrom) {
            m_shift = 0;
            if (m_store.size() < n)
                m_store.resize(n);
        } else {
            if (m_store.size() < n + 63)
                m_store.resize(n + 63);
            m_shift = static_cast<uint8_t>(
                (reinterpret_cast<uintptr_t>(source) - reinterpret_cast<uintptr_t>(m_store.data())) & 63);
        }
        vxCopyBytes(data(), source, n);
        m_size = n;
    }

  private:
    // Below this a copy gains too little from its place to be worth the room.
    static constexpr size_t kPlacedFrom = 512;
    std::vector<uint8_t> m_store;
    size_t m_size = 0;
    uint8_t m_shift = 0;
};

template <uint32_t N> class ACMFixedMsg : public AMsg
{
  public:
    static constexpr uint32_t kBodySize = N;

    explicit ACMFixedMsg(const ACMLayout& layout) : AMsg(N), m_layout(&layout) {}

    uint32_t Size() override { return N; }

    int Get(char* buffer, uint32_t& length) override
    {
        if (!buffer || length < N) {
            ReportGetFailure(m_layout->className);
            return 0;
        }
        vxCopyFixed<N>(buffer, m_body.data());
        length = N;
        return 1;
    }

    int Save(const char* buffer, uint32_t& length, int swap) override
    {
        if (!buffer || length < N)
            return 0;
        // Set first: nothing that follows needs the caller's length any more.
        length = N;
        if constexpr (N % 4 == 0) {
            // A body made of 32-bit numbers only is reversed word by word on its way in.
            if (swap && m_layout->plan.LeadingWords() == N / 4) {
                vxSwapWords<N / 4>(m_body.data(), reinterpret_cast<const uint8_t*>(buffer));
                return 1;
            }
        }
        vxCopyFixed<N>(m_body.PlaceLike(buffer), buffer);
        if (swap)
            m_layout->plan.Apply(m_body.data(), reinterpret_cast<const uint8_t*>(buffer));
        return 1;
    }

    const uint8_t* Body() const { return m_body.data(); }
    uint8_t* Body() { return m_body.data(); }

    // Field access by body offset (host order).
    int32_t GetI32(size_t offset) const { return vxGetField<int32_t>(m_body.data(), offset); }
    void SetI32(size_t offset, int32_t v) { vxSetField(m_body.data(), offset, v); }
    int16_t GetI16(size_t offset) const { return vxGetField<int16_t>(m_body.data(), offset); }
    void SetI16(size_t offset, int16_t v) { vxSetField(m_body.data(), offset, v); }
    float GetF32(size_t offset) const { return vxGetField<float>(m_body.data(), offset); }
    void SetF32(size_t offset, float v) { vxSetField(m_body.data(), offset, v); }
    double GetF64(size_t offset) const { return vxGetField<double>(m_body.data(), offset); }
    void SetF64(size_t offset, double v) { vxSetField(m_body.data(), offset, v); }
    std::string GetText(size_t offset, size_t n) const { return vxGetText(m_body.data() + offset, n); }
    void SetText(size_t offset, size_t n, std::string_view s) { vxSetText(m_body.data() + offset, n, s); }

    const ACMLayout& Layout() const { return *m_layout; }

  protected:
    ACMFixedMsg(const ACMFixedMsg&) = default;
    ACMFixedMsg& operator=(const ACMFixedMsg&) = default;

    const ACMLayout* m_layout;
    ACMBlock<N> m_body;
};

// Named accessors of one field.
#define VX_MSG_I32(Name, offset)                                                                             \
    int32_t Get##Name() const                                                                                \
    {                                                                                                        \
        return GetI32(offset);                                                                               \
    }                                                                                                        \
    void Set##Name(int32_t v)                                                                                \
    {                                                                                                        \
        SetI32(offset, v);                                                                                   \
    }
#define VX_MSG_F64(Name, offset)                                                                             \
    double Get##Name() const                                                                                 \
    {                                                                                                        \
        return GetF64(offset);                                                                               \
    }                                                                                                        \
    void Set##Name(double v)                                                                                 \
    {                                                                                                        \
        SetF64(offset, v);                                                                                   \
    }
#define VX_MSG_TEXT(Name, offset, n)                                                                         \
    std::string Get##Name() const                                                                            \
    {                                                                                                        \
        return GetText(offset, n);                                                                           \
    }                                                                                                        \
    void Set##Name(std::string_view s)                                                                       \
    {                                                                                                        \
        SetText(offset, n, s);                                                                               \
    }
