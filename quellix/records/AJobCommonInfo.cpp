#include "quellix/records/AJobCommonInfo.h"

#include "quellix/records/ASetupCommonRec.h"
#include "quellix/records/RecordArchive.h"

AJobCommonInfo::AJobCommonInfo()
{
    std::memset(jobText1, 0, sizeof jobText1);
    std::memset(jobText2, 0, sizeof jobText2);
    doneMode = static_cast<uint16_t>(vxDefaultDoneMode());
}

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
    recio::checkCount(ar, count, APageInfo::kMinSize);
    std::vector<APageInfo> pages;
    for (uint32_t i = 0; i < count; ++i) {
        pages.emplace_back();
        ar >> pages.back();
    }
    j.pages = std::move(pages);
    ar >> j.centerOffsetV >> j.centerOffsetH >> j.jobFlags >> j.jobShort2;
    return ar;
}
