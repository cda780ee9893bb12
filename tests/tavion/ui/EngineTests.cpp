// The tool engine: switches as a table of cases (channel 7 sequence, the three tool pointers and
// every state), command identifiers, mappings, notifications, persistence and clean-up.
#include "ToolFixture.h"

#include "tavion/app/AApplication.h"
#include "tavion/figures/AViewServices.h"
#include "tavion/ui/ACmdUI.h"
#include "tavion/ui/AContextualMenu.h"
#include "tavion/ui/ATool.h"
#include "ui/window/CCmdTarget.h"

#include <gtest/gtest.h>

#include <string>

using namespace tooltest;

namespace
{

// One engine operation: choose a tool by command, a tool finishes (with or without next),
// deactivate, activate.
struct Op {
    // The fields in use depend on the kind: Cmd reads tool, Finish reads tool and next, Deactivate
    // reads arg and Activate reads none of them.
    enum Kind { Cmd, Finish, Deactivate, Activate } kind;
    char tool = 0;
    // Letter of the tool that is to follow the finishing one; 0 becomes a null pointer in run(),
    // which leaves the choice of the successor to the engine.
    char next = 0;
    // Passed on to deactivateCurTool: 1 suspends the current tool and keeps it current, 0 ends it
    // together with a remembered tool beneath it.
    int arg = 0;
};
Op cmd(char t)
{
    return {Op::Cmd, t, 0, 0};
}
Op finish(char t, char next = 0)
{
    return {Op::Finish, t, next, 0};
}
Op deactivate(int suspendOnly)
{
    return {Op::Deactivate, 0, 0, suspendOnly};
}
Op activate()
{
    return {Op::Activate, 0, 0, 0};
}

// A row is checked as a whole: the order of the notices, the three tool pointers and the states of
// all six tools. A change in the engine that adds, drops or reorders a single notice therefore
// fails the row.
struct SwitchCase {
    const char* name;
    std::vector<Op> setup; // run before the log is cleared
    // Its notices are the ones compared; those caused by setup are dropped beforehand.
    Op op;                 // the step checked
    // What tools start with: 'x' ends itself while starting (state 2), 'y' is to be ended (4).
    const char* startBehaviour;
    // Notices come in pairs four apart: 1001/1005 for a start, 1002/1006 for an end, 1003/1007 for
    // a suspension and 1004/1008 for a resumption. A start that does not leave the tool active
    // lacks its 1005, as the 'x' and 'y' rows show.
    std::vector<std::pair<unsigned, char>> notices; // channel 7 after op
    // The previous tool is the one to return to, and it need not be suspended: when D replaces B
    // with nothing beneath, B is ended yet remembered, so previous and lastEnded are both 'B'.
    // Suspending a tool does not touch lastEnded.
    char current, previous, lastEnded;              // 0 for none
    // One digit for each tool, in letter order: 1 active, 2 ended, 3 suspended. "322122" thus
    // reads as A suspended, D active and the other four ended.
    const char* states;                             // states of A to F after op
};

// In these rows A, C and F act as regular tools, B, D and E as stackable ones, and A is the
// default. A suspended tool is resumed before it is ended, so choosing C over B over A gives B's
// end, A's resumption, A's end and then C's start. With B over A, choosing D ends B but keeps A as
// the remembered tool, since only one tool is remembered.
const SwitchCase kCases[] = {
    {"regular from none", {}, cmd('A'), "", {{1001, 'A'}, {1005, 'A'}}, 'A', 0, 0, "122222"},
    {"regular over regular",
     {cmd('A')},
     cmd('C'),
     "",
     {{1002, 'A'}, {1006, 'A'}, {1001, 'C'}, {1005, 'C'}},
     'C',
     0,
     'A',
     "221222"},
    {"stackable over regular suspends it",
     {cmd('A')},
     cmd('B'),
     "",
     {{1003, 'A'}, {1007, 'A'}, {1001, 'B'}, {1005, 'B'}},
     'B',
     'A',
     0,
     "312222"},
    {"stackable finishes without next: the remembered tool resumes",
     {cmd('A'), cmd('B')},
     finish('B'),
     "",
     {{1002, 'B'}, {1006, 'B'}, {1004, 'A'}, {1008, 'A'}},
     'A',
     0,
     'B',
     "122222"},
    {"stackable finishes with next: both end",
     {cmd('A'), cmd('B')},
     finish('B', 'C'),
     "",
     {{1002, 'B'}, {1006, 'B'}, {1004, 'A'}, {1008, 'A'}, {1002, 'A'}, {1006, 'A'}, {1001, 'C'}, {1005, 'C'}},
     'C',
     0,
     'A',
     "221222"},
    {"regular finishes without next: the default tool",
     {cmd('C')},
     finish('C'),
     "",
     {{1002, 'C'}, {1006, 'C'}, {1001, 'A'}, {1005, 'A'}},
     'A',
     0,
     'C',
     "122222"},
    {"regular finishes with next",
     {cmd('C')},
     finish('C', 'F'),
     "",
     {{1002, 'C'}, {1006, 'C'}, {1001, 'F'}, {1005, 'F'}},
     'F',
     0,
     'C',
     "222221"},
    {"regular chosen over a stackable tool ends both",
     {cmd('A'), cmd('B')},
     cmd('C'),
     "",
     {{1002, 'B'}, {1006, 'B'}, {1004, 'A'}, {1008, 'A'}, {1002, 'A'}, {1006, 'A'}, {1001, 'C'}, {1005, 'C'}},
     'C',
     0,
     'A',
     "221222"},
    {"remembered tool chosen under a stackable tool comes back",
     {cmd('A'), cmd('B')},
     cmd('A'),
     "",
     {{1002, 'B'}, {1006, 'B'}, {1004, 'A'}, {1008, 'A'}},
     'A',
     0,
     'B',
     "122222"},
    {"stackable over stackable ends it and remembers it",
     {cmd('B')},
     cmd('D'),
     "",
     {{1002, 'B'}, {1006, 'B'}, {1001, 'D'}, {1005, 'D'}},
     'D',
     'B',
     'B',
     "222122"},
    {"finishing the second stackable restarts the first",
     {cmd('B'), cmd('D')},
     finish('D'),
     "",
     {{1002, 'D'}, {1006, 'D'}, {1001, 'B'}, {1005, 'B'}},
     'B',
     0,
     'D',
     "212222"},
    {"stackable over stackable over regular",
     {cmd('A'), cmd('B')},
     cmd('D'),
     "",
     {{1002, 'B'}, {1006, 'B'}, {1001, 'D'}, {1005, 'D'}},
     'D',
     'A',
     'B',
     "322122"},
    {"a tool that ends itself while starting gives way to the remembered tool",
     {cmd('A')},
     cmd('E'),
     "....x.",
     {{1003, 'A'}, {1007, 'A'}, {1001, 'E'}, {1004, 'A'}, {1008, 'A'}},
     'A',
     0,
     0,
     "122222"},
    {"a tool left ending by its start is ended at once",
     {cmd('A')},
     cmd('E'),
     "....y.",
     {{1003, 'A'}, {1007, 'A'}, {1001, 'E'}, {1002, 'E'}, {1006, 'E'}, {1004, 'A'}, {1008, 'A'}},
     'A',
     0,
     'E',
     "122222"},
    {"a regular tool that ends itself leaves no tool",
     {},
     cmd('F'),
     ".....x",
     {{1001, 'F'}},
     0,
     0,
     0,
     "222222"},
    {"choosing the current tool again does nothing", {cmd('A')}, cmd('A'), "", {}, 'A', 0, 0, "122222"},
    {"deactivate 1 suspends", {cmd('A')}, deactivate(1), "", {{1003, 'A'}, {1007, 'A'}}, 'A', 0, 0, "322222"},
    {"deactivate 1 leaves a suspended tool",
     {cmd('A'), deactivate(1)},
     deactivate(1),
     "",
     {},
     'A',
     0,
     0,
     "322222"},
    {"deactivate 0 ends the current tool",
     {cmd('A')},
     deactivate(0),
     "",
     {{1002, 'A'}, {1006, 'A'}},
     0,
     0,
     'A',
     "222222"},
    {"deactivate 0 resumes and ends a suspended tool",
     {cmd('A'), deactivate(1)},
     deactivate(0),
     "",
     {{1004, 'A'}, {1008, 'A'}, {1002, 'A'}, {1006, 'A'}},
     0,
     0,
     'A',
     "222222"},
    {"deactivate 0 ends the stackable and the remembered tool",
     {cmd('A'), cmd('B')},
     deactivate(0),
     "",
     {{1002, 'B'}, {1006, 'B'}, {1004, 'A'}, {1008, 'A'}, {1002, 'A'}, {1006, 'A'}},
     0,
     0,
     'A',
     "222222"},
    {"activate without a tool starts the default tool",
     {},
     activate(),
     "",
     {{1001, 'A'}, {1005, 'A'}},
     'A',
     0,
     0,
     "122222"},
    {"activate resumes a suspended tool",
     {cmd('C'), deactivate(1)},
     activate(),
     "",
     {{1004, 'C'}, {1008, 'C'}},
     'C',
     0,
     0,
     "221222"},
    {"activate leaves an active tool alone", {cmd('A')}, activate(), "", {}, 'A', 0, 0, "122222"},
};

class EngineSwitch : public ToolFixture, public ::testing::WithParamInterface<SwitchCase>
{
  protected:
    // Drives the engine through the same entry points for setup steps and for the step under test,
    // so a state reached by setup is one that the engine produced itself.
    void run(const Op& op)
    {
        switch (op.kind) {
        case Op::Cmd:
            engine->onToolCommand(tool(op.tool)->GetCommandID());
            break;
        case Op::Finish:
            // The tool reports its own end here, unlike the other operations, which are calls on
            // the engine.
            tool(op.tool)->notifyEnd(op.next ? tool(op.next) : nullptr);
            break;
        case Op::Deactivate:
            engine->deactivateCurTool(op.arg);
            break;
        case Op::Activate:
            engine->activateCurTool();
            break;
        }
    }
    // Turns the table's 0 into a null pointer, so that "no tool" can be compared with the engine's
    // getters directly.
    ATool* byLetter(char c) const { return c ? tool(c) : nullptr; }
};

} // namespace

