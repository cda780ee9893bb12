// A growable block of memory as lock bytes: the clipboard form of a compound file.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "vxutil/IStorage.h"

namespace cfb
{

class MemoryLockBytes final : public ILockBytes
{
  public:
    explicit MemoryLockBytes(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT ReadAt(uint64_t offset, void* buffer, ULONG count, ULONG* read) override;
    HRESULT WriteAt(uint64_t offset, const void* buffer, ULONG count, ULONG* written) override;
    HRESULT Flush() override { return S_OK; }
    HRESULT SetSize(uint64_t size) override;
    HRESULT Stat(STATSTG* stat, DWORD flags) override;

    std::vector<uint8_t> bytes() const;
    // Replaces the whole block (a file written anew hands over its bytes without a copy).
    void replace(std::vector<uint8_t> bytes);
    // Hands the block out and leaves it empty.
    std::vector<uint8_t> take();

  private:
    ~MemoryLockBytes() override = default;

    std::atomic<ULONG> m_refs{1};
    mutable std::mutex m_mutex; // the block may be handed to another thread (the clipboard)
    std::vector<uint8_t> m_bytes;
};

} // namespace cfb
