#include "FramePicture.h"

#include "ADesignHostApp.h"
#include "ADrawingWindow.h"
#include "AHostMainFrame.h"
#include "ASwatchBar.h"

#include "framework/ASystemPrinters.h"
#include "framework/CDocTemplate.h"
#include "framework/CFrameWnd.h"
#include "framework/CStatusBar.h"
#include "framework/CWinApp.h"
#include "linux/AScriptedAgent.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AFont.h"
#include "tavion/app/AFontKerning.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/app/APCChildFrame.h"
#include "tavion/app/APCMainFrame.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/model/AListener.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/AUndoRedoManager.h"
#include "tavion/ui/APCStatusBar.h"
#include "tavion/ui/ATool.h"
#include "tavion/ui/AToolEngine.h"
#include "tavion/ui/AToolGUIManager.h"
#include "tavion/ui/AToolPalette.h"
#include "ui/display/ASdlDisplay.h"
#include "ui/menu/WinMenu.h"
#include "ui/window/ADisplay.h"
#include "ui/window/CPaintDC.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"

#include "ui/resources/AResources.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

constexpr char kModule[] = "design_host";
constexpr UINT kMenuBarId = AFX_IDW_CONTROLBAR_FIRST + 0x20;
constexpr UINT kIdleMessage = 0xE001;
constexpr char kApplicationTitle[] = "Vexto Design";

// The menu bar: a bar along the frame's top showing a menu, opening its pop-ups on a click. Given
// a frame, it shows the menu the frame holds at the time (the document menu while a drawing window
// is active).
class AMenuBar : public CControlBar
{
  public:
    BOOL Create(CFrameWnd* frame, HMENU menu)
    {
        m_menu = menu;
        return CreateBar(frame, WS_CHILD | WS_VISIBLE | CBRS_TOP, kMenuBarId,
                         CSize(0, ui::menuBarHeight(menu, 640)));
    }
    BOOL CreateFollowing(CFrameWnd* frame)
    {
        m_frame = frame;
        return CreateBar(frame, WS_CHILD | WS_VISIBLE | CBRS_TOP, kMenuBarId,
                         CSize(0, ui::menuBarHeight(shownMenu(), 640)));
    }
    HMENU shownMenu() const { return m_frame ? m_frame->GetMenuHandle() : m_menu; }
    // Each item as "<title> at <x> <y>" (its middle on the screen, the title without its '&').
    std::vector<std::string> describeItems()
    {
        std::vector<std::string> items;
        const HMENU menu = shownMenu();
        CRect client;
        GetClientRect(&client);
        const std::vector<RECT> rects = ui::layoutMenuBar(menu, client);
        for (std::size_t i = 0; i < rects.size(); ++i) {
            char text[64] = {};
            GetMenuString(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
            std::string title(text);
            title.erase(std::remove(title.begin(), title.end(), '&'), title.end());
            CPoint middle((rects[i].left + rects[i].right) / 2, (rects[i].top + rects[i].bottom) / 2);
            ClientToScreen(&middle);
            items.push_back(title + " at " + std::to_string(middle.x) + " " + std::to_string(middle.y));
        }
        return items;
    }
    CSize CalcFixedLayout(BOOL, BOOL) override
    {
        CRect frame;
        if (CWnd* parent = GetParent())
            parent->GetClientRect(&frame);
        return CSize(0x7FFF, ui::menuBarHeight(shownMenu(), frame.Width() > 0 ? frame.Width() : 640));
    }
    void OnPaint()
    {
        CPaintDC dc(this);
        CRect client;
        GetClientRect(&client);
        ui::drawMenuBar(&dc, shownMenu(), client, -1);
    }
    void OnLButtonDown(UINT, CPoint point)
    {
        const HMENU menu = shownMenu();
        CRect client;
        GetClientRect(&client);
        const int index = ui::menuBarHitTest(menu, client, point);
        if (index < 0)
            return;
        CRect screen = client;
        ClientToScreen(&screen);
        ui::trackMenuBar(::GetParent(m_hWnd), menu, screen, index);
    }
    // The bar's window class takes double clicks, so a press that follows the last one quickly (a
    // menu opened again right after it closed) arrives as one: it opens the menu all the same.
    void OnLButtonDblClk(UINT flags, CPoint point) { OnLButtonDown(flags, point); }
    DECLARE_MESSAGE_MAP()

  private:
    HMENU m_menu = nullptr;
    CFrameWnd* m_frame = nullptr;
};

BEGIN_MESSAGE_MAP(AMenuBar, CControlBar)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

// A menu bar made on the heap: it goes with its window.
class AOwnedMenuBar : public AMenuBar
{
  public:
    void PostNcDestroy() override { delete this; }
};

// Stands in for the built-in tools: logs where a press lands on the drawing.
class ALoggingTool : public ATool
{
  public:
    explicit ALoggingTool(std::function<void(const std::string&)> log) : m_log(std::move(log)) {}
    int onFWButtonDown(unsigned, const AFPoint& point) override
    {
        m_log("press at " + pointText(point));
        return 1;
    }
    static std::string pointText(const AFPoint& point)
    {
        char text[64];
        std::snprintf(text, sizeof text, "(%.3f, %.3f)", point.x, point.y);
        return text;
    }

