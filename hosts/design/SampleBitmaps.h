// The design host's bitmaps on the sample page: a picture embedded from a PNG file with a marquee
// fill on it, and a grey scan linked to a TIFF file, both read through the image filter plug-in.
#pragma once

#include <functional>
#include <string>

class AOSDocument;

// Writes "sample-photo.png" and "sample-scan.tif" into folder, imports them through the image
// filters of the Plugins folder (the PNG embedded, the TIFF linked), fills a diamond marquee of
// the photo and places both on the current layer of the first page. 1 when both are placed, or
// when the image filters are not installed (nothing is placed then; the log says so).
int vxAddSampleBitmaps(AOSDocument& document, const std::string& folder,
                       const std::function<void(const std::string&)>& log);
