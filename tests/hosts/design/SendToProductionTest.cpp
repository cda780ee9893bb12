// "Send to production" against a production host the test starts: the production host runs as a
// service in a home folder of the test's own, on a free loopback port, with a printer setup (the
// shipped PWG raster printer definition and driver) whose port is a file and a cutter setup (the
// shipped HPGL cutter definition and driver) on a serial port name bound to the test plotter's
// pty. The design host sends a small drawing (a rectangle and a line of text): as a program
// (`vx_host_design --send`), where the print job's raster must reach the port file and the cut
// must reach the plotter, both jobs done; and in process, through File > Send to Production with
// its two dialogs answered by a script, where the host's status reports must reach the status bar.
#include "ADesignHostApp.h"
#include "ADrawingWindow.h"
#include "AHostMainFrame.h"
#include "ASendToProductionCommand.h"
#include "quellix/client/AProductionClient.h"

#include "framework/CDocTemplate.h"
#include "linux/AScriptedAgent.h"
#include "linux/AUserAgent.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"
#include "support/TestPlotter.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AFont.h"
#include "tavion/app/AFontMgr.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/figures/APath.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/AEffect.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/AResult.h"
#include "tavion/ui/APCStatusBar.h"
#include "ui/controls/ControlDefs.h"
#include "ui/dialog/WinDialog.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "vxutil/AQuickMatrix.h"
#include "win/WinRegistry.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{

const fs::path kBin = fs::path(VX_BINARY_DIR) / "bin";
constexpr const char* kCutterPort = "COM3:";

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A loopback port nobody listens on now.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// The program with its output in `log`; `exec` keeps the process id the program's own.
std::vector<std::string> logged(const std::vector<std::string>& argv, const fs::path& log)
{
    std::string command = "exec";
    for (const std::string& arg : argv)
        command += " '" + arg + "'";
    command += " > '" + log.string() + "' 2>&1";
    return {"/bin/sh", "-c", command};
}

fs::path madeFolder(const fs::path& folder)
{
    fs::create_directories(folder);
    return folder;
}

