// Global memory: blocks addressed by handles, locked to get at their bytes. A handle is a slot
// index and the slot's generation, so a freed handle is refused (GlobalFlags answers
// GMEM_INVALID_HANDLE) and never reaches freed memory. Blocks are always zero-filled; a block
// keeps its address while locked. The bytes under lock bytes (CreateILockBytesOnHGlobal) and the
// data handed to and taken from the clipboard.
#pragma once

#include "vxutil/IStorage.h"
#include "win/WinTypes.h"

#include <cstddef>
#include <vector>

struct HGLOBAL__;
using HGLOBAL = HGLOBAL__*;
using SIZE_T = std::size_t;

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GMEM_DDESHARE = 0x2000;
inline constexpr UINT GMEM_SHARE = 0x2000;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
inline constexpr UINT GMEM_LOCKCOUNT = 0x00FF;
inline constexpr UINT GMEM_INVALID_HANDLE = 0x8000;

// The largest block: larger requests fail with ERROR_OUTOFMEMORY.
inline constexpr SIZE_T kGlobalMaxSize = SIZE_T{1} << 31;
// The most bytes of one format, and of all formats of one change together, that the shared
// clipboard passes between processes. A paste reads the whole set of the last change into blocks,
// so what one process copies must stay within what every other can afford to read: far below
// kGlobalMaxSize. A larger change is not published (the clipboard keeps the previous one) and a
// larger set found in the folder reads as no clipboard.
inline constexpr SIZE_T kClipboardMaxSize = SIZE_T{1} << 28;

// A new zero-filled block of `bytes` bytes; null when it cannot be had.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// A new block whose bytes are those given, taken over without a copy (left as they were when no
// block is made); null for no bytes or when it cannot be had.
HGLOBAL GlobalAllocFromBytes(std::vector<BYTE>&& bytes);
// The block's first byte, counting one more lock; null for an invalid handle or a block of no
// bytes (which has none to show).
LPVOID GlobalLock(HGLOBAL memory);
// Counts one lock less: TRUE while the block stays locked, FALSE when no lock is left (or there
// was none, or the handle is invalid).
BOOL GlobalUnlock(HGLOBAL memory);
// The block's size; 0 for an invalid handle.
SIZE_T GlobalSize(HGLOBAL memory);
// The lock count (GMEM_LOCKCOUNT bits), or GMEM_INVALID_HANDLE for an invalid handle.
UINT GlobalFlags(HGLOBAL memory);
// Frees the block: null on success, the handle itself when it was invalid.
HGLOBAL GlobalFree(HGLOBAL memory);

// Lock bytes whose bytes are the block (null: a new empty one); writes grow it. With
// `deleteOnRelease` the block is freed with the last reference.
HRESULT CreateILockBytesOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, ILockBytes** lockBytes);
// The block under lock bytes made by CreateILockBytesOnHGlobal (E_INVALIDARG for others).
HRESULT GetHGlobalFromILockBytes(ILockBytes* lockBytes, HGLOBAL* memory);