TEST_P(EngineSwitch, NoticesPointersAndStates)
{
    const SwitchCase& c = GetParam();
    // The position in the string selects the tool: "....x." gives E, at index 4, the state 2 after
    // its start. An empty string sets nothing, and a string must not be longer than the six tools.
    for (int i = 0; c.startBehaviour[i]; ++i)
        tools[i]->stateAfterStart = c.startBehaviour[i] == 'x' ? 2 : c.startBehaviour[i] == 'y' ? 4 : 0;
    for (const Op& op : c.setup)
        run(op);
    // Must stand between setup and the step, otherwise the notices of the setup would precede the
    // expected ones and the comparison would fail.
    toolLog.messages.clear();
    run(c.op);
    std::vector<std::pair<unsigned, char>> seen;
    for (auto [code, param] : toolLog.messages) {
        // Stays '?' when the parameter is not the address of one of the six tools. No row expects
        // that letter, so a wrong parameter shows up as a failed comparison.
        char letter = '?';
        for (int i = 0; i < 6; ++i)
            if (reinterpret_cast<long>(static_cast<ATool*>(tools[i])) == param)
                letter = static_cast<char>('A' + i);
        // The addresses are compared as ATool pointers, because converting a derived pointer to
        // its base may change its value.
        seen.emplace_back(code, letter);
    }
    EXPECT_EQ(seen, c.notices);
    EXPECT_EQ(engine->getCurTool(), byLetter(c.current));
    EXPECT_EQ(engine->getPrevTool(), byLetter(c.previous));
    EXPECT_EQ(engine->getLastTool(), byLetter(c.lastEnded));
    std::string states;
    // Builds the digits in the order of the tools array; this works as long as a state is a single
    // digit.
    for (auto* t : tools)
        states += static_cast<char>('0' + t->getState());
    EXPECT_EQ(states, c.states);
    // The active tool is narrower than the current one: after "deactivate 1 suspends" A is still
    // current but in state 3, so the active tool has to be null.
    EXPECT_EQ(engine->getActiveTool(),
              engine->getCurTool() && engine->getCurTool()->getState() == 1 ? engine->getCurTool() : nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineSwitch, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique. "deactivate 1 suspends" becomes
                             // "deactivate_1_suspends", so two rows must not differ in punctuation
                             // alone.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

using Engine = ToolFixture;

TEST_F(Engine, NewCommandIdentifiers)
{
    AToolEngine fresh;
    EXPECT_EQ(fresh.getNewCommandID(), 49152);
    EXPECT_EQ(fresh.getNewCommandID(), 49153); // not mapped: the next one
    // Not deleted by the test; once mapped, the tool is left to cleanup().
    auto* t = new TestTool<0>();
    fresh.addToolMapping(t, 49154, 1);
    EXPECT_EQ(fresh.getNewCommandID(), 49155); // 49154 is taken
    // An identifier handed out but not mapped is handed out again.
    fresh.addToolMapping(t, 49156, 0);
    EXPECT_EQ(fresh.getToolArraySize(), 1);
    // 49155 comes out a second time although 49156 was mapped in between. A caller has to map an
    // identifier before asking for another, or two tools may be given the same one.
    EXPECT_EQ(fresh.getNewCommandID(), 49155);
    fresh.addToolMapping(t, 49155, 0);
    EXPECT_EQ(fresh.getNewCommandID(), 49157);
    fresh.cleanup();
}

TEST_F(Engine, NoCommandIdentifierLeft)
{
    AToolEngine full;
    auto* t = new TestTool<0>();
    full.addToolMapping(t, 0, 1);
    // The counter is wider than the identifier on purpose: an unsigned short would wrap from
    // 0xFFFF to 0 and the loop would never end.
    for (unsigned id = 1; id <= 0xFFFF; ++id)
        full.addToolMapping(t, static_cast<unsigned short>(id), 0);
    EXPECT_EQ(full.getToolArraySize(), 1);
    // 0 reports that nothing is left; it is not a usable identifier here, as 0 is itself mapped
    // above.
    EXPECT_EQ(full.getNewCommandID(), 0);
    full.cleanup();
}

TEST_F(Engine, LaterMappingReplacesEarlier)
{
    AToolEngine e;
    // Both objects are TestTool<0> and so share the name "TestToolA", which lets the lookup by
    // name be tested for duplicates as well.
    auto* first = new TestTool<0>();
    auto* second = new TestTool<0>();
    e.addToolMapping(first, 7, 1);
    e.addToolMapping(second, 7, 1);
    e.addToolMapping(first, 8, 1); // already listed: not twice
    EXPECT_EQ(e.getToolArraySize(), 2);
    EXPECT_EQ(e.getToolByCommandID(7), second);
    EXPECT_EQ(e.getToolByCommandID(8), first);
    EXPECT_EQ(e.getToolByName("TestToolA"), first); // the last mapping of the name
    // The list keeps the order of first mapping: losing identifier 7 to the second tool neither
    // removes the first one nor moves it.
    EXPECT_EQ(e.getToolByIndex(0), first);
    EXPECT_EQ(e.getToolByIndex(1), second);
    EXPECT_EQ(e.getToolByIndex(2), nullptr);
    EXPECT_EQ(e.getToolByIndex(-1), nullptr);
    // The low 16 bits of 0x10007 are 7, a mapped identifier, so a lookup that cut the value down
    // to 16 bits would wrongly find the second tool.
    EXPECT_EQ(e.getToolByCommandID(0x10007), nullptr);
    e.cleanup();
}

TEST_F(Engine, NotificationsAndCommands)
{
    EXPECT_EQ(engine->onToolNotify(0xBEEF, 0x1001, nullptr), 0); // unmapped
    EXPECT_EQ(engine->onToolNotify(0xC101, 5, nullptr), 1);      // another code: nothing
    EXPECT_EQ(engine->getCurTool(), nullptr);
    // A is mapped, but no tool has been started yet, so a notification in its name has nothing to
    // act on.
    EXPECT_EQ(engine->onToolNotify(0xC101, 0x1001, nullptr), 0); // neither current nor previous
    EXPECT_EQ(engine->onToolCommand(0xBEEFu), 0);
    EXPECT_EQ(engine->onToolCommand(0xC103u), 1);
    EXPECT_EQ(tool('C')->GetInvocationID(), 0xC103);
    // The active tool takes a local command first.
    g_calls.clear();
    EXPECT_EQ(engine->onToolCommand(0xE123u), 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"C.onLocalCommand"}));
    // A tool invoked with a point starts through the start with a point.
    AFPoint at(1, 2);
    EXPECT_EQ(engine->onToolCommand(tool('F'), &at, nullptr), 1);
    EXPECT_EQ(engine->getActiveTool(), tool('F'));
    // The call passed the tool itself and no identifier, yet the invocation identifier is the
    // tool's own command, just as for C above.
    EXPECT_EQ(tool('F')->GetInvocationID(), 0xC106);
}

