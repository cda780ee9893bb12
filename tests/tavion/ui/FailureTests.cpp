// Failures inside tools: every entry point catches them; the open change is rolled back, the
// selection emptied, the tool ended for the default tool, the user told and offered to save,
// and the application then closes in order.
#include "Square.h"
#include "ToolFixture.h"

#include "framework/CDocTemplate.h"
#include "linux/AScriptedAgent.h"
#include "tavion/app/ADragInfo.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/ASelection.h"
#include "ui/window/WinWindow.h"
#include "win/WinMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

using namespace tooltest;

namespace
{

// These texts are compared in full with the text of the first prompt, so any change of wording in
// the program has to be made here too. kMemory is expected for Throw::Memory and Throw::BadAlloc,
// kUnknown for Throw::Other.
const char* const kUnknown =
    "An unknown failure has occurred. It is recommended that you restart the application.";
const char* const kMemory = "There is not enough memory. Please quit the application.";

// Makes tool 'C' the active tool, with a selected square at (0, 0) and a second document that is
// modified, so that each part of the recovery has something to undo, empty, end or ask about. A
// test scripts the agent's answers, tells the tool where and what to throw, calls one entry, and
// then reads the prompts, the tool states and the message queue.
class FailureFixture : public ToolFixture
{
  protected:
    void SetUp() override
    {
        ToolFixture::SetUp();
        // The scope sits in an optional so that it can begin here and end in TearDown, before the
        // base fixture is taken down.
        m_scope.emplace(agent);
        layer = addLayer();
        square = new Square(0, 0);
        layer->insertChild(square, nullptr, 0);
        view->getSelection()->addSelection(square, 0, 0);
        failing = tool('C');
        failing->setDirtyDB(1);
        // A modified document of the framework: the emergency save asks about it.
        docTemplate = new CMultiDocTemplate(0, nullptr, nullptr, nullptr);
        app->AddDocTemplate(docTemplate);
        extra = new AOSDocument();
        docTemplate->AddDocument(extra);
        extra->SetModifiedFlag(TRUE);
        engine->onToolCommand(failing->GetCommandID());
        ASSERT_EQ(engine->getActiveTool(), failing);
        // Choosing the tool has already left traces. Without emptying the queue and the log, the
        // start logged here would count as a second "C.onToolStart" in the onToolStart case, which
        // allows one.
        drainMainQueue();
        g_calls.clear();
    }
    void TearDown() override
    {
        // A test without a recovery, such as the user cancel, still has its document open. It is
        // closed while the agent's scope still stands. The null checks cover a SetUp that stopped
        // early, since TearDown runs then too.
        if (app && app->m_pDocManager)
            app->m_pDocManager->CloseAllDocuments(FALSE);
        drainMainQueue();
        m_scope.reset();
        // The level is static, so a change left open by one test would reach into the next.
        EXPECT_EQ(ATool::getPreChangeLevel(), 0);
        ToolFixture::TearDown();
    }
    // The messages waiting for the main window, taken off its queue.
    std::vector<UINT> drainMainQueue()
    {
        std::vector<UINT> out;
        MSG msg;
        // The messages are removed but not dispatched, so a WM_CLOSE found here is seen without
        // closing the window. The zero bounds mean no filter, and PeekMessage does not wait on an
        // empty queue.
        while (PeekMessage(&msg, app->m_pMainWnd->GetSafeHwnd(), 0, 0, PM_REMOVE))
            out.push_back(msg.message);
        return out;
    }
    int count(const std::string& call) const
    {
        return static_cast<int>(std::count(g_calls.begin(), g_calls.end(), call));
    }
    // What every recovered failure leaves.
    void expectRecovered(const char* message)
    {
        const std::vector<AUserPrompt> prompts = agent.prompts();
        // The lower bound is asserted first because the next lines index two entries; the exact
        // number comes at the end, so a surplus prompt doesn't hide a wrong text. A failed ASSERT
        // leaves only this helper, not the test that called it.
        ASSERT_GE(prompts.size(), 2u);
        EXPECT_EQ(prompts[0].kind, AUserPrompt::Kind::MessageBox);
        EXPECT_EQ(prompts[0].text, message);
        EXPECT_EQ(prompts[1].kind, AUserPrompt::Kind::Dialog); // the save question
        EXPECT_EQ(prompts.size(), 2u);
        // The square was made at (0, 0). Only a test that sets changeBeforeThrow gives this check
        // a change to find.
        EXPECT_EQ(square->origin(), AFPoint(0, 0)); // the change was rolled back
        EXPECT_EQ(view->getSelection()->getCount(), 0);
        EXPECT_EQ(engine->getCurTool(), tool('A'));
        EXPECT_EQ(tool('A')->getState(), ATool::eActive);
        EXPECT_EQ(failing->getState(), ATool::eInactive);
        EXPECT_EQ(ATool::getPreChangeLevel(), 0);
        EXPECT_TRUE(docTemplate->documents().empty()); // every document closed
        const std::vector<UINT> queued = drainMainQueue();
        ASSERT_FALSE(queued.empty());
        // WM_CLOSE has to be the last message, so that the application handles whatever was queued
        // before it closes.
        EXPECT_EQ(queued.back(), static_cast<UINT>(WM_CLOSE));
    }

