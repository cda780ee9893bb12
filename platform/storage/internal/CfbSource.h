// Where the bytes of an opened compound file come from: a disk file (read with pread, no per-sector
// calls) or a lock-bytes object. Stream contents are read from here lazily, extent by extent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vxutil/IStorage.h"

namespace cfb
{

class Source
{
  public:
    virtual ~Source() = default;
    virtual uint64_t size() const = 0;
    // Reads exactly count bytes at offset; throws Error(STG_E_READFAULT) when they are not there.
    virtual void readAt(uint64_t offset, void* buffer, size_t count) = 0;
};

// A disk file. Owns the descriptor, which also carries the writer's lock.
class FileSource final : public Source
{
  public:
    // Takes ownership of fd.
    FileSource(int fd, std::string path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    uint64_t size() const override { return m_size; }
    void readAt(uint64_t offset, void* buffer, size_t count) override;
    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }

  private:
    int m_fd;
    std::string m_path;
    uint64_t m_size = 0;
};

// A lock-bytes object (held with a reference); its size is taken when the source is made.
class LockBytesSource final : public Source
{
  public:
    explicit LockBytesSource(ILockBytes* lockBytes);
    ~LockBytesSource() override;
    LockBytesSource(const LockBytesSource&) = delete;
    LockBytesSource& operator=(const LockBytesSource&) = delete;

    uint64_t size() const override { return m_size; }
    void readAt(uint64_t offset, void* buffer, size_t count) override;
    ILockBytes* lockBytes() const { return m_lockBytes; }

  private:
    ILockBytes* m_lockBytes;
    uint64_t m_size = 0;
};

} // namespace cfb
