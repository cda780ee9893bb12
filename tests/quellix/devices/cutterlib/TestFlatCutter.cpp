// A cutter driver of the flat form with an interactive move and a size poll but no show-position
// entry, for the device tests: the commands it got are kept for the test.
#include "quellix/devices/CutterDriver.h"

#include <vector>

namespace
{

std::vector<int32_t> g_commands;

} // namespace

extern "C" std::vector<int32_t>* vxTestFlatCommands()
{
    return &g_commands;
}

extern "C" int32_t CutInterative(ACutterDriverRecord* record)
{
    g_commands.push_back(record->command);
    return 0;
}

extern "C" int32_t CutPollSize(ACutterDriverRecord* record)
{
    g_commands.push_back(record->command);
    record->SetPolledSize(210.0, 297.0);
    return 0;
}
