// A map from 16-bit words to untyped pointers, with the interface of AMapCore. The keys address
// their slots directly (pages of 256 slots made on first use), so a look-up is two indexings:
// the tool engine asks it for every command and every update of a command's state. Walking goes
// in key order; a position stays valid until its own entry is removed.
#pragma once

#include "vxutil/APosition.h"

#include <cstdint>
#include <cstring>
#include <memory>

class AMapWordToPtr
{
  public:
    explicit AMapWordToPtr(int blockSize = 10) { (void)blockSize; }
    AMapWordToPtr(const AMapWordToPtr& other) { *this = other; }
    AMapWordToPtr& operator=(const AMapWordToPtr& other)
    {
        if (this == &other)
            return *this;
        RemoveAll();
        for (int p = 0; p < kPages; ++p)
            if (other.m_pages[p])
                m_pages[p] = std::make_unique<Page>(*other.m_pages[p]);
        m_count = other.m_count;
        return *this;
    }
    ~AMapWordToPtr() = default;

    int GetCount() const { return m_count; }
    int GetSize() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

    // The value of key into value; false (value unchanged) when absent.
    bool Lookup(uint16_t key, void*& value) const
    {
        const Page* page = m_pages[key >> 8].get();
        if (!page || !page->has(key & 0xFF))
            return false;
        value = page->values[key & 0xFF];
        return true;
    }
    // The value of key, null when key is absent (or mapped to null). Absent pages read as an empty
    // page, so the look-up takes no branch on whether the key is there.
    void* GetValue(uint16_t key) const
    {
        // Chooses the page by masks rather than a test: keys that are there and keys that are not
        // come in any mix, and a mispredicted branch would cost more than the whole look-up.
        const auto page = reinterpret_cast<uintptr_t>(m_pages[key >> 8].get());
        const uintptr_t there = uintptr_t{0} - static_cast<uintptr_t>(page != 0);
        const auto chosen = (page & there) | (reinterpret_cast<uintptr_t>(&s_emptyPage) & ~there);
        return reinterpret_cast<const Page*>(chosen)->values[key & 0xFF];
    }
    void SetAt(uint16_t key, void* value) { (*this)[key] = value; }
    // The value slot of key, added (null) when absent.
    void*& operator[](uint16_t key)
    {
        std::unique_ptr<Page>& page = m_pages[key >> 8];
        if (!page)
            page = std::make_unique<Page>();
        const unsigned slot = key & 0xFF;
        if (!page->has(slot)) {
            page->present[slot >> 6] |= uint64_t{1} << (slot & 63);
            page->values[slot] = nullptr;
            ++m_count;
        }
        return page->values[slot];
    }
    bool RemoveKey(uint16_t key)
    {
        Page* page = m_pages[key >> 8].get();
        const unsigned slot = key & 0xFF;
        if (!page || !page->has(slot))
            return false;
        page->present[slot >> 6] &= ~(uint64_t{1} << (slot & 63));
        page->values[slot] = nullptr;
        --m_count;
        return true;
    }
    void RemoveAll()
    {
        for (auto& page : m_pages)
            page.reset();
        m_count = 0;
    }

    POSITION GetStartPosition() const { return toPos(nextFrom(0)); }
    void GetNextAssoc(POSITION& pos, uint16_t& key, void*& value) const
    {
        if (!pos)
            return;
        const unsigned k = static_cast<unsigned>(reinterpret_cast<uintptr_t>(pos) - 1);
        key = static_cast<uint16_t>(k);
        const Page* page = m_pages[k >> 8].get();
        value = page ? page->values[k & 0xFF] : nullptr;
        pos = toPos(nextFrom(k + 1));
    }

  private:
    static constexpr int kPages = 256;
    struct Page {
        Page() { std::memset(present, 0, sizeof present); }
        bool has(unsigned slot) const { return (present[slot >> 6] >> (slot & 63)) & 1; }
        void* values[256] = {};
        uint64_t present[4];
    };
    // The first present key at or after from, or 0x10000 when there is none.
    unsigned nextFrom(unsigned from) const
    {
        for (unsigned k = from; k < 0x10000;) {
            const Page* page = m_pages[k >> 8].get();
            if (!page) {
                k = (k | 0xFF) + 1;
                continue;
            }
            if (page->has(k & 0xFF))
                return k;
            ++k;
        }
        return 0x10000;
    }
    static POSITION toPos(unsigned key)
    {
        return key >= 0x10000 ? nullptr : reinterpret_cast<POSITION>(static_cast<uintptr_t>(key) + 1);
    }

    static inline const Page s_emptyPage{};

    std::unique_ptr<Page> m_pages[kPages];
    int m_count = 0;
};