  private:
    std::function<void(const std::string&)> m_log;
};

// Logs the status bar's message pane after each pointer position (the bar hears it first).
struct AStatusLog : AListener {
    APCStatusBar* bar = nullptr;
    std::function<void(const std::string&)> log;
    long listenMessage(unsigned, unsigned message, long) override
    {
        if (message == kStatusPointer && bar)
            log("status " + std::string(bar->GetPaneText(0).c_str()));
        return 0;
    }
};

void pumpWaiting()
{
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
}

void present()
{
    if (auto* display = dynamic_cast<ASdlDisplay*>(&ADisplay::current()))
        display->present();
}

} // namespace

namespace
{

// Logs each tool that a start left active (a palette click, a menu item, a shortcut).
struct AToolStartLog : AListener {
    std::function<void(const std::string&)> log;
    long listenMessage(unsigned, unsigned message, long param) override
    {
        if (message == kToolStarted && param)
            log("tool started " + std::string(reinterpret_cast<const ATool*>(param)->getClassName().c_str()));
        return 0;
    }
};

// The first palette button of a tool other than `active`, as "<tool> at <x> <y>" (its middle on
// the screen); empty when no shown palette has one.
std::string paletteButtonText(AToolGUIManager* manager, const ATool* active)
{
    for (int i = 0; manager && i < manager->getNumberOfToolPalettes(); ++i) {
        AToolPalette* palette = manager->getToolPaletteByIndex(i);
        if (!palette || !palette->IsWindow() || !palette->IsWindowVisible() || palette->isPopup())
            continue;
        for (int index = 0; index < palette->countItems(); ++index) {
            ATool* tool = nullptr;
            if (palette->getItemKind(index) != AToolPalette::eButtonItem ||
                !palette->getItemInfo(index, &tool) || !tool || tool == active)
                continue;
            CRect button;
            palette->GetItemRect(index, &button);
            CPoint middle((button.left + button.right) / 2, (button.top + button.bottom) / 2);
            palette->ClientToScreen(&middle);
            return std::string(tool->getClassName().c_str()) + " at " + std::to_string(middle.x) + " " +
                   std::to_string(middle.y);
        }
    }
    return {};
}

// Every tool's first button on a shown palette, as "<tool> at <x> <y>" (its middle on the screen).
std::vector<std::string> paletteButtons(AToolGUIManager* manager)
{
    std::vector<std::string> buttons;
    std::vector<const ATool*> seen;
    for (int i = 0; manager && i < manager->getNumberOfToolPalettes(); ++i) {
        AToolPalette* palette = manager->getToolPaletteByIndex(i);
        if (!palette || !palette->IsWindow() || !palette->IsWindowVisible() || palette->isPopup())
            continue;
        for (int index = 0; index < palette->countItems(); ++index) {
            ATool* tool = nullptr;
            if (palette->getItemKind(index) != AToolPalette::eButtonItem ||
                !palette->getItemInfo(index, &tool) || !tool ||
                std::find(seen.begin(), seen.end(), tool) != seen.end())
                continue;
            seen.push_back(tool);
            CRect button;
            palette->GetItemRect(index, &button);
            CPoint middle((button.left + button.right) / 2, (button.top + button.bottom) / 2);
            palette->ClientToScreen(&middle);
            buttons.push_back(std::string(tool->getClassName().c_str()) + " at " + std::to_string(middle.x) +
                              " " + std::to_string(middle.y));
        }
    }
    return buttons;
}

// Logs "pane <left> <top> <right> <bottom>" when the active drawing window's pane (the view, or
// print preview in its place) has moved on the screen since `last`.
void logPaneWhenMoved(CMDIFrameWnd* frame, CRect& last, const std::function<void(const std::string&)>& log)
{
    CMDIChildWnd* child = frame->MDIGetActive();
    const HWND pane = child ? ::GetDlgItem(child->m_hWnd, static_cast<int>(AFX_IDW_PANE_FIRST)) : nullptr;
    if (!pane || !::IsWindowVisible(pane))
        return;
    RECT now{};
    ::GetWindowRect(pane, &now);
    if (now.left == last.left && now.top == last.top && now.right == last.right && now.bottom == last.bottom)
        return;
    last = now;
    log("pane " + std::to_string(now.left) + " " + std::to_string(now.top) + " " + std::to_string(now.right) +
        " " + std::to_string(now.bottom));
}

// Keeps the main frame's title "<application> - <document>" with a "*" after a document that has
// changes not yet saved; logs "title <text>" when it changes.
void updateTitle(CFrameWnd* frame, const std::string& application, std::string& last,
                 const std::function<void(const std::string&)>& log)
{
    std::string title = application;
    ADocView* view = ADocView::GetActiveView();
    if (auto* document = dynamic_cast<AOSDocument*>(view ? view->getDocument() : nullptr))
        title += " - " + std::string(document->GetTitle().c_str()) + (document->isModified() ? " *" : "");
    if (title == last)
        return;
    last = title;
    frame->SetWindowText(title.c_str());
    log("title " + title);
}

// Logs "undo <name> by <dx> <dy>" when the active view's document gains an undo step: its name and
// how far the selection's box moved on the screen, in pixels, since the message before (a drag's
// Move shows the pointer's travel).
class AUndoStepLog
{
  public:
    void check(const std::function<void(const std::string&)>& log)
    {
        ADocView* view = ADocView::GetActiveView();
        ADocument* document = view ? view->getDocument() : nullptr;
        AUndoRedoManager* undo = document ? document->getUndoRedoManager() : nullptr;
        if (!undo) {
            m_steps = -1;
            return;
        }
        AStringArray names;
        undo->getAllUndoString(names, 1000);
        AFRect box;
        const bool selected = view->getSelection() && view->getSelection()->getCount() > 0 &&
                              view->getSelection()->getBoundingBox(&box);
        if (m_steps >= 0 && names.GetSize() > m_steps && m_hadBox && selected) {
            // Drawing units per pixel along each axis (y may run upwards in the drawing).
            const AFPoint origin = view->clientToDrawing(CPoint(0, 0));
            const AFPoint across = view->clientToDrawing(CPoint(100, 0));
            const AFPoint down = view->clientToDrawing(CPoint(0, 100));
            const double sx = (across.x - origin.x) / 100.0, sy = (down.y - origin.y) / 100.0;
            const long dx = sx != 0 ? std::lround((box.left - m_box.left) / sx) : 0;
            const long dy = sy != 0 ? std::lround((box.top - m_box.top) / sy) : 0;
            log("undo " + std::string(names[0].c_str()) + " by " + std::to_string(dx) + " " +
                std::to_string(dy));
        } else if (m_steps >= 0 && names.GetSize() > m_steps) {
            log("undo " + std::string(names[0].c_str()) + " by 0 0");
        }
        if (m_steps >= 0 && names.GetSize() != m_steps) {
            log("undo steps " + std::to_string(names.GetSize()));
            // The size of what the step left selected, in pixels (a text's width tells its
            // characters), and where its middle is on the screen (a drop lands under the pointer).
            if (selected) {
                const AFPoint origin = view->clientToDrawing(CPoint(0, 0));
                const AFPoint across = view->clientToDrawing(CPoint(100, 0));
                const AFPoint down = view->clientToDrawing(CPoint(0, 100));
                const double sx = std::abs(across.x - origin.x) / 100.0;
                const double sy = std::abs(down.y - origin.y) / 100.0;
                const long w = sx > 0 ? std::lround(std::abs(box.right - box.left) / sx) : 0;
                const long h = sy > 0 ? std::lround(std::abs(box.bottom - box.top) / sy) : 0;
                // Client pixels from drawing units along each axis (signed: y may run upwards).
                const double ux = (across.x - origin.x) / 100.0, uy = (down.y - origin.y) / 100.0;
                const AFPoint centre = box.CenterPoint();
                CPoint middle(ux != 0 ? static_cast<int>(std::lround((centre.x - origin.x) / ux)) : 0,
                              uy != 0 ? static_cast<int>(std::lround((centre.y - origin.y) / uy)) : 0);
                view->ClientToScreen(&middle);
                log("selection " + std::to_string(w) + " " + std::to_string(h) + " at " +
                    std::to_string(middle.x) + " " + std::to_string(middle.y));
            }
        }
        m_steps = names.GetSize();
        m_hadBox = selected;
        if (selected)
            m_box = box;
    }

