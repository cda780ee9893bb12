// The main frame's status bar: its panes, the texts it shows from the application's broadcasts,
// the tool change into bitmap mode, drops on the swatches, the fill-swatch menu and the swatches'
// drawing; and the main frame's timers.
#include "FrameFixture.h"
#include "linux/AClock.h"
#include "linux/AScriptedAgent.h"
#include "support/TempFolder.h"
#include "tavion/figures/APath.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/AListener.h"
#include "tavion/model/APen.h"
#include "tavion/model/APenItem.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/AUndoRedoManager.h"
#include "tavion/ui/ASelectionStyle.h"
#include "tavion/ui/ATool.h"
#include "tavion/ui/AToolEngine.h"
#include "ui/controls/ToolTip.h"
#include "ui/window/CClientDC.h"
#include "vxutil/AProgressReporter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using frametest::pump;

// A tool whose flags the test chooses; it counts its timer calls.
class FlagTool : public ATool
{
  public:
    FlagTool(int regular, int bitmap)
    {
        setRegular(regular);
        setBitmapTool(bitmap);
    }
    int onTimer() override
    {
        ++ticks;
        return 1;
    }
    int ticks = 0;
};

struct Heard : AListener {
    std::vector<std::pair<unsigned, long>> messages;
    long listenMessage(unsigned, unsigned message, long param) override
    {
        messages.push_back({message, param});
        return 0;
    }
};

class StatusBarTest : public frametest::FrameFixture
{
  protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        bar = main->getStatusBar();
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(openDrawing(), nullptr);
    }
    CPoint centre(int pane)
    {
        CRect r;
        bar->GetItemRect(pane, &r);
        return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // The panes are drawn by the status control that fills the bar (same coordinates).
    CWnd* control() { return CWnd::FromHandle(bar->GetStatusBarCtrl()); }
    COLORREF at(int x, int y)
    {
        CClientDC dc(control());
        return dc.GetPixel(x, y);
    }
    // How many pixels of the pane have the colour.
    int count(int pane, COLORREF colour)
    {
        CRect r;
        bar->GetItemRect(pane, &r);
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += at(x, y) == colour ? 1 : 0;
        return n;
    }
    APCStatusBar* bar = nullptr;
};

TEST_F(StatusBarTest, PanesAndTexts)
{
    ASSERT_EQ(bar->GetCount(), 5);
    EXPECT_STREQ(bar->GetPaneText(APCStatusBar::eStrokeLabel).c_str(), "Stroke");
    EXPECT_STREQ(bar->GetPaneText(APCStatusBar::eFillLabel).c_str(), "Fill");
    struct Swatch {
        int pane;
        UINT id;
    };
    for (Swatch s : {Swatch{APCStatusBar::eStrokeSwatch, 101}, Swatch{APCStatusBar::eFillSwatch, 102}}) {
        UINT id = 0, style = 0;
        int width = 0;
        bar->GetPaneInfo(s.pane, id, style, width);
        EXPECT_EQ(id, s.id);
        EXPECT_EQ(style, SBPS_OWNERDRAW);
        EXPECT_EQ(width, 20);
    }
    EXPECT_EQ(bar->GetPaneStyle(APCStatusBar::eStrokeLabel), SBPS_NOBORDERS);
    EXPECT_TRUE(bar->GetBarStyle() & CBRS_TOOLTIPS);

    // The pointer position, a status line; channel 1 without a sender leaves the text.
    double point[2] = {1.5, 2.25};
    app->broadcastMessage(kChannelStatus, kStatusPointer, reinterpret_cast<long>(point));
    EXPECT_STREQ(bar->GetPaneText(0).c_str(), "(     1.500,      2.250)");
    AString line("Loading the plug-ins");
    app->broadcastMessage(kChannelStatus, kStatusText, reinterpret_cast<long>(&line));
    EXPECT_STREQ(bar->GetPaneText(0).c_str(), "Loading the plug-ins");
    bar->listenMessage(1, 0, 0);
    EXPECT_STREQ(bar->GetPaneText(0).c_str(), "Loading the plug-ins");
    // A channel the bar does not look at.
    bar->listenMessage(13, 1003, reinterpret_cast<long>(point));
    EXPECT_STREQ(bar->GetPaneText(0).c_str(), "Loading the plug-ins");

    // The progress reporter knows where the message pane is, in the main window's coordinates.
    main->RecalcLayout();
    pump();
    EXPECT_GT(AProgressReporter::m_rectStatusPane.right - AProgressReporter::m_rectStatusPane.left, 100);
    CRect client;
    AfxGetMainWnd()->GetClientRect(&client);
    EXPECT_GT(AProgressReporter::m_rectStatusPane.top, 0);
}

