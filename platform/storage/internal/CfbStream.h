// A stream element opened from a compound file. Reads come from memory or straight from the file;
// the first change brings the stream's bytes into memory.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "storage/internal/CfbDocument.h"
#include "storage/internal/CfbNode.h"
#include "vxutil/IStorage.h"

namespace cfb
{

class Stream final : public IStream
{
  public:
    Stream(std::shared_ptr<Document> doc, std::shared_ptr<Node> node, DWORD mode, bool writable);

    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override;
    HRESULT Seek(int64_t move, DWORD origin, uint64_t* newPosition) override;
    HRESULT SetSize(uint64_t size) override;
    HRESULT Commit(DWORD flags) override;
    HRESULT Revert() override;
    HRESULT Stat(STATSTG* stat, DWORD flags) override;
    // Takes the vector's storage when the stream is empty, in memory and written from its start.
    HRESULT WriteOwned(std::vector<uint8_t>& bytes, ULONG* written,
                       const std::shared_ptr<ABufferPool>& returnTo) override;

  private:
    ~Stream() override = default;
    HRESULT state() const;

    std::atomic<ULONG> m_refs{1};
    std::shared_ptr<Document> m_doc;
    std::shared_ptr<Node> m_node;
    DWORD m_mode;
    bool m_writable;
    uint64_t m_position = 0;

    // Read-ahead of contents still in the file, so that many small reads cost one file read.
    std::vector<uint8_t> m_ahead;
    uint64_t m_aheadStart = 0;
    uint64_t m_aheadVersion = ~uint64_t{0};
};

// Fills a STATSTG record for an element.
void fillStat(const Node& node, STATSTG* stat, DWORD flags, DWORD mode);

} // namespace cfb