TEST_F(Engine, UpdateCommandUI)
{
    // Without a point the current tool answers first; it answers only for its own command.
    engine->onToolCommand(0xC101u);
    ACmdUI own(0xC101u);
    EXPECT_EQ(engine->onToolUpdateCmdUI(0xC101u, &own, nullptr), 1);
    EXPECT_EQ(own.isEnableSet(), 1);
    EXPECT_EQ(own.isEnabled(), 1);
    ACmdUI other(0xC103u);
    EXPECT_EQ(engine->onToolUpdateCmdUI(0xC103u, &other, nullptr), 1); // tool C answers for itself
    ACmdUI unknown(0xBEEFu);
    EXPECT_EQ(engine->onToolUpdateCmdUI(0xBEEFu, &unknown, nullptr), 0);
    AFPoint p(0, 0);
    ACmdUI withPoint(0xC103u);
    EXPECT_EQ(engine->onToolUpdateCmdUI(0xC103u, &withPoint, &p), 1);
    // The element still carries 0xC103 from its construction, so the 0 shows that the identifier
    // passed as the first argument decides.
    EXPECT_EQ(engine->onToolUpdateCmdUI(0xBEEFu, &withPoint, &p), 0);
}

// A command element that records what the tools told it.
class RecordingCmdUI : public CCmdUI
{
  public:
    // -1 means that Enable was never called, which 0 could not tell apart from being disabled.
    int enabled = -1;
    // Does not call the base class, so the element needs no menu or window behind it.
    void Enable(BOOL on) override { enabled = on ? 1 : 0; }
};

