/*
 * Implements six tools that differ only by their row in g_specs. The constructor reads command,
 * flags and pages from that row once, while the timer is read again at each start, so a change to
 * the table must come before the engine creates the tools. Most handlers go through record first,
 * which logs to the shared g_calls and may throw, and then give a fixed answer or ask ATool.
 * classTable pairs the class names with the factories made by VX_TEST_TOOL, so that the registry
 * can create the tools by name.
 */
#include "TestTools.h"

#include "tavion/app/ADocView.h"
#include "tavion/app/ADragInfo.h"
#include "tavion/model/ASelection.h"
#include "tavion/ui/APropertyPage.h"
#include "vxutil/AArchive.h"
#include "vxutil/AException.h"

#include <new>
#include <stdexcept>

namespace tooltest
{

// Row i belongs to TestTool<i> and to the letter 'A' + i. The names must agree with those in
// VX_TEST_TOOL and classTable, because the fixture looks the tools up by the names given here.
ToolSpec g_specs[6] = {
    {"TestToolA", 0xC101, ATool::eRegular | ATool::eHasHandles, 0, 0},
    {"TestToolB", 0xC102, ATool::eStackable, 0, 0},
    {"TestToolC", 0xC103, ATool::eRegular | ATool::eHasHandles, 0, 0},
    {"TestToolD", 0xC104, ATool::eStackable, 0, 0},
    {"TestToolE", 0xC105, ATool::eStackable, 0, 0},
    {"TestToolF", 0xC106, ATool::eRegular | ATool::eHasHandles, 0, 0},
};
// One log for the six tools, so that the order of calls between two tools can be checked too.
std::vector<std::string> g_calls;

RecordingTool::RecordingTool(int index) : m_index(index)
{
    const ToolSpec& spec = g_specs[index];
    SetCommandID(spec.command);
    // The flags through the setters, so that their side effects apply as for a real tool.
    setRegular(0);
    // The loop below only switches flags on. Whatever the base constructor set for regular,
    // stackable and handles has to be cleared first, or it would stay on for a row that does not
    // list it.
    setStackable(0);
    setHasHandles(0);
    // Walks the flag word from the lowest bit up and ends when the shift pushes the bit out of the
    // 32-bit value, leaving 0. For eRegular | eHasHandles it calls setRegular and setHasHandles
    // once each.
    for (uint32_t bit = 1; bit; bit <<= 1)
        if (spec.flags & bit)
            switch (bit) {
            case eRegular:
                setRegular(1);
                break;
            case eStackable:
                setStackable(1);
                break;
            case eDirtySelection:
                setDirtySelection(1);
                break;
            case eDirtyDB:
                setDirtyDB(1);
                break;
            case eDirtyDoc:
                setDirtyDoc(1);
                break;
            case eCreateObj:
                setCreateObj(1);
                break;
            default:
                // A bit that matches none of the names here is passed over without a setter call.
                if (bit == eHasHandles)
                    setHasHandles(1);
                else if (bit == eDirtyView)
                    setDirtyView(1);
                else if (bit == eHasDoAction)
                    setHasDoAction(1);
                else if (bit == eHasPrefDialog)
                    setHasPrefDialog(1);
                else if (bit == ePersistent)
                    setPersistent(1);
                else if (bit == eSnapSelection)
                    setSnapSelection(1);
                break;
            }
    for (int i = 0; i < spec.pages; ++i)
        addPage(new APropertyPage(), 0);
}

RecordingTool::~RecordingTool() = default;

// The call is logged before the decision to throw, so a failing handler shows in g_calls as well.
// Index 0 in onToolStart gives "A.onToolStart".
void RecordingTool::record(const char* handler)
{
    g_calls.push_back(std::string(1, letter()) + "." + handler);
    if (throwIn != handler && throwAlso != handler)
        return;
    // Runs before the kind of failure is looked at: with Throw::None the handler goes on normally,
    // but with the change open. Without an active view only the change is opened and nothing
    // moves.
    if (changeBeforeThrow) {
        preChangeObject(0, nullptr);
        if (ADocView* view = ADocView::GetActiveView())
            view->getSelection()->onMove(3, 0);
    }
    // Memory failure comes in two forms, the library's own AMemoryException and the standard
    // std::bad_alloc, so that callers can be tested against both.
    switch (throwKind) {
    case Throw::Memory:
        throw AMemoryException();
    case Throw::BadAlloc:
        throw std::bad_alloc();
    case Throw::Other:
        throw std::runtime_error("tool failure");
    case Throw::Cancel:
        throw AUserException();
    case Throw::None:
        break;
    }
}

// Loading has to read the same tag, between the same start and end, as storing wrote.
int RecordingTool::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    if (ar.IsStoring())
        ar.Tag(1) << stored;
    else
        ar.Tag(1) >> stored;
    ar.TagEnd();
    return 1;
}

int RecordingTool::onToolStart()
{
    // If this throws, neither the timer nor the state below is set.
    record("onToolStart");
    if (g_specs[m_index].timer)
        setTimer(g_specs[m_index].timer);
    if (stateAfterStart)
        setState(stateAfterStart);
    return 1;
}

