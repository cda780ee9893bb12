// What the tools of the shipped tool plug-in share: their command numbers (which are also the
// numbers of their palette pictures), cursors, the names of their undo steps, and the small steps
// every tool that makes or edits a figure takes.
#pragma once

#include "tavion/ui/ATool.h"
#include "vxutil/AFPoint.h"
#include "vxutil/AFRect.h"
#include "vxutil/AString.h"

#include <cstdint>

class ADevice;
class ADocView;
class ADocument;
class APen;
class ALayer;
class AObject;
class ASelection;

namespace vexto_tools
{

// The tools' commands; each tool's palette picture is the bitmap of the same number.
constexpr uint16_t kSelectToolCommand = 0x8020;
constexpr uint16_t kRectangleToolCommand = 0x8021;
constexpr uint16_t kEllipseToolCommand = 0x8022;
constexpr uint16_t kPenToolCommand = 0x8023;
constexpr uint16_t kNodeToolCommand = 0x8024;
constexpr uint16_t kTextToolCommand = 0x8025;
constexpr uint16_t kZoomToolCommand = 0x8026;
// The fill and stroke tools of the fill/stroke readout (no palette picture).
constexpr uint16_t kFillToolCommand = 0x8028;
constexpr uint16_t kStrokeToolCommand = 0x8029;

// Each tool's name as its menu item and tooltip show it: the part after the line break of the
// string of its command ("<status bar message>\n<name>"); the plug-in's string table holds them.
AString toolName(uint16_t command);

// System cursors (0 to 9) and the plug-in's own cursor resources.
constexpr unsigned short kArrowCursor = 0;
constexpr unsigned short kIBeamCursor = 1;
constexpr unsigned short kCrossCursor = 3;
constexpr unsigned short kNodeCursor = 0x8024;
constexpr unsigned short kZoomInCursor = 0x8026;
constexpr unsigned short kZoomOutCursor = 0x8027;

// Undo names of the core's string table.
constexpr unsigned kCreateName = 2014;
constexpr unsigned kDeleteName = 2016;

// Mouse flags as the view hands them to tools.
constexpr unsigned kButton = 0x1;
constexpr unsigned kShift = 0x2;
constexpr unsigned kControl = 0x4;
// Set on a release that ends a drag rather than a click.
constexpr unsigned kDragged = 0x8;

ADocView* activeView();
ASelection* activeSelection();
// The current layer of the active view's database, when it can take new figures.
ALayer* editableLayer();

// The rectangle from a to b; with square, the shorter side grows to the longer one away from a.
AFRect dragRect(const AFPoint& a, const AFPoint& b, bool square);

// Puts a new figure on the current layer as the only selected object, inside the tool's open
// change (so the change's undo takes it out again). False (figure destroyed) when no layer takes it.
bool insertNewFigure(AObject* figure);

// Closes the tool's open change as one undo step with the given name.
void finishChange(ATool& tool, const char* name);

// A hairline in the drawing's coordinates on a tool's handle device, for rubber lines and boxes;
// returns the area it covers, widened by a few pixels.
class AHairline
{
  public:
    explicit AHairline(ADevice* device);
    ~AHairline();
    AHairline(const AHairline&) = delete;
    AHairline& operator=(const AHairline&) = delete;
    void moveTo(const AFPoint& p);
    void lineTo(const AFPoint& p);
    void curveTo(const AFPoint& c1, const AFPoint& c2, const AFPoint& p);
    void rect(const AFRect& r);
    AFRect area() const;

  private:
    void add(const AFPoint& p);
    ADevice* m_device;
    APen* m_pen;
    AFRect m_area;
    bool m_any = false;
};

} // namespace vexto_tools
