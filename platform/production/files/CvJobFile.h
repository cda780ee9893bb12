#pragma once

// The job-file library: the job information kept in the 3940-byte header at the start of a tile
// file (a file the RIP writes its raster into). The engine writes the header before the RIP
// starts; the RIP keeps it and appends its raster after it (docs/rip.md gives the layout).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::size_t kCvJobHeaderSize = 3940;
inline constexpr std::size_t kCvMaxColors = 16;

// One colorant of the job's colour list.
struct ACvColorEntry {
    char name[64] = {};
    int32_t spot = 0;
    int32_t used = 1;
};

// The job information of a tile file's header.
struct ACvJobInfo {
    char nameText[256] = {};
    char sourcePath[256] = {};
    char manufacturer[64] = {};
    char model[64] = {};
    char text2[128] = {};
    double placement1 = 0, placement2 = 0;
    double scaledHeight = 0, scaledWidth = 0;
    double mediaWidth = 0, mediaHeight = 0;
    double copyGap = 0, value6 = 0, value7 = 0;
    int32_t submitTime = 0;
    int16_t resolutionH = 0, resolutionV = 0;
    int16_t copies = 1, word4 = 0, short2 = 0;
    int16_t fileKind = 7;
    // The raster that follows the header (set by the RIP; 0 until it has written one).
    uint32_t pixelWidth = 0, pixelHeight = 0;
    int16_t bitsPerColor = 8;
    int16_t rasterFlags = 0;
    int32_t jobId = 0;
    double xMin = 0, yMin = 0, xSize = 0, ySize = 0, scale = 1.0;
    int16_t rotate = 0, mirror = 0;
    double xResolution = 0, yResolution = 0;
    uint32_t bytesPerLine = 0;
    uint32_t planes = 0;
};

// Encodes and decodes the header; decode returns false for a header of another form.
void vxEncodeJobHeader(const ACvJobInfo& info, const std::vector<ACvColorEntry>& colors,
                       unsigned char (&header)[kCvJobHeaderSize]);
bool vxDecodeJobHeader(const unsigned char* header, std::size_t size, ACvJobInfo& info,
                       std::vector<ACvColorEntry>& colors);

// Writes the job information into the file at `path` (a host path). keepData 0: the file becomes
// the header alone; 1: the header of an existing file is replaced and the rest kept. Written
// beside and renamed over. Non-zero on success; more than kCvMaxColors colours fail.
int SetJobInfoToJobFile(const char* path, const ACvJobInfo& info, const std::vector<ACvColorEntry>& colors,
                        int keepData);
// Reads the job information of the file at `path`. Non-zero on success; a file shorter than the
// header, of another form, or not a regular file fails.
int GetJobInfoFromJobFile(const char* path, ACvJobInfo& info, std::vector<ACvColorEntry>& colors);