  private:
    int m_steps = -1;
    bool m_hadBox = false;
    AFRect m_box;
};

} // namespace

namespace
{
// The fonts chosen to stand in for the missing fonts a document names, for whoever drives the
// display: "font <family>|<style> stands in as <family>|<style>".
void logStandIns(const AOSDocument& document, const std::function<void(const std::string&)>& log)
{
    for (const auto& table : document.getCustomKerningTables())
        if (table->isSubstituted()) {
            AString family, style;
            table->getFont()->GetFontAndStyleNames(&family, &style);
            log("font " + table->getFamilyName().str() + "|" + table->getStyleName().str() +
                " stands in as " + family.str() + "|" + style.str());
        }
}
} // namespace

bool showHostFrame(AApplication& app, AOSDocument& document, const std::filesystem::path& outDir,
                   const char* display, std::string& picture, std::string& error,
                   const std::function<void(const std::string&)>& log,
                   const std::vector<std::string>& moreFiles, bool interactive)
{
    auto* frame = dynamic_cast<AHostMainFrame*>(app.m_pMainWnd);
    if (!frame || !frame->IsWindow()) {
        error = "there is no main frame";
        return false;
    }
    const bool shown = display && *display;
    if (shown && !OpenDisplay(display, error))
        return false;
    // A person at the desktop prints on its printers (and always to PDF).
    if (shown)
        ASystemPrinters::load();
    ADocView* batchView = ADocView::GetActiveView();
    // The frame the start built: the command profile's menus, accelerator tables and palettes.
    frame->setTitle(kApplicationTitle);
    frame->MoveWindow(40, 40, 640, 480);
    auto* bar = new AOwnedMenuBar; // goes with its window
    bool ok = true;
    if (!bar->CreateFollowing(frame)) {
        delete bar;
        bar = nullptr;
        ok = false;
        error = "the menu bar could not be made";
    }
    // A person's run shows the reference library's colours beside the drawing.
    std::unique_ptr<ASwatchBar> swatches;
    if (ok && interactive) {
        swatches = std::make_unique<ASwatchBar>();
        if (!swatches->Create(frame)) {
            log("swatches: the reference library's colours could not be shown");
            swatches.reset();
        }
    }
    frame->ShowWindow(SW_SHOW);
    frame->RecalcLayout();
    // A file given on the command line was read before there was a display to ask on: the fonts
    // it names that are missing are asked for now, over the frame.
    if (ok && interactive && shown && document.substituteMissingFonts() > 0)
        logStandIns(document, log);
    CDocTemplate* docTemplate = app.m_pDocManager && !app.m_pDocManager->templates().empty()
                                    ? app.m_pDocManager->templates().front().get()
                                    : nullptr;
    // The drawing windows made here, and the documents that File > New adds (the host's).
    std::vector<HWND> windows;
    std::vector<std::unique_ptr<AOSDocument>> added;
    // One drawing window with its rulers and a view of the sample document.
    ADocView* view = ok ? openDrawingWindow(frame, docTemplate, document, error) : nullptr;
    ok = ok && view;
    if (view)
        windows.push_back(::GetParent(view->m_hWnd));
    // The sample run's stand-in for the built-in tools; a person's run keeps the tool the start
    // made current.
    auto* tool = ok && !interactive ? new ALoggingTool(log) : nullptr; // the engine owns it
    AStatusLog statusLog;
    AToolStartLog toolLog;
    toolLog.log = log;
    if (ok) {
        pumpWaiting();
        // The press goes to the logging tool.
        AToolEngine* engine = app.getToolEngine();
        if (tool) {
            engine->addTool(tool);
            engine->onToolCommand(tool, nullptr, nullptr);
        }
        statusLog.bar = frame->getStatusBar();
        statusLog.log = log;
        app.attachListener(kChannelStatus, &statusLog);
        app.attachListener(kChannelToolChange, &toolLog);
        // A new document (File > New) or a file read (File > Open, the recent files, the command
        // line) opens in a drawing window of its own.
        auto addDocument = [&, frame](const std::string& path) -> AOSDocument* {
            auto* made = docTemplate ? dynamic_cast<AOSDocument*>(docTemplate->CreateNewDocument()) : nullptr;
            if (!made) {
                log("new document: the document template made none");
                return nullptr;
            }
            made->m_bAutoDelete = FALSE; // the host's
            added.emplace_back(made);
            bool started = false;
            if (path.empty()) {
                docTemplate->SetDefaultTitle(made);
                started = made->OnNewDocument() != FALSE;
            } else if (made->OnOpenDocument(path.c_str())) {
                made->SetPathName(path.c_str(), TRUE);
                started = true;
                logStandIns(*made, log);
            }
            std::string why;
            ADocView* opened = started ? openDrawingWindow(frame, docTemplate, *made, why) : nullptr;
            if (!opened) {
                if (why.empty())
                    why = path.empty() ? std::string("it could not be started") : made->getLastError().str();
                docTemplate->RemoveDocument(made);
                added.pop_back();
                if (path.empty()) {
                    log("new document: " + why);
                } else {
                    // A document that cannot read its file says why in a message box of its own.
                    log("The file \"" + path + "\" could not be opened: " + why);
                }
                return nullptr;
            }
            windows.push_back(::GetParent(opened->m_hWnd));
            frame->RecalcLayout();
            if (bar)
                bar->Invalidate();
            log((path.empty() ? "new document " : "opened ") + std::string(made->GetTitle().c_str()) +
                " in a drawing window of its own");
            return made;
        };
        frame->setNewDocumentHandler([addDocument] { addDocument(std::string()); });
        if (auto* host = dynamic_cast<ADesignHostApp*>(&app))
            host->setDocumentOpener(
                [addDocument](const std::string& path) -> CDocument* { return addDocument(path); });
        for (const std::string& path : moreFiles)
            addDocument(path);
        std::string idle = "Ready";
        if (const ui::AResourceSet* set = ui::AResourceSet::find(kModule))
            if (const std::string* text = set->string(kIdleMessage))
                idle = *text;
        frame->getStatusBar()->setStatusMessage(AString(idle.c_str()));
        frame->RecalcLayout();
        frame->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        pumpWaiting();
        picture = outDir.empty() ? std::string() : (outDir / "window.png").string();
        if (!picture.empty() && !WriteWindowPNG(frame->m_hWnd, picture.c_str())) {
            ok = false;
            error = "the frame could not be written to " + picture;
        }
    }
    if (ok && shown) {
        present();
        // Where the frame lies and a point of the drawing with the press it makes, for whoever
        // drives the display.
        RECT placed{};
        ::GetWindowRect(frame->m_hWnd, &placed);
        CRect client;
        view->GetClientRect(&client);
        CPoint at(client.Width() / 3, client.Height() / 3);
        const AFPoint drawing = view->clientToDrawing(at);
        view->ClientToScreen(&at);
        // The desktop draws the frame's border and caption around the rest of its pixels.
        const RECT inset = nonClientInsets(
            static_cast<DWORD>(::GetWindowLongPtr(frame->m_hWnd, GWL_STYLE)) & ~(WS_VSCROLL | WS_HSCROLL),
            static_cast<DWORD>(::GetWindowLongPtr(frame->m_hWnd, GWL_EXSTYLE)));
        log("ready " + std::to_string(placed.left) + " " + std::to_string(placed.top) + " " +
            std::to_string(placed.right - placed.left) + " " + std::to_string(placed.bottom - placed.top) +
            " view " + std::to_string(at.x) + " " + std::to_string(at.y) + " inset " +
            std::to_string(inset.left) + " " + std::to_string(inset.top) + " " + std::to_string(inset.right) +
            " " + std::to_string(inset.bottom) + " press " + ALoggingTool::pointText(drawing));
        // The pane the view fills with its scroll bars (and print preview in its place), on the
        // screen; logged again whenever it moves (hiding the palettes for print preview moves it).
        CRect pane;
        logPaneWhenMoved(frame, pane, log);
        // A palette button that starts another tool than the one active now.
        const std::string button = paletteButtonText(app.getToolGUIManager(), tool);
        if (!button.empty())
            log("palette button " + button);
        // Every tool's button, for whoever drives the display.
        for (const std::string& each : paletteButtons(app.getToolGUIManager()))
            log("tool button " + each);
        if (swatches)
            for (const std::string& each : swatches->describeSwatches())
                log("swatch " + each);
        // The menu bar's items ("menu <title> at <x> <y>", their middles on the screen).
        if (bar)
            for (const std::string& each : bar->describeItems())
                log("menu " + each);
        // Until the frame is closed; the display wakes the loop for input, posts and paints.
        frame->endLoopOnClose(true);
        frame->askBeforeClose(interactive);
        if (interactive)
            frame->enableReadouts(true);
        frame->setMenuLog(log);
        AUndoStepLog undoLog;
        undoLog.check(log);
        std::string title;
        updateTitle(frame, kApplicationTitle, title, log);
        // The status bar's message as it changes ("status <text>").
        std::string status;
        auto statusChanged = [&] {
            APCStatusBar* bar = frame->getStatusBar();
            const std::string now = bar ? std::string(bar->GetPaneText(0).c_str()) : std::string();
            if (now != status) {
                status = now;
                log("status " + now);
            }
        };
        statusChanged();
        MSG message;
        while (GetMessage(&message, nullptr, 0, 0) > 0) {
            if (!frame->PreTranslateMessage(&message)) {
                TranslateMessage(&message);
                DispatchMessage(&message);
            }
            logPaneWhenMoved(frame, pane, log);
            undoLog.check(log);
            updateTitle(frame, kApplicationTitle, title, log);
            statusChanged();
        }
        frame->endLoopOnClose(false);
    }
    frame->enableReadouts(false);
    frame->setNewDocumentHandler(nullptr);
    frame->setMenuLog(nullptr);
    frame->askBeforeClose(false);
    if (auto* host = dynamic_cast<ADesignHostApp*>(&app))
        host->setDocumentOpener(nullptr);
    // The drawing windows go (their views with them), then the documents they showed; the frame
    // stays the application's until its clean-up.
    for (HWND window : windows)
        if (::IsWindow(window))
            if (CWnd* child = CWnd::FromHandlePermanent(window))
                child->DestroyWindow();
    if (bar && bar->IsWindow())
        bar->DestroyWindow();
    if (swatches && swatches->IsWindow())
        swatches->DestroyWindow();
    swatches.reset();
    frame->ShowWindow(SW_HIDE);
    pumpWaiting();
    for (auto& made : added)
        if (docTemplate)
            docTemplate->RemoveDocument(made.get());
    added.clear();
    app.detachListener(kChannelToolChange, &toolLog);
    app.detachListener(kChannelStatus, &statusLog);
    ADocView::SetActiveView(batchView);
    if (shown)
        CloseDisplay();
    return ok;
}

