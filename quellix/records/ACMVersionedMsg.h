// Base of the fixed messages made of a head of H bytes and, for a version above 1, a second block
// up to N bytes. `Save` consumes N bytes whenever the body holds them and H for a version-1 body of
// the head alone; a version above 1 without its second block is refused. Assignment copies the
// head, and the second block only when both messages have a version above 1.
#pragma once

#include "quellix/records/ACMFixedMsg.h"

#include <cstddef>
#include <cstdint>

template <uint32_t N, uint32_t H> class ACMVersionedMsg : public ACMFixedMsg<N>
{
  public:
    static_assert(H <= N);
    static constexpr uint32_t kHeadSize = H;

    // `layout` swaps fields of the head; `secondSwaps` (may be empty) those of the second block.
    ACMVersionedMsg(const ACMLayout& layout, const AMsgField* secondSwaps, size_t secondSwapCount)
        : ACMFixedMsg<N>(layout), m_secondSwaps(secondSwaps), m_secondSwapCount(secondSwapCount)
    {
    }

    int Save(const char* buffer, uint32_t& length, int swap) override
    {
        if (!buffer || length < H)
            return 0;
        const uint8_t* b = reinterpret_cast<const uint8_t*>(buffer);
        const bool second = vxPeekI32(b, swap) > 1;
        if (second && length < N)
            return 0;
        vxCopyBytes(this->m_body.data(), b, second ? N : H);
        // Set first: nothing that follows needs the caller's length any more.
        length = length >= N ? N : H;
        if (swap) {
            this->m_layout->plan.Apply(this->m_body.data(), b);
            if (second && m_secondSwapCount)
                vxSwapFields(this->m_body.data(), m_secondSwaps, m_secondSwapCount);
        }
        return 1;
    }

  protected:
    ACMVersionedMsg(const ACMVersionedMsg&) = default;
    ACMVersionedMsg& operator=(const ACMVersionedMsg& other)
    {
        if (this == &other)
            return *this;
        const bool both = this->GetI32(0) > 1 && other.GetI32(0) > 1;
        vxCopyBytes(this->m_body.data(), other.m_body.data(), both ? N : H);
        this->size = other.size;
        return *this;
    }

  private:
    const AMsgField* m_secondSwaps;
    size_t m_secondSwapCount;
};
