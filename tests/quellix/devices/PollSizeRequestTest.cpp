/*
 * Checks what a setup hands over when asked for a poll size, and that a refused request leaves the
 * setup free. The fixture opens a pseudo-terminal, maps COM3: to its far end in a ports.map and
 * then rebuilds the port manager, so the map has to be on disk first. Each test builds setups on
 * that port and calls NewPollSize, and PollServices receives the request and either keeps it for
 * inspection or turns it down.
 */
#include "SetupTestKit.h"

#include "linux/AScriptedAgent.h"
#include "quellix/devices/APollSizeRequest.h"
#include "quellix/devices/APort.h"
#include "quellix/devices/APortMgr.h"
#include "quellix/devices/ASetupKinds.h"
#include "support/TempFolder.h"
#include "win/WinKernel.h"
#include "win/WinPath.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <memory>

namespace
{

// Services with a poll-size manager that takes (or refuses) the requests handed to it.
class PollServices : public vxtest::RecordingServices
{
  public:
    // Returning 0 before the move leaves the request with the caller. A taken request, and the
    // port in it, lives until `taken` is reset.
    int HandOffPollSize(std::unique_ptr<APollSizeRequest>& request) override
    {
        if (!take)
            return 0;
        taken = std::move(request);
        return 1;
    }
    bool take = true;
    std::unique_ptr<APollSizeRequest> taken;
};

class PollSizeRequestTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(m_master, 0);
        ASSERT_EQ(::grantpt(m_master), 0);
        ASSERT_EQ(::unlockpt(m_master), 0);
        ::setenv("VX_USER_DIR", m_user.str().c_str(), 1);
        // The unnamed stream is destroyed at the end of this statement, so the map is flushed and
        // closed before initPorts runs.
        std::ofstream(m_user.file("ports.map")) << "COM3: = " << ::ptsname(m_master) << " baud=9600\n";
        APortMgr::deleteInstance();
        ASSERT_EQ(APortMgr::getInstance()->initPorts(), 1);
    }
    void TearDown() override
    {
        APortMgr::deleteInstance();
        ::unsetenv("VX_USER_DIR");
        // TearDown also runs after a failed assertion in SetUp, when m_master may still be
        // negative.
        if (m_master >= 0)
            ::close(m_master);
    }
    // Gives null if no setup is made for the type. The status is set to active because NewPollSize
    // refuses an inactive setup.
    std::unique_ptr<ASetup> setup(int16_t type, const char* port = "COM3:")
    {
        ASetupCommonRec record;
        record.setupName = "Poll";
        record.setupType = type;
        record.portName = port;
        record.setupID = 107;
        std::unique_ptr<ASetup> made(vxCreateSetupOfType(type, &record));
        if (made)
            made->setRawStatus(ASetup::kActive);
        return made;
    }

    vxtest::TempFolder m_user{"poll-user"};
    AScriptedAgent m_agent;
    AUserAgentScope m_scope{m_agent};
    int m_master = -1;
    PollServices m_services;
};

// A cutter, and the cutting side of a print-and-cut setup (type 19), queue their polls alike.
TEST_F(PollSizeRequestTest, AQueuedPollIsHandedOverWithItsOpenPortAndTheSetupBusy)
{
    for (const int16_t type : {int16_t(1), int16_t(19)}) {
        SCOPED_TRACE(type);
        auto cutter = setup(type);
        ASSERT_NE(cutter, nullptr);
        const DWORD before = GetTickCount();
        // The address only serves as a recognisable non-null value for window and answer; the test
        // compares the pointers and never reads through them.
        int place = 0;
        auto* window = reinterpret_cast<CWnd*>(&place);
        auto* answer = reinterpret_cast<HDDEDATA__***>(&place);
        EXPECT_EQ(cutter->NewPollSize(4711, window, nullptr, nullptr, answer), 1);
        ASSERT_NE(m_services.taken, nullptr);
        const APollSizeRequest& request = *m_services.taken;
        EXPECT_EQ(request.setupId, 107);
        EXPECT_EQ(request.jobId, 4711u);
        EXPECT_EQ(request.state.load(), APollSizeRequest::kWorking);
        EXPECT_EQ(request.requester, window);
        EXPECT_EQ(request.resultPlace, answer);
        EXPECT_LT(request.created - before, 60000u);
        ASSERT_NE(request.port, nullptr);
        EXPECT_EQ(request.port->WriteToPort("OH;", 3, 0), 3u) << "the port is open";
        EXPECT_EQ(cutter->GetSetupStatus(), ASetup::kBusy);
        EXPECT_EQ(cutter->NewPollSize(0, nullptr, nullptr, nullptr, nullptr), 0) << "a busy setup takes none";
        // Without this reset the next type could pass the null check on this round's request.
        m_services.taken.reset();
    }
}

TEST_F(PollSizeRequestTest, WithoutAManagerOrOnAnUnfitSetupNothingIsQueued)
{
    auto cutter = setup(1);
    m_services.take = false;
    EXPECT_EQ(cutter->NewPollSize(1, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(cutter->GetSetupStatus(), ASetup::kActive) << "the setup is free again";
    // The port went with the request: the pty can be opened by the next user.
    std::unique_ptr<APort> again(APortMgr::getInstance()->createPort("COM3:"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->OpenPort(nullptr, AString()), 1);
    again->ClosePort(1);

    m_services.take = true;
    cutter->setRawStatus(ASetup::kInactive);
    EXPECT_EQ(cutter->NewPollSize(1, nullptr, nullptr, nullptr, nullptr), 0) << "inactive";
    // The active bit alone is not enough: with the host bit beside it the poll is refused.
    cutter->setRawStatus(ASetup::kActive | ASetup::kHostInUse);
    EXPECT_EQ(cutter->NewPollSize(1, nullptr, nullptr, nullptr, nullptr), 0) << "in use by the host";
    auto unknownPort = setup(1, "NOSUCH:");
    EXPECT_EQ(unknownPort->NewPollSize(1, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(unknownPort->GetSetupStatus(), ASetup::kActive);
    auto printer = setup(2);
    EXPECT_EQ(printer->NewPollSize(1, nullptr, nullptr, nullptr, nullptr), 0);
    // `take` has been true since the second part began, so a null here shows that none of these
    // four calls got as far as a hand-over.
    EXPECT_EQ(m_services.taken, nullptr);
}

} // namespace