TEST_F(StatusBarTest, BitmapToolsSwitchTheLabels)
{
    struct Case {
        int regular, bitmap;
        int mode;
        const char* stroke;
        const char* fill;
    };
    const Case cases[] = {
        {1, 1, 1, "Background", "Foreground"},
        {0, 0, 1, "Background", "Foreground"}, // not a regular tool: ignored
        {1, 0, 0, "Stroke", "Fill"},
    };
    for (const Case& c : cases) {
        FlagTool tool(c.regular, c.bitmap);
        app->broadcastMessage(7, 1005, reinterpret_cast<long>(&tool));
        EXPECT_EQ(bar->isBitmapMode(), c.mode);
        EXPECT_STREQ(bar->GetPaneText(APCStatusBar::eStrokeLabel).c_str(), c.stroke);
        EXPECT_STREQ(bar->GetPaneText(APCStatusBar::eFillLabel).c_str(), c.fill);
        UINT id = 0, style = 0;
        int width = 0;
        bar->GetPaneInfo(APCStatusBar::eFillSwatch, id, style, width);
        EXPECT_EQ(id, 102u);
    }
}

TEST_F(StatusBarTest, DragCursorsAndDrops)
{
    const CPoint stroke = centre(APCStatusBar::eStrokeSwatch);
    const CPoint fill = centre(APCStatusBar::eFillSwatch);
    const CPoint elsewhere = centre(APCStatusBar::eMessagePane);
    EXPECT_EQ(bar->hitTest(stroke), APCStatusBar::eStrokeSwatch);
    EXPECT_EQ(bar->hitTest(fill), APCStatusBar::eFillSwatch);
    EXPECT_EQ(bar->hitTest(elsewhere), -1);
    EXPECT_EQ(bar->getDragCursorID(0, stroke), 10256);
    EXPECT_EQ(bar->getDragCursorID(0, fill), 10257);
    EXPECT_EQ(bar->getDragCursorID(0, elsewhere), -1);

    // A colour on the stroke swatch: a pen of that colour with the old pen's width.
    APen wide(AColor(0, 0, 0), 0.25);
    doc->setCurrentPen(&wide);
    ARGBColorItem red(AColor(255, 0, 0));
    bar->updateTarget(&red, stroke);
    ASSERT_NE(doc->getCurrentPen(), nullptr);
    EXPECT_EQ(doc->getCurrentPen()->Color().getColorRef(), AColor(255, 0, 0).getColorRef());
    EXPECT_DOUBLE_EQ(doc->getCurrentPen()->Width(), 0.25);
    // On the fill swatch: a solid fill of that colour.
    bar->updateTarget(&red, fill);
    ASSERT_NE(doc->getCurrentBrush(), nullptr);
    EXPECT_TRUE(doc->getCurrentBrush()->IsSolid());
    EXPECT_EQ(doc->getCurrentBrush()->Color().getColorRef(), AColor(255, 0, 0).getColorRef());
    // Outside both swatches nothing changes.
    ARGBColorItem blue(AColor(0, 0, 255));
    bar->updateTarget(&blue, elsewhere);
    EXPECT_EQ(doc->getCurrentPen()->Color().getColorRef(), AColor(255, 0, 0).getColorRef());

    // A pen item from another document: the default pen keeps its own copy in this document.
    {
        auto foreign = std::make_unique<APenItem>(AColor(0, 128, 0), 0.5);
        bar->updateTarget(foreign.get(), stroke);
        EXPECT_NE(doc->getCurrentPen()->getPenItem(), foreign.get());
    } // the other document's item is gone
    EXPECT_EQ(doc->getCurrentPen()->Color().getColorRef(), AColor(0, 128, 0).getColorRef());
    EXPECT_DOUBLE_EQ(doc->getCurrentPen()->Width(), 0.5);
    // A pen item on the fill swatch is ignored.
    APenItem other(AColor(9, 9, 9), 0.1);
    bar->updateTarget(&other, fill);
    EXPECT_EQ(doc->getCurrentBrush()->Color().getColorRef(), AColor(255, 0, 0).getColorRef());

    // The picture of the swatches: the pen's frame in its colour.
    bar->RedrawWindow();
    if (HWND control = bar->GetStatusBarCtrl())
        ::RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    pump();
    // A frame in the pen's colour around the face colour.
    const CPoint strokeCentre = centre(APCStatusBar::eStrokeSwatch);
    EXPECT_GT(count(APCStatusBar::eStrokeSwatch, RGB(0, 128, 0)), 30);
    EXPECT_NE(at(strokeCentre.x, strokeCentre.y), RGB(0, 128, 0));
    EXPECT_GT(count(APCStatusBar::eFillSwatch, RGB(255, 0, 0)), 30);
    vxtest::TempFolder out("statusbar");
    const char* keep = std::getenv("VX_TEST_PNG_DIR");
    const std::filesystem::path png =
        (keep && *keep ? std::filesystem::path(keep) : out.path()) / "statusbar.png";
    EXPECT_EQ(control()->WritePNG(png.string().c_str()), 1);

    // The "none" entry takes the default pen and fill away.
    bar->updateTarget(static_cast<AReferItem*>(nullptr), stroke);
    bar->updateTarget(static_cast<AReferItem*>(nullptr), fill);
    EXPECT_EQ(doc->getCurrentPen(), nullptr);
    EXPECT_EQ(doc->getCurrentBrush(), nullptr);

    // In bitmap mode colours set the background and foreground; pens and "none" change nothing.
    FlagTool paint(1, 1);
    app->broadcastMessage(7, 1005, reinterpret_cast<long>(&paint));
    // The longer labels move the swatches.
    const CPoint background = centre(APCStatusBar::eStrokeSwatch);
    const CPoint foreground = centre(APCStatusBar::eFillSwatch);
    EXPECT_EQ(bar->getDragCursorID(0, background), 10258);
    EXPECT_EQ(bar->getDragCursorID(0, foreground), 10258);
    bar->updateTarget(&red, background);
    bar->updateTarget(&blue, foreground);
    EXPECT_EQ(doc->getCurrentBkColor().getColorRef(), AColor(255, 0, 0).getColorRef());
    EXPECT_EQ(doc->getCurrentFgColor().getColorRef(), AColor(0, 0, 255).getColorRef());
    ::RedrawWindow(bar->GetStatusBarCtrl(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    pump();
    EXPECT_EQ(at(background.x, background.y), RGB(255, 0, 0));
    EXPECT_EQ(at(foreground.x, foreground.y), RGB(0, 0, 255));
    EXPECT_EQ(control()->WritePNG((png.parent_path() / "statusbar-bitmap.png").string().c_str()), 1);
    bar->updateTarget(&other, background);
    EXPECT_EQ(doc->getCurrentPen(), nullptr);
}

TEST_F(StatusBarTest, ADropOnASwatchGivesTheSelectionItsStrokeOrFillAsOneStep)
{
    ASSERT_NE(childView, nullptr);
    auto* figure = new APath(AFPoint(1, 1));
    figure->appendLine({3, 1});
    figure->appendLine({3, 2});
    figure->appendLine({1, 1});
    ALayer* layer = addLayer();
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->onInsertChild(figure, nullptr, 0, 1), 1);
    AUndoRedoManager* steps = history();
    const int before = steps->countUndoSteps();

    // Without a selection only the defaults change.
    ARGBColorItem red(AColor(255, 0, 0));
    bar->applyItem(&red, APCStatusBar::eFillSwatch);
    EXPECT_EQ(steps->countUndoSteps(), before);

    childView->getSelection()->addSelection(figure, 0, 1);
    ARGBColorItem blue(AColor(0, 0, 255));
    bar->updateTarget(&blue, centre(APCStatusBar::eFillSwatch));
    ASSERT_NE(figure->getBrush(), nullptr);
    EXPECT_EQ(figure->getBrush()->Color().getColorRef(), AColor(0, 0, 255).getColorRef());
    EXPECT_EQ(steps->countUndoSteps(), before + 1);
    EXPECT_STREQ(steps->getUndoString(), "Fill");
    bar->updateTarget(&red, centre(APCStatusBar::eStrokeSwatch));
    ASSERT_NE(figure->getPen(), nullptr);
    EXPECT_EQ(figure->getPen()->Color().getColorRef(), AColor(255, 0, 0).getColorRef());
    EXPECT_EQ(steps->countUndoSteps(), before + 2);
    EXPECT_STREQ(steps->getUndoString(), "Stroke");
    // A pen item on the fill swatch changes nothing, in the defaults or the drawing.
    APenItem pen(AColor(9, 9, 9), 0.1);
    bar->updateTarget(&pen, centre(APCStatusBar::eFillSwatch));
    EXPECT_EQ(steps->countUndoSteps(), before + 2);

    ASSERT_TRUE(steps->performUndo());
    ASSERT_TRUE(steps->performUndo());
    EXPECT_TRUE(figure->getBrush() == nullptr ||
                figure->getBrush()->Color().getColorRef() != AColor(0, 0, 255).getColorRef());
}

TEST_F(StatusBarTest, AnItemGivenToTheSelectionIsOneStepAndOutlivesItsDocument)
{
    ASSERT_NE(childView, nullptr);
    auto* figure = new APath(AFPoint(1, 1));
    figure->appendLine({3, 1});
    figure->appendLine({3, 2});
    figure->appendLine({1, 1});
    ALayer* layer = addLayer();
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->onInsertChild(figure, nullptr, 0, 1), 1);
    AUndoRedoManager* steps = history();
    const int before = steps->countUndoSteps();
    ARGBColorItem green(AColor(0, 160, 0));
    EXPECT_EQ(applyItemToSelection(childView, &green, false), 0); // nothing selected
    childView->getSelection()->addSelection(figure, 0, 1);
    ASSERT_EQ(applyItemToSelection(childView, &green, false), 1);
    EXPECT_STREQ(steps->getUndoString(), "Fill");
    ASSERT_NE(figure->getBrush(), nullptr);
    EXPECT_EQ(figure->getBrush()->Color().getColorRef(), AColor(0, 160, 0).getColorRef());
    {
        auto foreign = std::make_unique<APenItem>(AColor(0, 0, 200), 0.3);
        ASSERT_EQ(applyItemToSelection(childView, foreign.get(), false), 1);
    } // the other document's item is gone; the figure's pen holds this document's copy
    EXPECT_STREQ(steps->getUndoString(), "Stroke");
    ASSERT_NE(figure->getPen(), nullptr);
    EXPECT_EQ(figure->getPen()->Color().getColorRef(), AColor(0, 0, 200).getColorRef());
    EXPECT_DOUBLE_EQ(figure->getPen()->Width(), 0.3);
    // A colour on the stroke keeps the pen's width.
    ASSERT_EQ(applyItemToSelection(childView, &green, true), 1);
    EXPECT_EQ(figure->getPen()->Color().getColorRef(), AColor(0, 160, 0).getColorRef());
    EXPECT_DOUBLE_EQ(figure->getPen()->Width(), 0.3);
    EXPECT_EQ(steps->countUndoSteps(), before + 3);
}