// The production host as a service in a home folder of its own, with the two setups, the test
// plotter on the cutter's port and a file as the printer's port; stopped by its process id.
class ProductionHost
{
  public:
    ProductionHost() : m_plotter(madeFolder(m_root.path() / "plotter"))
    {
        fs::create_directories(home());
        fs::create_directories(user());
        if (!m_plotter.ready()) {
            m_error = "the test plotter gave no pty";
            return;
        }
        std::ofstream(user() / "ports.map")
            << kCutterPort << " = " << m_plotter.slavePath() << " baud=9600 timeout=10000\n";
        const std::vector<std::string> env = vxtest::environmentWith({{"VX_USER_DIR", user().string()}});
        const int made = vxtest::run(logged({(kBin / "vx_test_production_setups").string(), home().string(),
                                             portFile().string(), kCutterPort},
                                            m_root.path() / "setups.log"),
                                     env, std::chrono::seconds(120));
        if (made != 0) {
            m_error = "the setups were not made: " + readAll(m_root.path() / "setups.log");
            return;
        }
        m_port = freePort();
        m_service = std::make_unique<vxtest::Child>(
            logged({(kBin / "vx_host_production").string(), "--service", "--home", home().string()},
                   serviceLog()),
            vxtest::environmentWith({{"VX_USER_DIR", user().string()},
                                     {"VX_COMM_PORT", std::to_string(m_port)},
                                     {"VX_COMM_DIR", m_root.str()}}),
            false);
        // Ready once a client is let in (bounded).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            AProductionClient probe("probe");
            if (probe.Connect("127.0.0.1", m_port, 1000)) {
                probe.Close();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        m_error = "the production host did not take a connection: " + readAll(serviceLog());
    }
    ~ProductionHost()
    {
        if (m_service)
            m_service->stop();
    }

    const std::string& error() const { return m_error; }
    int port() const { return m_port; }
    fs::path home() const { return m_root.path() / "home"; }
    fs::path user() const { return m_root.path() / "user"; }
    fs::path portFile() const { return m_root.path() / "port.prn"; }
    fs::path serviceLog() const { return m_root.path() / "service.log"; }
    vxtest::TestPlotter& plotter() { return m_plotter; }
    // What the host has logged and what the plotter received, for a failure's message.
    std::string story()
    {
        return "service:\n" + readAll(serviceLog()) + "\nplotter:\n" + m_plotter.recorded();
    }

  private:
    vxtest::TempFolder m_root{"vxsend"};
    vxtest::TestPlotter m_plotter;
    std::unique_ptr<vxtest::Child> m_service;
    int m_port = 0;
    std::string m_error;
};

// A rectangle and the outlines of a short text on the first page, each its own undo step.
void drawRectangleAndText(ADesignHostApp& app, AOSDocument& document)
{
    document.setPageSize(AFPoint(4, 3));
    ADatabase* page = document.getDatabase(0);
    ASSERT_NE(page, nullptr);
    auto* rectangle = new APath(AFPoint(0.5, 0.5));
    rectangle->appendLine({3.5, 0.5});
    rectangle->appendLine({3.5, 2.5});
    rectangle->appendLine({0.5, 2.5});
    rectangle->appendLine({0.5, 0.5});
    ASSERT_EQ(page->beginTransaction(), 1);
    ASSERT_TRUE(page->onInsertChild(rectangle, nullptr, 0, static_cast<ALayer*>(nullptr)));
    page->endTransaction("Create");

    AFontMgr* fonts = app.getFontMgr();
    ASSERT_NE(fonts, nullptr);
    ASSERT_GT(fonts->NumberOfFontFamilies(), 0);
    AFont* font = fonts->GetFont(AString("Liberation Sans"), AString("Regular"), 1);
    if (!font)
        font = fonts->GetFont(uint16_t(0), uint16_t(0));
    ASSERT_NE(font, nullptr);
    auto text = std::make_unique<AComposite>();
    const double em = 0.5;
    double x = 1.0;
    for (unsigned char code : std::string("VX")) {
        AResult* glyph = nullptr;
        if (font->ConvertGlyphToPrimitive(code, AQuickMatrix(em, 0, 0, em, x, 1.2), document.getCurrentPen(),
                                          document.getCurrentBrush(), &glyph) &&
            glyph) {
            std::unique_ptr<AResult> owned(glyph);
            while (!owned->IsEmpty())
                text->insertChild(static_cast<AObject*>(owned->RemoveHead()), nullptr, 0);
        }
        x += font->GetCharWidthRatio(code) * em;
    }
    ASSERT_GT(text->getChildCount(), 0);
    text->updateBoundingBox();
    ASSERT_EQ(page->beginTransaction(), 1);
    ASSERT_TRUE(page->onInsertChild(text.release(), nullptr, 0, static_cast<ALayer*>(nullptr)));
    page->endTransaction("Create");
}

TEST(SendToProduction, TheHeadlessSendPutsAPrintAndACutJobOnTheHostAndBothAreDone)
{
    ProductionHost host;
    ASSERT_TRUE(host.error().empty()) << host.error();
    vxtest::TempFolder work("vxsendwork");
    const fs::path drawing = work.path() / "small.vx";
    {
        ARegistry::useMemoryHive();
        ADesignHostApp app([](const std::string&) {});
        ASSERT_EQ(app.initialize(), 1);
        AOSDocument* document = app.newDocument();
        ASSERT_NE(document, nullptr);
        drawRectangleAndText(app, *document);
        ASSERT_TRUE(document->OnSaveDocument(drawing.string().c_str()));
        app.cleanup();
    }
    const fs::path log = work.path() / "send.log";
    vxtest::Child send(
        logged({(kBin / "vx_host_design").string(), "--send", "127.0.0.1:" + std::to_string(host.port()),
                "--print-setup", "Printer", "--cut-setup", "Cutter", "--timeout", "240", drawing.string()},
               log),
        vxtest::environmentWith({{"VX_USER_DIR", (work.path() / "user").string()},
                                 {"VX_COMM_DIR", work.str()},
                                 {"DISPLAY", ""},
                                 {"WAYLAND_DISPLAY", ""}}),
        false);
    ASSERT_TRUE(send.started());
    const int status = send.wait(std::chrono::seconds(300));
    const std::string said = readAll(log);
    ASSERT_EQ(status, 0) << said << "\n" << host.story();
    // One line per report of each job, the last ones done.
    EXPECT_NE(said.find("send: small.ps Printer status 0x"), std::string::npos) << said;
    EXPECT_NE(said.find("send: small.plt Cutter status 0x"), std::string::npos) << said;
    EXPECT_NE(said.find("every job is done"), std::string::npos) << said;

    // The print job's pages reached the port file as PWG raster. A bounded wait: a late report
    // of the cut job, once it is gone, may be filled from the print job whose tile carries the
    // same number, so the sender may end before the raster is out.
    std::string raster;
    for (int i = 0; i < 600 && (raster = readAll(host.portFile())).find("RaS2") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(raster.find("RaS2"), std::string::npos) << raster.size() << " bytes in the port file\n"
                                                      << said << host.story();
    // The cut reached the plotter: the rectangle's corners in plotter units and the letters.
    ASSERT_TRUE(host.plotter().waitForRecorded("PU;SP0;")) << host.story();
    const std::string hpgl = host.plotter().recorded();
    EXPECT_NE(hpgl.find("IN;SP1;"), std::string::npos) << hpgl;
    EXPECT_NE(hpgl.find("PU508,508;"), std::string::npos) << hpgl;
    EXPECT_NE(hpgl.find("3556,508"), std::string::npos) << hpgl;
    size_t contours = 0;
    for (size_t at = hpgl.find("PU"); at != std::string::npos; at = hpgl.find("PU", at + 2))
        ++contours;
    EXPECT_GE(contours, 4u) << "the rectangle, the two letters and the end: " << hpgl;
}

TEST(SendToProduction, TheCommandSendsThroughItsDialogsAndTheStatusBarFollowsTheJob)
{
    ProductionHost host;
    ASSERT_TRUE(host.error().empty()) << host.error();
    ARegistry::useMemoryHive();
    std::vector<std::string> log;
    auto app = std::make_unique<ADesignHostApp>([&log](const std::string& line) { log.push_back(line); });
    ASSERT_EQ(app->initialize(), 1);
    auto* frame = dynamic_cast<AHostMainFrame*>(app->m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    frame->MoveWindow(0, 0, 800, 600);
    frame->ShowWindow(SW_SHOWNA);
    AOSDocument* document = app->newDocument();
    ASSERT_NE(document, nullptr);
    std::string error;
    ADocView* view = openDrawingWindow(frame, app->getDocTemplate(), *document, error);
    ASSERT_NE(view, nullptr) << error;
    frame->RecalcLayout();
    ADocView::SetActiveView(view);

    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    std::vector<std::string> listed;
    // The host and port typed, then Enter; the setups listed (printers first), the cutter (the
    // second entry) picked, then Enter.
    auto answerDialogs = [&agent, &listed, port = std::to_string(host.port())] {
        agent.answerDialog([port](HWND dialog) {
            SetDlgItemText(dialog, 3001, "127.0.0.1");
            SetDlgItemText(dialog, 3002, port.c_str());
            SetFocus(GetDlgItem(dialog, 3002));
            AInput::keyDown(VK_RETURN);
            AInput::keyUp(VK_RETURN);
        });
        agent.answerDialog([&listed](HWND dialog) {
            const HWND list = GetDlgItem(dialog, 3003);
            const auto count = static_cast<int>(::SendMessage(list, LB_GETCOUNT, 0, 0));
            listed.clear();
            for (int i = 0; i < count; ++i) {
                char text[256] = {};
                ::SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
                listed.emplace_back(text);
            }
            ::SendMessage(list, LB_SETCURSEL, 1, 0);
            SetFocus(list);
            AInput::keyDown(VK_RETURN);
            AInput::keyUp(VK_RETURN);
        });
    };

    // An empty page: nothing to cut, said in a message box; nothing is followed.
    answerDialogs();
    agent.answerMessageBox(AButton::ok);
    ::SendMessage(frame->m_hWnd, WM_COMMAND, ASendToProductionCommand::kCommandId, 0);
    ASSERT_EQ(agent.prompts().size(), 3u);
    EXPECT_EQ(agent.prompts()[2].kind, AUserPrompt::Kind::MessageBox);
    EXPECT_EQ(agent.prompts()[2].text.rfind("There is nothing to cut", 0), 0u) << agent.prompts()[2].text;
    ASSERT_NE(frame->sendToProduction(), nullptr);
    EXPECT_FALSE(frame->sendToProduction()->following());

    drawRectangleAndText(*app, *document);
    agent.clear();
    answerDialogs();
    ::SendMessage(frame->m_hWnd, WM_COMMAND, ASendToProductionCommand::kCommandId, 0);
    std::string asked;
    for (const AUserPrompt& prompt : agent.prompts())
        asked += prompt.text + "\n";
    ASSERT_EQ(listed.size(), 2u) << asked;
    EXPECT_EQ(listed[0], "Printer: Printer (" + host.portFile().string() + ")");
    EXPECT_EQ(listed[1], "Cutter: Cutter (COM3:)");
    ASendToProductionCommand* command = frame->sendToProduction();
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(command->following()) << asked << command->lastStatus();

    // The frame's timer follows the job; the status bar shows each report as it comes.
    std::vector<std::string> shown;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (command->following() && std::chrono::steady_clock::now() < until) {
        MSG message;
        for (int i = 0; i < 100 && PeekMessage(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
            TranslateMessage(&message);
            DispatchMessage(&message);
        }
        // The timer's own work, in case the test's clock does not run it.
        command->poll();
        const std::string pane = frame->getStatusBar()->GetPaneText(0).c_str();
        if (shown.empty() || shown.back() != pane)
            shown.push_back(pane);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string seen;
    for (const std::string& text : shown)
        seen += text + "\n";
    EXPECT_FALSE(command->following()) << "the job did not end in time:\n" << seen << host.story();
    EXPECT_NE(seen.find(".plt on Cutter: "), std::string::npos) << seen;
    const std::string last = frame->getStatusBar()->GetPaneText(0).c_str();
    EXPECT_EQ(last.rfind("Production: ", 0), 0u) << last;
    EXPECT_NE(last.find("done"), std::string::npos) << seen << host.story();
    ASSERT_TRUE(host.plotter().waitForRecorded("PU;SP0;")) << host.story();

    ADocView::SetActiveView(nullptr);
    if (view->IsWindow())
        if (CWnd* child = CWnd::FromHandlePermanent(::GetParent(view->m_hWnd)))
            child->DestroyWindow();
    app->cleanup();
}

TEST(SendToProduction, NoHostAtTheAddressIsSaidInAMessageBox)
{
    ARegistry::useMemoryHive();
    auto app = std::make_unique<ADesignHostApp>([](const std::string&) {});
    ASSERT_EQ(app->initialize(), 1);
    auto* frame = dynamic_cast<AHostMainFrame*>(app->m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    AOSDocument* document = app->newDocument();
    ASSERT_NE(document, nullptr);
    std::string error;
    ADocView* view = openDrawingWindow(frame, app->getDocTemplate(), *document, error);
    ASSERT_NE(view, nullptr) << error;
    ADocView::SetActiveView(view);
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    // A port nobody listens on.
    agent.answerDialog([port = std::to_string(freePort())](HWND dialog) {
        SetDlgItemText(dialog, 3001, "127.0.0.1");
        SetDlgItemText(dialog, 3002, port.c_str());
        SetFocus(GetDlgItem(dialog, 3002));
        AInput::keyDown(VK_RETURN);
        AInput::keyUp(VK_RETURN);
    });
    agent.answerMessageBox(AButton::ok);
    ::SendMessage(frame->m_hWnd, WM_COMMAND, ASendToProductionCommand::kCommandId, 0);
    ASSERT_EQ(agent.prompts().size(), 2u);
    EXPECT_EQ(agent.prompts()[1].kind, AUserPrompt::Kind::MessageBox);
    EXPECT_EQ(agent.prompts()[1].text.rfind("There is no production host at 127.0.0.1", 0), 0u)
        << agent.prompts()[1].text;
    ASSERT_NE(frame->sendToProduction(), nullptr);
    EXPECT_FALSE(frame->sendToProduction()->following());
    EXPECT_EQ(frame->sendToProduction()->lastStatus(), "Not sent to production");

    // A host that takes the connection and drops it at once (it does not let this computer in):
    // the failure is said in the status bar and in a message box, whichever step it stops.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    std::atomic<bool> stop{false};
    std::thread refuser([&] {
        while (!stop) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0)
                if (const int taken = ::accept(listener, nullptr, nullptr); taken >= 0)
                    ::close(taken);
        }
    });
    agent.clear();
    agent.answerDialog([port = std::to_string(ntohs(address.sin_port))](HWND dialog) {
        SetDlgItemText(dialog, 3001, "127.0.0.1");
        SetDlgItemText(dialog, 3002, port.c_str());
        SendMessage(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    });
    agent.answerMessageBox(AButton::ok);
    ::SendMessage(frame->m_hWnd, WM_COMMAND, ASendToProductionCommand::kCommandId, 0);
    stop = true;
    refuser.join();
    ::close(listener);
    ASSERT_EQ(agent.prompts().size(), 2u);
    EXPECT_EQ(agent.prompts()[1].kind, AUserPrompt::Kind::MessageBox);
    EXPECT_FALSE(agent.prompts()[1].text.empty());
    EXPECT_EQ(frame->sendToProduction()->lastStatus(), "Not sent to production");
    EXPECT_FALSE(frame->sendToProduction()->following());

    ADocView::SetActiveView(nullptr);
    if (view->IsWindow())
        if (CWnd* child = CWnd::FromHandlePermanent(::GetParent(view->m_hWnd)))
            child->DestroyWindow();
    app->cleanup();
}

} // namespace
