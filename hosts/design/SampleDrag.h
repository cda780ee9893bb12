// The design host's drags on the sample page, in a window of its own: the default tool drags a
// figure (one "Move" by the pointer's travel) and Ctrl-drags it (one "Duplicate"), and the
// rectangle tool draws a rectangle (one "Create"); the view during a feedback frame goes to a PNG.
#pragma once

#include <functional>
#include <string>

class AOSDocument;
class AToolEngine;

// 1 when the three drags made their steps and the picture was written, else 0.
int vxRunSampleDrags(AOSDocument& document, AToolEngine* engine, const std::string& picture,
                     const std::function<void(const std::string&)>& log);
