// The design host's placing of a file through the merge tool ("Import...") with the
// configuration's automatic placement: the file dialog is answered with the file, which comes in
// at the centre of the page and becomes the selection.
#pragma once

#include <functional>
#include <string>

class ADocView;
class AToolEngine;

// Places the file in the view's document; 1 when one object came in centred on the page.
int vxPlaceSampleFile(const std::string& path, ADocView* view, AToolEngine* engine,
                      const std::function<void(const std::string&)>& log);