TEST_F(StatusBarTest, FillSwatchMenuBroadcastsTheDisplayMode)
{
    Heard heard;
    app->attachListener(19, &heard);
    AScriptedAgent agent;
    AUserAgentScope scope{agent};
    agent.answerMenu(APCStatusBar::kCmdWireFrame);
    agent.answerMenu(APCStatusBar::kCmdSolidFill);
    const CPoint fill = centre(APCStatusBar::eFillSwatch);
    bar->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(fill.x, fill.y));
    pump();
    bar->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(fill.x, fill.y));
    pump();
    // A press elsewhere opens nothing.
    const CPoint stroke = centre(APCStatusBar::eStrokeSwatch);
    bar->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(stroke.x, stroke.y));
    pump();
    app->detachListener(19, &heard);
    ASSERT_EQ(heard.messages.size(), 2u);
    EXPECT_EQ(heard.messages[0], (std::pair<unsigned, long>(1001, 0)));
    EXPECT_EQ(heard.messages[1], (std::pair<unsigned, long>(1001, 1)));
}

TEST_F(StatusBarTest, ToolTipsOnTheSecondHover)
{
    const CPoint stroke = centre(APCStatusBar::eStrokeSwatch);
    TOOLINFO info{};
    EXPECT_EQ(bar->OnToolHitTest(stroke, &info), -1); // the first hover only records it
    info = TOOLINFO{};
    EXPECT_EQ(bar->OnToolHitTest(stroke, &info), APCStatusBar::eStrokeSwatch);
    EXPECT_EQ(info.lpszText, MAKEINTRESOURCE(2023));
    EXPECT_EQ(info.rect.right - info.rect.left, 1);
}

