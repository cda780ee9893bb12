// A byte stream over a stream of a compound file (IStream of platform/storage/IStorage.h).
// The file holds one reference to the stream while attached.
#pragma once

#include "vxutil/AFile.h"

#include <cstdint>
#include <memory>
#include <vector>

class ABufferPool;

class IStream;

class AStreamFile : public AFile
{
  public:
    AStreamFile() = default;
    // Attaches the stream, taking a reference of its own.
    explicit AStreamFile(IStream* stream);
    ~AStreamFile() override;

    void Attach(IStream* stream);
    // Hands the stream back together with the file's reference (the caller releases it).
    IStream* Detach();
    IStream* GetStream() const { return m_stream; }

    bool Open(const char* path, unsigned flags, AFileException* error = nullptr) override;
    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    // Writes the bytes, letting the stream take over the vector's storage where it can (see
    // IStream::WriteOwned) and giving it to returnTo (when not null) once it no longer holds it;
    // the vector is left empty.
    void WriteOwned(std::vector<uint8_t>& bytes, const std::shared_ptr<ABufferPool>& returnTo);
    uint64_t Seek(int64_t offset, SeekPosition from) override;
    uint64_t GetPosition() const override;
    uint64_t GetLength() const override;
    void SetLength(uint64_t length) override;
    void Flush() override;
    void Close() override; // releases the stream
    void Abort() override { Close(); }
    bool IsOpen() const override { return m_stream != nullptr; }

  private:
    IStream* m_stream = nullptr;
};
