// The stand-in host of the design core. It starts a headless application on its embedded
// defaults, makes a new document with one view through its document template, builds a sample
// drawing on its master page and page, makes one edit and walks it through the undo history,
// stores the document as a native file through the document's own store, renders the page with
// its border and shadow through the device manager to a PNG, and reopens the file through the
// template to check it.
//
// Usage: vx_host_design [output-folder]   (default: "vexto-out" in the current folder); --help
// prints the usage.
// Outputs in that folder: "splash.png" (the splash window as the start left it), "sample.vx" (the
// stored document), "sample.png" (its page rendered),
// "sample.swatches" (the document's colours as a swatch library), "fonts.png" (a sample line drawn in
// a loaded font; the loaded font families go to the log) and "tools.png" (the page after the
// default tool nudged a duplicate of a figure), "drag.png" (a view of the page during a drag of a
// figure), "palettes.png" (the main frame as the command
// profile "default.upc" made it: menu bar and tool palettes) and "menu.png" (its File menu open).
// Per-user data (the registry hive) goes to the per-user folder: $VX_USER_DIR, else
// $XDG_CONFIG_HOME/vexto, else ~/.config/vexto. The exit status is 0 when every step succeeded.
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
#include "tavion/app/ADocView.h"
#include "tavion/app/AExportFilter.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/ASelection.h"
#include "vxutil/AFile.h"
#include "vxutil/ErrorText.h"
#include "win/WinPath.h"
#include "win/WinRegistry.h"

#include <cstdio>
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
    if (!vxRenderPage(app.getView(), shown, kRenderDpi, picture, drawn, error,
                      vxFindSampleEditPath(*document)))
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

constexpr const char* kUsage =
    "usage: vx_host_design [--display[=NAME]] [--pref-dialog] [--paste] [output-folder]\n"
    "       vx_host_design --help\n"
    "\n"
    "Builds a sample page, stores it as sample.vx, renders it to sample.png and reads the stored\n"
    "file back. The outputs go to output-folder (default: vexto-out in the current folder); the\n"
    "registry hive goes to the per-user folder: $VX_USER_DIR, else $XDG_CONFIG_HOME/vexto, else\n"
    "~/.config/vexto. It also writes frame.png, the host's frame with its menu bar and status bar,\n"
    "palettes.png, the main frame with the menus and tool palettes of the command profile, and\n"
    "menu.png, its File menu open, and readout.png, the tool readout showing a tool's page;\n"
    "--display shows that frame on the display NAME (sdl, the default) until it is closed.\n"
    "--pref-dialog starts the application, makes a new document and shows only the preference\n"
    "dialog of a logging tool (a length with its spin, a check box) on the display (sdl unless\n"
    "--display names another); it writes preferences.png and logs the values OK applied.\n"
    "It copies the sample page to the clipboard and stores embedded.vx, a page with an embedded\n"
    "test shape; --paste instead pastes that clipboard into a new document, reads embedded.vx back\n"
    "and renders the pasted page to paste.png.\n"
    "A folder name that starts with '-' follows \"--\".\n"
    "Exit status: 0 when every step succeeded, 1 when one failed, 2 for a wrong command line.\n";

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> folders;
    std::string display; // empty: the frame is written, not shown
    bool optionsEnd = false;
    bool prefDialog = false;
    bool paste = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsEnd && (arg == "--help" || arg == "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!optionsEnd && arg == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && arg == "--paste") {
            paste = true;
        } else if (!optionsEnd && (arg == "--display" || arg.rfind("--display=", 0) == 0)) {
            display = arg == "--display" ? "sdl" : arg.substr(10);
        } else if (!optionsEnd && arg == "--pref-dialog") {
            prefDialog = true;
        } else if (!optionsEnd && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "vx_host_design: unknown option \"%s\" (--help shows the usage)\n",
                         arg.c_str());
            return 2;
        } else {
            folders.push_back(arg);
        }
    }
    if (folders.size() > 1) {
        std::fprintf(stderr,
                     "vx_host_design: one output folder at most, %zu given (--help shows the usage)\n",
                     folders.size());
        return 2;
    }
    try {
        const fs::path outDir = folders.empty() ? fs::path("vexto-out") : fs::path(folders.front());
        if (!run(outDir, display, prefDialog, paste))
            return 1;
    } catch (const std::exception& e) {
        say(std::string("FAILED: ") + e.what());
        return 1;
    }
    say("done");
    return 0;
}
