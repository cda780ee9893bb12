// The host programs run as a user would start them, each in fresh program, user and working
// folders. The tests judge them by their exit status (a host ends with 0 only when every step it
// checks itself succeeded: 1 for a failed step, 2 for a wrong command line) and by the files they
// leave behind; what they print is only shown when a test fails.
#include "storage/CompoundFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

#ifdef VX_HOST_DESIGN
constexpr const char* kDesignHost = VX_HOST_DESIGN;
#else
constexpr const char* kDesignHost = nullptr;
#endif
#ifdef VX_HOST_PRODUCTION
constexpr const char* kProductionHost = VX_HOST_PRODUCTION;
#else
constexpr const char* kProductionHost = nullptr;
#endif
#ifdef VX_PM_PROGRAM
constexpr const char* kPmProgram = VX_PM_PROGRAM;
#else
constexpr const char* kPmProgram = nullptr;
#endif

std::string quoted(const fs::path& p)
{
    return "'" + p.string() + "'";
}

std::vector<uint8_t> readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder tree for one run: program/bin (the program's folder, with the design core's
// "Plugins" and "Profiles" folders that an installation has), user, work (the current folder) and out.
class HostFolders
{
  public:
    HostFolders()
    {
        for (const fs::path& p : {programBin() / "Plugins", user(), work()})
            fs::create_directories(p);
#ifdef VX_FILTERS_PLUGIN
        // The design core's native filters, as an installation ships them.
        fs::create_symlink(VX_FILTERS_PLUGIN, programBin() / "Plugins" / "VextoFilters.so");
#endif
#ifdef VX_IMAGE_FILTERS_PLUGIN
        // The design core's picture filters (PNG, TIFF, JPEG).
        fs::create_symlink(VX_IMAGE_FILTERS_PLUGIN, programBin() / "Plugins" / "ImageFilters.so");
#endif
#ifdef VX_TOOLS_PLUGIN
        // The design core's tool plug-in with its default tool.
        fs::create_symlink(VX_TOOLS_PLUGIN, programBin() / "Plugins" / "VextoTools.so");
#endif
#ifdef VX_PROFILES_DIR
        // The design core's command profiles ("default.upc"), as an installation ships them.
        fs::create_directory_symlink(VX_PROFILES_DIR, programBin() / "Profiles");
#endif
#ifdef VX_FONTS_PLUGIN
        // The design core's font plug-in with the machine's outline fonts.
        fs::create_symlink(VX_FONTS_PLUGIN, programBin() / "Plugins" / "VextoFonts.so");
#endif
#ifdef VX_OLE_SERVERS_DIR
        // The test OLE server the design host embeds.
        fs::create_directory_symlink(VX_OLE_SERVERS_DIR, programBin() / "OleServers");
#endif
#ifdef VX_PORTS_DIR
        // The production core starts only with its port libraries beside the program.
        fs::create_directory_symlink(VX_PORTS_DIR, programBin() / "Ports");
#endif
#ifdef VX_RIP_LIBRARY
        // Job files are identified by the RIP library beside the program.
        fs::create_symlink(VX_RIP_LIBRARY, programBin() / fs::path(VX_RIP_LIBRARY).filename());
#endif
#ifdef VX_CPSI_PROGRAM
        // Print jobs are ripped by the RIP program beside the program.
        fs::create_symlink(VX_CPSI_PROGRAM, programBin() / "cpsi");
#endif
#ifdef VX_OUTPUT_DRIVERS_DIR
        // Cut jobs go through the shipped cutter drivers (in the installation folder, the
        // program's parent) to the test plotter beside the program.
        fs::create_directory_symlink(VX_OUTPUT_DRIVERS_DIR, programParent() / "OutputDrivers");
        fs::create_symlink(VX_TEST_PLOTTER, programBin() / "vx_test_plotter");
#endif
    }
    fs::path programBin() const
    {
        return root / "program" / "bin";
    }
    fs::path programParent() const
    {
        return root / "program";
    }
    fs::path user() const
    {
        return root / "user";
    }
    fs::path work() const
    {
        return root / "work";
    }
    fs::path out() const
    {
        return root / "out";
    }

    vxtest::TempFolder folder{"vxhost"};
    fs::path root = folder.path();
};

struct HostRun {
    int status = -1;
    std::string output;
};

// `env`: more "NAME=value" settings for the run, before the program.
HostRun runHost(const char* exe, const HostFolders& f, const std::string& args = {},
                const std::string& env = {})
{
    const fs::path log = f.root / "run.log";
    const std::string command =
        "cd " + quoted(f.work()) +
        " && env -u DISPLAY -u WAYLAND_DISPLAY -u VX_DISPLAY VX_USER_DIR=" + quoted(f.user()) +
        " VX_PROGRAM_DIR=" + quoted(f.programBin()) + " VX_COMM_DIR=" + quoted(f.root) +
        " VX_CLIPBOARD_DIR=" + quoted(f.root / "clipboard") + (env.empty() ? "" : " " + env) +
        " timeout 240 " + quoted(exe) + (args.empty() ? "" : " " + args) + " > " + quoted(log) + " 2>&1";
    HostRun run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    const std::vector<uint8_t> bytes = readFile(log);
    run.output.assign(bytes.begin(), bytes.end());
    return run;
}

// The bytes of one stream of a compound file, named by its path ("Storage/Sub/Stream"); empty
// when the file or an element on the way is missing.
std::vector<uint8_t> streamBytes(const fs::path& file, const std::string& path)
{
    std::vector<uint8_t> bytes;
    // Every storage on the way stays open until the stream is read: a child storage does not
    // outlive its parent.
    std::vector<IStorage*> open;
    IStorage* root = nullptr;
    if (SUCCEEDED(
            StgOpenStorage(file.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &root)) &&
        root)
        open.push_back(root);
    std::string rest = path;
    for (size_t slash; !open.empty() && (slash = rest.find('/')) != std::string::npos;) {
        IStorage* inner = nullptr;
        if (FAILED(open.back()->OpenStorage(rest.substr(0, slash).c_str(), nullptr,
                                            STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &inner)) ||
            !inner)
            break;
        open.push_back(inner);
        rest.erase(0, slash + 1);
    }
    IStream* stream = nullptr;
    if (!open.empty() && rest.find('/') == std::string::npos &&
        SUCCEEDED(
            open.back()->OpenStream(rest.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream)) &&
        stream) {
        uint8_t chunk[4096];
        ULONG got = 0;
        while (SUCCEEDED(stream->Read(chunk, sizeof chunk, &got)) && got > 0)
            bytes.insert(bytes.end(), chunk, chunk + got);
        stream->Release();
    }
    while (!open.empty()) {
        open.back()->Release();
        open.pop_back();
    }
    return bytes;
}

// The class names of a stored class table (u32 count, then short length-prefixed names).
std::vector<std::string> classNames(const std::vector<uint8_t>& table)
{
    std::vector<std::string> names;
    if (table.size() < 4)
        return names;
    const uint32_t count = table[0] | table[1] << 8 | table[2] << 16 | uint32_t(table[3]) << 24;
    size_t at = 4;
    for (uint32_t i = 0; i < count && at < table.size() && table[at] < 255; ++i) {
        const size_t length = table[at++];
        if (at + length > table.size())
            break;
        names.emplace_back(table.begin() + at, table.begin() + at + length);
        at += length;
    }
    return names;
}

// Files whose names show an unfinished save (a temporary beside the target).
std::vector<std::string> leftovers(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".part") || name.find(".tmp-") != std::string::npos)
            found.push_back(name);
    }
    return found;
}

