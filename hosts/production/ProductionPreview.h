#pragma once

// The production host's print preview: a PostScript file dropped on a printer setup becomes a print
// job whose preview the RIP renders; its first page is written as "print-preview.png".

#include <functional>
#include <string>

// `loop(done, limitMs)` runs the host's message loop until done() holds (false after the limit);
// `say` logs a line. True when the preview was made and its first page written.
bool vxRunPrintPreview(const std::function<bool(const std::function<bool()>&, unsigned)>& loop,
                       const std::function<void(const std::string&)>& say);

// Writes the first page of a job's preview file (the RIP's ".bmp" container of 24-bit pages) as
// the PNG `png`; its size goes to `width` and `height`. False with `error` set when the preview
// cannot be read or the picture cannot be written.
bool vxWritePreviewPng(const std::string& previewFile, const std::string& png, int& width, int& height,
                       std::string& error);
