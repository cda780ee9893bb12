// The result of scanning a PostScript or EPS file for its structuring comments, and the scanner's
// entry points. The scanner reads the "%%" comments without interpreting any PostScript.
//
// The record and its lists are plain C structures allocated with malloc, because the caller owns
// the record across the scan and frees it with DSCFreeInfo; DSCInfoPtr wraps that ownership.
// Nothing here throws.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

// One driver parameter of the setup section; the text is stored in the same block, behind the entry.
struct DSCDriverParam {
    DSCDriverParam* next;
    char* text;
};

// One custom colour name; the name is a separate allocation.
struct DSCCustomColor {
    DSCCustomColor* next;
    char* name;
};

// One page: its plate colour (or null), the position of its page comment line, the number of bytes up
// to the next page comment (or the trailer, or the section's end) and its label (or null).
struct DSCPage {
    DSCPage* next;
    char* plateColor;
    uint32_t offset;
    uint32_t length;
    char* label;
};

// One plate file: the plate name and the file name (or null) are stored in the same block, behind the
// entry. An offset given as "#offset length" places the plate inside this file (no file name);
// otherwise offset is 0, length is -1 and the file name names a separate file.
struct DSCPlateFile {
    DSCPlateFile* next;
    char* plateName;
    int32_t offset;
    int32_t length;
    char* fileName;
};

enum DSCPreviewKind : uint32_t {
    DSC_PREVIEW_NONE = 0,
    DSC_PREVIEW_TIFF = 1, // in the DOS EPS binary header
    DSC_PREVIEW_WMF = 2,  // in the DOS EPS binary header
    DSC_PREVIEW_EPSI = 3, // comment preview inside the PostScript section
};

// The scan result. Positions are byte offsets relative to the start of the PostScript section,
// except psOffset and the binary-header preview offset, which are file offsets.
struct DSCInfo {
    uint32_t psOffset;            // file offset of the PostScript section
    uint32_t psLength;            // its length in bytes
    uint32_t isEPSF;              // 1 when the first line names "EPSF-"
    int32_t pages;                // from the pages comment
    double boundingBox[4];        // llx, lly, urx, ury in points
    DSCDriverParam* driverParams; // most recent first
    DSCPlateFile* plateFiles;     // in file order
    DSCCustomColor* customColors; // most recent first
    uint32_t separated;           // 1 when there are pages and every page has a plate colour
    DSCPage* pageList;            // in file order
    char* title;                  // the first title comment's text
    char* creator;                // the last creator comment's text
    uint32_t previewKind;         // DSCPreviewKind
    uint32_t previewOffset;       // file offset (TIFF, WMF) or position of the preview comment (EPSI)
    uint32_t previewLength;       // preview length in bytes
    uint32_t trailerOffset;       // position of the trailer comment line, 0 when none was found
};

// Scans the file at path. Returns a zero-filled record when the file cannot be opened or is not
// PostScript, and null only when the record itself cannot be allocated. Free with DSCFreeInfo.
DSCInfo* DSCScanFile(const char* path);

// Scans an open file into info (which the caller allocated and zero-filled). The whole file is
// examined from its start, whatever the file's current position.
void DSCScanStream(DSCInfo* info, FILE* file);

// Frees the record and everything it owns; null is allowed.
void DSCFreeInfo(DSCInfo* info);

struct DSCInfoDeleter {
    void operator()(DSCInfo* info) const { DSCFreeInfo(info); }
};
using DSCInfoPtr = std::unique_ptr<DSCInfo, DSCInfoDeleter>;