uint32_t bigEndian32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

const std::vector<uint8_t> kPrefHeader = {4, 8, 5, 0x20, 1, 0, 1, 0};

} // namespace

TEST(ProductionHost, StartsTheCoreFeedsAHotFolderAndReadsItsSetupBack)
{
    if (!kProductionHost)
        GTEST_SKIP() << "no production host in this build";
    HostFolders f;
    const fs::path settings = f.programParent() / "SETTINGS.PRF";

    // Exit status 0 says the core started and ended, the print file got its final name, the
    // setup and job records came back whole through the archive and the loopback exchange
    // completed.
    int runNumber = 0;
    for (const char* pass : {"first run, no preferences yet", "second run, reading them"}) {
        const HostRun run = runHost(kProductionHost, f, "--sample");
        ASSERT_EQ(run.status, 0) << pass << "\n" << run.output;
        EXPECT_NE(run.output.find("core started through QuellixInit"), std::string::npos) << pass;
        EXPECT_NE(run.output.find("renamed by its title to"), std::string::npos) << pass;
#ifdef VX_RIP_LIBRARY
        // The print-ready file went through the queue to the port's file.
        for (const char* line :
             {"broadcast BroadcastMessageAddJob", "broadcast BroadcastMessageUpdateJobStatus",
              "broadcast BroadcastMessageDeleteJob", "equals the dropped file",
              "the job is done and deleted with its file"})
            EXPECT_NE(run.output.find(line), std::string::npos) << pass << ": " << line;
        EXPECT_TRUE(fs::is_empty(f.programParent() / "Jobs" / "Sample printer")) << pass;
#endif
#ifdef VX_OUTPUT_DRIVERS_DIR
        // The cut file went through the cutter driver to the plotter, which drew it.
        EXPECT_NE(run.output.find("its drawing is " + (f.programParent() / "Output" / "plot.png").string()),
                  std::string::npos)
            << pass << "\n"
            << run.output;
        EXPECT_GT(fs::file_size(f.programParent() / "Output" / "plot.png"), 1000u) << pass;
        EXPECT_TRUE(fs::is_empty(f.programParent() / "Jobs" / "Sample plotter")) << pass;
        EXPECT_FALSE(fs::exists(f.user() / "ports.map")) << "the port map is put back as it was";
#endif
        EXPECT_NE(run.output.find("core ended through QuellixExit"), std::string::npos) << pass;
        if (++runNumber == 1) {
            EXPECT_NE(run.output.find("setup \"Sample cutter\" added (id 101"), std::string::npos)
                << run.output;
            EXPECT_NE(run.output.find("broadcast BroadcastMessageUpdateSetup (101, 0x1)"), std::string::npos)
                << run.output;
        } else {
            EXPECT_NE(run.output.find("setup \"Sample cutter\" read back from the setup table (id 101"),
                      std::string::npos)
                << run.output;
        }
        EXPECT_FALSE(streamBytes(settings, "Setup Database/SetupTable").empty()) << pass;
        EXPECT_TRUE(fs::is_directory(f.programParent() / "Jobs" / "Sample cutter")) << pass;
        EXPECT_TRUE(fs::is_empty(f.programParent() / "Jobs" / "Sample cutter")) << pass;
        EXPECT_EQ(streamBytes(settings, "PMHeader"), kPrefHeader) << pass;
        EXPECT_FALSE(streamBytes(settings, "PM Preference").empty()) << pass;
        EXPECT_FALSE(fs::exists(f.programParent() / "SETTINGS.PRF.bad")) << pass;
        EXPECT_TRUE(leftovers(f.programParent()).empty()) << pass;
    }
    for (const char* folder : {"Archive", "Temp", "Density", "ICCProfile/CMYK"})
        EXPECT_TRUE(fs::is_directory(f.programParent() / folder)) << folder;
    // Nothing lands in the current folder.
    EXPECT_TRUE(fs::is_empty(f.work()));
}