    // Declared ahead of m_scope: members are destroyed in reverse order, so the scope goes before
    // the agent it refers to.
    AScriptedAgent agent;
    ALayer* layer = nullptr;
    Square* square = nullptr;
    RecordingTool* failing = nullptr;
    CMultiDocTemplate* docTemplate = nullptr;
    AOSDocument* extra = nullptr;

  private:
    std::optional<AUserAgentScope> m_scope;
};

struct EntryCase {
    // Used three times: as the value of throwIn, after "C." as the entry in g_calls, and in the
    // test's name. It must therefore be spelled exactly like the handler and hold only characters
    // allowed in a test name.
    const char* handler;
    // Takes the engine as well as the tool because some handlers are reached only through the
    // engine. The answer has to be 0 once the failure is caught.
    std::function<int(AToolEngine*, RecordingTool*)> call;
};

// The handlers are reached through the tool's onFW entries or the engine, since that is where
// failures are caught; calling a handler directly would let the exception out.
const EntryCase kEntries[] = {
    {"onButtonDown", [](AToolEngine*, RecordingTool* t) { return t->onFWButtonDown(1, AFPoint(5, 5)); }},
    {"onButtonDblClk", [](AToolEngine*, RecordingTool* t) { return t->onFWButtonDblClk(1, AFPoint(5, 5)); }},
    {"onButtonUp", [](AToolEngine*, RecordingTool* t) { return t->onFWButtonUp(0, AFPoint(5, 5)); }},
    {"onMouseMove", [](AToolEngine*, RecordingTool* t) { return t->onFWMouseMove(0, AFPoint(6, 5)); }},
    {"onKey", [](AToolEngine*, RecordingTool* t) { return t->onFWKey(0, ATool::eKeyTab, 1); }},
    {"onChar", [](AToolEngine*, RecordingTool* t) { return t->onFWChar(0, 'a'); }},
    {"onLocalCommand", [](AToolEngine* e, RecordingTool*) { return e->onToolCommand(0xE123u); }},
    {"onTimer", [](AToolEngine*, RecordingTool* t) { return t->onFWTimer(); }},
    {"onSelectionChange", [](AToolEngine*, RecordingTool* t) { return t->onFWSelectionChange(); }},
    {"onToolDblClk", [](AToolEngine*, RecordingTool* t) { return t->onFWToolDblClk(t->GetCommandID()); }},
    {"onToolAbort", [](AToolEngine*, RecordingTool* t) { return t->onFWToolAbort(); }},
    {"onDragOver",
     [](AToolEngine*, RecordingTool* t) { return t->onFWDragOver(ADragInfo(AFPoint(1, 1), 0)); }},
    {"onDrop", [](AToolEngine*, RecordingTool* t) { return t->onFWDrop(ADragInfo(AFPoint(1, 1), 0)); }},
    {"drawHandles",
     [](AToolEngine*, RecordingTool* t) {
         // This entry answers a rectangle, turned here into the 0 the test expects. Being empty is
         // not enough: a rectangle with left and right at 5 gives 1.
         const AFRect r = t->onFWDrawHandles(nullptr);
         return r.isEmpty() && r.left == 0 && r.right == 0 ? 0 : 1;
     }},
    {"onToolSuspend",
     [](AToolEngine* e, RecordingTool*) {
         e->deactivateCurTool(1);
         return 0;
     }},
    {"onToolStart",
     [](AToolEngine* e, RecordingTool* t) {
         // Started again: end it first (no failure there), then choose it.
         e->deactivateCurTool(0);
         e->onToolCommand(t->GetCommandID());
         return 0;
     }},
};

struct FailureCase {
    EntryCase entry;
    Throw kind;
};

// Pairs the 16 entries with three kinds of failure, 48 cases. Throw::Cancel is left out because it
// ends the tool without prompts and has its own test.
std::vector<FailureCase> allCases()
{
    std::vector<FailureCase> out;
    for (const EntryCase& e : kEntries)
        for (Throw kind : {Throw::Memory, Throw::BadAlloc, Throw::Other})
            out.push_back({e, kind});
    return out;
}

// WithParamInterface is used instead of TestWithParam because FailureFixture already derives from
// the test class, and a second such base would be ambiguous.
class EntryFailure : public FailureFixture, public ::testing::WithParamInterface<FailureCase>
{
};

} // namespace

