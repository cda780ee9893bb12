// The design host's mask on the sample page: a striped group clipped to a star.
#pragma once

#include <functional>
#include <string>

class AOSDocument;

// Adds the mask to the current layer of the first page as one undoable edit; 1 when it was placed
// and clips (a point between the star's arms misses it, the star's middle hits it), else 0.
int vxAddSampleMask(AOSDocument& document, const std::function<void(const std::string&)>& log);
