// The user agents: buttons and defaults of message box styles, the terminal agent's reading of
// answers, the default agent's log, the scripted agent's queue and record, and the current agent.

#include "linux/ADefaultAgent.h"
#include "linux/AScriptedAgent.h"
#include "linux/ATerminalAgent.h"
#include "ui/AMessageBox.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

// Puts questions to three kinds of agent and checks both the answers and the traces they leave.
// Tables of cases fix which buttons a style offers and which is the default; string streams stand
// in for the terminal, and a scripted agent hands out queued answers and records the prompts.
// AUserAgentScope makes an agent current for a block, and vxMessageBox asks whichever agent is
// current, from any thread. That state is shared by the whole process, so a test has to leave its
// scopes and set the display agent back to null before its local agents die.
TEST(UserAgent, ButtonsAndDefaultsOfStyles)
{
    struct Case {
        unsigned style;
        std::vector<int> buttons;
        int defaultButton;
    };
    // The low four bits of a style choose the button set and the bits from 0x100 up choose the
    // default button: 260 is 0x104, so set 4 (Yes/No) with the second button as default. Icon bits
    // change neither result.
    const Case cases[] = {
        {MB_OK, {IDOK}, IDOK},
        {MB_OK | MB_ICONERROR, {IDOK}, IDOK},
        {MB_OKCANCEL, {IDOK, IDCANCEL}, IDOK},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {IDABORT, IDRETRY, IDIGNORE}, IDIGNORE},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, {IDYES, IDNO, IDCANCEL}, IDNO},
        {MB_YESNO, {IDYES, IDNO}, IDYES},
        {260, {IDYES, IDNO}, IDNO}, // Yes/No with No as default, as the exit question asks
        {MB_YESNO | MB_ICONQUESTION, {IDYES, IDNO}, IDYES},
        {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDRETRY},
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON2, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, IDTRYAGAIN},
        {MB_OK | MB_DEFBUTTON4, {IDOK}, IDOK}, // default beyond the set falls back to the first
        {0x12000, {IDOK}, IDOK},               // task-modal, set foreground
        {0xF, {IDOK}, IDOK},                   // unknown button set
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        EXPECT_EQ(AUserAgent::buttonsOf(c.style), c.buttons);
        EXPECT_EQ(AUserAgent::defaultButtonOf(c.style), c.defaultButton);
    }
}

