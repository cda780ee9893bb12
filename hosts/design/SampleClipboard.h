// The clipboard and embedding across two runs of the host. The first run copies the sample page's
// objects to the shared clipboard and saves "embedded.vx", a page holding an embedded object of the
// test shape server; the second run pastes the clipboard into a new document, loads "embedded.vx"
// (its object bound to its item, drawn from the item's cached picture) and renders the pasted page
// to "paste.png".
#pragma once

#include "vxutil/AFRect.h"

#include <functional>
#include <string>

class ADesignHostApp;
class AOSDocument;

using ASampleSay = std::function<void(const std::string&)>;

// Registers the test shape server (OleServers/OleTestShape.so beside the program).
void vxRegisterSampleServer(const ASampleSay& say);
// First run: the document's page copied (everything selected), "embedded.vx" saved in outDir.
bool vxSampleCopyAndEmbed(ADesignHostApp& app, AOSDocument& document, const std::string& outDir,
                          const ASampleSay& say);
// Second run: the paste, the load and "paste.png" over the sheet at dpi.
bool vxSamplePasteAndLoad(ADesignHostApp& app, const std::string& outDir, const AFRect& sheet, double dpi,
                          const ASampleSay& say);
