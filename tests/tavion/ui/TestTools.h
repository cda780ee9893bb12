// Tools for the tests of the tool engine and framework: six tool classes ("TestToolA" to
// "TestToolF") whose command identifier, flags, pages and timer come from a table, registered in
// the test's class registry. Each records every handler call in one shared log and can throw a
// memory failure, another failure or a user cancel from a chosen handler, or leave its start
// inactive or ending.
#pragma once

#include "tavion/app/APlugInLib.h"
#include "tavion/ui/ATool.h"

#include <string>
#include <vector>

namespace tooltest
{

enum class Throw { None, Memory, BadAlloc, Other, Cancel };

struct ToolSpec {
    const char* name;
    uint16_t command;
    uint32_t flags; // ATool flag word
    int pages;      // property pages the tool lists
    unsigned timer; // interval set when the tool starts (0: none)
};

// The table the tool classes take their identity from (index 0 to 5: tools A to F).
extern ToolSpec g_specs[6];
// Every handler call of every test tool: "A.onToolStart", ...
extern std::vector<std::string> g_calls;

class RecordingTool : public ATool
{
  public:
    explicit RecordingTool(int index);
    ~RecordingTool() override;

    char letter() const { return static_cast<char>('A' + m_index); }
    // The handler that throws, and what it throws.
    std::string throwIn;
    std::string throwAlso; // a second handler that throws the same

    Throw throwKind = Throw::None;
    // Before throwing, the handler opens a change and moves the selection by (3, 0).
    bool changeBeforeThrow = false;
    // Set by onToolStart: 2 (ends itself), 4 (to be ended) or 0 (stays active).
    int stateAfterStart = 0;
    // What onKey answers when the base does not handle the key; -1: ask the base.
    int keyAnswer = -1;
    // A further command the tool takes for itself (0: none but its test command).
    unsigned takesCommand = 0;
    int timerTicks = 0;
    int stored = 0; // a preference value
    // The point of the last command-state request that came with one.
    AFPoint lastUpdatePoint{-1, -1};
    // The point of the last start that came with one.
    AFPoint lastStartPoint{-1, -1};

    int vextoSerialize(AArchive& ar) override;
    int onToolStart() override;
    int onToolStart(const AFPoint& point, void* data) override;
    int onToolEnd() override;
    int onToolSuspend() override;
    int onToolResume() override;
    int onToolAbort() override;
    int onSelectionChange() override;
    int onButtonDown(unsigned flags, const AFPoint& point) override;
    int onButtonDblClk(unsigned flags, const AFPoint& point) override;
    int onButtonUp(unsigned flags, const AFPoint& point) override;
    int onMouseMove(unsigned flags, const AFPoint& point) override;
    int onToolDblClk(unsigned id) override;
    int onDragOver(const ADragInfo& info) override;
    int onDrop(const ADragInfo& info) override;
    int onChar(unsigned ch, unsigned flags) override;
    int onKey(unsigned flags, KEY_CODE key, int repeat) override;
    int onTimer() override;
    int onLocalCommand(unsigned id) override;
    int onUpdateCmdUI(ACmdUI* ui, const AFPoint& point) override;
    using ATool::onUpdateCmdUI;
    unsigned short getCursorID(unsigned flags, const AFPoint& point) override;
    AFRect drawHandles(ADevice* device) override;

    // The handler runs: logged, and it throws when chosen to.
    void record(const char* handler);

  private:
    int m_index;
};

template <int N> class TestTool : public RecordingTool
{
    VX_DECLARE_PERSISTENT(TestTool)
  public:
    TestTool() : RecordingTool(N) {}
};

// The class table that registers the six tools; tool A is flagged as the default tool.
APlugInClassEntry* classTable();

} // namespace tooltest
