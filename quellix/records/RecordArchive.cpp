/*
 * Moves raw blocks and string lists through an archive, testing a list's count against the bytes
 * left before the loop relies on it.
 */
#include "quellix/records/RecordArchive.h"

namespace recio
{

void throwDamaged()
{
    throw AArchiveException(AArchiveException::endOfFile, AString(), AString("count beyond the stream"));
}

void writeRaw(AArchive& ar, const void* data, std::size_t n)
{
    ar.Write(data, n);
}

void readRaw(AArchive& ar, void* data, std::size_t n)
{
    ar.Read(data, n);
}

void checkCount(AArchive& ar, int64_t count, std::size_t minBytesEach)
{
    if (count < 0)
        throwDamaged();
    const uint64_t left = ar.remaining();
    // Dividing avoids a product that could overflow: with 10 bytes left and 4 for each element,
    // the limit is 2 and a count of 3 is refused.
    if (minBytesEach != 0 && static_cast<uint64_t>(count) > left / minBytesEach)
        throwDamaged();
}

void writeStrings(AArchive& ar, const AStringArray& list)
{
    ar << static_cast<int32_t>(list.GetSize());
    for (const AString& item : list.items())
        ar << item;
}

void readStrings(AArchive& ar, AStringArray& list)
{
    int32_t count = 0;
    ar >> count;
    // Every string takes at least its one length byte.
    checkCount(ar, count, 1);
    // Filled aside and moved over at the end, so a failure midway leaves the caller's list as it
    // was.
    AStringArray read;
    for (int32_t i = 0; i < count; ++i) {
        AString item;
        ar >> item;
        read.Add(item);
    }
    list = std::move(read);
}

} // namespace recio