class MainFrameTimerTest : public frametest::FrameFixture
{
  protected:
    AManualClock clock{5};
    AClockScope clockScope{clock};
};

TEST_F(MainFrameTimerTest, ToolTimerReachesTheActiveTool)
{
    auto* tool = new FlagTool(1, 0); // the engine owns it
    app->getToolEngine()->addTool(tool);
    app->getToolEngine()->onToolCommand(tool, nullptr, nullptr);
    ASSERT_EQ(app->getToolEngine()->getActiveTool(), tool);
    main->SetTimer(APCMainFrame::kTimerTool, 50, nullptr);
    clock.advance(50);
    pump();
    clock.advance(50);
    pump();
    EXPECT_EQ(tool->ticks, 2);
    main->KillTimer(APCMainFrame::kTimerTool);
    // Other ids reach nothing; the purge and the automatic save run without a modified document.
    main->SendMessage(WM_TIMER, 0xB001, 0);
    main->SendMessage(WM_TIMER, APCMainFrame::kTimerAutoSave, 0);
    clock.advance(APCMainFrame::kPurgePeriod);
    pump();
    EXPECT_EQ(tool->ticks, 2);
}

} // namespace

namespace
{

// The help command with a recording opener named in VX_OPENER.
class MainFrameHelpTest : public frametest::FrameFixture
{
  protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        const char* old = std::getenv("VX_OPENER");
        m_oldOpener = old ? old : "";
        m_record = m_folder.path() / "opened.txt";
        m_opener = m_folder.path() / "opener.sh";
        std::ofstream script(m_opener);
        script << "#!/bin/sh\necho \"$@\" >> '" << m_record.string() << "'\n";
        script.close();
        std::filesystem::permissions(m_opener, std::filesystem::perms::owner_all);
        setenv("VX_OPENER", m_opener.string().c_str(), 1);
    }
    void TearDown() override
    {
        if (m_oldOpener.empty())
            unsetenv("VX_OPENER");
        else
            setenv("VX_OPENER", m_oldOpener.c_str(), 1);
        app->setHelpFilePath(AString());
        FrameFixture::TearDown();
    }
    // The lines the opener wrote once it wrote `count` of them (the opener runs on its own).
    std::vector<std::string> opened(std::size_t count)
    {
        std::vector<std::string> lines;
        for (int attempt = 0; attempt < 500 && lines.size() < count; ++attempt) {
            lines.clear();
            std::ifstream in(m_record);
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            if (lines.size() < count)
                std::this_thread::sleep_for(std::chrono::milliseconds(10)); // another process
        }
        return lines;
    }
    vxtest::TempFolder m_folder{"help"};
    std::filesystem::path m_record, m_opener;
    std::string m_oldOpener;
};

