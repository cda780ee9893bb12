// The design core's shipped tool plug-in: bin/Plugins/VextoTools.so. Its class table names the
// tools the engine makes at start-up: the selection tool (the default tool), rectangle, ellipse,
// pen, node edit, text and zoom, each one command with a palette picture and a cursor; and the
// fill and stroke tools that the fill/stroke readout hosts.
#include "ABezierTool.h"
#include "ANodeTool.h"
#include "ASelectTool.h"
#include "AShapeTool.h"
#include "AStyleTools.h"
#include "ATextTool.h"
#include "AZoomTool.h"
#include "tavion/app/APlugInLib.h"

namespace
{

APlugInClassEntry s_table[] = {
    {2, "ASelectTool", nullptr, kClassDefaultTool, &ASelectTool::create, nullptr, nullptr},
    {2, "ARectangleTool", "ASelectTool", 0, &ARectangleTool::create, nullptr, nullptr},
    {2, "AEllipseTool", "ASelectTool", 0, &AEllipseTool::create, nullptr, nullptr},
    {2, "ABezierTool", nullptr, 0, &ABezierTool::create, nullptr, nullptr},
    {2, "ANodeTool", nullptr, 0, &ANodeTool::create, nullptr, nullptr},
    {2, "ATextTool", nullptr, 0, &ATextTool::create, nullptr, nullptr},
    {2, "AZoomTool", nullptr, 0, &AZoomTool::create, nullptr, nullptr},
    {2, "ABrushTool", nullptr, 0, &ABrushTool::create, nullptr, nullptr},
    {2, "APenTool", nullptr, 0, &APenTool::create, nullptr, nullptr},
    {0, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};

} // namespace

extern "C" __attribute__((visibility("default"))) APlugInClassEntry* APlugInExportGetList()
{
    return s_table;
}