TEST_F(Engine, TheApplicationRoutesCommandsAndTheirStatesToTheEngine)
{
    // Commands: a tool's command makes it current, the active tool takes its local command first,
    // an unknown one goes on to the framework, which has no handler for it.
    EXPECT_TRUE(app->OnCmdMsg(0xC103u, CN_COMMAND, nullptr, nullptr));
    EXPECT_EQ(engine->getCurTool(), tool('C'));
    g_calls.clear();
    EXPECT_TRUE(app->OnCmdMsg(0xE123u, CN_COMMAND, nullptr, nullptr));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"C.onLocalCommand"}));
    EXPECT_FALSE(app->OnCmdMsg(0xBEEFu, CN_COMMAND, nullptr, nullptr));

    // Update requests reach the tools through the framework's element, which is enabled.
    RecordingCmdUI own;
    own.m_nID = 0xC101u;
    // C is current at this point, so A answers for its own command without being the current tool.
    EXPECT_TRUE(app->OnCmdMsg(0xC101u, CN_UPDATE_COMMAND_UI, &own, nullptr));
    EXPECT_EQ(own.enabled, 1);
    EXPECT_EQ(tool('A')->lastUpdatePoint, AFPoint(-1, -1)); // asked without a point
    RecordingCmdUI unknown;
    unknown.m_nID = 0xBEEFu;
    EXPECT_FALSE(app->OnCmdMsg(0xBEEFu, CN_UPDATE_COMMAND_UI, &unknown, nullptr));
    EXPECT_EQ(unknown.enabled, -1);

    // With the contextual menu open the tool is asked with the menu's position.
    AContextualMenu::m_bInsidePopup = 1;
    AContextualMenu::m_ptPosition = AFPoint(12, 34);
    RecordingCmdUI inMenu;
    inMenu.m_nID = 0xC102u;
    // The result is kept and checked later, so that the static menu state is reset first and
    // cannot leak into other tests.
    const BOOL handled = app->OnCmdMsg(0xC102u, CN_UPDATE_COMMAND_UI, &inMenu, nullptr);
    AContextualMenu::m_bInsidePopup = 0;
    AContextualMenu::m_ptPosition = AFPoint(0, 0);
    EXPECT_TRUE(handled);
    EXPECT_EQ(inMenu.enabled, 1);
    EXPECT_EQ(tool('B')->lastUpdatePoint, AFPoint(12, 34));
}