TEST_P(EntryFailure, IsCaughtRolledBackEndedAndOffersTheSave)
{
    const FailureCase& c = GetParam();
    // The answers are scripted before the call because both questions come up inside it. The
    // unscripted count at the end shows that nothing else was asked.
    agent.answerMessageBox(IDOK);
    agent.answerDialogCancel();
    // Set only now, after SetUp: with "onToolStart" set earlier, the fixture's own choice of the
    // tool would fail.
    failing->throwIn = c.entry.handler;
    failing->throwKind = c.kind;
    failing->changeBeforeThrow = true;
    EXPECT_EQ(c.entry.call(engine, failing), 0);
    // Once; a selection handler hears the recovery's emptying of the selection too, and that
    // second failure is swallowed without a second recovery.
    EXPECT_GE(count(std::string("C.") + c.entry.handler), 1);
    EXPECT_LE(count(std::string("C.") + c.entry.handler),
              std::string(c.entry.handler) == "onSelectionChange" ? 2 : 1);
    expectRecovered(c.kind == Throw::Other ? kUnknown : kMemory);
    // A cancelled save question drops that document's changes instead of saving.
    EXPECT_EQ(agent.unscripted(), 0);
}

namespace
{
std::string caseName(const ::testing::TestParamInfo<FailureCase>& info)
{
    // Indexed by the value of Throw, so the order must follow that enumeration, and a new
    // enumerator needs its name at the same position. A case is then called, for example,
    // "onButtonDown_Memory".
    static const char* const kinds[] = {"None", "Memory", "BadAlloc", "Other", "Cancel"};
    return std::string(info.param.entry.handler) + "_" + kinds[static_cast<int>(info.param.kind)];
}
} // namespace

INSTANTIATE_TEST_SUITE_P(EveryEntry, EntryFailure, ::testing::ValuesIn(allCases()), caseName);

using Failures = FailureFixture;

TEST_F(Failures, RecoveryRunsWhateverTheMessageBoxAnswers)
{
    // The box only informs: IDCANCEL has to lead to the same state as the IDOK of the cases above.
    agent.answerMessageBox(IDCANCEL);
    agent.answerDialogCancel();
    failing->throwIn = "onButtonDown";
    failing->throwKind = Throw::Other;
    failing->changeBeforeThrow = true;
    EXPECT_EQ(failing->onFWButtonDown(1, AFPoint(1, 1)), 0);
    expectRecovered(kUnknown);
}

