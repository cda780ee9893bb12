// The design host: the program a sign maker runs. It starts the design core (splash, preferences,
// configuration, plug-ins, fonts, tool engine, palettes and the command profile "default.upc"),
// opens the files named on its command line, each in a drawing window of its own, or a new
// document, and with a display runs on the desktop until the user quits; without a display it
// opens them headless and ends. A stage of the start or a file that fails says why and the program
// ends with a non-zero status.
//
// `--batch FOLDER` runs the sample instead: a new document through its document template, a sample
// drawing on its master page and page, one edit walked through the undo history, the document
// stored as a native file, the page rendered through the device manager to a PNG and the file
// reopened through the template. Outputs in that folder: "splash.png" (the splash window as the
// start left it), "sample.vx" (the stored document), "sample.png" (its page rendered),
// "sample.swatches" (the document's colours as a swatch library), "fonts.png" (a sample line drawn in
// a loaded font; the loaded font families go to the log) and "tools.png" (the page after the
// default tool nudged a duplicate of a figure), "drag.png" (a view of the page during a drag of a
// figure), "palettes.png" (the main frame as the command profile "default.upc" made it: menu bar
// and tool palettes), "menu.png" (its File menu open), "readout.png" (the tool readout), "window.png"
// (the design window), "selection.vx" (the exported selection), "embedded.vx", the placed EPS files
// "sample-preview.eps" (with a TIFF preview) and "sample-page.eps", and the placed
// pictures "sample-photo.png" and "sample-scan.tif".
// Per-user data (the registry hive) goes to the per-user folder: $VX_USER_DIR, else
// $XDG_CONFIG_HOME/vexto, else ~/.config/vexto. --help prints the usage.
#include "ADesignHostApp.h"
#include "FramePicture.h"
#include "PrefDialogDisplay.h"
#include "ReadoutPicture.h"
#include "SampleBitmaps.h"
#include "SampleClipboard.h"
#include "SampleDrag.h"
#include "SampleDrawing.h"
#include "SampleEffects.h"
#include "SampleFonts.h"
#include "SampleMask.h"
#include "SamplePlace.h"
#include "SamplePostScript.h"
#include "SampleRender.h"
#include "SampleStore.h"
#include "SampleTools.h"
#include "SendRun.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AExportFilter.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/ASelection.h"
#include "ui/display/ASdlDisplay.h"
#include "vxutil/AFile.h"
#include "vxutil/ErrorText.h"
#include "win/WinPath.h"
#include "win/WinRegistry.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace
{

namespace fs = std::filesystem;

constexpr double kRenderDpi = 60.0;
// Drawing units shown around the page, so that its border and drop shadow are in the picture.
constexpr double kBorderRoom = 0.25;

void say(const std::string& line)
{
    std::printf("design: %s\n", line.c_str());
    std::fflush(stdout);
}

bool fail(const std::string& why)
{
    say("FAILED: " + why);
    return false;
}

bool makeFolder(const fs::path& folder, const char* what)
{
    std::error_code ec;
    if (fs::exists(folder, ec) && !fs::is_directory(folder, ec))
        return fail(std::string("the ") + what + " " + folder.string() + " could not be made: it is a file");
    fs::create_directories(folder, ec);
    if (ec)
        return fail(std::string("the ") + what + " " + folder.string() +
                    " could not be made: " + vxErrnoText(ec.value()));
    if (!fs::is_directory(folder))
        return fail(std::string("the ") + what + " " + folder.string() + " could not be made");
    return true;
}

// The framework keeps the last saved documents in the application's registry key.
void rememberRecentFile(ADesignHostApp& app, const std::string& path)
{
    HKEY appKey = app.GetAppRegistryKey();
    if (!appKey) {
        say("registry: the application key could not be opened; recent file not kept");
        return;
    }
    HKEY recent = nullptr;
    if (RegCreateKeyEx(appKey, "Recent File List", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                       &recent, nullptr) == ERROR_SUCCESS) {
        const LONG rc = RegSetValueEx(recent, "File1", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                      static_cast<DWORD>(path.size() + 1));
        say(rc == ERROR_SUCCESS ? "registry: recent file list updated"
                                : "registry: the recent file was not kept");
        RegCloseKey(recent);
    }
    RegCloseKey(appKey);
}

bool run(const fs::path& outDir, const std::string& display, bool prefDialog, bool paste)
{
    if (!makeFolder(outDir, "output folder"))
        return false;
    say("output folder " + fs::absolute(outDir).lexically_normal().string());
    const std::string userFolder = vxUserFolder();
    if (!makeFolder(userFolder, "per-user folder"))
        return false;
    say("per-user folder " + userFolder);

    ADesignHostApp app(say);
    if (!app.initialize())
        return fail("the application did not start");
    // The splash window as the start left it (every stage shown, the last one on it).
    if (!app.writeSplash((outDir / "splash.png").string()))
        return fail("the splash window was not written");
    say("splash window written to splash.png");
    say("registry hive " +
        (ARegistry::hivePath().empty() ? std::string("(in memory)") : ARegistry::hivePath()));
    {
        std::string profileError;
        if (!writeProfilePictures(app, outDir, profileError, say))
            return fail("the command profile's frame: " + profileError);
    }

    vxRegisterSampleServer(say);
    if (paste) {
        // The second run: the first run's clipboard and embedded document.
        const bool pasted = vxSamplePasteAndLoad(app, outDir.string(), vxSamplePageRect(), kRenderDpi, say);
        app.cleanup();
        say("design core stopped");
        return pasted ? true : fail("the paste run did not behave");
    }
    if (!vxSampleFonts(app.getFontMgr(), (outDir / "fonts.png").string(), say))
        return fail("the font sample was not drawn");

    AOSDocument* document = app.newDocument();
    ADatabase* page = document ? document->getDatabase(0) : nullptr;
    if (!page)
        return fail("no new document could be made");
    say("new document through the document template: " +
        std::to_string(document->getDatabaseList()->GetCount()) + " page and a master page, " +
        std::to_string(document->getViewCount()) + " view");
    // The page is the sample's sheet; the view shows it with room for the border and shadow.
    const AFRect sheet = vxSamplePageRect();
    document->setPageSize(AFPoint(sheet.Width(), sheet.Height()));
    AFRect shown = sheet;
    shown.InflateRect(kBorderRoom, kBorderRoom);
    app.getView()->setViewRect(shown);
    if (prefDialog) {
        // Only the logging tool's preference dialog, on the display, with the new document's units.
        std::string prefError;
        const bool shownDialog =
            vxRunPrefDialog(app, outDir, display.empty() ? "sdl" : display.c_str(), prefError, say);
        app.cleanup();
        return shownDialog || fail("the preference dialog: " + prefError);
    }

    const int figures = vxBuildSampleDrawing(*document, say);
    if (figures <= 0)
        return fail("the sample page could not be built");
    if (!vxRunSampleEdit(*document, say))
        return fail("the sample edit did not undo and redo");
    if (!vxRunSampleEffects(*document, app.getView(), say))
        return fail("the compound or selection steps did not behave");
    if (!vxAddSampleMask(*document, say))
        return fail("the sample mask was not placed");
    if (!vxAddSamplePostScript(*document, outDir.string(), say))
        return fail("the sample EPS figures were not placed");
    if (!vxAddSampleBitmaps(*document, outDir.string(), say))
        return fail("the sample bitmaps were not placed");

    const std::string stored = (outDir / "sample.vx").string();
    std::string error;
    if (!document->OnSaveDocument(stored.c_str()))
        return fail("storing " + stored + ": " + document->getLastError().str());
    document->setFilePath(AFilePath(stored));
    say("stored " + stored + " (" + std::to_string(fs::file_size(stored)) + " bytes)");
    const std::string storedText = vxDescribeDocument(*document);

    const std::string picture = (outDir / "sample.png").string();
    ASampleRenderResult drawn;
    // An output picture: the page as it prints, without the point-edit handles of the edited path.
    if (!vxRenderPage(app.getView(), shown, kRenderDpi, picture, drawn, error))
        return fail("rendering " + picture + ": " + error);
    if (drawn.inkedPixels == 0)
        return fail("the rendered page is blank");
    say("rendered " + std::to_string(drawn.width) + " x " + std::to_string(drawn.height) + " pixels (" +
        std::to_string(drawn.inkedPixels) + " drawn) with the page border and shadow");

    // The shipped tool plug-in's default tool nudges a duplicate of a figure; the page as it then
    // stands goes to a picture of its own.
    if (!vxRunSampleTools(*document, app.getView(), app.getToolEngine(), say))
        return fail("the tool run did not behave");
    const std::string toolPicture = (outDir / "tools.png").string();
    ASampleRenderResult nudged;
    if (!vxRenderPage(app.getView(), shown, kRenderDpi, toolPicture, nudged, error))
        return fail("rendering " + toolPicture + ": " + error);
    say("rendered the nudged page to " + toolPicture);
    // The default tool drags a figure and Ctrl-drags it, the rectangle tool draws one; the view
    // during a feedback frame of the first drag goes to a picture.
    if (!vxRunSampleDrags(*document, app.getToolEngine(), (outDir / "drag.png").string(), say))
        return fail("the drags did not behave");

    {
        // A few of the page's objects, selected, go out through the shipped native export filter
        // (a plug-in of the "Plugins" folder) as a document of their own.
        AExportFilter* exporter = AExportFilter::getFilterByName(AString("AVextoExportFilter"));
        if (!exporter)
            return fail("the native export filter was not loaded from the Plugins folder");
        AObList objects;
        page->getAllObjects(objects, 0);
        ASelection selection(page);
        for (POSITION pos = objects.GetHeadPosition(); pos && selection.getCount() < 3;)
            selection.addSelection(static_cast<AObject*>(objects.GetNext(pos)), 0, 0);
        const std::string exported = (outDir / "selection.vx").string();
        std::unique_ptr<AFile> file(exporter->openFile(AFilePath(exported)));
        if (!file || !exporter->exportFile(file.get(), &selection))
            return fail("exporting the selection to " + exported);
        file.reset();
        if (!ADocument::isVextoDocument(AFilePath(exported), nullptr))
            return fail("the exported selection is no native document");
        say("exported " + std::to_string(selection.getCount()) + " selected objects to " + exported + " (" +
            std::to_string(fs::file_size(exported)) + " bytes)");
        // The exported file comes back in through "Import..." at the centre of the page.
        if (!vxPlaceSampleFile(exported, app.getView(), app.getToolEngine(), say))
            return fail("the exported selection was not placed through \"Import...\"");
    }

    {
        // Reopened through the template: the document reads its own native file.
        AOSDocument* back = app.openDocument(stored, error);
        if (!back)
            return fail("reading " + stored + " back: " + error);
        if (vxDescribeDocument(*back) != storedText)
            return fail("the document read back differs from the one stored");
        say("read back: pages, layers, objects and shared items match the document stored");
    }

    if (!vxRunSampleSwatches((outDir / "sample.swatches").string(), say))
        return fail("the document's colours did not come back from the swatch library");
    {
        // The tool readout with the page of the current tool, beside the main frame.
        std::string readoutError;
        if (!vxWriteReadoutPicture(app, outDir, readoutError, say))
            return fail("the tool readout: " + readoutError);
        say("tool readout written to readout.png");
    }
    {
        // The design window: main frame, drawing window with rulers and view, status bar.
        AOSDocument* shownDocument = app.getDocument();
        if (!shownDocument)
            return fail("no document to show in the frame");
        std::string framePicture, frameError;
        if (!showHostFrame(app, *shownDocument, outDir, display.c_str(), framePicture, frameError, say))
            return fail("the frame: " + frameError);
        say("window " + framePicture);
    }
    if (AOSDocument* shownDocument = app.getDocument())
        if (!vxSampleCopyAndEmbed(app, *shownDocument, outDir.string(), say))
            return fail("the copy or the embedded object did not behave");
    rememberRecentFile(app, fs::absolute(stored).lexically_normal().string());
    app.cleanup();
    say("design core stopped");
    say("picture " + picture);
    return true;
}

// The program on the desktop (or headless): the files given, else a new document, in drawing
// windows of the main frame. 0 when it started and every file opened.
int runDesktop(const std::vector<std::string>& files, const std::string& display)
{
    const std::string userFolder = vxUserFolder();
    if (!makeFolder(userFolder, "per-user folder"))
        return 1;
    ADesignHostApp app(say);
    if (!app.initialize()) {
        fail("the application did not start");
        return 1;
    }
    app.closeSplash();
    bool allOpened = true;
    AOSDocument* document = nullptr;
    std::vector<std::string> more;
    for (const std::string& file : files) {
        if (document) {
            more.push_back(file);
            continue;
        }
        // The first file readable becomes the first drawing window; the message box says why
        // one is not.
        document = dynamic_cast<AOSDocument*>(app.OpenDocumentFile(file.c_str()));
        if (document)
            say("opened " + file);
        else
            allOpened = false;
    }
    if (!document) {
        document = app.newDocument();
        if (!document) {
            fail("no new document could be made");
            app.cleanup();
            return 1;
        }
        say("new document " + std::string(document->GetTitle().c_str()));
    }
    std::string picture, error;
    const bool shown =
        showHostFrame(app, *document, fs::path(), display.c_str(), picture, error, say, more, true);
    if (!shown)
        fail("the window: " + error);
    if (display.empty())
        say("headless: no display to run on; the documents were opened and closed again");
    app.cleanup();
    say("design core stopped");
    return shown && allOpened ? 0 : 1;
}

// The display to show windows on: --display's name, else VX_DISPLAY's, else "sdl" when the
// session has a desktop (DISPLAY or WAYLAND_DISPLAY) and `desktopDefault`; empty for none.
std::string chosenDisplay(const std::string& option, bool optionGiven, bool desktopDefault)
{
    std::string name = optionGiven ? option : std::string();
    if (!optionGiven)
        if (const char* chosen = std::getenv("VX_DISPLAY"))
            name = chosen;
    if (!optionGiven && name.empty() && desktopDefault) {
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if ((x11 && *x11) || (wayland && *wayland))
            name = "sdl";
    }
    return name == "headless" ? std::string() : name;
}

constexpr const char* kUsage =
    "usage: vx_host_design [--display[=NAME]] [FILE.vx...]\n"
    "       vx_host_design --batch FOLDER [--display[=NAME]] [--pref-dialog] [--paste]\n"
    "       vx_host_design --send HOST:PORT [--print-setup NAME] [--cut-setup NAME] [--timeout SECONDS]\n"
    "                      [FILE.vx]\n"
    "       vx_host_design --help\n"
    "\n"
    "Opens each FILE.vx in a drawing window of its own, or a new document when none is given. With\n"
    "a display (DISPLAY or WAYLAND_DISPLAY set, --display, or VX_DISPLAY=sdl) it runs on the desktop\n"
    "until you quit; without one (or with VX_DISPLAY=headless) it opens the documents headless and\n"
    "ends. It writes no files of its own there but the per-user registry hive and font metrics\n"
    "cache; documents are written where File > Save or Save As puts them.\n"
    "\n"
    "--batch FOLDER runs the sample instead: it builds a sample page and writes to FOLDER\n"
    "splash.png (the start's splash window), fonts.png (a line in a loaded font), sample.vx (the\n"
    "stored page), sample.png (it rendered), tools.png (after the default tool's nudge), drag.png (a\n"
    "drag in progress), selection.vx (an exported selection), sample.swatches (its colours),\n"
    "sample-preview.eps (with a TIFF preview) and sample-page.eps (the placed EPS files),\n"
    "sample-photo.png and sample-scan.tif (the placed pictures),\n"
    "palettes.png (the frame with the command profile's menus and tool palettes), menu.png (its\n"
    "File menu open), readout.png (the tool readout), window.png (the design window with menu bar,\n"
    "drawing window and status bar) and embedded.vx (a page with an embedded test shape), and it\n"
    "copies the sample page to the clipboard. There --display shows the design window on the\n"
    "display NAME (sdl, the default; VX_DISPLAY names it too) until it is closed; --pref-dialog\n"
    "shows only the preference dialog of a logging tool (a length with its spin, a check box) and\n"
    "writes preferences.png; --paste instead pastes that clipboard into a new document, reads\n"
    "embedded.vx back and renders the pasted page to paste.png.\n"
    "\n"
    "--send HOST:PORT sends FILE.vx to the production host at HOST:PORT (no port or 0: the link's\n"
    "default, 47810, or VX_COMM_PORT) without a window. Without FILE.vx it sends the drawing the\n"
    "--batch page starts from: its seven figures (badge, star and leaf grouped, cloud, wave, base\n"
    "line, editable curve), not the ring, sun, pictures, placed EPS or masked star --batch adds. It sends\n"
    "the pages as PostScript to the printer setup --print-setup names, the paths of its first page\n"
    "as a cut file to the cutter setup --cut-setup names (each by default the first of its kind the\n"
    "host lists). It prints one line per job status report (\"send: <job file> <setup> status\n"
    "0x<word> ...\") and waits until every job is done or failed, at most --timeout seconds (120);\n"
    "0 only when every job reached done.\n"
    "\n"
    "The registry hive goes to the per-user folder: $VX_USER_DIR, else $XDG_CONFIG_HOME/vexto, else\n"
    "~/.config/vexto. A file or folder name that starts with '-' follows \"--\".\n"
    "Exit status: 0 when every step succeeded, 1 when one failed, 2 for a wrong command line.\n";

int usageError(const std::string& what)
{
    std::fprintf(stderr, "vx_host_design: %s (--help shows the usage)\n", what.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> files;
    std::string display;
    bool displayGiven = false;
    bool optionsEnd = false;
    bool prefDialog = false;
    bool paste = false;
    bool batch = false;
    std::string batchFolder;
    bool send = false;
    bool sendSettings = false; // --print-setup, --cut-setup or --timeout given
    ASendRunOptions sendOptions;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsEnd && (arg == "--help" || arg == "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!optionsEnd && arg == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && (arg == "--batch" || arg.rfind("--batch=", 0) == 0)) {
            if (batch)
                return usageError("--batch given twice");
            batch = true;
            if (arg == "--batch") {
                if (i + 1 >= argc)
                    return usageError("--batch needs its output folder");
                batchFolder = argv[++i];
            } else {
                batchFolder = arg.substr(8);
            }
            if (batchFolder.empty())
                return usageError("--batch needs its output folder");
        } else if (!optionsEnd && (arg == "--send" || arg == "--print-setup" || arg == "--cut-setup" ||
                                   arg == "--timeout")) {
            if (i + 1 >= argc)
                return usageError(arg + " needs its value");
            const std::string value = argv[++i];
            sendSettings = sendSettings || arg != "--send";
            if (arg == "--send") {
                if (send)
                    return usageError("--send given twice");
                send = true;
                sendOptions.address = value;
            } else if (arg == "--print-setup") {
                sendOptions.printSetup = value;
            } else if (arg == "--cut-setup") {
                sendOptions.cutSetup = value;
            } else {
                char* end = nullptr;
                const long seconds = std::strtol(value.c_str(), &end, 10);
                if (value.empty() || *end || seconds < 1 || seconds > 86400)
                    return usageError("--timeout takes 1 to 86400 seconds");
                sendOptions.timeoutSeconds = static_cast<int>(seconds);
            }
        } else if (!optionsEnd && arg == "--paste") {
            paste = true;
        } else if (!optionsEnd && (arg == "--display" || arg.rfind("--display=", 0) == 0)) {
            display = arg == "--display" ? "sdl" : arg.substr(10);
            displayGiven = true;
        } else if (!optionsEnd && arg == "--pref-dialog") {
            prefDialog = true;
        } else if (!optionsEnd && arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option \"" + arg + "\"");
        } else {
            files.push_back(arg);
        }
    }
    if (!send && sendSettings)
        return usageError("--print-setup, --cut-setup and --timeout go with --send HOST:PORT");
    if (send && (batch || displayGiven || paste || prefDialog))
        return usageError("--send runs without --batch, --display, --paste or --pref-dialog");
    if (send && files.size() > 1)
        return usageError("--send sends one file");
    if (send) {
        sendOptions.file = files.empty() ? std::string() : files.front();
        try {
            return vxRunSend(sendOptions);
        } catch (const std::exception& e) {
            say(std::string("FAILED: ") + e.what());
            return 1;
        }
    }
    if (!batch && (paste || prefDialog))
        return usageError(std::string(paste ? "--paste" : "--pref-dialog") + " goes with --batch FOLDER");
    if (batch && !files.empty())
        return usageError("the sample run opens no files (\"" + files.front() + "\" given)");
    // A display that cannot open is said before the start-up (plug-ins, fonts, profile), not after.
    const std::string shownOn = chosenDisplay(display, displayGiven, !batch);
    if (const std::string why = DisplayUnavailable(shownOn); !why.empty()) {
        say("FAILED: " + why);
        return 1;
    }
    try {
        if (!batch)
            return runDesktop(files, shownOn);
        // Absolute: the file dialogs the run answers start in the folder they last used, so a
        // relative name would be taken from there on a second run.
        if (!run(fs::absolute(fs::path(batchFolder)).lexically_normal(), shownOn, prefDialog, paste))
            return 1;
    } catch (const std::exception& e) {
        say(std::string("FAILED: ") + e.what());
        return 1;
    }
    say("done");
    return 0;
}
