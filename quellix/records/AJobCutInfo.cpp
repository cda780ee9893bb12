/*
 * Copies a cut job's settings and moves them to and from an archive. The colour list is stored as
 * a 16-bit count and two texts per entry, between the plain fields and the three string lists, so
 * a wrong count would shift everything after it.
 */
#include "quellix/records/AJobCutInfo.h"

#include "quellix/records/RecordArchive.h"

AJobCutInfo::AJobCutInfo()
{
    std::memset(cutData, 0, sizeof cutData);
    std::memset(cutText, 0, sizeof cutText);
}

AJobCutInfo::AJobCutInfo(const AJobCutInfo& other) : AJobCutInfo()
{
    *this = other;
}

AJobCutInfo::~AJobCutInfo() = default;

AJobCutInfo& AJobCutInfo::operator=(const AJobCutInfo& o)
{
    if (this == &o)
        return *this;
    std::memcpy(cutData, o.cutData, sizeof cutData);
    std::memcpy(cutText, o.cutText, sizeof cutText);
    cutValue1 = o.cutValue1;
    cutValue2 = o.cutValue2;
    cutValue3 = o.cutValue3;
    cutValue4 = o.cutValue4;
    cutString1 = o.cutString1;
    cutString2 = o.cutString2;
    cutList1 = o.cutList1;
    cutList2 = o.cutList2;
    cutList3 = o.cutList3;
    cutShort1 = o.cutShort1;
    cutShort2 = o.cutShort2;
    cutShort3 = o.cutShort3;
    cutShort4 = o.cutShort4;
    cutShort5 = o.cutShort5;
    version = o.version;
    colorEntries = o.colorEntries;
    return *this;
}

// The size is tested before anything is written, so a refused record leaves the archive as it was.
// With 32768 entries the count would turn into -32768, which the reader takes as an empty list.
AArchive& operator<<(AArchive& ar, const AJobCutInfo& c)
{
    // The count is 16-bit in the stream; a longer list would not read back, so it cannot be written.
    if (c.colorEntries.size() > 0x7FFF)
        throw AArchiveException(AArchiveException::generic);
    ar << AJobCutInfo::kVersion << c.cutShort2 << c.cutShort3 << c.cutShort4 << c.cutShort5 << c.cutValue2
       << c.cutValue3 << c.cutString1 << c.cutString2 << c.cutValue1;
    recio::writeBlock(ar, c.cutText);
    recio::writeBlock(ar, c.cutData);
    ar << c.cutShort1 << c.cutValue4;
    ar << c.colorCount();
    for (const AJobColorEntry& entry : c.colorEntries)
        ar << entry.colorText1 << entry.colorText2;
    recio::writeStrings(ar, c.cutList1);
    recio::writeStrings(ar, c.cutList2);
    recio::writeStrings(ar, c.cutList3);
    return ar;
}

AArchive& operator>>(AArchive& ar, AJobCutInfo& c)
{
    ar >> c.version >> c.cutShort2 >> c.cutShort3 >> c.cutShort4 >> c.cutShort5 >> c.cutValue2 >>
        c.cutValue3 >> c.cutString1 >> c.cutString2 >> c.cutValue1;
    recio::readBlock(ar, c.cutText);
    recio::readBlock(ar, c.cutData);
    ar >> c.cutShort1 >> c.cutValue4;
    int16_t count = 0;
    ar >> count;
    // Cleared first so that a count of 0 or less ends with an empty list and not the previous one.
    c.colorEntries.clear();
    if (count > 0) {
        // An entry is two strings, reckoned at 2 bytes at least: a count of 300 needs 600 bytes.
        // This comes before the vector is sized from the count.
        recio::checkCount(ar, count, 2);
        std::vector<AJobColorEntry> entries(static_cast<std::size_t>(count));
        for (AJobColorEntry& entry : entries)
            ar >> entry.colorText1 >> entry.colorText2;
        // Moved in only when complete; a read that throws midway leaves the list empty, not half
        // filled.
        c.colorEntries = std::move(entries);
    }
    recio::readStrings(ar, c.cutList1);
    recio::readStrings(ar, c.cutList2);
    recio::readStrings(ar, c.cutList3);
    return ar;
}