TEST(UserAgent, TerminalAgentReadsAnswers)
{
    struct Case {
        const char* input;
        unsigned style;
        int answer;
    };
    const Case cases[] = {
        {"1\n", MB_YESNO, IDYES},
        {"2\n", MB_YESNO, IDNO},
        {"n\n", MB_YESNO, IDNO},
        {"YES\n", MB_YESNO, IDYES},
        {"  no  \n", MB_YESNO, IDNO},
        {"\n", MB_YESNO | MB_DEFBUTTON2, IDNO},                  // empty line: default
        {"", MB_YESNOCANCEL, IDCANCEL},                          // end of input: cancel when offered
        {"", MB_YESNO | MB_DEFBUTTON2, IDNO},                    // else the default
        {"maybe\n3\nretry\n", MB_RETRYCANCEL, IDRETRY},          // asks again after a bad answer
        {"x\ny\nz\nc\n", MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL}, // three bad answers: default
        {"c\n", MB_CANCELTRYCONTINUE, -1},                       // "c" is ambiguous: asked again, then end
        {"t\n", MB_CANCELTRYCONTINUE, IDTRYAGAIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // A fresh stream and agent for each case, so input left over from one case cannot answer
        // the next.
        std::istringstream in(c.input);
        std::ostringstream out;
        ATerminalAgent agent(in, out);
        const int answer = agent.messageBox("Save changes?", "Vexto", c.style);
        // -1 marks the ambiguous case in the table; the agent does not return it. "c" fits both
        // Cancel and Continue, so the agent asks again, meets the end of input and answers Cancel,
        // which this button set offers.
        if (c.answer == -1)
            EXPECT_EQ(answer, IDCANCEL);
        else
            EXPECT_EQ(answer, c.answer);
        EXPECT_NE(out.str().find("Save changes?"), std::string::npos);
        EXPECT_NE(out.str().find("[Vexto]"), std::string::npos);
    }
}

TEST(UserAgent, TerminalAgentChoicesAndText)
{
    const std::vector<std::string> languages = {"English", "German", "French"};
    struct ChoiceCase {
        const char* input;
        int defaultIndex;
        int answer;
    };
    // The list is numbered from 1 on the terminal but the answer is an index from 0, so "2" gives
    // 1. A beginning of a name is enough in either case ("fr" gives 2). A default outside the list
    // (7) falls back to 0, end of input gives -1 instead of the default, and 9 and 0 are out of
    // range, so the agent reads on until "g" picks German.
    const ChoiceCase choices[] = {
        {"2\n", 0, 1}, {"fr\n", 0, 2}, {"\n", 2, 2}, {"\n", 7, 0}, {"", 0, -1}, {"9\n0\ng\n", 0, 1},
    };
    for (const auto& c : choices) {
        SCOPED_TRACE(c.input);
        std::istringstream in(c.input);
        std::ostringstream out;
        ATerminalAgent agent(in, out);
        EXPECT_EQ(agent.choose("Language", languages, c.defaultIndex), c.answer);
        EXPECT_NE(out.str().find("3) French"), std::string::npos);
    }

    // The optional keeps two outcomes apart: an empty line accepts the default text, while the end
    // of input yields no text at all.
    struct TextCase {
        const char* input;
        std::optional<std::string> answer;
    };
    const TextCase texts[] = {{"Ann Smith\n", "Ann Smith"}, {"\n", "default"}, {"", std::nullopt}};
    for (const auto& c : texts) {
        std::istringstream in(c.input);
        std::ostringstream out;
        ATerminalAgent agent(in, out);
        EXPECT_EQ(agent.askText("Name", "default"), c.answer);
    }
}

TEST(UserAgent, DefaultAgentTakesDefaultsAndLogs)
{
    std::ostringstream log;
    ADefaultAgent agent(&log);
    EXPECT_EQ(agent.messageBox("Plugin directory not found /x", "Vexto", MB_OK | MB_ICONERROR), IDOK);
    EXPECT_EQ(agent.messageBox("Quit?", "", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(agent.choose("Pick", {"a", "b"}, 1), 1);
    // An empty list has no index to return, so the default of 0 is not used and the result is -1.
    EXPECT_EQ(agent.choose("Pick", {}, 0), -1);
    EXPECT_EQ(agent.askText("Name", "anon"), std::optional<std::string>("anon"));
    // The log shows answers as a reader would see them: the button's label, the chosen entry's
    // text ("b", not index 1) and typed text in quotes.
    const std::string text = log.str();
    for (const char* expected : {"(Error) \"Vexto\": Plugin directory not found /x -> OK", "Quit? -> No",
                                 "Pick -> b", "Name -> \"anon\""})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

TEST(UserAgent, ScriptedAgentAnswersInOrderAndRecords)
{
    AScriptedAgent agent;
    agent.answerMessageBox(IDNO);
    agent.answerChoice(2);
    agent.answerText("typed");
    agent.answerText(std::nullopt);

    EXPECT_EQ(agent.messageBox("Save?", "Doc", MB_YESNOCANCEL), IDNO);
    EXPECT_EQ(agent.choose("Which", {"a", "b", "c"}, 0), 2);
    EXPECT_EQ(agent.askText("Name", "d"), std::optional<std::string>("typed"));
    EXPECT_EQ(agent.askText("Again", "d"), std::nullopt);
    EXPECT_EQ(agent.unscripted(), 0);
    EXPECT_EQ(agent.pendingAnswers(), 0u);

    // A question the script does not answer takes the default, is flagged, and leaves the script.
    agent.answerChoice(1);
    // The waiting answer is for a choice, so the message box cannot use it: the box takes its
    // second button, Cancel, and the choice stays queued until the next call to choose.
    EXPECT_EQ(agent.messageBox("Unexpected", "", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
    EXPECT_EQ(agent.unscripted(), 1);
    EXPECT_EQ(agent.pendingAnswers(), 1u);
    EXPECT_EQ(agent.choose("Later", {"x", "y"}, 0), 1);

    const auto prompts = agent.prompts();
    // Four scripted prompts, the unexpected message box at index 4 and the later choice at index
    // 5. Prompts answered by default are recorded too, told apart by their flag.
    ASSERT_EQ(prompts.size(), 6u);
    EXPECT_EQ(prompts[0].kind, AUserPrompt::Kind::MessageBox);
    EXPECT_EQ(prompts[0].text, "Save?");
    EXPECT_EQ(prompts[0].caption, "Doc");
    EXPECT_EQ(prompts[0].style, MB_YESNOCANCEL);
    EXPECT_EQ(prompts[0].answer, IDNO);
    EXPECT_EQ(prompts[1].choices, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(prompts[2].answerText, std::optional<std::string>("typed"));
    EXPECT_FALSE(prompts[3].answerText.has_value());
    EXPECT_TRUE(prompts[4].answeredByDefault);
    EXPECT_FALSE(prompts[5].answeredByDefault);
    agent.clear();
    EXPECT_TRUE(agent.prompts().empty());
}

TEST(UserAgent, CurrentAgentAndMessageBox)
{
    AScriptedAgent outer;
    {
        AUserAgentScope scope(outer);
        outer.answerMessageBox(IDYES);
        EXPECT_EQ(vxMessageBox("Continue?", nullptr, MB_YESNO), IDYES);
        {
            AScriptedAgent inner;
            AUserAgentScope innerScope(inner);
            // Only the innermost scope's agent is asked. Its script is empty, so the answer is the
            // default OK; a null text is accepted like the null caption above.
            EXPECT_EQ(vxMessageBox(nullptr, "Title", MB_OK), IDOK);
            EXPECT_EQ(inner.prompts().size(), 1u);
        }
        // Message boxes from several threads are all answered and recorded.
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([] {
                for (int k = 0; k < 50; ++k)
                    vxMessageBox("busy", "Get", MB_OK);
            });
        // The threads must end before the scope does, or their remaining boxes would go to another
        // agent and the count below would fall short.
        for (auto& t : threads)
            t.join();
        // One box from before the threads plus 4 × 50 from them makes 201; the box answered by the
        // inner agent is not among them.
        EXPECT_EQ(outer.prompts().size(), 201u);
        EXPECT_EQ(outer.prompts()[0].caption, "");
    }
    EXPECT_NE(&AUserAgent::current(), static_cast<AUserAgent*>(&outer));
}

// A question reaches someone only through an agent that was set or the display's agent; the
// default agent alone takes its defaults unseen.
TEST(UserAgent, OnlyASetAgentOrTheDisplaysCanAsk)
{
    // The later checks mean something only if no display agent is left over from elsewhere, so the
    // test stops here if one is set.
    ASSERT_EQ(AUserAgent::displayAgent(), nullptr);
    EXPECT_FALSE(AUserAgent::canAsk());
    AScriptedAgent script, display;
    {
        AUserAgentScope scope(script);
        EXPECT_TRUE(AUserAgent::canAsk());
    }
    EXPECT_FALSE(AUserAgent::canAsk());
    AUserAgent::setDisplayAgent(&display);
    EXPECT_TRUE(AUserAgent::canAsk());
    // The display agent is held by pointer and this one is a local, so it is taken back before it
    // goes out of scope.
    AUserAgent::setDisplayAgent(nullptr);
    EXPECT_FALSE(AUserAgent::canAsk());
}
