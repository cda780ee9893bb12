// The design core's shipped tool plug-in: bin/Plugins/VextoTools.so. It holds the selection tool,
// a regular tool that changes the selection, registered as the application's default tool: the
// engine switches back to it whenever another tool finishes. So far it does what every tool does
// through the framework (arrow keys nudge the selection, Ctrl+arrow nudges a duplicate).
#include "tavion/app/APlugInLib.h"
#include "tavion/ui/ATool.h"
#include "vxutil/AString.h"

#include <cstdint>

namespace
{

// The selection tool's command.
constexpr uint16_t kSelectToolCommand = 0x8020;

class ASelectTool : public ATool
{
  public:
    static const AString s_name;
    ASelectTool()
    {
        SetCommandID(kSelectToolCommand);
        // Its picture on palettes and menus is the design core's bitmap of the same number.
        SetIconID(kSelectToolCommand);
        setRegular(1);
        setDirtySelection(1);
    }
    const AString& getClassName() const override { return s_name; }

    static ARoot* create() { return new ASelectTool(); }
};
const AString ASelectTool::s_name("ASelectTool");

APlugInClassEntry s_table[] = {
    {2, "ASelectTool", nullptr, kClassDefaultTool, &ASelectTool::create, nullptr, nullptr},
    {0, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};

} // namespace

extern "C" __attribute__((visibility("default"))) APlugInClassEntry* APlugInExportGetList()
{
    return s_table;
}
