// A drawing window of the design host's main frame: a child frame with its rulers and a view of a
// document, showing the document menu and keys of the template while it is active.
#pragma once

#include <string>

class ADocView;
class AOSDocument;
class CDocTemplate;
class CMDIFrameWnd;

// The view of the new window (it goes with its window); null with `error` set when a window
// cannot be made.
ADocView* openDrawingWindow(CMDIFrameWnd* frame, CDocTemplate* docTemplate, AOSDocument& document,
                            std::string& error);
