// The document's commands: print only with something to print, and send mail through the
// desktop's mail program (a recording script here) with the document attached.
#include "OSDocFixture.h"
#include "framework/FrameworkDefs.h"
#include "linux/AScriptedAgent.h"
#include "tavion/app/ADocument.h"
#include "ui/window/CCmdTarget.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// Points VX_MAILER at a script in the test's own folder that writes down its arguments, so a test
// can read what would be mailed without starting a real mail program. TearDown puts the caller's
// value back, since the environment belongs to the whole process.
class CommandState : public vxtest::OSDocFixture
{
  public:
    void SetUp() override
    {
        OSDocFixture::SetUp();
        const char* old = std::getenv("VX_MAILER");
        // Unset and empty are different states, so a flag goes with the string; the value is
        // copied because a later setenv may invalidate the pointer from getenv.
        m_hadMailer = old != nullptr;
        if (old)
            m_oldMailer = old;
        m_record = temp.path() / "mail.txt";
        m_mailer = temp.path() / "mailer.sh";
        // Quoting "$@" keeps an argument with a space, such as "Shop sign.vx", on one line. The
        // script appends, so a second run adds to the record of the first.
        writeScript(m_mailer, "for a in \"$@\"; do echo \"$a\" >> '" + m_record.string() + "'; done\n");
        setenv("VX_MAILER", m_mailer.c_str(), 1);
    }
    void TearDown() override
    {
        if (m_hadMailer)
            setenv("VX_MAILER", m_oldMailer.c_str(), 1);
        else
            unsetenv("VX_MAILER");
        OSDocFixture::TearDown();
    }

  protected:
    static void writeScript(const fs::path& file, const std::string& body)
    {
        // The unnamed stream closes at the end of this statement; a script still open for writing
        // could not be executed. Writing again to the same path replaces the old body.
        std::ofstream(file) << "#!/bin/sh\n" << body;
        fs::permissions(file, fs::perms::owner_all);
    }
    // The state the document gives the command: -1 when it does not answer.
    int stateOf(unsigned id)
    {
        struct State : CCmdUI {
            // Stays -1 if a handler takes the command but never calls Enable, so that case also
            // reads as no answer.
            int enabled = -1;
            void Enable(BOOL on) override { enabled = on ? 1 : 0; }
        } state;
        state.m_nID = id;
        if (!doc->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &state, nullptr))
            return -1;
        return state.enabled;
    }
    // The arguments the mail program was started with, one a line.
    std::vector<std::string> mailed() const
    {
        std::vector<std::string> lines;
        // Before the mail program has run there is no record, and the result is an empty list.
        std::ifstream in(m_record);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    void addSomething() { addFigure(doc.get(), page, "a", AColor(0, 0, 0), 0.01, 1); }

    fs::path m_record, m_mailer;
    bool m_hadMailer = false;
    std::string m_oldMailer;
};

TEST_F(CommandState, PrintIsOfferedOnlyWithSomethingToPrint)
{
    ASSERT_TRUE(doc->IsEmpty());
    EXPECT_EQ(stateOf(ID_FILE_PRINT), 0);
    EXPECT_EQ(stateOf(ID_FILE_PRINT_DIRECT), 0);
    addSomething();
    ASSERT_FALSE(doc->IsEmpty());
    EXPECT_EQ(stateOf(ID_FILE_PRINT), 1);
    EXPECT_EQ(stateOf(ID_FILE_PRINT_DIRECT), 1);
}

TEST_F(CommandState, SendMailIsOfferedWithAMailProgramAndSomethingToSend)
{
    EXPECT_EQ(stateOf(ID_FILE_SEND_MAIL), 0); // nothing to send
    addSomething();
    EXPECT_EQ(stateOf(ID_FILE_SEND_MAIL), 1);
    // The figure is still there, so only the missing program can turn the command off; the
    // variable must be read again at each update.
    setenv("VX_MAILER", (temp.path() / "no-such-mailer").c_str(), 1);
    EXPECT_EQ(stateOf(ID_FILE_SEND_MAIL), 0);
}

TEST_F(CommandState, SendMailAttachesACopyOfAChangedDocumentAndTheFileOfASavedOne)
{
    addSomething();
    doc->SetTitle("Shop sign");
    doc->SetModifiedFlag(TRUE);
    ASSERT_TRUE(doc->OnCmdMsg(ID_FILE_SEND_MAIL, CN_COMMAND, nullptr, nullptr));
    std::vector<std::string> args = mailed();
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], "--attach");
    const fs::path copy = args[1];
    EXPECT_EQ(copy.filename(), "Shop sign.vx");
    EXPECT_TRUE(ADocument::isVextoDocument(AFilePath(copy.c_str()), nullptr));
    // The copy's folder is open to its owner alone (0700).
    EXPECT_EQ(fs::status(copy.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    // The document is as it was: untitled, still changed.
    EXPECT_TRUE(doc->IsModified());
    EXPECT_TRUE(doc->GetPathName().IsEmpty());
    // The copy outlives the command, so the test clears it away itself.
    fs::remove_all(copy.parent_path());

    // Saved and unchanged: its own file goes.
    const fs::path saved = temp.path() / "sign.vx";
    ASSERT_TRUE(doc->OnSaveDocument(saved.c_str()));
    doc->SetPathName(saved.c_str(), FALSE);
    ASSERT_FALSE(doc->IsModified());
    // Without this the record would hold four lines after the second mail.
    fs::remove(m_record);
    ASSERT_TRUE(doc->OnCmdMsg(ID_FILE_SEND_MAIL, CN_COMMAND, nullptr, nullptr));
    args = mailed();
    ASSERT_EQ(args.size(), 2u);
    // Both paths are resolved first, so a different spelling of the same file still matches.
    EXPECT_EQ(fs::weakly_canonical(args[1]), fs::weakly_canonical(saved));
}

TEST_F(CommandState, AMailProgramThatFailsIsReported)
{
    addSomething();
    const fs::path saved = temp.path() / "sign.vx";
    ASSERT_TRUE(doc->OnSaveDocument(saved.c_str()));
    doc->SetPathName(saved.c_str(), FALSE);
    // The program exists and starts, but ends with status 2, so the report depends on its exit
    // status.
    writeScript(m_mailer, "exit 2\n");
    AScriptedAgent agent;
    AUserAgentScope scope{agent};
    // The answer is queued first because the message box comes up inside the call.
    agent.answerMessageBox(IDOK);
    doc->OnFileSendMail();
    ASSERT_EQ(agent.prompts().size(), 1u);
    EXPECT_EQ(agent.prompts().at(0).text, "The mail program could not be started.");
}

} // namespace
