// Compound files ("structured storage") on disk and in memory: the functions that open and create
// them. The objects they hand out are described in IStorage.h.
//
// Files are written in the 512-byte-sector form; both sector sizes are read. Changes live in memory
// until the root storage is committed (IStorage::Commit on the root) or, for a file not opened
// STGM_TRANSACTED, until the root's final Release; every commit writes a whole new file and renames
// it over the old one, so a crash leaves the old or the new file whole. A transacted root released
// without a commit drops its changes. A failed write during the final Release can only be logged:
// a writer of a direct file that must know calls Commit first (on the root or on any element of a
// direct file, which writes the whole file and returns the error, STG_E_MEDIUMFULL for a full disk).
//
// Modes: STGM_READ, STGM_WRITE, STGM_READWRITE; STGM_CREATE and STGM_CONVERT when creating;
// STGM_TRANSACTED. Share flags and STGM_PRIORITY are accepted; what they come down to is that a file
// open for writing cannot be opened for writing again (STG_E_SHAREVIOLATION), in this process or
// another, while readers are never refused and keep seeing the file as it was when they opened it.
// A read-only file refuses every change with STG_E_ACCESSDENIED; an element opened for writing
// from a read-only storage is read-only too.
//
// File names are UTF-8 paths of the host; element names are UTF-8, at most 31 UTF-16 units, without
// / \ : or !, and compared without regard to case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vxutil/IStorage.h"

// Creates a compound file.
//   STGM_CREATE: an existing file is replaced (at the first commit; until then it stays as it was).
//   STGM_CONVERT: an existing file's bytes become the stream "CONTENTS" of the new compound file and
//     STG_S_CONVERTED is returned; with STGM_READ the conversion stays in memory.
//   Neither: an existing file gives STG_E_FILEALREADYEXISTS.
// A file that did not exist is written at once as an empty compound file.
HRESULT StgCreateDocfile(const char* name, DWORD mode, DWORD reserved, IStorage** storage);

// Opens an existing compound file. STG_E_FILENOTFOUND when it does not exist,
// STG_E_FILEALREADYEXISTS when it is no compound file, STG_E_DOCFILECORRUPT when its structure is
// damaged. priority and excludeNames must be null.
HRESULT StgOpenStorage(const char* name, IStorage* priority, DWORD mode, void* excludeNames, DWORD reserved,
                       IStorage** storage);

// S_OK when the file starts with the compound file signature, S_FALSE when not,
// STG_E_FILENOTFOUND when it does not exist.
HRESULT StgIsStorageFile(const char* name);

// The same on lock bytes (for instance the memory block of CreateILockBytesOnMemory).
HRESULT StgCreateDocfileOnILockBytes(ILockBytes* lockBytes, DWORD mode, DWORD reserved, IStorage** storage);
HRESULT StgOpenStorageOnILockBytes(ILockBytes* lockBytes, IStorage* priority, DWORD mode, void* excludeNames,
                                   DWORD reserved, IStorage** storage);

// The class identifier of a storage.
HRESULT WriteClassStg(IStorage* storage, const CLSID& clsid);
HRESULT ReadClassStg(IStorage* storage, CLSID* clsid);

// Lock bytes on a memory block holding a copy of the given bytes (none for a new, empty block); the
// block is freed with the last reference.
HRESULT CreateILockBytesOnMemory(const void* data, size_t size, ILockBytes** lockBytes);
// A copy of the bytes of lock bytes made by CreateILockBytesOnMemory (E_INVALIDARG for others).
HRESULT GetMemoryOfILockBytes(ILockBytes* lockBytes, std::vector<uint8_t>* bytes);
// The same without a copy: the bytes are handed out and the lock bytes are left empty.
HRESULT TakeMemoryOfILockBytes(ILockBytes* lockBytes, std::vector<uint8_t>* bytes);
