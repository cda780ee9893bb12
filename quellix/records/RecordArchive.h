// Small helpers shared by the production records' archive operators.
//
// The records are stored as plain sequences of typed values (no tags, no lengths), so a reader has
// nothing to resynchronise on: every count it takes from the stream is checked before it is used,
// and fixed character blocks are handled as raw bytes that may lack a terminating NUL.
#pragma once

#include "quellix/records/RecordText.h"
#include "vxutil/AArchive.h"
#include "vxutil/AException.h"
#include "vxutil/AString.h"
#include "vxutil/AStringArray.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace recio
{

// Writes the n bytes of a fixed block as they stand in memory.
void writeRaw(AArchive& ar, const void* data, std::size_t n);
// Reads exactly n bytes into a fixed block; a short stream throws AArchiveException(endOfFile).
void readRaw(AArchive& ar, void* data, std::size_t n);

template <std::size_t N> void writeBlock(AArchive& ar, const char (&block)[N])
{
    writeRaw(ar, block, N);
}
template <std::size_t N> void readBlock(AArchive& ar, char (&block)[N])
{
    readRaw(ar, block, N);
}

// Rejects a count taken from the stream that cannot be right: negative, or more elements than the
// rest of the stream could hold when each takes at least minBytesEach bytes. The failure is the
// one a short stream gives (AArchiveException, endOfFile), so callers see a damaged stream.
void checkCount(AArchive& ar, int64_t count, std::size_t minBytesEach);

// A string list: i32 count, then that many strings. Reading replaces the list.
void writeStrings(AArchive& ar, const AStringArray& list);
void readStrings(AArchive& ar, AStringArray& list);

// Throws the damaged-stream failure.
[[noreturn]] void throwDamaged();

} // namespace recio
