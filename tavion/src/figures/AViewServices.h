// What the devices and the device manager need of a document view and of the active tool that
// the view and tool classes do not offer yet: the view's window, its own screen info and standing
// drawing context, the document's drawing of a view, and a tool's background and handle drawing.
// Each entry may be left empty: a view without a window draws nowhere, a view without a screen
// info or drawing context uses the defaults, the document draws nothing and tools draw nothing.
// The shell fills these in for its views; tests fill them in for theirs.
#pragma once

#include <functional>

class ADevice;
class ADocView;
class ADrawInfo;
class AFRect;
class AScreenInfo;
class ATool;
class CWnd;

struct AViewServices {
    std::function<CWnd*(ADocView*)> window;
    std::function<AScreenInfo*(ADocView*)> screenInfo;
    std::function<ADrawInfo*(ADocView*)> drawInfo;
    // Draws what the view shows onto the device under the drawing context.
    std::function<int(ADocView*, ADevice*, ADrawInfo*)> drawDocument;
    // The active tool; by default the tool services (the application's tool engine) are asked.
    std::function<ATool*()> activeTool;
    // Non-zero when the tool drew the area into the buffer itself.
    std::function<int(ATool*, ADevice* background, ADevice* buffer, AFRect* area)> drawToolBackground;
    std::function<void(ATool*, ADevice*)> drawToolHandles;

    // The process-wide entries.
    static AViewServices& get();
    // Empties every entry.
    static void reset();
};
