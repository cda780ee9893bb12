// The design host's run of the tool engine on the sample page: the default tool of the shipped
// tool plug-in nudges a selected figure with the arrow keys, and the last nudge is undone.
#pragma once

#include <functional>
#include <string>

class ADocView;
class AOSDocument;
class AToolEngine;

// Selects one figure of the page, sends Ctrl+Right and then Up to the active tool, undoes once
// and logs the tool notices of channel 7 and the undo names. 1 when the steps behaved, else 0.
int vxRunSampleTools(AOSDocument& document, ADocView* view, AToolEngine* engine,
                     const std::function<void(const std::string&)>& log);
