// Structured-storage interfaces: compound files made of storages (folders) and streams (files).
//
// This header is interface only (pure virtual classes, constants and plain records) so that the
// utility library's archive can bind to a stream without linking the compound-file code. The
// implementation and the factory functions (StgCreateDocfile, StgOpenStorage, ...) live in
// CompoundFile.h of this folder.
//
// Names are UTF-8 in the API and UTF-16 in the file. Objects are reference counted: a factory or an
// Open/Create call hands out one reference that the caller gives back with Release().
#pragma once

#include "vxutil/ABufferPool.h"

#include <cstdint>
#include <memory>
#include <vector>

using HRESULT = int32_t;
using DWORD = uint32_t;
using ULONG = uint32_t;

inline constexpr bool SUCCEEDED(HRESULT hr)
{
    return hr >= 0;
}
inline constexpr bool FAILED(HRESULT hr)
{
    return hr < 0;
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
inline constexpr HRESULT STG_E_FILENOTFOUND = static_cast<HRESULT>(0x80030002u);
inline constexpr HRESULT STG_E_PATHNOTFOUND = static_cast<HRESULT>(0x80030003u);
inline constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005u);
inline constexpr HRESULT STG_E_INVALIDHANDLE = static_cast<HRESULT>(0x80030006u);
inline constexpr HRESULT STG_E_INSUFFICIENTMEMORY = static_cast<HRESULT>(0x80030008u);
inline constexpr HRESULT STG_E_INVALIDPOINTER = static_cast<HRESULT>(0x80030009u);
inline constexpr HRESULT STG_E_WRITEFAULT = static_cast<HRESULT>(0x8003001Du);
inline constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001Eu);
inline constexpr HRESULT STG_E_SHAREVIOLATION = static_cast<HRESULT>(0x80030020u);
inline constexpr HRESULT STG_E_LOCKVIOLATION = static_cast<HRESULT>(0x80030021u);
inline constexpr HRESULT STG_E_FILEALREADYEXISTS = static_cast<HRESULT>(0x80030050u);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = static_cast<HRESULT>(0x80030057u);
inline constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);
inline constexpr HRESULT STG_E_INVALIDHEADER = static_cast<HRESULT>(0x800300FBu);
inline constexpr HRESULT STG_E_INVALIDNAME = static_cast<HRESULT>(0x800300FCu);
inline constexpr HRESULT STG_E_UNKNOWN = static_cast<HRESULT>(0x800300FDu);
inline constexpr HRESULT STG_E_INVALIDFLAG = static_cast<HRESULT>(0x800300FFu);
inline constexpr HRESULT STG_E_REVERTED = static_cast<HRESULT>(0x80030102u);
inline constexpr HRESULT STG_E_DOCFILECORRUPT = static_cast<HRESULT>(0x80030109u);
inline constexpr HRESULT STG_S_CONVERTED = static_cast<HRESULT>(0x00030200u);

// Access and creation modes.
inline constexpr DWORD STGM_READ = 0x00000000;
inline constexpr DWORD STGM_WRITE = 0x00000001;
inline constexpr DWORD STGM_READWRITE = 0x00000002;
inline constexpr DWORD STGM_SHARE_DENY_NONE = 0x00000040;
inline constexpr DWORD STGM_SHARE_DENY_READ = 0x00000030;
inline constexpr DWORD STGM_SHARE_DENY_WRITE = 0x00000020;
inline constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x00000010;
inline constexpr DWORD STGM_PRIORITY = 0x00040000;
inline constexpr DWORD STGM_CREATE = 0x00001000;
inline constexpr DWORD STGM_CONVERT = 0x00020000;
inline constexpr DWORD STGM_FAILIFTHERE = 0x00000000;
inline constexpr DWORD STGM_DIRECT = 0x00000000;
inline constexpr DWORD STGM_TRANSACTED = 0x00010000;
inline constexpr DWORD STGM_DELETEONRELEASE = 0x04000000;

// Element kinds reported by Stat and enumeration.
inline constexpr DWORD STGTY_STORAGE = 1;
inline constexpr DWORD STGTY_STREAM = 2;
inline constexpr DWORD STGTY_LOCKBYTES = 3;
inline constexpr DWORD STGTY_PROPERTY = 4;

inline constexpr DWORD STATFLAG_DEFAULT = 0;
inline constexpr DWORD STATFLAG_NONAME = 1;

inline constexpr DWORD STGC_DEFAULT = 0;
inline constexpr DWORD STGC_OVERWRITE = 1;
inline constexpr DWORD STGC_ONLYIFCURRENT = 2;
inline constexpr DWORD STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE = 4;

