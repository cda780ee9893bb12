/*
 * Makes a one-page tool current in the tool engine, lets a readout palette show that page and
 * writes the palette to a picture. The page edits the tool's members directly through references.
 * vxWriteReadoutPicture creates the readout before the tool becomes current, paints it, checks
 * what it shows, and ends the tool before destroying the palette.
 */
#include "ReadoutPicture.h"

#include "tavion/app/AApplication.h"
#include "tavion/ui/ANumericText.h"
#include "tavion/ui/APropertyPage.h"
#include "tavion/ui/ATool.h"
#include "tavion/ui/AToolEngine.h"
#include "tavion/ui/AToolReadout.h"
#include "ui/window/ADisplay.h"
#include "ui/window/WinWindow.h"

#include <memory>

namespace
{

constexpr UINT kPageTemplate = 700; // design_host_pages.vxr
constexpr int kLength = 2001;
constexpr int kLogPresses = 2003;

class ALengthTool;

// The tool's page: its length and switch.
class ALengthPage : public APropertyPage
{
  public:
    // The references point into the tool, so the page must not be used after the tool is gone.
    ALengthPage(ATool* tool, double& length, int& on)
        : APropertyPage(tool, kPageTemplate, 0, 0), m_length(length), m_on(on)
    {
    }
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Length_Double(dx, kLength, m_length);
        DDX_Check(dx, kLogPresses, m_on);
    }

  private:
    double& m_length;
    int& m_on;
};

// A regular tool with one page, for the readout to show.
class ALengthTool : public ATool
{
  public:
    ALengthTool()
    {
        SetCommandID(0xC3F0);
        setRegular(1);
        // Member initialisers run before the constructor's body, so length and on already hold 1.5
        // and 1 when the page is bound to them.
        addPage(new ALengthPage(this, length, on), 0);
    }
    double length = 1.5;
    int on = 1;
};

// Handles what is queued, including messages posted meanwhile, and returns once the queue is empty
// instead of waiting for more.
void pumpWaiting()
{
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
}

} // namespace

bool vxWriteReadoutPicture(AApplication& app, const std::filesystem::path& outDir, std::string& error,
                           const std::function<void(const std::string&)>& log)
{
    AToolEngine* engine = app.getToolEngine();
    if (!engine) {
        error = "there is no tool engine";
        return false;
    }
    auto* tool = new ALengthTool; // the engine owns it
    engine->addTool(tool);
    auto readout = std::make_unique<AToolReadout>(app.m_pMainWnd);
    if (!readout->CreateReadout(app.m_pMainWnd)) {
        error = "the tool readout could not be made";
        return false;
    }
    engine->onToolCommand(tool, nullptr, nullptr);
    readout->ShowWndFullSize();
    readout->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    pumpWaiting();
    // Both have to match: the readout's tool, and its active page being the very object the tool
    // added at index 0.
    const bool shown = readout->getShownTool() == tool && readout->GetActivePage() == tool->getPage(0);
    const std::string picture = (outDir / "readout.png").string();
    const bool written = WriteWindowPNG(readout->m_hWnd, picture.c_str()) != 0;
    log("readout: " + std::to_string(readout->GetPageCount()) + " page(s) of the current tool" +
        (shown ? "" : " (not its own)"));
    // The tool's end takes its page back from the palette.
    tool->notifyEnd(nullptr);
    // Comes after notifyEnd because destroying a window destroys its child windows too, and the
    // page belongs to the tool.
    readout.reset();
    pumpWaiting();
    // The picture is written even when the wrong page shows; that error is then the one reported.
    if (!shown)
        error = "the tool readout did not show the current tool's page";
    else if (!written)
        error = "the tool readout could not be written to " + picture;
    return shown && written;
}
