// A disk file read and written as text lines.
#pragma once

#include "vxutil/AFile.h"

#include <cstdio>

class AStdioFile : public AFile
{
  public:
    AStdioFile() = default;
    AStdioFile(const char* path, unsigned flags); // throws AFileException on failure
    ~AStdioFile() override;

    bool Open(const char* path, unsigned flags, AFileException* error = nullptr) override;
    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    uint64_t Seek(int64_t offset, SeekPosition from) override;
    uint64_t GetPosition() const override;
    uint64_t GetLength() const override;
    void SetLength(uint64_t length) override;
    void Flush() override;
    void Close() override;
    void Abort() override;
    bool IsOpen() const override { return m_fp != nullptr; }

    // Reads the next line without its line end ("\n" or "\r\n"); false at the end of the file.
    bool ReadString(AString& line);
    // Writes the text as it stands (the caller adds "\n" where a line ends).
    void WriteString(const char* text);

  private:
    FILE* m_fp = nullptr;
};