// MoveElementTo: move (the source element is removed) or copy.
inline constexpr DWORD STGMOVE_MOVE = 0;
inline constexpr DWORD STGMOVE_COPY = 1;

inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

// A class identifier, stored in the file as 16 bytes (Data1..Data3 little-endian, then Data4).
struct CLSID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
    friend bool operator==(const CLSID&, const CLSID&) = default;
};
inline constexpr CLSID CLSID_NULL{};

// What Stat and enumeration report of an element. Times are Windows FILETIME values.
struct STATSTG {
    char name[128] = {}; // UTF-8; element names are at most 31 UTF-16 units
    DWORD type = 0;      // STGTY_*
    uint64_t cbSize = 0; // stream size in bytes (0 for storages)
    uint64_t mtime = 0;
    uint64_t ctime = 0;
    uint64_t atime = 0;
    DWORD grfMode = 0;
    CLSID clsid{};
    DWORD grfStateBits = 0;
};

// Reference counting shared by every interface.
class IUnknown
{
  public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    virtual ~IUnknown() = default;
};

// A sequential, seekable byte stream inside a storage.
class IStream : public IUnknown
{
  public:
    virtual HRESULT Read(void* buffer, ULONG count, ULONG* read) = 0;
    virtual HRESULT Write(const void* buffer, ULONG count, ULONG* written) = 0;
    // origin is STREAM_SEEK_*; newPosition may be null.
    virtual HRESULT Seek(int64_t move, DWORD origin, uint64_t* newPosition) = 0;
    virtual HRESULT SetSize(uint64_t size) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
    // Writes the bytes at the current position as Write does, but may take over the vector's
    // storage instead of copying it (a stream held in memory, written from its start). A stream
    // that takes the storage gives it to returnTo (when not null) once it no longer holds it; one
    // that copies gives it back at once. The vector is left empty either way. The default copies
    // through Write.
    virtual HRESULT WriteOwned(std::vector<uint8_t>& bytes, ULONG* written,
                               const std::shared_ptr<ABufferPool>& returnTo)
    {
        if (written)
            *written = 0;
        HRESULT hr = STG_E_MEDIUMFULL;
        if (bytes.size() <= 0xFFFFFFFFu)
            hr = Write(bytes.data(), static_cast<ULONG>(bytes.size()), written);
        if (returnTo)
            returnTo->give(bytes);
        bytes.clear();
        return hr;
    }
};

// Walks the elements of one storage.
class IEnumSTATSTG : public IUnknown
{
  public:
    // Fills up to count records; *fetched (may be null when count is 1) gets the number filled.
    // S_OK when count records were filled, S_FALSE when fewer remained.
    virtual HRESULT Next(ULONG count, STATSTG* records, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
};

// A storage: a folder of named streams and storages.
class IStorage : public IUnknown
{
  public:
    virtual HRESULT CreateStream(const char* name, DWORD mode, DWORD reserved1, DWORD reserved2,
                                 IStream** stream) = 0;
    virtual HRESULT OpenStream(const char* name, void* reserved1, DWORD mode, DWORD reserved2,
                               IStream** stream) = 0;
    virtual HRESULT CreateStorage(const char* name, DWORD mode, DWORD reserved1, DWORD reserved2,
                                  IStorage** storage) = 0;
    virtual HRESULT OpenStorage(const char* name, IStorage* priority, DWORD mode, void* exclude,
                                DWORD reserved, IStorage** storage) = 0;
    // Copies every element of this storage, and its class, into dest (elements of the same name are
    // replaced). excludeNames, when not null, is a null-terminated array of UTF-8 names (const
    // char* const*) to leave out; excluding by interface (excludeCount > 0) is not offered.
    virtual HRESULT CopyTo(DWORD excludeCount, const void* excludeIids, void* excludeNames,
                           IStorage* dest) = 0;
    // Copies (STGMOVE_COPY) or moves (STGMOVE_MOVE) one element into dest under newName.
    virtual HRESULT MoveElementTo(const char* name, IStorage* dest, const char* newName, DWORD flags) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** e) = 0;
    virtual HRESULT DestroyElement(const char* name) = 0;
    virtual HRESULT RenameElement(const char* oldName, const char* newName) = 0;
    virtual HRESULT SetClass(const CLSID& clsid) = 0;
    virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
};

// The bytes under a compound file: a disk file or a growable memory block (the clipboard form).
class ILockBytes : public IUnknown
{
  public:
    virtual HRESULT ReadAt(uint64_t offset, void* buffer, ULONG count, ULONG* read) = 0;
    virtual HRESULT WriteAt(uint64_t offset, const void* buffer, ULONG count, ULONG* written) = 0;
    virtual HRESULT Flush() = 0;
    virtual HRESULT SetSize(uint64_t size) = 0;
    virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
};
