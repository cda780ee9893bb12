#pragma once

// The cut-file filter's preview: the outlines of a cut file (production/CutFile.h) drawn black on
// white into `width` by `height` pixels with cairo, fitted to the picture with their aspect kept,
// and written as a preview file of one page (a 24-bit bitmap file, its 48-byte directory entry,
// the page count 1), beside its target first and then renamed over it. 1 written; 0 when the cut
// file cannot be read or is malformed, or the file cannot be written.
int vxWriteCutPreview(const char* jobPath, const char* previewPath, int width, int height);
