// The communication library's message boxes reach the user through the user agent, and each
// still leaves its log line.
#include "MsgTestUtil.h"
#include "comm/ACommLog.h"
#include "comm/ADdeObject.h"
#include "comm/ADdeString.h"
#include "linux/AScriptedAgent.h"
#include "quellix/records/ACMMsgFactory.h"
#include "quellix/records/ACMMsgId.h"
#include "ui/AMessageBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{

// One row per failing library call. Both tests run the same rows, so text and caption have to
// match the log line as well as the prompt, and call stays a function so that the box appears only
// once a test has its agent in place.
struct BoxCase {
    const char* what;
    std::function<int()> call; // the call that shows the box; its result
    std::string text;
    std::string caption;
};

std::vector<BoxCase> boxCases()
{
    return {
        {"Get with too small a buffer",
         [] {
             auto msg = vxCreateMsg(0x4600);
             // A capacity of 0 makes Get fail whatever the message's size; c only supplies a valid
             // address.
             uint32_t n = 0;
             char c = 0;
             return msg->Get(&c, n);
         },
         "ACMSendLocalJob: failed", "Get"},
        {"PSAddDdeMsgItem past the table",
         [] {
             const uint32_t inst = DdeInitializeA();
             DDEMessageID table[64] = {};
             // The array has 64 slots, so an entry written at index 40 would still fall inside it:
             // the refusal comes from the library's own limit.
             int32_t count = 40;
             const int result = PSAddDdeMsgItem(inst, table, &count);
             DdeUninitialize(inst);
             return result;
         },
         "Too many DDE messages", "PSAddDdeMsgItem"},
    };
}

TEST(CommMessageBoxes, GoToTheUserAgentAndKeepTheLogLine)
{
    for (const BoxCase& c : boxCases()) {
        SCOPED_TRACE(c.what);
        AScriptedAgent agent;
        LogCapture log;
        {
            AUserAgentScope scope(agent);
            agent.answerMessageBox(IDOK);
            // IDOK is 1, so a result of 0 shows that the user's answer is not passed back as the
            // call's result.
            EXPECT_EQ(c.call(), 0);
        }
        ASSERT_EQ(agent.prompts().size(), 1u);
        EXPECT_EQ(agent.prompts()[0].kind, AUserPrompt::Kind::MessageBox);
        EXPECT_EQ(agent.prompts()[0].text, c.text);
        EXPECT_EQ(agent.prompts()[0].caption, c.caption);
        // The mask keeps the button bits alone, so an icon flag in the style does not matter here.
        EXPECT_EQ(agent.prompts()[0].style & MB_TYPEMASK, MB_OK);
        ASSERT_EQ(log.entries.size(), 1u);
        EXPECT_EQ(log.entries[0].first, c.caption);
        EXPECT_EQ(log.entries[0].second, c.text);
    }
}

TEST(CommMessageBoxes, WithoutASinkOnlyTheLogLineRemains)
{
    ACommMessageBoxSink old = vxCommSetMessageBoxSink(nullptr);
    ASSERT_TRUE(old) << "the user-interface library installs the sink when it is loaded";
    for (const BoxCase& c : boxCases()) {
        SCOPED_TRACE(c.what);
        AScriptedAgent agent;
        LogCapture log;
        AUserAgentScope scope(agent);
        EXPECT_EQ(c.call(), 0);
        // An agent is in place here too, so an empty list shows that the box has no way to the
        // user except the sink.
        EXPECT_TRUE(agent.prompts().empty());
        ASSERT_EQ(log.entries.size(), 1u);
        EXPECT_EQ(log.entries[0].second, c.text);
    }
    vxCommSetMessageBoxSink(old);
}

} // namespace
