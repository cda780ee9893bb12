#pragma once

// The objects that RIP libraries hand out. A RIP library is a plug-in named "rip*.dll" beside the
// host program (on this host "rip*.so" or "librip*.so", see win/WinLibrary.h) that exports one
// entry, "Construct" (no arguments, C linkage), returning the first of a chain of identifiers.
//
// An identifier recognises files of its format from their first bytes (at most 4096) and their
// path, and returns a new filter object for such a file (null otherwise); the caller owns the
// filter. The identifiers themselves belong to their library and live as long as the process.
//
// A filter carries the four-letter type code of its file, read as a big-endian 32-bit number
// ('TIFF' is 0x54494646), by which the job intake classifies the file.

#include <cstdint>

class RipBase
{
  public:
    RipBase() = default;
    RipBase(const RipBase&) = delete;
    RipBase& operator=(const RipBase&) = delete;
    virtual ~RipBase();
    virtual std::uint32_t GetTypeCode() const = 0;
    // Draws the job file at `jobPath` (a host path) into a preview file at `previewPath`, `width`
    // by `height` pixels; 1 when it was written, 0 when this filter makes no preview (the default)
    // or the file could not be read. The preview file is one bitmap file per page, one after
    // another, then a 48-byte directory entry per page (file offset and size of the page's bitmap
    // file, then the page box in inches as four f64 where the filter knows it, else zero, four bytes
    // of zero and the i32 repeat count) and last the page count (i32, little-endian).
    virtual int MakePreview(const char* jobPath, const char* previewPath, int width, int height);
    // The number of pages of the job file at `jobPath`; 0 when this filter cannot tell (the
    // default).
    virtual int GetPageCount(const char* jobPath);
    // The size of page `page` (0-based) in inches; 0 when this filter cannot tell (the default).
    virtual int GetPageSize(const char* jobPath, int page, double* width, double* height);
};

class RipIdentifier
{
  public:
    // `name` must outlive the identifier (a literal in practice).
    explicit RipIdentifier(const char* name) : m_name(name) {}
    RipIdentifier(const RipIdentifier&) = delete;
    RipIdentifier& operator=(const RipIdentifier&) = delete;
    virtual ~RipIdentifier();
    // A new filter for the file whose first `length` bytes are `data`, or null when the file is
    // not of this identifier's format.
    virtual RipBase* identify(const char* data, int length, const char* path, int firstExtra,
                              int secondExtra) = 0;
    const char* GetName() const { return m_name; }

    // The next identifier of the chain handed out by "Construct" (null after the last).
    RipIdentifier* next = nullptr;

  private:
    const char* m_name;
};

// The entry "Construct" of a RIP library.
extern "C" {
using RipConstructProc = RipIdentifier* (*)();
}

// A four-letter type code as its big-endian number: RipTypeCode("TIFF") == 0x54494646.
constexpr std::uint32_t RipTypeCode(const char (&code)[5])
{
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}