bool writeProfilePictures(AApplication& app, const std::filesystem::path& outDir, std::string& error,
                          const std::function<void(const std::string&)>& log)
{
    auto* frame = dynamic_cast<CFrameWnd*>(app.m_pMainWnd);
    if (!frame || !frame->IsWindow()) {
        error = "there is no main frame";
        return false;
    }
    const HMENU menu = frame->GetMenuHandle();
    if (!menu) {
        error = "the main frame has no menu from the command profile";
        return false;
    }
    std::string titles;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        char text[64] = {};
        GetMenuString(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        titles += (titles.empty() ? "" : ", ") + std::string(text);
    }
    AToolGUIManager* manager = app.getToolGUIManager();
    const int palettes = manager ? manager->getNumberOfToolPalettes() : 0;
    log("command profile: menus " + titles + "; " + std::to_string(palettes) + " tool palettes");
    auto* bar = new AOwnedMenuBar; // goes with its window
    if (!bar->Create(frame, menu)) {
        delete bar;
        error = "the menu bar of the profile's menu could not be made";
        return false;
    }
    frame->ShowWindow(SW_SHOWNA);
    frame->RecalcLayout();
    frame->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    pumpWaiting();
    bool ok = true;
    const std::string palettesPicture = (outDir / "palettes.png").string();
    if (!WriteWindowPNG(frame->m_hWnd, palettesPicture.c_str())) {
        ok = false;
        error = "the frame could not be written to " + palettesPicture;
    }
    // The File menu opened from the bar; its pop-up is written, then Escape closes it.
    const std::string menuPicture = (outDir / "menu.png").string();
    bool menuWritten = false;
    if (ok) {
        AScriptedAgent agent;
        agent.answerMenuWithInput([&](HWND window) {
            menuWritten = WriteWindowPNG(window, menuPicture.c_str()) != 0;
            AInput::keyDown(VK_ESCAPE);
            AInput::keyUp(VK_ESCAPE);
        });
        AUserAgentScope scope(agent);
        CRect screen;
        bar->GetWindowRect(&screen);
        ui::trackMenuBar(frame->m_hWnd, menu, screen, 0);
        pumpWaiting();
        if (!menuWritten) {
            ok = false;
            error = "the open File menu could not be written to " + menuPicture;
        }
    }
    if (ok)
        log("pictures " + palettesPicture + " and " + menuPicture);
    bar->DestroyWindow();
    frame->ShowWindow(SW_HIDE);
    pumpWaiting();
    return ok;
}