int RecordingTool::onToolStart(const AFPoint& point, void*)
{
    // Kept before the forwarded call, so the point is known even when the start throws. Both forms
    // of start appear in the log as "onToolStart".
    lastStartPoint = point;
    return onToolStart();
}

int RecordingTool::onToolEnd()
{
    record("onToolEnd");
    return 0;
}

int RecordingTool::onToolSuspend()
{
    record("onToolSuspend");
    return 0;
}

int RecordingTool::onToolResume()
{
    record("onToolResume");
    return 0;
}

int RecordingTool::onToolAbort()
{
    record("onToolAbort");
    // The base does the real abort. Handlers that it calls in turn are logged after this one.
    return ATool::onToolAbort();
}

int RecordingTool::onSelectionChange()
{
    record("onSelectionChange");
    return 0;
}

int RecordingTool::onButtonDown(unsigned, const AFPoint&)
{
    record("onButtonDown");
    return 1;
}

int RecordingTool::onButtonDblClk(unsigned, const AFPoint&)
{
    record("onButtonDblClk");
    return 1;
}

int RecordingTool::onButtonUp(unsigned, const AFPoint&)
{
    record("onButtonUp");
    return 1;
}

int RecordingTool::onMouseMove(unsigned, const AFPoint&)
{
    record("onMouseMove");
    return 1;
}

int RecordingTool::onToolDblClk(unsigned id)
{
    record("onToolDblClk");
    return ATool::onToolDblClk(id);
}

int RecordingTool::onDragOver(const ADragInfo&)
{
    record("onDragOver");
    return 1;
}

int RecordingTool::onDrop(const ADragInfo&)
{
    record("onDrop");
    return 1;
}

int RecordingTool::onChar(unsigned ch, unsigned flags)
{
    record("onChar");
    return ATool::onChar(ch, flags);
}

int RecordingTool::onKey(unsigned flags, KEY_CODE key, int repeat)
{
    record("onKey");
    // A keyAnswer of 0 or more is returned at once and the base does not see the key; 0 therefore
    // means "not handled", not "ask the base".
    return keyAnswer >= 0 ? keyAnswer : ATool::onKey(flags, key, repeat);
}

int RecordingTool::onTimer()
{
    record("onTimer");
    // Counted after record, so a tick that throws is logged but not counted.
    ++timerTicks;
    return 1;
}

int RecordingTool::onLocalCommand(unsigned id)
{
    record("onLocalCommand");
    // 0xE123 is accepted whatever takesCommand holds. The test against 0 keeps a command id of 0
    // from matching an unset takesCommand.
    return id == 0xE123 || (takesCommand != 0 && id == takesCommand) ? 1 : 0;
}

int RecordingTool::onUpdateCmdUI(ACmdUI* ui, const AFPoint& point)
{
    // This handler bypasses record: it does not show in g_calls and cannot be chosen to throw.
    lastUpdatePoint = point;
    return ATool::onUpdateCmdUI(ui, point);
}

unsigned short RecordingTool::getCursorID(unsigned, const AFPoint&)
{
    return 3; // the cross
}

AFRect RecordingTool::drawHandles(ADevice* device)
{
    record("drawHandles");
    return ATool::drawHandles(device);
}

} // namespace tooltest

// Defines the class name and the factory of one TestTool<N> as explicit specializations. They have
// to be declared before classTable takes the factories' addresses, since that use would otherwise
// instantiate the template first.
#define VX_TEST_TOOL(N, NAME)                                                                                \
    template <> const AString tooltest::TestTool<N>::m_ClassName(NAME);                                      \
    template <> ARoot* tooltest::TestTool<N>::stcreateInstance()                                             \
    {                                                                                                        \
        return new tooltest::TestTool<N>();                                                                  \
    }
VX_TEST_TOOL(0, "TestToolA")
VX_TEST_TOOL(1, "TestToolB")
VX_TEST_TOOL(2, "TestToolC")
VX_TEST_TOOL(3, "TestToolD")
VX_TEST_TOOL(4, "TestToolE")
VX_TEST_TOOL(5, "TestToolF")

namespace tooltest
{

APlugInClassEntry* classTable()
{
    // Static, so that the returned pointer stays valid after the call. The table is passed on
    // without a length, so the row of nulls has to stay last as its end mark.
    static APlugInClassEntry table[] = {
        {2, "TestToolA", nullptr, kClassDefaultTool, &TestTool<0>::stcreateInstance, nullptr, nullptr},
        {2, "TestToolB", nullptr, 0, &TestTool<1>::stcreateInstance, nullptr, nullptr},
        {2, "TestToolC", nullptr, 0, &TestTool<2>::stcreateInstance, nullptr, nullptr},
        {2, "TestToolD", nullptr, 0, &TestTool<3>::stcreateInstance, nullptr, nullptr},
        {2, "TestToolE", nullptr, 0, &TestTool<4>::stcreateInstance, nullptr, nullptr},
        {2, "TestToolF", nullptr, 0, &TestTool<5>::stcreateInstance, nullptr, nullptr},
        {0, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
    };
    return table;
}

} // namespace tooltest
