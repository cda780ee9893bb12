// The cutter setup's device operations through the shipped HPGL driver (OutputDrivers beside bin/) and
// the shipped definition (bin/Devices) against the test plotter on a pty bound to COM1:.
#include "SetupTestKit.h"
#include "linux/AScriptedAgent.h"
#include "quellix/devices/APortMgr.h"
#include "quellix/devices/ASetupKinds.h"
#include "quellix/records/ACutterRec.h"
#include "support/TempFolder.h"
#include "support/TestPlotter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace
{

// Drives a cutter setup end to end: the setup loads the HPGL driver, the driver writes through the
// port that ports.map binds to COM1:, and a test plotter records what arrives on its pty. The
// fixture starts the plotter first, because the map needs its slave path, and then builds the port
// manager anew so that it reads this map. One test checks the size poll, the rectangle and the
// interactive moves; the other answers the option dialog from a script and reads the chosen texts
// from the setup's record.
class CutterPlotterTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ::setenv("VX_USER_DIR", m_user.str().c_str(), 1);
        m_plotter = std::make_unique<vxtest::TestPlotter>(m_plot.path(), "24384,48768");
        ASSERT_TRUE(m_plotter->ready());
        std::ofstream(m_user.file("ports.map"))
            << "COM1: = " << m_plotter->slavePath() << " baud=9600 timeout=5000\n";
        APortMgr::deleteInstance();
        ASSERT_EQ(APortMgr::getInstance()->initPorts(), 1);
    }
    void TearDown() override
    {
        m_plotter.reset();
        APortMgr::deleteInstance();
        ::unsetenv("VX_USER_DIR");
    }
    std::unique_ptr<ACutterSetup> cutter()
    {
        ASetupCommonRec r;
        r.setupName = "Plotter";
        r.setupType = ASetupCommonRec::kCutter;
        r.deviceText = "HPGLCUT";
        r.manufacturerName = "Vexto";
        r.modelName = "HPGL Cutter 24";
        r.portName = "COM1:";
        auto setup = std::make_unique<ACutterSetup>(r);
        setup->setRawStatus(ASetup::kActive);
        return setup;
    }

    vxtest::RecordingServices m_services;
    vxtest::TempFolder m_user{"plotter-user"};
    vxtest::TempFolder m_plot{"plotter-run"};
    std::unique_ptr<vxtest::TestPlotter> m_plotter;
};

TEST_F(CutterPlotterTest, ShowMeInteractiveAndPollSizeWorkAndLeaveTheSetupActive)
{
    auto setup = cutter();
    ASSERT_EQ(setup->GetCutterRec()->cutterText1, "HpglCut.dll");

    // The plotter's hard clip is 24 by 48 inches.
    double width = 0, height = 0;
    ASSERT_EQ(setup->PollSize(&width, &height), 1);
    // The plotter was started with a clip of 24384 by 48768 units; at 1016 units an inch that is
    // 24 by 48.
    EXPECT_DOUBLE_EQ(width, 24.0);
    EXPECT_DOUBLE_EQ(height, 48.0);
    EXPECT_EQ(setup->GetSetupStatus(), ASetup::kActive);

    // The job's rectangle at x 1, y 2, 3 wide and 4 long, traced with the pen up.
    ASSERT_EQ(setup->ShowMe(1.0, 2.0, 3.0, 4.0), 1);
    // x runs from 1 * 1016 = 1016 to (1 + 3) * 1016 = 4064 and y from 2032 to (2 + 4) * 1016 =
    // 6096. The fifth point returns to the first corner and closes the rectangle.
    EXPECT_TRUE(m_plotter->waitForRecorded("IN;PU1016,2032,4064,2032,4064,6096,1016,6096,1016,2032;"))
        << m_plotter->recorded();
    EXPECT_EQ(setup->GetSetupStatus(), ASetup::kActive);

    ASSERT_EQ(setup->Interactive(5.0, 6.0, 0), 1);
    EXPECT_EQ(setup->GetSetupStatus(), ASetup::kBusy);
    ASSERT_EQ(setup->Interactive(7.0, 8.0, 0), 1);
    ASSERT_EQ(setup->Interactive(9.0, 10.0, 1), 1);
    // A single IN before three PU moves shows that the calls share one connection; the last
    // argument 1 ends it after the third move.
    EXPECT_TRUE(m_plotter->waitForRecorded("IN;PU5080,6096;PU7112,8128;PU9144,10160;"))
        << m_plotter->recorded();
    EXPECT_EQ(setup->GetSetupStatus(), ASetup::kActive);

    EXPECT_EQ(m_plotter->stop(), 0);
    const auto state = m_plotter->state();
    EXPECT_EQ(state.count("segments") ? state.at("segments") : "", "0"); // nothing drawn
}

TEST_F(CutterPlotterTest, TheShippedDriversOptionDialogPicksThroughTheUserAgent)
{
    auto setup = cutter();
    EXPECT_EQ(setup->CheckDriverOptionsDLG(0), 1);
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    // The answers are queued before the dialog runs: index 2 picks "60 cm/s" and index 0 picks "50
    // g".
    agent.answerChoice(2);
    agent.answerChoice(0);
    ASSERT_EQ(setup->DoDriverOptionsDLG(0, 0, nullptr), 1);
    EXPECT_EQ(setup->GetCutterRec()->cutterText2, "60 cm/s");
    EXPECT_EQ(setup->GetCutterRec()->cutterText3, "50 g");
    EXPECT_EQ(agent.prompts().size(), 2u);
    EXPECT_EQ(agent.unscripted(), 0);
    EXPECT_EQ(setup->GetSetupStatus(), ASetup::kActive);
    EXPECT_EQ(ASetup::m_bDrvOpt.load(), 0);
}

} // namespace
