// Base of the messages whose body is a fixed head followed by parts that the head counts (lists of
// fixed-size entries, blocks that only some versions carry). The class names its parts in wire
// order; `Size` and `Get` are then the same for every such message: the head, then every part.
//
// `Save` takes the head, lets the class take its parts from what follows (`TakeParts`; nothing is
// changed when they are not all there), then copies the head, swaps it when asked and lets the
// class keep the parts it took (`KeepParts`). A class whose head itself depends on its version, or
// whose parts are nested, reads its body in its own `Save`.
#pragma once

#include "quellix/records/ACMFixedMsg.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

// One part of a message after its head: where its bytes are and how many.
struct ACMPart {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// The parts of one message, held in place: `Size` and `Get` list them on every call, and a list
// on the heap would cost an allocation each time (several for one nested message). No message has
// more than kMaxParts parts; adding one more is a fault of the class that adds it.
class ACMParts
{
  public:
    static constexpr size_t kMaxParts = 8;

    // Parts are added one by one (`push_back`): a list given at once would be laid out in memory
    // field by field and read back as whole parts, a read that waits for the fields' stores.
    ACMParts() = default;
    void push_back(const ACMPart& part)
    {
        if (m_count == kMaxParts)
            throw std::length_error("a message has more parts than ACMParts holds");
        m_parts[m_count++] = part;
    }
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    const ACMPart& operator[](size_t i) const { return m_parts[i]; }
    const ACMPart* begin() const { return m_parts.data(); }
    const ACMPart* end() const { return m_parts.data() + m_count; }

  private:
    std::array<ACMPart, kMaxParts> m_parts{};
    size_t m_count = 0;
};

template <uint32_t N> class ACMCountedMsg : public ACMFixedMsg<N>
{
  public:
    using ACMFixedMsg<N>::ACMFixedMsg;

    uint32_t Size() override
    {
        StoreCounts();
        this->size = static_cast<uint32_t>(N + PartsSize());
        return this->size;
    }

    int Get(char* buffer, uint32_t& length) override
    {
        const uint32_t n = Size();
        if (!buffer || length < n) {
            this->ReportGetFailure(this->m_layout->className);
            return 0;
        }
        char* p = buffer;
        vxCopyBytes(p, this->m_body.data(), N);
        p += N;
        for (const ACMPart& part : Parts()) {
            if (part.size)
                vxCopyBytes(p, part.data, part.size);
            p += part.size;
        }
        length = n;
        return 1;
    }

    int Save(const char* buffer, uint32_t& length, int swap) override
    {
        if (!buffer)
            return 0;
        AMsgReader in(buffer, length);
        const uint8_t* head = in.Take(N);
        if (!head)
            return 0;
        ACMParts taken;
        if (!TakeParts(head, in, swap, taken))
            return 0;
        vxCopyBytes(this->m_body.PlaceLike(head), head, N);
        if (swap)
            SwapHead();
        KeepParts(taken, swap);
        this->size = static_cast<uint32_t>(N + PartsSize());
        length = static_cast<uint32_t>(in.Position());
        return 1;
    }

  protected:
    ACMCountedMsg(const ACMCountedMsg&) = default;
    ACMCountedMsg& operator=(const ACMCountedMsg&) = default;

    // Writes the counts of the parts into the head.
    virtual void StoreCounts() = 0;
    // The parts after the head, in wire order.
    virtual ACMParts Parts() const = 0;
    // Takes the parts that follow the head `head` (wire order, swapped when `swap`) from `in` into
    // `taken`; false when they are not all there. The default takes none and refuses: a class that
    // uses the shared `Save` overrides it.
    virtual bool TakeParts(const uint8_t* head, AMsgReader& in, int swap, ACMParts& taken)
    {
        (void)head;
        (void)in;
        (void)swap;
        (void)taken;
        return false;
    }
    // Keeps the parts `TakeParts` took (swapping them when `swap`).
    virtual void KeepParts(const ACMParts& taken, int swap)
    {
        (void)taken;
        (void)swap;
    }
    // Swaps the numeric fields of the head just copied.
    virtual void SwapHead() { this->m_layout->plan.Apply(this->m_body.data(), this->m_body.data()); }

    // Takes a list of fixed-size entries whose count the head holds at `countOffset`.
    static bool TakeCounted(const uint8_t* head, size_t countOffset, size_t entrySize, AMsgReader& in,
                            int swap, ACMParts& taken)
    {
        const int32_t count = vxPeekI32(head + countOffset, swap);
        if (!vxCountFits(count, entrySize, in.Remaining()))
            return false;
        const size_t bytes = static_cast<size_t>(count) * entrySize;
        taken.push_back({in.Take(bytes), bytes});
        return true;
    }

  private:
    size_t PartsSize() const
    {
        size_t n = 0;
        for (const ACMPart& part : Parts())
            n += part.size;
        return n;
    }
};