TEST_F(MainFrameHelpTest, OpensTheHelpDocumentAndNothingOnQuit)
{
    // The framework's quit opens nothing, with or without a help file.
    main->WinHelpA(0, 2);
    // Without a help file: the program folder's "help\help.pdf".
    main->SendMessage(WM_COMMAND, 0xE146, 0);
    std::vector<std::string> lines = opened(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("help/help.pdf"), std::string::npos) << lines[0];

    const std::filesystem::path file = m_folder.path() / "Design.pdf";
    std::ofstream(file) << "%PDF-1.4\n";
    const std::string path = file.string();
    app->setHelpFilePath(AString(path.c_str()));
    main->WinHelpA(0, 2);
    main->SendMessage(WM_COMMAND, 0xE143, 0);
    lines = opened(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], path);
}

TEST_F(MainFrameHelpTest, AnOpenerThatCannotStartShowsTheHelpFailure)
{
    setenv("VX_OPENER", (m_folder.path() / "no-such-opener").string().c_str(), 1);
    AScriptedAgent agent;
    AUserAgentScope scope{agent};
    agent.answerMessageBox(IDOK);
    main->SendMessage(WM_COMMAND, 0xE146, 0);
    ASSERT_EQ(agent.prompts().size(), 1u);
    EXPECT_FALSE(agent.prompts().at(0).text.empty());
}