TEST_F(Engine, CleanupLeavesNothingToReach)
{
    engine->onToolCommand(0xC101u);
    // B is stackable, so it becomes current while A stays remembered and suspended; cleanup() then
    // has both pointers to clear.
    engine->onToolCommand(0xC102u);
    engine->cleanup();
    // No tool was ended; every way to a tool is gone (ASan reports any read of a freed tool).
    EXPECT_EQ(engine->getToolArraySize(), 0);
    EXPECT_EQ(engine->getCurTool(), nullptr);
    EXPECT_EQ(engine->getPrevTool(), nullptr);
    EXPECT_EQ(engine->getLastTool(), nullptr);
    EXPECT_EQ(engine->getActiveTool(), nullptr);
    EXPECT_EQ(engine->getToolByName("TestToolA"), nullptr);
    EXPECT_EQ(engine->getToolByCommandID(0xC101), nullptr);
    EXPECT_EQ(engine->onToolCommand(0xC101u), 0);
    ACmdUI ui(0xC101u);
    EXPECT_EQ(engine->onToolUpdateCmdUI(0xC101u, &ui, nullptr), 0);
    // Without a current tool this would normally start the default tool; after the clean-up
    // neither call may reach one, which the unchanged call list below confirms.
    engine->activateCurTool();
    engine->deactivateCurTool(0);
    // Before the clean-up: A started (drawing its handles), offered B's command, was suspended.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A.onToolStart", "A.drawHandles", "A.onLocalCommand",
                                                 "A.onToolSuspend", "B.onToolStart"}));
}

