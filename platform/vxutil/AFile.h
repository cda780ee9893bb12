// The abstract byte stream of the utility library and its disk-file form.
//
// Mode bits as the system passes them: 0x1 read, 0x2 write, 0x100 create (a new, empty file),
// 0x200 with create: keep an existing file's content. The system opens files for reading with 1 and
// creates files for writing with 258 (0x102).
#pragma once

#include "vxutil/AFilePath.h"

#include <cstddef>
#include <cstdint>

class AFileException;

class AFile
{
  public:
    enum OpenFlags : unsigned {
        modeRead = 0x0001,
        modeWrite = 0x0002,
        modeReadWrite = 0x0003,
        modeCreate = 0x0100,
        modeNoTruncate = 0x0200,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    AFile();
    // Opens at once; a failure throws AFileException.
    AFile(const char* path, unsigned flags);
    AFile(const AFile&) = delete;
    AFile& operator=(const AFile&) = delete;
    virtual ~AFile();

    // Opens a disk file; false on failure, with the cause in *error when given.
    virtual bool Open(const char* path, unsigned flags, AFileException* error = nullptr);
    // Reads up to count bytes; returns the number read (0 at the end).
    virtual size_t Read(void* buffer, size_t count);
    // Writes all count bytes or throws AFileException.
    virtual void Write(const void* buffer, size_t count);
    // Moves the position; a position before the start throws AFileException(badSeek).
    virtual uint64_t Seek(int64_t offset, SeekPosition from);
    uint64_t SeekToBegin() { return Seek(0, begin); }
    uint64_t SeekToEnd() { return Seek(0, end); }
    virtual uint64_t GetPosition() const;
    virtual uint64_t GetLength() const;
    virtual void SetLength(uint64_t length);
    virtual void Flush();
    virtual void Close();
    // Closes without reporting errors.
    virtual void Abort();
    virtual bool IsOpen() const;

    const AFilePath& GetFilePath() const { return m_path; }
    AString GetFileName() const { return m_path.GetFileName(); }

    // Removes or renames a file; failures throw AFileException.
    static void Remove(const char* path);
    static void Rename(const char* oldPath, const char* newPath);

  protected:
    AFilePath m_path;

  private:
    int m_fd = -1;
};