TEST_F(MainFrameHelpTest, AnOpenerThatEndsWithAFailureShowsTheHelpFailure)
{
    // The opener runs but cannot show the document (no program for it, say).
    const std::filesystem::path failing = m_folder.path() / "failing.sh";
    std::ofstream(failing) << "#!/bin/sh\necho \"$@\" >> '" << m_record.string() << "'\nexit 3\n";
    std::filesystem::permissions(failing, std::filesystem::perms::owner_all);
    setenv("VX_OPENER", failing.string().c_str(), 1);
    AScriptedAgent agent;
    AUserAgentScope scope{agent};
    agent.answerMessageBox(IDOK);
    main->SendMessage(WM_COMMAND, 0xE146, 0);
    EXPECT_EQ(opened(1).size(), 1u);
    ASSERT_EQ(agent.prompts().size(), 1u);
    EXPECT_EQ(agent.prompts().at(0).text, "Help could not be started.");
}

TEST_F(MainFrameHelpTest, WindowArrangeCommandsFollowTheActiveChild)
{
    struct State : CCmdUI {
        BOOL enabled = -1;
        void Enable(BOOL on) override { enabled = on; }
    };
    State arrange, cascade;
    main->onUpdateWindowArrange(&arrange);
    main->onUpdateWindowLayout(&cascade);
    EXPECT_EQ(arrange.enabled, FALSE); // no drawing window
    EXPECT_EQ(cascade.enabled, FALSE);
    ASSERT_NE(openDrawing(), nullptr);
    main->onUpdateWindowArrange(&arrange);
    main->onUpdateWindowLayout(&cascade);
    EXPECT_EQ(arrange.enabled, FALSE); // maximised, not minimised
    EXPECT_EQ(cascade.enabled, TRUE);
}

} // namespace
