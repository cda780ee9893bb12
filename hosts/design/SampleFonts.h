// The fonts the design core loaded at start-up (from the font plug-in of the "Plugins" folder),
// logged by family, and a sample line drawn with a font's DrawString to a PNG.
#pragma once

#include <functional>
#include <string>

class AFontMgr;

// Logs the families with their style counts; draws "The quick brown fox jumps over the lazy dog."
// in Liberation Sans (else the first family) to `path`. 1 on success, 0 with a log line.
int vxSampleFonts(AFontMgr* mgr, const std::string& path, const std::function<void(const std::string&)>& say);
