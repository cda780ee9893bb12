// The design host's placed PostScript on the sample page: an embedded EPS whose DOS EPS header
// holds a TIFF preview, and a linked EPS without a preview that Ghostscript renders.
#pragma once

#include <functional>
#include <string>

class AOSDocument;

// Writes the two EPS files into folder ("sample-preview.eps", "sample-page.eps"), places them on
// the current layer of the first page as one edit and loads their previews. 1 when both are placed
// (a preview that cannot be made leaves the frame with its diagonals and is logged), else 0.
int vxAddSamplePostScript(AOSDocument& document, const std::string& folder,
                          const std::function<void(const std::string&)>& log);
