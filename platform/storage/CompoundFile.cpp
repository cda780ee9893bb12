/*
 * Hands out root storages of compound files kept on disk or in lock bytes, and offers helpers for
 * class identifiers and memory blocks. Each create or open call checks its arguments, has Document
 * build the shared document, and wraps it in a root Storage through rootOf. The output pointer is
 * cleared before that work starts, so a call that fails while building the document leaves null
 * there, not a stale pointer.
 */
#include "storage/CompoundFile.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "storage/internal/CfbDocument.h"
#include "storage/internal/CfbFormat.h"
#include "storage/internal/CfbMemoryLockBytes.h"
#include "storage/internal/CfbReader.h"
#include "storage/internal/CfbStorage.h"

using namespace cfb;

namespace
{

// The null second argument is the parent slot: a root has none. Mode and writability are read back
// from the document, not from the caller's flags, so the root follows what the document settled
// on.
IStorage* rootOf(const std::shared_ptr<Document>& doc)
{
    return new Storage(doc, nullptr, doc->mode(), doc->writable());
}

} // namespace

HRESULT StgCreateDocfile(const char* name, DWORD mode, DWORD, IStorage** storage)
{
    if (!storage)
        return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if (!name)
        return STG_E_INVALIDNAME;
    return guarded([&] {
        HRESULT status = S_OK;
        auto doc = Document::createFile(name, mode, status);
        *storage = rootOf(doc);
        // The status goes back even though a storage was set, because success has more than one
        // code: a converted file yields STG_S_CONVERTED, so callers should test with FAILED, not
        // compare with S_OK.
        return status;
    });
}

HRESULT StgOpenStorage(const char* name, IStorage* priority, DWORD mode, void* excludeNames, DWORD,
                       IStorage** storage)
{
    if (!storage)
        return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if (!name)
        return STG_E_INVALIDNAME;
    if (priority || excludeNames)
        return STG_E_INVALIDFUNCTION;
    return guarded([&] {
        auto doc = Document::openFile(name, mode);
        *storage = rootOf(doc);
        return S_OK;
    });
}

HRESULT StgIsStorageFile(const char* name)
{
    if (!name)
        return STG_E_INVALIDNAME;
    return guarded([&] {
        const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
        // errno has to be read before any other call can change it. Only a missing file gets its
        // own code; other failures, such as too many open descriptors, come back as
        // STG_E_ACCESSDENIED.
        if (fd < 0)
            return errno == ENOENT ? STG_E_FILENOTFOUND : STG_E_ACCESSDENIED;
        FileSource source(fd, name);
        return Reader::hasSignature(source) ? S_OK : S_FALSE;
    });
}

HRESULT StgCreateDocfileOnILockBytes(ILockBytes* lockBytes, DWORD mode, DWORD, IStorage** storage)
{
    if (!storage)
        return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    return guarded([&] {
        HRESULT status = S_OK;
        auto doc = Document::createLockBytes(lockBytes, mode, status);
        *storage = rootOf(doc);
        return status;
    });
}

HRESULT StgOpenStorageOnILockBytes(ILockBytes* lockBytes, IStorage* priority, DWORD mode, void* excludeNames,
                                   DWORD, IStorage** storage)
{
    if (!storage)
        return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if (priority || excludeNames)
        return STG_E_INVALIDFUNCTION;
    return guarded([&] {
        auto doc = Document::openLockBytes(lockBytes, mode);
        *storage = rootOf(doc);
        return S_OK;
    });
}

HRESULT WriteClassStg(IStorage* storage, const CLSID& clsid)
{
    if (!storage)
        return STG_E_INVALIDPOINTER;
    return storage->SetClass(clsid);
}

HRESULT ReadClassStg(IStorage* storage, CLSID* clsid)
{
    if (!storage || !clsid)
        return STG_E_INVALIDPOINTER;
    STATSTG stat;
    // STATFLAG_NONAME leaves the element name out, so there is no name string to free here.
    const HRESULT hr = storage->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr))
        return hr;
    *clsid = stat.clsid;
    return S_OK;
}

HRESULT CreateILockBytesOnMemory(const void* data, size_t size, ILockBytes** lockBytes)
{
    // Null data is accepted only with size 0, where the range p to p + 0 gives an empty block.
    if (!lockBytes || (!data && size > 0))
        return E_INVALIDARG;
    *lockBytes = nullptr;
    try {
        const auto* p = static_cast<const uint8_t*>(data);
        *lockBytes = new MemoryLockBytes(std::vector<uint8_t>(p, p + size));
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT TakeMemoryOfILockBytes(ILockBytes* lockBytes, std::vector<uint8_t>* bytes)
{
    // The cast gives null both for a null pointer and for another kind of lock bytes, so one test
    // covers both.
    auto* memory = dynamic_cast<MemoryLockBytes*>(lockBytes);
    if (!memory || !bytes)
        return E_INVALIDARG;
    *bytes = memory->take();
    return S_OK;
}

HRESULT GetMemoryOfILockBytes(ILockBytes* lockBytes, std::vector<uint8_t>* bytes)
{
    auto* memory = dynamic_cast<MemoryLockBytes*>(lockBytes);
    if (!memory || !bytes)
        return E_INVALIDARG;
    try {
        *bytes = memory->bytes();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
