// What every job has: names, file, kind, done and sending modes, media, scale and its pages.
#pragma once

#include "quellix/records/APageInfo.h"
#include "vxutil/AString.h"

#include <cstdint>
#include <vector>

class AArchive;

class AJobCommonInfo
{
  public:
    static constexpr uint16_t kVersion = 1;
    // More pages than any print file has; a larger stored count is a damaged stream.
    static constexpr uint32_t kMaxPages = 0x100000;

    // Takes the done mode from the preferences.
    AJobCommonInfo();
    AJobCommonInfo(const AJobCommonInfo& other);
    // Copies every stored field, version, both text blocks and the pages (deep); not jobValue7.
    AJobCommonInfo& operator=(const AJobCommonInfo& other);
    ~AJobCommonInfo();

    char jobText1[128];
    char jobText2[20];
    double resolutionV = 0.0;
    double resolutionH = 0.0;
    double scaledHeight = 0.0;
    double scaledWidth = 0.0;
    double mediaWidth = 0.0;
    double mediaHeight = 0.0;
    double tilingDistance = 0.02;
    double copyGap = 1.0;
    double jobValue6 = 0.0;
    double jobValue7 = 0.0; // neither stored nor copied
    double centerOffsetV = 0.0;
    double centerOffsetH = 0.0;
    AString setupName;
    AString manufacturerName;
    AString modelName;
    AString jobString4;
    AString jobFile;
    AString jobString6;
    AString jobString7;
    AString outputFile;
    uint32_t jobId = 0;
    uint32_t associatedJobId = 0;
    int32_t submitTime = 0;
    int32_t jobWord3 = 0;
    uint32_t jobCount = 1;
    uint16_t version = kVersion;
    uint16_t jobWord4 = 0;
    uint16_t doneMode = 1;
    uint16_t sendingMode = 8;
    int16_t jobType = 0;
    int16_t fileKind = 0;
    int16_t jobFlags = 0;
    int16_t jobShort2 = 1;
    // The job's pages; its length is the page count the stream stores.
    std::vector<APageInfo> pages;

    uint32_t pageCount() const { return static_cast<uint32_t>(pages.size()); }
};

// Version 1, no version branching. Reading replaces the pages; a page count beyond the bound or
// beyond the rest of the stream fails as a damaged stream.
AArchive& operator<<(AArchive& ar, const AJobCommonInfo& info);
AArchive& operator>>(AArchive& ar, AJobCommonInfo& info);
// True when the two would be stored as the same bytes: every field operator<< writes is equal
// (values bit for bit). A field added to the stream is added here too.
bool vxSameStoredFields(const AJobCommonInfo& a, const AJobCommonInfo& b);
