/*
 * Holds the fields that jobs share and moves them, pages included, to and from an archive. The
 * writer, the reader and vxSameStoredFields follow one field order; the last tells whether two
 * records would be stored alike without writing either. A new stored field therefore has to be
 * added to these three and to operator=, which lists its members by hand.
 */
#include "quellix/records/AJobCommonInfo.h"

#include "quellix/records/ASetupCommonRec.h"
#include "quellix/records/RecordArchive.h"

#include <cstring>

// The text blocks have no default in the class, so they are zeroed here; they are compared in
// full, and leftover bytes would count as a difference. The preference replaces the 1 that the
// class gives doneMode.
AJobCommonInfo::AJobCommonInfo()
{
    std::memset(jobText1, 0, sizeof jobText1);
    std::memset(jobText2, 0, sizeof jobText2);
    doneMode = static_cast<uint16_t>(vxDefaultDoneMode());
}

// Default construction gives jobValue7 its 0.0, since the assignment skips it. A plain assignment
// leaves the target's own jobValue7 in place.
AJobCommonInfo::AJobCommonInfo(const AJobCommonInfo& other) : AJobCommonInfo()
{
    *this = other;
}

AJobCommonInfo::~AJobCommonInfo() = default;

AJobCommonInfo& AJobCommonInfo::operator=(const AJobCommonInfo& o)
{
    if (this == &o)
        return *this;
    std::memcpy(jobText1, o.jobText1, sizeof jobText1);
    std::memcpy(jobText2, o.jobText2, sizeof jobText2);
    resolutionV = o.resolutionV;
    resolutionH = o.resolutionH;
    scaledHeight = o.scaledHeight;
    scaledWidth = o.scaledWidth;
    mediaWidth = o.mediaWidth;
    mediaHeight = o.mediaHeight;
    tilingDistance = o.tilingDistance;
    copyGap = o.copyGap;
    jobValue6 = o.jobValue6;
    centerOffsetV = o.centerOffsetV;
    centerOffsetH = o.centerOffsetH;
    setupName = o.setupName;
    manufacturerName = o.manufacturerName;
    modelName = o.modelName;
    jobString4 = o.jobString4;
    jobFile = o.jobFile;
    jobString6 = o.jobString6;
    jobString7 = o.jobString7;
    outputFile = o.outputFile;
    jobId = o.jobId;
    associatedJobId = o.associatedJobId;
    submitTime = o.submitTime;
    jobWord3 = o.jobWord3;
    jobCount = o.jobCount;
    version = o.version;
    jobWord4 = o.jobWord4;
    doneMode = o.doneMode;
    sendingMode = o.sendingMode;
    jobType = o.jobType;
    fileKind = o.fileKind;
    jobFlags = o.jobFlags;
    jobShort2 = o.jobShort2;
    pages = o.pages;
    return *this;
}

// The page limit is tested before the first field goes out, so a refused record adds nothing to
// the archive. It also keeps the page count well within 32 bits.
AArchive& operator<<(AArchive& ar, const AJobCommonInfo& j)
{
    // What the reader would refuse is not written.
    if (j.pages.size() > AJobCommonInfo::kMaxPages)
        throw AArchiveException(AArchiveException::generic, AString(), AString("too many pages"));
    ar << AJobCommonInfo::kVersion << j.jobType << j.jobId << j.jobWord4;
    ar << j.setupName << j.manufacturerName << j.modelName << j.jobString4 << j.resolutionH << j.fileKind
       << j.jobFile << j.scaledHeight << j.scaledWidth << j.jobString6;
    ar << j.submitTime << j.doneMode << j.sendingMode << j.jobWord3 << j.jobString7 << j.outputFile;
    ar << j.mediaWidth << j.mediaHeight << j.jobCount << j.tilingDistance << j.copyGap << j.jobValue6;
    recio::writeBlock(ar, j.jobText2);
    ar << j.associatedJobId << j.resolutionV;
    recio::writeBlock(ar, j.jobText1);
    ar << j.pageCount();
    for (const APageInfo& page : j.pages)
        ar << page;
    ar << j.centerOffsetV << j.centerOffsetH << j.jobFlags << j.jobShort2;
    return ar;
}