TEST_F(Failures, AFailingEndDoesNotRecurse)
{
    agent.answerMessageBox(IDOK);
    agent.answerDialogCancel();
    failing->throwIn = "onToolEnd";
    failing->throwKind = Throw::Other;
    // Choosing another tool ends the failing one: its end fails once, the bookkeeping is done.
    EXPECT_EQ(engine->onToolCommand(tool('F')->GetCommandID()), 1);
    EXPECT_EQ(count("C.onToolEnd"), 1);
    EXPECT_EQ(failing->getState(), ATool::eInactive);
    // The chosen tool takes over, not the default tool 'A', which is why expectRecovered does not
    // fit here.
    EXPECT_EQ(engine->getCurTool(), tool('F'));
    EXPECT_EQ(engine->getLastTool(), failing);
    const std::vector<AUserPrompt> prompts = agent.prompts();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].text, kUnknown);
    // The failing tool left channel 1: a selection change reaches it no more.
    g_calls.clear();
    // The notice is sent by hand, with the log just emptied, so an entry from 'C' could only mean
    // that it still listens.
    ATool::notifySelectionChange();
    EXPECT_EQ(count("C.onSelectionChange"), 0);
}

TEST_F(Failures, AFailingEndAfterAFailureIsNotRecoveredTwice)
{
    agent.answerMessageBox(IDOK);
    agent.answerDialogCancel();
    // The recovery ends the tool, whose end fails too: one message, one save question.
    failing->throwIn = "onButtonDown";
    // A second handler that throws in the same run. Since the recovery itself calls onToolEnd,
    // this failure arises while the first one is still being dealt with.
    failing->throwAlso = "onToolEnd";
    failing->throwKind = Throw::Other;
    EXPECT_EQ(failing->onFWButtonDown(1, AFPoint(1, 1)), 0);
    const std::vector<AUserPrompt> prompts = agent.prompts();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(count("C.onToolEnd"), 1);
    EXPECT_EQ(failing->getState(), ATool::eInactive);
    EXPECT_EQ(engine->getCurTool(), tool('A'));
}

TEST_F(Failures, AUserCancelEndsTheToolQuietly)
{
    // No answers are scripted, as a cancel has to pass without a question.
    failing->throwIn = "onButtonDown";
    failing->throwKind = Throw::Cancel;
    failing->changeBeforeThrow = true;
    EXPECT_EQ(failing->onFWButtonDown(1, AFPoint(1, 1)), 0);
    EXPECT_TRUE(agent.prompts().empty()); // no message, no save question
    EXPECT_EQ(square->origin(), AFPoint(0, 0));
    EXPECT_EQ(ATool::getPreChangeLevel(), 0);
    EXPECT_EQ(failing->getState(), ATool::eInactive);
    EXPECT_EQ(engine->getCurTool(), tool('A'));
    // The modified document is still in its template, whereas a recovered failure empties the
    // list.
    EXPECT_FALSE(docTemplate->documents().empty()); // nothing closed
    for (UINT message : drainMainQueue())
        EXPECT_NE(message, static_cast<UINT>(WM_CLOSE));
}

TEST_F(Failures, EndingInTheMiddleOfTwoChangesRollsBothBack)
{
    // Two changes are opened and neither is completed, so ending the tool must unwind both levels.
    // Rolling back only the inner one would leave the level at 1.
    failing->preChangeObject(0, nullptr);
    failing->preChangeObject(0, nullptr);
    square->onMove(2, 2);
    engine->onToolCommand(tool('F')->GetCommandID());
    EXPECT_EQ(ATool::getPreChangeLevel(), 0);
    EXPECT_EQ(square->origin(), AFPoint(0, 0));
    // A change rolled back must not appear as a step the user could undo.
    EXPECT_EQ(history()->countUndoSteps(), 0);
}
