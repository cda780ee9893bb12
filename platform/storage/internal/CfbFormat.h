// Constants and byte helpers of the compound file layout: a 512-byte header, then fixed-size
// sectors chained through the sector allocation table (FAT); small streams live in 64-byte
// sectors of the mini stream, chained through the mini FAT; the directory is a chain of 128-byte
// entries forming one red-black tree of children per storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

#include "vxutil/IStorage.h"

namespace cfb
{

inline constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

inline constexpr uint32_t kHeaderSize = 512;
inline constexpr uint32_t kSectorShiftV3 = 9;  // 512-byte sectors
inline constexpr uint32_t kSectorShiftV4 = 12; // 4096-byte sectors
inline constexpr uint32_t kMiniSectorShift = 6;
inline constexpr uint32_t kMiniSectorSize = 64;
inline constexpr uint32_t kMiniStreamCutoff = 4096;
inline constexpr uint32_t kDirEntrySize = 128;
inline constexpr uint32_t kHeaderDifatCount = 109;
inline constexpr uint16_t kByteOrderMark = 0xFFFE;
inline constexpr uint16_t kMinorVersion = 0x003E;

// Special sector numbers.
inline constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;
inline constexpr uint32_t kDifSect = 0xFFFFFFFC;
inline constexpr uint32_t kFatSect = 0xFFFFFFFD;
inline constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr uint32_t kFreeSect = 0xFFFFFFFF;
inline constexpr uint32_t kNoStream = 0xFFFFFFFF;

// Directory entry object types and colours.
inline constexpr uint8_t kTypeUnused = 0;
inline constexpr uint8_t kTypeStorage = 1;
inline constexpr uint8_t kTypeStream = 2;
inline constexpr uint8_t kTypeRoot = 5;
inline constexpr uint8_t kRed = 0;
inline constexpr uint8_t kBlack = 1;

// Longest element name, in UTF-16 units, without the terminating zero.
inline constexpr size_t kMaxNameUnits = 31;

// Largest stream the writer accepts (the 512-byte-sector form stores 32-bit sizes and readers
// commonly take them as signed).
inline constexpr uint64_t kMaxStreamSize = 0x7FFFFFFFu;

// The error every internal step throws; the interface methods turn it into their HRESULT.
class Error : public std::runtime_error
{
  public:
    Error(HRESULT code, const char* what) : std::runtime_error(what), m_code(code) {}
    HRESULT code() const { return m_code; }

  private:
    HRESULT m_code;
};

[[noreturn]] inline void fail(HRESULT code, const char* what)
{
    throw Error(code, what);
}
[[noreturn]] inline void corrupt(const char* what)
{
    throw Error(STG_E_DOCFILECORRUPT, what);
}

// The HRESULT for the exception being handled (call it only inside a catch block): an Error's own
// code, STG_E_INSUFFICIENTMEMORY when memory ran out or a size was more than memory can hold, and
// E_FAIL for anything else, so that no exception ever leaves an interface method.
inline HRESULT currentErrorCode() noexcept
{
    try {
        throw;
    } catch (const Error& e) {
        return e.code();
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    } catch (const std::length_error&) {
        return STG_E_INSUFFICIENTMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

// Runs an interface method's body and turns any exception it throws into its HRESULT.
template <class F> HRESULT guarded(F&& body)
{
    try {
        return body();
    } catch (...) {
        return currentErrorCode();
    }
}

inline uint16_t get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t get64(const uint8_t* p)
{
    return get32(p) | (static_cast<uint64_t>(get32(p + 4)) << 32);
}
inline void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline void put64(uint8_t* p, uint64_t v)
{
    put32(p, static_cast<uint32_t>(v));
    put32(p + 4, static_cast<uint32_t>(v >> 32));
}

inline void getClsid(const uint8_t* p, CLSID& id)
{
    id.Data1 = get32(p);
    id.Data2 = get16(p + 4);
    id.Data3 = get16(p + 6);
    std::memcpy(id.Data4, p + 8, 8);
}
inline void putClsid(uint8_t* p, const CLSID& id)
{
    put32(p, id.Data1);
    put16(p + 4, id.Data2);
    put16(p + 6, id.Data3);
    std::memcpy(p + 8, id.Data4, 8);
}

} // namespace cfb
