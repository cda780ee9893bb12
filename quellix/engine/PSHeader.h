#pragma once

// The PostScript header scan of the print pipeline: where the PostScript part of a job file lies
// (a plain file or a DOS EPS binary file), the page count and bounding box its structuring
// comments declare, and the driver parameters ("%%CRVL_DriverParam:") the client's printer driver
// placed in its setup section. Values deferred with "atend" are taken from the trailer.
//
// A plain C-style module: one record on the heap, four functions. Numbers are read the same way
// whatever the process's locale.

#include <cstdint>
#include <cstdio>

struct PSDriverParam {
    PSDriverParam* next;
    // Points at the zero-terminated text that follows the node in the same allocation.
    char* text;
};

struct PSHeaderInfo {
    // Offset and length of the PostScript part: from a DOS EPS binary header, else 0 and the
    // file's length.
    int32_t psOffset;
    int32_t psLength;
    // 1 when the first line contains "EPSF-".
    int32_t isEPSF;
    // "%%Pages:"; 0 when none was found.
    int32_t pages;
    // llx, lly, urx, ury of the bounding-box comments; all 0 when none was found.
    double box[4];
    // The driver parameters, the last one found first.
    PSDriverParam* driverParams;
};

// Longest line the scan reads at once (the line buffer holds one more byte for the terminator).
constexpr int kPSHeaderLineSize = 258;
// The header and setup scan reads at most this many bytes of the PostScript part.
constexpr int32_t kPSHeaderScanBudget = 300000;
// The trailer scan starts at most this many bytes before the end of the PostScript part.
constexpr int32_t kPSHeaderTrailerSpan = 10000;
// Shorter files are not scanned.
constexpr int64_t kPSHeaderMinimumLength = 64;

// Allocates a zero-filled record (null only when that fails) and, when the path names a regular
// file that opens, scans it. The file is opened without following a link at its end and without
// blocking on a pipe; anything else leaves the record zero-filled.
PSHeaderInfo* PSHeaderScanFile(const char* path);

// Fills the record from an open file (positioned anywhere; the scan seeks as it needs).
void PSHeaderScanStream(PSHeaderInfo* info, FILE* file);

// Reads one line of at most size - 1 characters into buffer (always terminated when size > 0).
// A carriage return, a line feed or the pair CR LF ends the line and is not stored. Returns the
// bytes consumed from the file (stored characters plus line-end bytes), 0 at the end of the file.
int PSHeaderReadLine(char* buffer, int size, FILE* file);

// Frees every driver parameter node and the record; null is allowed.
void PSHeaderFree(PSHeaderInfo* info);
