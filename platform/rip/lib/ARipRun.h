#pragma once

// One RIP run: the job rendered by Ghostscript (the gs program) with the colour setup file and
// the label file before it, then written as the run's output (docs/rip.md):
//   mode 0: the preview file, a BMP per page at 72 dpi, one 48-byte directory entry per page
//           and the page count;
//   modes 1 and 2: the tile file, the 3940-byte job information header and the raster.
// With a cut file named, the paths painted in the cut separation become that cut file.

#include "rip/ARipJob.h"

#include <cstdint>
#include <functional>
#include <string>

struct ARipProgress {
    // A band of raster written; `percent` of the whole run.
    std::function<void(int percent)> band;
    // A page written.
    std::function<void()> page;
    // Asked often while Ghostscript runs: true ends the run.
    std::function<bool()> cancelled;
};

struct ARipResult {
    bool ok = false;
    bool cutCaptured = false;
    int pages = 0;
    std::string error;
};

// A path of the parameter file as a host path: absolute host paths stay, relative ones (with
// backslashes) are taken in `folder`, others go through the path helper.
std::string vxRipHostPath(const std::string& path, const std::string& folder);

// The Ghostscript program (the first "gs" on the PATH, or VX_GS_PROGRAM).
std::string vxGhostscriptProgram();

// Runs the job in `folder` (the RIP's working folder).
ARipResult vxRunRip(const ARipJob& job, const std::string& folder, const ARipProgress& progress);

// The error diffusion of 8-bit samples (`components` per pixel, chunky) down to `bits` per
// sample, packed most significant bit first; lines of `width` pixels.
void vxDiffuseLine(const unsigned char* in, int width, int components, int bits, int* errorThis,
                   int* errorNext, bool leftToRight, unsigned char* out);

// The 48-byte preview directory entry of a bitmap of `size` bytes at `offset` in the preview file,
// for a page of `width` x `height` inches. False when the offset or the size does not fit the
// entry's 32-bit fields (a preview file past 2 GiB).
bool vxPreviewEntry(uint64_t offset, uint64_t size, double width, double height, unsigned char entry[48]);