TEST(ProductionHost, KeepsAnUnreadableSettingsFileAsideAndStartsAfresh)
{
    if (!kProductionHost)
        GTEST_SKIP() << "no production host in this build";
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"text", "these are not preferences\n", "not a compound file"},
        {"compound signature and nothing else", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8),
         "SETTINGS.PRF: "},
    };
    for (const Case& c : cases) {
        HostFolders f;
        const fs::path settings = f.programParent() / "SETTINGS.PRF";
        std::ofstream(settings, std::ios::binary) << c.bytes;
        const HostRun run = runHost(kProductionHost, f, "--sample");
        ASSERT_EQ(run.status, 0) << c.name << "\n" << run.output;
        const std::vector<uint8_t> kept = readFile(f.programParent() / "SETTINGS.PRF.bad");
        EXPECT_EQ(std::string(kept.begin(), kept.end()), c.bytes) << c.name;
        EXPECT_EQ(streamBytes(settings, "PMHeader"), kPrefHeader) << c.name;
        // The host shows why the file was not read and where the old one is now.
        const std::size_t line = run.output.find("preferences not read");
        ASSERT_NE(line, std::string::npos) << c.name << "\n" << run.output;
        const std::string said = run.output.substr(line, run.output.find('\n', line) - line);
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        EXPECT_NE(said.find("kept as " + (f.programParent() / "SETTINGS.PRF.bad").string()),
                  std::string::npos)
            << said;
        EXPECT_NE(run.output.find("broadcast BroadcastMessageQuellixError"), std::string::npos) << run.output;
    }
}