TEST_F(Engine, ViewServicesEntriesFollowTheEngine)
{
    EXPECT_TRUE(static_cast<bool>(AViewServices::get().drawToolHandles));
    EXPECT_TRUE(static_cast<bool>(AViewServices::get().drawToolBackground));
    engine->cleanup();
    // The entries are emptied with the engine, so code using them cannot count on their being set.
    EXPECT_FALSE(static_cast<bool>(AViewServices::get().drawToolHandles));
    EXPECT_FALSE(static_cast<bool>(AViewServices::get().drawToolBackground));
}

namespace
{
class PersistentTools : public ToolFixture
{
  protected:
    // Index 2 is tool C. The flag is added to those already set, and the other tools keep theirs,
    // which leaves A as the counter-example.
    void prepare() override { g_specs[2].flags |= ATool::ePersistent; }
};
} // namespace

TEST_F(PersistentTools, BlobsWrittenAtCleanupAreReadAtTheNextStart)
{
    // Shows that no value from an earlier run is present, so the 4711 read at the end can only
    // come from this test.
    EXPECT_EQ(tool('C')->stored, 0);
    tool('C')->stored = 4711;
    tool('A')->stored = 99; // not persistent: not kept
    // The log is detached while the application it listens to still exists; stopApp() comes after
    // it.
    app->detachListener(kChannelToolChange, &toolLog);
    closeDocument();
    stopApp();
    startApp();
    openDocument();
    // The tools have to be registered again after the restart. That A is back at 0 instead of 99
    // shows that values do not simply survive in memory.
    registerTools();
    EXPECT_EQ(tool('C')->stored, 4711);
    EXPECT_EQ(tool('A')->stored, 0);
}
