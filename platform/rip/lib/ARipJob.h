#pragma once

// What one RIP run is asked to do: the parameter file the engine writes, read into values.
//
// The reader takes "key=value" lines and flag lines ending in a line feed (a carriage return
// before it is dropped). It bounds the file (kMaxRipParamFile), each line (kMaxRipParamLine) and
// the colorant list (kMaxRipColorants); numbers are read independently of the locale and must be
// finite and within their ranges; unknown keys are skipped. A file that breaks a bound, lacks
// "mode", "jobId", "thread", "inFile" or "outFile", or has a value out of range is refused with a
// message naming the line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::size_t kMaxRipParamFile = 1 << 20;
inline constexpr std::size_t kMaxRipParamLine = 4096;
inline constexpr std::size_t kMaxRipColorants = 64;

struct ARipScreen {
    bool set = false;
    double angle = 45.0;
    double frequency = 60.0;
    std::string spotFunction;
};

struct ARipColorant {
    std::string name;
    bool spot = false;
    ARipScreen screen;
};

struct ARipJob {
    int mirror = 0;
    bool nativeJob = false;
    int rotate = 0;
    int mode = -1;
    double xRes = 72.0, yRes = 72.0;
    std::string outFile, cutFile;
    double scale = 1.0;
    double xMin = 0, yMin = 0, xSize = 8.5, ySize = 11.0;
    int pageNo = 0;
    // "pageOnly": only the page pageNo (counted from 0) is rasterised; else every page.
    bool pageOnly = false;
    uint32_t thread = 0;
    int32_t jobId = 0;
    std::string inFile, setupFile, logFile, tempDir, labelFile;
    std::string dither;
    std::string rgbProfile, cmykProfile, grayProfile, outputProfile, srgbProfile;
    int colorIntent = 0, vectorIntent = 0;
    ARipScreen defaultScreen;
    std::vector<ARipColorant> colorants;
    bool colorCorrection = false;
    double mediaWidth = 36.0, mediaHeight = 72.0;
    bool composeSeparation = false;
    int bitsPerColor = 8;
    bool cmykPageOnly = false;
    int bandHeight = 0;

    // The colorants that make the raster (Default excluded); none means the process colours.
    bool IsGray() const;
    int ProcessComponents() const { return IsGray() ? 1 : 4; }
};

// Reads a parameter file's bytes; false with `error` set on malformed input.
bool vxReadRipJob(const char* data, std::size_t size, ARipJob& job, std::string& error);
// Reads the file at `path` (a regular file, links not followed, at most kMaxRipParamFile bytes).
bool vxReadRipJobFile(const std::string& path, ARipJob& job, std::string& error);