namespace
{

// Compares bytes, not values: 0.0 and -0.0 differ here though == calls them equal, and a NaN
// matches one with the same bits. For a text block T is the whole array, so bytes after the
// terminator count too.
template <class T> bool sameBits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

} // namespace

bool vxSameStoredFields(const AJobCommonInfo& a, const AJobCommonInfo& b)
{
    // In the order operator<< writes them (the version written is the constant).
    if (!(a.jobType == b.jobType && a.jobId == b.jobId && a.jobWord4 == b.jobWord4 &&
          a.setupName == b.setupName && a.manufacturerName == b.manufacturerName &&
          a.modelName == b.modelName && a.jobString4 == b.jobString4 &&
          sameBits(a.resolutionH, b.resolutionH) && a.fileKind == b.fileKind && a.jobFile == b.jobFile &&
          sameBits(a.scaledHeight, b.scaledHeight) && sameBits(a.scaledWidth, b.scaledWidth) &&
          a.jobString6 == b.jobString6 && a.submitTime == b.submitTime && a.doneMode == b.doneMode &&
          a.sendingMode == b.sendingMode && a.jobWord3 == b.jobWord3 && a.jobString7 == b.jobString7 &&
          a.outputFile == b.outputFile && sameBits(a.mediaWidth, b.mediaWidth) &&
          sameBits(a.mediaHeight, b.mediaHeight) && a.jobCount == b.jobCount &&
          sameBits(a.tilingDistance, b.tilingDistance) && sameBits(a.copyGap, b.copyGap) &&
          sameBits(a.jobValue6, b.jobValue6) && sameBits(a.jobText2, b.jobText2) &&
          a.associatedJobId == b.associatedJobId && sameBits(a.resolutionV, b.resolutionV) &&
          sameBits(a.jobText1, b.jobText1) && a.pages.size() == b.pages.size() &&
          sameBits(a.centerOffsetV, b.centerOffsetV) && sameBits(a.centerOffsetH, b.centerOffsetH) &&
          a.jobFlags == b.jobFlags && a.jobShort2 == b.jobShort2))
        return false;
    // The sizes were found equal above, so i is valid in both lists.
    for (std::size_t i = 0; i < a.pages.size(); ++i)
        if (!vxSameStoredFields(a.pages[i], b.pages[i]))
            return false;
    return true;
}

AArchive& operator>>(AArchive& ar, AJobCommonInfo& j)
{
    ar >> j.version >> j.jobType >> j.jobId >> j.jobWord4;
    ar >> j.setupName >> j.manufacturerName >> j.modelName >> j.jobString4 >> j.resolutionH >> j.fileKind >>
        j.jobFile >> j.scaledHeight >> j.scaledWidth >> j.jobString6;
    ar >> j.submitTime >> j.doneMode >> j.sendingMode >> j.jobWord3 >> j.jobString7 >> j.outputFile;
    ar >> j.mediaWidth >> j.mediaHeight >> j.jobCount >> j.tilingDistance >> j.copyGap >> j.jobValue6;
    recio::readBlock(ar, j.jobText2);
    ar >> j.associatedJobId >> j.resolutionV;
    recio::readBlock(ar, j.jobText1);
    uint32_t count = 0;
    ar >> count;
    if (count > AJobCommonInfo::kMaxPages)
        recio::throwDamaged();
    // The fixed limit alone would let a short stream claim a million pages; this weighs the count
    // against the bytes left before any page is built.
    recio::checkCount(ar, count, APageInfo::kMinSize);
    // Pages are gathered aside and moved in once all are read. If a read throws midway, j keeps
    // its old pages, though the fields before them are already overwritten.
    std::vector<APageInfo> pages;
    for (uint32_t i = 0; i < count; ++i) {
        pages.emplace_back();
        ar >> pages.back();
    }
    j.pages = std::move(pages);
    ar >> j.centerOffsetV >> j.centerOffsetH >> j.jobFlags >> j.jobShort2;
    return ar;
}
