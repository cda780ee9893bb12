#pragma once

// PostScript colour resources from ICC profiles, on LittleCMS, for the colour setup file the RIP
// runs ahead of a job: CIE-based colour spaces (CSAs) and colour rendering dictionaries (CRDs).
// Each call appends to an open file and returns the bytes appended, or a negative number when a
// profile cannot be read, the intent is no ICC intent (0 to 3; 4, the engine's spot colour, is
// taken as relative colorimetric) or the file cannot be written.

#include <cstdio>

// Input colour space kinds of AppendColorSpace.
inline constexpr int kIccSpaceRGB = 0;
inline constexpr int kIccSpaceCMYK = 1;
inline constexpr int kIccSpaceGray = 2;

// "/<name> [CSA] /ColorSpace defineresource pop" for the input profile. kind names what the
// profile must describe (a profile of another colour space fails).
int AppendColorSpace(std::FILE* file, int kind, const char* profilePath, int intent, const char* name);

// The output profile's CRD as the ColorRendering resource "<name>". tables: 1 for the normal
// table resolution, 2 for a finer one; blackPoint: black point compensation; setCurrent: also make
// it the current rendering ("<name> /ColorRendering findresource setcolorrendering").
int AppendCRD(std::FILE* file, const char* outputProfile, int intent, const char* name, int tables,
              bool blackPoint, bool setCurrent);

// A complete rendering set-up: the CSAs of the input profiles given (null or empty: left out) as
// "DefaultRGB", "DefaultCMYK" and "DefaultGray", then the output profile's CRD made current.
// mode is the job's colour mode; it is written as a comment for the log.
int AppendColorRenderingPSFile(const char* cmykProfile, const char* rgbProfile, const char* grayProfile,
                               const char* outputProfile, std::FILE* file, int intent, int mode);

// The output profile's CRD made current for a device that takes its colours as they are
// (monitor-like output, one or two colorants). flags: 0, or 1 for black point compensation.
int AppendMonitorCRD(const char* outputProfile, std::FILE* file, int flags);