TEST(DesignHost, StoresRendersAndKeepsItsFilesWhereTheyBelong)
{
    if (!kDesignHost)
        GTEST_SKIP() << "no design host in this build";
    HostFolders f;
    // Exit status 0 says the sample page was built, its edit undone and redone, the document
    // stored and read back equal, and the page rendered not blank.
    for (int pass = 1; pass <= 2; ++pass) {
        const HostRun run = runHost(kDesignHost, f, "--batch " + quoted(f.out()));
        ASSERT_EQ(run.status, 0) << "run " << pass << "\n" << run.output;

        // The stored document: the native layout, every element present and not empty, and a
        // class table naming the classes of the drawing.
        const fs::path stored = f.out() / "sample.vx";
        for (const char* element :
             {"Vextomark Contents/Header", "Vextomark Contents/Reference/Header",
              "Vextomark Contents/Reference/AColorItem Data", "Vextomark Contents/Reference/APenItem Data",
              "Vextomark Contents/Reference/ALayerItem Data",
              "Vextomark Contents/Reference/ASolidBrushItem Data", "Vextomark Contents/Master Page/Objects",
              "Vextomark Contents/Page 1/Objects", "Vextomark Contents/Index/ClassTable"})
            EXPECT_FALSE(streamBytes(stored, element).empty()) << element << ", run " << pass;
        const std::vector<std::string> classes =
            classNames(streamBytes(stored, "Vextomark Contents/Index/ClassTable"));
        for (const char* name : {"APath", "AEditPath", "AGroup", "AComposite", "ALayer", "APenItem",
                                 "ASolidBrushItem", "ALayerItem"})
            EXPECT_NE(std::find(classes.begin(), classes.end(), name), classes.end()) << name;

#ifdef VX_IMAGE_FILTERS_PLUGIN
        // The sample bitmaps: a PNG embedded with a marquee fill and a TIFF linked, read through
        // the image filter plug-in; the linked file stays beside the document.
        EXPECT_NE(run.output.find("bitmaps: a PNG embedded with a marquee fill and a TIFF linked"),
                  std::string::npos)
            << run.output;
        EXPECT_NE(std::find(classes.begin(), classes.end(), "ABitmap"), classes.end());
        EXPECT_TRUE(fs::is_regular_file(f.out() / "sample-scan.tif"));
#endif

        // The selection exported through the native export filter: a native document of its own.
        const fs::path exported = f.out() / "selection.vx";
        for (const char* element : {"Vextomark Contents/Header", "Vextomark Contents/Page 1/Objects",
                                    "Vextomark Contents/Index/ClassTable"})
            EXPECT_FALSE(streamBytes(exported, element).empty()) << element << ", run " << pass;
        // It came back in through "Import..." with automatic placement, centred on the page.
        EXPECT_NE(run.output.find("selection.vx at the page centre"), std::string::npos) << run.output;

        // The document's colours as a swatch library beside it.
        const fs::path swatches = f.out() / "sample.swatches";
        for (const char* element : {"ReferTypes", "AColorItem Data", "ClassTable"})
            EXPECT_FALSE(streamBytes(swatches, element).empty()) << element << ", run " << pass;

        // The picture: a PNG of the 8 x 6 inch page and a quarter inch around it for the page's
        // border and shadow, at 60 pixels per inch, nothing more (the device the host draws on is
        // lent in larger size steps).
        const std::vector<uint8_t> png = readFile(f.out() / "sample.png");
        ASSERT_GT(png.size(), 24u);
        EXPECT_EQ(std::string(png.begin(), png.begin() + 8), std::string("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
        EXPECT_EQ(bigEndian32(png, 16), 510u);
        EXPECT_EQ(bigEndian32(png, 20), 390u);
#ifdef VX_TOOLS_PLUGIN
        // The tool plug-in's default tool started, took Ctrl+Right (a duplicate, then its move)
        // and Up (one more move), and one undo took the last move back; the page as it then
        // stands is a picture of the same size.
        for (const char* line :
             {"tool notice 1001 (will start): ASelectTool", "tool notice 1005 (started): ASelectTool",
              "tools: Ctrl+Right taken, undo names \"Move\", \"Duplicate\"",
              "tools: Up taken, last undo name \"Move\"", "next undo name \"Move\"", "3 undo steps made"})
            EXPECT_NE(run.output.find(line), std::string::npos) << line << ", run " << pass << "\n"
                                                                << run.output;
        const std::vector<uint8_t> nudged = readFile(f.out() / "tools.png");
        ASSERT_GT(nudged.size(), 24u);
        EXPECT_EQ(std::string(nudged.begin(), nudged.begin() + 8), std::string("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(bigEndian32(nudged, 16), 510u);
        EXPECT_EQ(bigEndian32(nudged, 20), 390u);
        // The default tool dragged a figure (one "Move" by the pointer's travel) and Ctrl-dragged
        // it (one "Duplicate"), the rectangle tool drew one ("Create"); drag.png is the drag
        // window during a feedback frame.
        for (const char* line :
             {"by the pointer's travel (1.500, -0.750): it moved by (1.500, -0.750), undo name \"Move\"",
              "Ctrl-drag: undo name \"Duplicate\"", "drew a rectangle: undo name \"Create\"",
              "drags: 3 undo steps made"})
            EXPECT_NE(run.output.find(line), std::string::npos) << line << ", run " << pass << "\n"
                                                                << run.output;
        const std::vector<uint8_t> dragged = readFile(f.out() / "drag.png");
        ASSERT_GT(dragged.size(), 24u);
        // The view's client area: the 600 x 400 window less its scroll bars.
        EXPECT_EQ(bigEndian32(dragged, 16), 584u);
        EXPECT_EQ(bigEndian32(dragged, 20), 384u);
#endif
        // The host's window (main frame with its menu bar and status bar, a drawing window with
        // rulers and view), at the frame's size.
        const std::vector<uint8_t> frame = readFile(f.out() / "window.png");
        ASSERT_GT(frame.size(), 24u);
        EXPECT_EQ(std::string(frame.begin(), frame.begin() + 8), std::string("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(bigEndian32(frame, 16), 640u);
        EXPECT_EQ(bigEndian32(frame, 20), 480u);
        // The tool readout showing the page of the tool made current for it.
        const std::vector<uint8_t> readout = readFile(f.out() / "readout.png");
        ASSERT_GT(readout.size(), 24u);
        EXPECT_EQ(std::string(readout.begin(), readout.begin() + 8), std::string("\x89PNG\r\n\x1a\n", 8));
        EXPECT_NE(run.output.find("readout: 1 page(s) of the current tool\n"), std::string::npos)
            << run.output;
#ifdef VX_TOOLS_PLUGIN
        // The start loaded the shipped command profile: its menus and palettes in the main frame
        // (palettes.png) and its File menu opened from the menu bar (menu.png).
        EXPECT_NE(run.output.find("command profile: menus "), std::string::npos) << run.output;
        for (const char* name : {"palettes.png", "menu.png"}) {
            const std::vector<uint8_t> shot = readFile(f.out() / name);
            ASSERT_GT(shot.size(), 24u) << name;
            EXPECT_EQ(std::string(shot.begin(), shot.begin() + 8), std::string("\x89PNG\r\n\x1a\n", 8));
        }
        EXPECT_EQ(bigEndian32(readFile(f.out() / "palettes.png"), 16), 640u);
#endif

        EXPECT_TRUE(leftovers(f.out()).empty()) << "run " << pass;
    }
    // The registry hive lives in the per-user folder; the current folder stays untouched.
    EXPECT_TRUE(fs::is_regular_file(f.user() / "registry.hive"));
    EXPECT_TRUE(fs::is_empty(f.work()));
    // --help names every file the run wrote, by the name it wrote it under.
    const HostRun help = runHost(kDesignHost, f, "--help");
    ASSERT_EQ(help.status, 0) << help.output;
    for (const auto& entry : fs::directory_iterator(f.out()))
        EXPECT_NE(help.output.find(entry.path().filename().string()), std::string::npos)
            << entry.path().filename() << " is not in the help:\n"
            << help.output;
}

TEST(DesignHost, AnUnknownDisplayIsReportedInWords)
{
    if (!kDesignHost)
        GTEST_SKIP() << "no design host in this build";
    HostFolders f;
    const HostRun run = runHost(kDesignHost, f, "--display=nosuch --batch " + quoted(f.out()));
    EXPECT_EQ(run.status, 1) << run.output;
    // Said before the start-up, not after it.
    EXPECT_NE(run.output.find("FAILED: unknown display \"nosuch\""), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("starting the design core"), std::string::npos) << run.output;
}

TEST(DesignHost, ASecondRunPastesTheFirstRunsCopyAndReadsItsEmbeddedObject)
{
    if (!kDesignHost)
        GTEST_SKIP() << "no design host in this build";
    HostFolders f;
    const HostRun first = runHost(kDesignHost, f, "--batch " + quoted(f.out()));
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_TRUE(fs::is_regular_file(f.out() / "embedded.vx"));
    const HostRun second = runHost(kDesignHost, f, "--paste --batch " + quoted(f.out()));
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_NE(second.output.find("1 bound to its object by number"), std::string::npos) << second.output;
    EXPECT_TRUE(fs::is_regular_file(f.out() / "paste.png"));
}

// No desktop: neither X nor Wayland, and no display named.
constexpr const char* kNoDesktop = "DISPLAY= WAYLAND_DISPLAY= VX_DISPLAY=";

TEST(DesignHost, WithoutFilesOrADesktopItMakesANewDocumentHeadlessAndEnds)
{
    if (!kDesignHost)
        GTEST_SKIP() << "no design host in this build";
    for (const char* env : {kNoDesktop, "DISPLAY=:99999 VX_DISPLAY=headless"}) {
        HostFolders f;
        const HostRun run = runHost(kDesignHost, f, "", env);
        ASSERT_EQ(run.status, 0) << env << "\n" << run.output;
        EXPECT_NE(run.output.find("design: new document "), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("headless: no display to run on"), std::string::npos) << run.output;
        // No sample run: nothing written where it was started.
        EXPECT_TRUE(fs::is_empty(f.work())) << env;
        EXPECT_FALSE(fs::exists(f.work() / "vexto-out")) << env;
    }
}

// SDL asked for without a desktop: said in one line before the start-up (no plug-in, font or
// document line), for the desktop run and the sample run alike; the production host's queue
// window likewise.
TEST(Hosts, SayThatTheDisplayIsMissingBeforeStartingUp)
{
    struct Case {
        const char* exe;
        const char* args;
    };
    const Case cases[] = {{kDesignHost, ""}, {kDesignHost, "--batch out"}, {kProductionHost, ""}};
    for (const Case& c : cases) {
        if (!c.exe)
            continue; // that host is not in this build
        HostFolders f;
        const HostRun run =
            runHost(c.exe, f, c.args, "DISPLAY= WAYLAND_DISPLAY= SDL_VIDEODRIVER= VX_DISPLAY=sdl");
        EXPECT_EQ(run.status, 1) << c.args << "\n" << run.output;
        EXPECT_NE(run.output.find("no display: set DISPLAY or WAYLAND_DISPLAY, or use VX_DISPLAY=headless"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        EXPECT_TRUE(fs::is_empty(f.work())) << c.args;
    }
}

// The start reads one font file after another: the log counts them in one line, and names each
// only when VX_VERBOSE asks for it.
TEST(DesignHost, CountsTheFontsItLoadsUnlessAskedForEveryLine)
{
    if (!kDesignHost)
        GTEST_SKIP() << "no design host in this build";
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    HostFolders f;
    const HostRun quiet = runHost(kDesignHost, f, "", kNoDesktop);
    ASSERT_EQ(quiet.status, 0) << quiet.output;
    EXPECT_EQ(count(quiet.output, "design: Loading Font "), 0u) << quiet.output;
    const size_t summary = quiet.output.find("design: fonts: ");
    ASSERT_NE(summary, std::string::npos) << quiet.output;
    const int faces = std::atoi(quiet.output.c_str() + summary + std::strlen("design: fonts: "));
    EXPECT_GT(faces, 0) << quiet.output;
    EXPECT_NE(quiet.output.find(" faces of ", summary), std::string::npos) << quiet.output;

    const HostRun verbose = runHost(kDesignHost, f, "", std::string(kNoDesktop) + " VX_VERBOSE=1");
    ASSERT_EQ(verbose.status, 0) << verbose.output;
    EXPECT_EQ(count(verbose.output, "design: Loading Font "), static_cast<size_t>(faces)) << verbose.output;
    EXPECT_EQ(verbose.output.find("design: fonts: "), std::string::npos) << verbose.output;
}

TEST(DesignHost, OpensTheFilesItIsGivenAndSaysWhichCannotBeRead)
{
    if (!kDesignHost)
        GTEST_SKIP() << "no design host in this build";
    HostFolders f;
    const HostRun sample = runHost(kDesignHost, f, "--batch " + quoted(f.out()));
    ASSERT_EQ(sample.status, 0) << sample.output;
    const fs::path first = f.out() / "sample.vx", second = f.out() / "selection.vx";
    const auto before = fs::last_write_time(first);
    const HostRun run = runHost(kDesignHost, f, quoted(first) + " " + quoted(second), kNoDesktop);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("design: opened " + first.string()), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("opened selection.vx in a drawing window of its own"), std::string::npos)
        << run.output;
    // Opening writes nothing: the files stay as they were.
    EXPECT_EQ(fs::last_write_time(first), before);

    // A file that is not there, and one that is no document: each said in words, the status 1.
    std::ofstream(f.root / "not-a-document.vx") << "plain text";
    for (const fs::path& bad : {f.root / "missing.vx", f.root / "not-a-document.vx"}) {
        const HostRun refused = runHost(kDesignHost, f, quoted(bad), kNoDesktop);
        EXPECT_EQ(refused.status, 1) << bad << "\n" << refused.output;
        EXPECT_NE(refused.output.find("could not be opened"), std::string::npos) << refused.output;
        EXPECT_NE(refused.output.find(bad.filename().string()), std::string::npos) << refused.output;
        // It still starts with a new document in its place.
        EXPECT_NE(refused.output.find("design: new document "), std::string::npos) << refused.output;
    }
    EXPECT_TRUE(fs::is_empty(f.work()));
}

TEST(DesignHost, TheSampleRunShowsItsWindowOnTheDisplayVxDisplayNames)
{
    if (!kDesignHost)
        GTEST_SKIP() << "no design host in this build";
    HostFolders f;
    // Not ignored: the name reaches the display's choice, which refuses it in words.
    const HostRun run = runHost(kDesignHost, f, "--batch " + quoted(f.out()), "VX_DISPLAY=nosuch");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("unknown display \"nosuch\""), std::string::npos) << run.output;
}

TEST(DesignHost, RefusesArgumentsItCannotUse)
{
    if (!kDesignHost)
        GTEST_SKIP() << "no design host in this build";
    struct Case {
        const char* name;
        std::string args;
        int status;
    };
    HostFolders f;
    std::ofstream(f.root / "plain-file") << "x";
    const Case cases[] = {
        {"output folder is a file", "--batch " + quoted(f.root / "plain-file"), 1},
        {"output folder below a file", "--batch " + quoted(f.root / "plain-file" / "out"), 1},
        {"a folder and a file", "--batch a b", 2},
        {"no folder", "--batch", 2},
    };
    for (const Case& c : cases) {
        const HostRun run = runHost(kDesignHost, f, c.args);
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.output;
        // Nothing stored, nothing rendered, the file in the way untouched.
        EXPECT_TRUE(fs::is_regular_file(f.root / "plain-file")) << c.name;
        EXPECT_EQ(fs::file_size(f.root / "plain-file"), 1u) << c.name;
        EXPECT_FALSE(fs::exists(f.work() / "vexto-out")) << c.name;
    }
    EXPECT_TRUE(fs::is_empty(f.work()));
}

TEST(Hosts, AnswerHelpAndRefuseUnknownOptionsWithoutRunningTheJob)
{
    struct Case {
        const char* name;
        const char* exe;
        const char* args;
        int status;
        const char* says; // a text the output holds
    };
    const Case cases[] = {
        {"design --help", kDesignHost, "--help", 0, "usage: vx_host_design [--display[=NAME]] [FILE.vx...]"},
        {"design -h", kDesignHost, "-h", 0,
         "vx_host_design --batch FOLDER [--display[=NAME]] [--pref-dialog] [--paste]"},
        {"design unknown option", kDesignHost, "--frobnicate", 2, "unknown option \"--frobnicate\""},
        {"design unknown option after a file", kDesignHost, "a.vx -x", 2, "unknown option \"-x\""},
        {"design a folder and a file", kDesignHost, "--batch a b", 2, "the sample run opens no files"},
        {"design --paste alone", kDesignHost, "--paste", 2, "--paste goes with --batch FOLDER"},
        {"production --help", kProductionHost, "--help", 0, "usage: vx_host_production"},
        {"production unknown option", kProductionHost, "--verbose", 2, "unknown option \"--verbose\""},
        {"production a folder", kProductionHost, "out", 2, "takes no arguments, \"out\" given"},
        {"production --help and more", kProductionHost, "--help out", 2, "takes no arguments"},
        {"production --help names the desktop", kProductionHost, "--help", 0, "shows the queue window until"},
        {"production --help names the sample", kProductionHost, "--help", 0, "vx_host_production --sample"},
        {"production no display", kProductionHost, "", 2, "no display to show the queue window on"},
        {"production two modes", kProductionHost, "--sample --service", 2, "exclude each other"},
    };
    for (const Case& c : cases) {
        if (!c.exe)
            continue; // that host is not in this build
        HostFolders f;
        const HostRun run = runHost(c.exe, f, c.args);
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.name << "\n" << run.output;
        // A refusal is one line; neither answer runs the job: no folder named after an option, no
        // preferences, no hive.
        if (c.status != 0) {
            EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << c.name << "\n"
                                                                                 << run.output;
        }
        EXPECT_TRUE(fs::is_empty(f.work())) << c.name;
        EXPECT_TRUE(fs::is_empty(f.user())) << c.name;
        EXPECT_FALSE(fs::exists(f.programParent() / "SETTINGS.PRF")) << c.name;
        EXPECT_FALSE(fs::exists(f.out())) << c.name;
    }
}

// The options the README names for each program, each with the program it goes with: in a
// paragraph or list item, an option belongs to the program named last before it.
std::map<std::string, std::set<std::string>> readmeOptions(const std::vector<std::string>& programs)
{
    std::map<std::string, std::set<std::string>> named;
    std::ifstream in(fs::path(VX_SOURCE_DIR) / "README.md");
    std::string line, program;
    while (std::getline(in, line)) {
        if (line.find_first_not_of(' ') == std::string::npos || line.rfind("- ", 0) == 0 ||
            line.rfind("#", 0) == 0)
            program.clear(); // a new paragraph or list item
        std::string word;
        std::istringstream words(line);
        while (words >> word) {
            const size_t start = word.find_first_not_of("`([\"");
            if (start == std::string::npos)
                continue;
            word.erase(0, start);
            word = word.substr(0, word.find_first_of("`)],.:=\""));
            if (std::find(programs.begin(), programs.end(), word) != programs.end())
                program = word;
            else if (word.size() > 2 && word.rfind("--", 0) == 0 && !program.empty())
                named[program].insert(word);
        }
    }
    return named;
}

// The README's commands are true: every option it names for a program is one that program's
// --help names.
TEST(Hosts, TheReadmeNamesOnlyOptionsTheirHelpNames)
{
    const std::map<std::string, const char*> programs = {
        {"vx_host_design", kDesignHost}, {"vx_host_production", kProductionHost}, {"vx-pm", kPmProgram}};
    std::vector<std::string> names;
    for (const auto& [name, exe] : programs)
        names.push_back(name);
    const auto named = readmeOptions(names);
    // The README shows how to run each program.
    for (const std::string& name : names)
        EXPECT_TRUE(named.count(name)) << "the README names no option of " << name;
    for (const auto& [name, options] : named) {
        const char* exe = programs.at(name);
        if (!exe)
            continue; // that program is not in this build
        EXPECT_EQ(fs::path(exe).filename(), name);
        HostFolders f;
        const HostRun help = runHost(exe, f, "--help");
        ASSERT_EQ(help.status, 0) << name << "\n" << help.output;
        for (const std::string& option : options)
            EXPECT_NE(help.output.find(option), std::string::npos)
                << "the README names " << option << " for " << name << ", which its --help does not";
    }
}

TEST(DesignHost, SaysWhatWentWrongInWords)
{
    if (!kDesignHost)
        GTEST_SKIP() << "no design host in this build";
    struct Case {
        const char* name;
        // Prepares the folders and gives the output folder to name.
        std::function<fs::path(const HostFolders&)> prepare;
        const char* says;
    };
    const Case cases[] = {
        {"no Plugins folder beside the program",
         [](const HostFolders& f) {
             fs::remove_all(f.programBin() / "Plugins");
             return f.out();
         },
         "Plugin directory not found"},
        {"output folder is a file",
         [](const HostFolders& f) {
             std::ofstream(f.out()) << "x";
             return f.out();
         },
         "could not be made: it is a file"},
        {"output folder below a file",
         [](const HostFolders& f) {
             std::ofstream(f.root / "plain") << "x";
             return f.root / "plain" / "out";
         },
         "could not be made: a folder on the way is a file"},
        {"document target is a folder",
         [](const HostFolders& f) {
             fs::create_directories(f.out() / "sample.vx");
             return f.out();
         },
         "the compound file could not be created: is a folder"},
        {"picture target is a folder",
         [](const HostFolders& f) {
             fs::create_directories(f.out() / "sample.png");
             return f.out();
         },
         "the PNG file could not be put in place: is a folder"},
    };
    for (const Case& c : cases) {
        HostFolders f;
        const fs::path out = c.prepare(f);
        const HostRun run = runHost(kDesignHost, f, "--batch " + quoted(out));
        EXPECT_EQ(run.status, 1) << c.name << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.name << "\n" << run.output;
        EXPECT_EQ(run.output.find("(0x"), std::string::npos) << c.name << "\n" << run.output;
    }
}
