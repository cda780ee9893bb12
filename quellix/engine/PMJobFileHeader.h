#pragma once

// The fixed headers at the start of job files: cut files ('PLOT', 'CTCT', 'ENGV'; 1732 bytes)
// and print files ('CRPT'; 3940 bytes), and their older layouts (832 and 996 bytes), which are
// converted before they are read. Byte places: docs/job-file-headers.md.
//
// Every reader bounds its reads by the bytes present and fails (0) on a missing or short file and
// on a failed conversion. A converted file, and a header written back, are built beside the job
// file and renamed over it, so a failure leaves the file as it was.

#include "vxutil/AString.h"

#include <cstdint>

class AJobCommonInfo;
class AJobCutInfo;
class AJobPrintInfo;
class APrinterRec;

inline constexpr int kCutHeaderSize = 1732;
inline constexpr int kPrintHeaderSize = 3940;
inline constexpr int kOldCutHeaderSize = 832;
inline constexpr int kOldPrintHeaderSize = 996;

// Reads a cut file's header into the job's common and cut information. With `fromClient` the
// two placement values are swapped in the job and in the file. 1 read, 0 failed.
int PMReadCutFileHeader(AJobCommonInfo& common, AJobCutInfo& cut, const AString& path, int fromClient);
// Reads a 'CRPT' file's header into the job's common and print information. 1 read, 0 failed.
int PMReadPrintFileHeader(AJobCommonInfo& common, AJobPrintInfo& print, const AString& path);
// Writes a new cut-file header (signature 1, 8, 5, 4, version 6) for the contour cut of a print
// job; the data records after an existing header are kept. 1 written, 0 failed.
int PMWriteContourCutHeader(const AString& path, const AJobCommonInfo& common, const APrinterRec* printer);
// Writes the placement values and the size pairs of `values` into an existing cut file's header,
// keeping everything else. A file that cannot be read or is shorter than the header is left
// alone (0). 1 written.
int PMUpdateCutFilePlacement(const AString& path, const AJobCommonInfo& values);

// The older layouts' conversions on their own (the readers call them for versions below 5).
int PMConvertOldCutFile(const AString& path);
int PMConvertOldPrintFile(const AString& path);
