// A byte stream held in memory; grows as it is written.
#pragma once

#include "vxutil/AFile.h"

#include <vector>

class AMemFile : public AFile
{
  public:
    // growBytes: the step by which the buffer grows (0 = the buffer cannot grow past its size).
    explicit AMemFile(unsigned growBytes = 1024);
    // A stream over a copy of the bytes, positioned at the start.
    AMemFile(const void* data, size_t size, unsigned growBytes = 0);

    // Replaces the content (position back to the start).
    void Attach(std::vector<uint8_t> bytes, unsigned growBytes = 0);
    void Attach(const void* data, size_t size, unsigned growBytes = 0);
    // Hands the content out and leaves the file empty.
    std::vector<uint8_t> Detach();
    // The content (only the first GetLength() bytes are meaningful).
    const std::vector<uint8_t>& bytes() const { return m_data; }

    bool Open(const char* path, unsigned flags, AFileException* error = nullptr) override;
    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    uint64_t Seek(int64_t offset, SeekPosition from) override;
    uint64_t GetPosition() const override { return m_pos; }
    uint64_t GetLength() const override { return m_data.size(); }
    void SetLength(uint64_t length) override;
    void Flush() override {}
    void Close() override;
    void Abort() override { Close(); }
    bool IsOpen() const override { return true; }

  private:
    std::vector<uint8_t> m_data;
    uint64_t m_pos = 0;
    unsigned m_grow;
};
