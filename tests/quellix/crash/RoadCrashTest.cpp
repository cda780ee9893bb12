// The whole road through kills: the service with a printer setup on "FILE:" and a cutter setup on
// the test plotter, both starting their jobs by themselves, is killed with SIGKILL at random moments
// (some while a job rips, some while a cut is sent) while PostScript, PDF, cut and plain HPGL files
// are dropped into their hot folders, and started again each time. At the end every file was a
// job exactly once: each print job's port file is whole and equal to a run without kills, each cut
// reached the plotter whole exactly once or is held with the "check the media" word, no job is left
// aborted, and no RIP child of a dead service runs.
//
// Every test run takes a small road (VX_ROAD_FILES files, VX_ROAD_KILLS kills; 16 and 8 by
// default, bounded for a sanitized build on two cores); the full one is VX_ROAD_FILES=200
// VX_ROAD_KILLS=15, and VX_ROAD_KILLS=0 drops the files while one run takes them all.
#include "production/CutFile.h"
#include "support/DesktopSession.h"
#include "support/ServiceHost.h"
#include "support/TempFolder.h"
#include "support/TestPlotter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Host = vxtest::ServiceHost;
using vxtest::linesOf;
using vxtest::readWhole;
using vxtest::ServiceFolders;
constexpr auto kStartLimit = vxtest::kServiceStartLimit;

int countFromEnv(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    const int value = text ? std::atoi(text) : 0;
    return value > 0 ? value : fallback;
}

// ---- The files ----

enum Kind { kPostScript, kPdf, kCutFile, kHpgl };

std::string nameOf(int i)
{
    static const char* const kPattern[] = {"ps-%03d.ps", "pdf-%03d.pdf", "cut-%03d.plt", "hpgl-%03d.plt"};
    char name[32];
    std::snprintf(name, sizeof name, kPattern[i % 4], i);
    return name;
}
Kind kindOf(int i)
{
    return static_cast<Kind>(i % 4);
}
bool isPrint(int i)
{
    return kindOf(i) == kPostScript || kindOf(i) == kPdf;
}

// Each cut has its own width, so that the plotter's record tells which file a cut came from: a
// rectangle 0.3 inch high and 0.5 + 0.05 * i inches wide.
constexpr double kCutHeight = 0.3;
double cutWidth(int i)
{
    return 0.5 + 0.05 * i;
}
constexpr double kUnitsPerInch = 1016.0;

std::string pageProgram(int i)
{
    std::ostringstream page;
    page << "0 0 1 setrgbcolor 12 12 moveto " << 20 + i % 90 << " 0 rlineto 0 " << 30 + i % 50
         << " rlineto closepath fill 1 0 0 setrgbcolor 60 80 moveto 40 0 rlineto 0 20 rlineto closepath "
            "fill\n";
    return page.str();
}

std::string postScriptOf(int i)
{
    return "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 144 144\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n" +
           pageProgram(i) + "showpage\n%%EOF\n";
}

// A one-page PDF with its cross-reference table.
std::string pdfOf(int i)
{
    std::ostringstream content;
    content << "0 0 1 rg 12 12 " << 20 + i % 90 << " " << 30 + i % 50 << " re f 1 0 0 rg 60 80 40 20 re f\n";
    const std::string stream = content.str();
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 144] /Contents 4 0 R /Resources << >> >>",
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "endstream"};
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t n = 0; n < objects.size(); ++n) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(n + 1) + " 0 obj\n" + objects[n] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Plain HPGL: the rectangle of file `i`, each side drawn in `steps` strokes (many make a cut
// longer than the port's buffers).
std::string hpglOf(int i, int steps = 1)
{
    const long w = std::lround(cutWidth(i) * kUnitsPerInch), h = std::lround(kCutHeight * kUnitsPerInch);
    std::ostringstream out;
    out << "IN;SP1;PU0,0;PD";
    const long corners[5][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}, {0, 0}};
    bool first = true;
    for (int side = 0; side < 4; ++side)
        for (int k = 1; k <= steps; ++k) {
            const long x = corners[side][0] + (corners[side + 1][0] - corners[side][0]) * k / steps;
            const long y = corners[side][1] + (corners[side + 1][1] - corners[side][1]) * k / steps;
            out << (first ? "" : ",") << x << "," << y;
            first = false;
        }
    out << ";PU;\n";
    return out.str();
}

// Writes file `i` beside the hot folder and moves it in whole.
bool drop(int i, const fs::path& staging, const fs::path& folder)
{
    const fs::path staged = staging / nameOf(i);
    if (kindOf(i) == kCutFile) {
        ACutFileHeader header;
        header.jobName = nameOf(i);
        header.scaledWidth = cutWidth(i);
        header.scaledHeight = kCutHeight;
        header.mediaWidth = 24.0;
        header.mediaHeight = 12.0;
        header.copies = 1;
        ACutFileWriter writer(header);
        const double w = cutWidth(i), h = kCutHeight;
        const double box[10] = {0, 0, w, 0, w, h, 0, h, 0, 0};
        writer.AddContour(box, 5);
        writer.End();
        if (!writer.Save(staged.string()))
            return false;
    } else {
        std::ofstream out(staged, std::ios::binary);
        out << (kindOf(i) == kPostScript ? postScriptOf(i) : kindOf(i) == kPdf ? pdfOf(i) : hpglOf(i));
        if (!out)
            return false;
    }
    std::error_code ec;
    fs::rename(staged, folder / nameOf(i), ec);
    return !ec;
}

// ---- The plotter's record ----

// One cut as the plotter received it: from an "IN" to the next (or the end), the extent of its
// pen-down strokes in plotter units, and whether it ended with the pen lifted after them.
struct Cut {
    double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
    long strokes = 0;
    bool liftedAtEnd = false;
    double width() const { return strokes ? maxX - minX : 0; }
    double height() const { return strokes ? maxY - minY : 0; }
};

std::vector<Cut> cutsOf(const std::string& record)
{
    std::vector<Cut> cuts;
    double x = 0, y = 0;
    bool down = false, relative = false;
    size_t at = 0;
    const auto add = [&](double nx, double ny) {
        if (cuts.empty())
            cuts.emplace_back();
        Cut& cut = cuts.back();
        if (down) {
            cut.minX = std::min({cut.minX, x, nx});
            cut.maxX = std::max({cut.maxX, x, nx});
            cut.minY = std::min({cut.minY, y, ny});
            cut.maxY = std::max({cut.maxY, y, ny});
            ++cut.strokes;
            cut.liftedAtEnd = false;
        }
        x = nx;
        y = ny;
    };
    while (at < record.size()) {
        // An instruction: two letters, then parameters up to ';' (or the next letter pair).
        while (at < record.size() && !std::isalpha(static_cast<unsigned char>(record[at])))
            ++at;
        if (at + 1 >= record.size())
            break;
        const std::string op = {static_cast<char>(std::toupper(static_cast<unsigned char>(record[at]))),
                                static_cast<char>(std::toupper(static_cast<unsigned char>(record[at + 1])))};
        at += 2;
        size_t end = at;
        while (end < record.size() && record[end] != ';' &&
               !std::isalpha(static_cast<unsigned char>(record[end])))
            ++end;
        std::vector<double> values;
        {
            std::string params = record.substr(at, end - at);
            std::replace(params.begin(), params.end(), ',', ' ');
            std::istringstream in(params);
            for (double v; in >> v;)
                values.push_back(v);
        }
        at = end;
        if (op == "IN") {
            cuts.emplace_back();
            x = y = 0;
            down = false;
            relative = false;
        } else if (op == "PU" || op == "PD" || op == "PA" || op == "PR") {
            if (op == "PU")
                down = false;
            if (op == "PD")
                down = true;
            if (op == "PA")
                relative = false;
            if (op == "PR")
                relative = true;
            for (size_t k = 0; k + 1 < values.size(); k += 2)
                add(relative ? x + values[k] : values[k], relative ? y + values[k + 1] : values[k + 1]);
            if (op == "PU" && !cuts.empty() && cuts.back().strokes)
                cuts.back().liftedAtEnd = true;
        }
    }
    return cuts;
}

// The file a cut of the record came from (by its width, either way round), or -1.
int fileOfCut(const Cut& cut, int files)
{
    const double longer = std::max(cut.width(), cut.height());
    const double shorter = std::min(cut.width(), cut.height());
    if (std::fabs(shorter - kCutHeight * kUnitsPerInch) > 12)
        return -1;
    for (int i = 0; i < files; ++i)
        if (!isPrint(i) && std::fabs(longer - cutWidth(i) * kUnitsPerInch) <= 12)
            return i;
    return -1;
}

// ---- The service's log ----

// The name of a "job <event> "<name>" ..." line, or of a restart line ("job "<name>" ... held").
std::string nameIn(const std::string& line, const std::string& after)
{
    const size_t at = line.find(after);
    if (at == std::string::npos)
        return {};
    const size_t from = at + after.size();
    const size_t to = line.find('"', from);
    return to == std::string::npos ? std::string() : line.substr(from, to - from);
}

// What the logs of all runs, in order, say of each file.
struct Story {
    std::set<std::string> added;   // a job was made of it at least once
    std::set<std::string> deleted; // its last job event was its deletion
    std::set<std::string> held;    // held for the operator after a restart
    std::map<std::string, std::string> lastStatus;
    void read(const std::string& log)
    {
        for (const std::string& line : linesOf(log)) {
            if (line.find("held: interrupted while") != std::string::npos) {
                held.insert(nameIn(line, " job \""));
                continue;
            }
            for (const char* event : {"added", "loaded", "status"}) {
                const std::string name = vxtest::jobOf(line, event);
                if (name.empty())
                    continue;
                if (std::string(event) == "added")
                    added.insert(name);
                deleted.erase(name);
                lastStatus[name] = line.substr(
                    line.find(" status ") == std::string::npos ? line.size() : line.find(" status "));
            }
            if (const std::string name = vxtest::jobOf(line, "deleted"); !name.empty()) {
                deleted.insert(name);
                held.erase(name);
            }
        }
    }
    bool settled(const std::string& name) const { return deleted.count(name) || held.count(name); }
};

// ---- RIP children ----

// The processes (not `except`) whose working folder lies in `folder`: the RIP programs and their
// Ghostscript runs work in the home's RIP folder.
std::vector<pid_t> processesWorkingIn(const fs::path& folder)
{
    std::vector<pid_t> found;
    std::error_code ec;
    const std::string prefix = fs::weakly_canonical(folder, ec).string();
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end)
            continue;
        char cwd[4096];
        const std::string link = std::string("/proc/") + e->d_name + "/cwd";
        const ssize_t n = ::readlink(link.c_str(), cwd, sizeof cwd - 1);
        if (n <= 0)
            continue;
        cwd[n] = 0;
        const std::string path = cwd;
        if (path == prefix || path.rfind(prefix + "/", 0) == 0)
            found.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return found;
}

// ---- The road ----

constexpr const char* kPrinter = "Shop printer";
constexpr const char* kCutter = "Shop cutter";

// A home with the printer setup on "FILE:" and, given a plotter's pty, the cutter setup on it;
// both start their jobs by themselves. The hot folders are returned.
bool makeSetups(const ServiceFolders& f, const fs::path& home, const std::string& plotterPty,
                fs::path& printer, fs::path& cutter, std::string& why)
{
    const auto add = [&](const std::vector<std::string>& args, const char* log, fs::path& folder) {
        Host run(f, args, f.root() / log);
        if (!run.started() || run.wait(std::chrono::seconds(120)) != 0) {
            why = run.log();
            return false;
        }
        std::smatch hot;
        const std::string text = run.log();
        if (!std::regex_search(text, hot, std::regex("hot folder (\\S[^\\n]*)"))) {
            why = text;
            return false;
        }
        folder = hot[1].str();
        return fs::is_directory(folder);
    };
    if (!add({"--home", home.string(), "--add-setup", kPrinter, "--device", "Vexto/PWG Raster Printer 24",
              "--port", "FILE:", "--rips", "2", "--auto-start"},
             "add-printer.log", printer))
        return false;
    if (plotterPty.empty())
        return true;
    std::ofstream(f.root() / "user" / "ports.map")
        << "COM2: = " << plotterPty << " baud=9600 timeout=20000\n";
    return add({"--home", home.string(), "--add-setup", kCutter, "--device", "Vexto/HPGL Cutter 24", "--port",
                "COM2:", "--auto-start"},
               "add-cutter.log", cutter);
}

// Waits (bounded) until the log holds a line with every one of `parts` after `from` bytes.
bool waitForLine(Host& host, size_t from, const std::vector<std::string>& parts,
                 std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        const std::string log = host.log();
        if (log.size() > from)
            for (const std::string& line : linesOf(log.substr(from))) {
                bool all = true;
                for (const std::string& part : parts)
                    all = all && line.find(part) != std::string::npos;
                if (all)
                    return true;
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace

TEST(ProductionRoad, EveryFileIsOutputOnceAndWholeThroughKills)
{
    if (!vxtest::kProductionHost)
        GTEST_SKIP() << "no production host in this build";
    const int files = std::max(8, countFromEnv("VX_ROAD_FILES", 16));
    // VX_ROAD_KILLS=0 is the road without a kill: the files arrive while the last run runs.
    const char* killText = std::getenv("VX_ROAD_KILLS");
    const int kills = killText && *killText ? std::max(0, std::atoi(killText)) : 8;
    std::vector<int> prints, cuts;
    for (int i = 0; i < files; ++i)
        (isPrint(i) ? prints : cuts).push_back(i);

    // The run without kills: the print files' port files as they should be.
    std::map<std::string, std::string> expected;
    {
        ServiceFolders f;
        const fs::path home = f.root() / "shop";
        fs::path printer, unused;
        std::string why;
        ASSERT_TRUE(makeSetups(f, home, "", printer, unused, why)) << why;
        const fs::path staging = f.root() / "staging";
        fs::create_directories(staging);
        for (int i : prints)
            ASSERT_TRUE(drop(i, staging, printer));
        Host host(f, {"--service", "--home", home.string()}, f.root() / "reference.log");
        ASSERT_TRUE(host.waitFor(" started; settings ", kStartLimit)) << host.log();
        Story story;
        const auto end = Clock::now() + std::chrono::seconds(180);
        bool all = false;
        while (!all && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            story = Story();
            story.read(host.log());
            all = std::all_of(prints.begin(), prints.end(),
                              [&](int i) { return story.deleted.count(nameOf(i)); });
        }
        ASSERT_TRUE(all) << host.log();
        host.kill(SIGTERM);
        ASSERT_EQ(host.wait(std::chrono::seconds(90)), 0) << host.log();
        for (int i : prints) {
            const fs::path out = home / "Output" / (fs::path(nameOf(i)).stem().string() + ".prn");
            expected[nameOf(i)] = readWhole(out);
            ASSERT_FALSE(expected[nameOf(i)].empty()) << out;
        }
    }

    ServiceFolders f;
    const fs::path home = f.root() / "shop";
    fs::create_directories(f.root() / "plotter");
    vxtest::TestPlotter plotter(f.root() / "plotter");
    ASSERT_TRUE(plotter.ready());
    fs::path printerFolder, cutterFolder;
    {
        std::string why;
        ASSERT_TRUE(makeSetups(f, home, plotter.slavePath(), printerFolder, cutterFolder, why)) << why;
    }
    const fs::path staging = f.root() / "staging";
    fs::create_directories(staging);

    // The files arrive over the first runs, in a random order of kinds.
    std::vector<int> order(static_cast<size_t>(files));
    for (int i = 0; i < files; ++i)
        order[static_cast<size_t>(i)] = i;
    std::mt19937 random(std::random_device{}());
    std::shuffle(order.begin(), order.end(), random);
    std::atomic<int> dropped{0};
    std::atomic<bool> dropFailed{false};
    std::atomic<bool> stopDropping{false};
    std::thread dropper([&] {
        for (int i : order) {
            if (stopDropping)
                break;
            if (!drop(i, staging, isPrint(i) ? printerFolder : cutterFolder))
                dropFailed = true;
            ++dropped;
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
    });

    // A failed step ends the test with the writer stopped.
    struct StopDropping {
        std::atomic<bool>& stop;
        std::thread& writer;
        ~StopDropping()
        {
            stop = true;
            if (writer.joinable())
                writer.join();
        }
    } stopDropper{stopDropping, dropper};

    std::vector<std::string> logs;
    int orphanedRips = 0;
    std::string orphanReport;
    std::uniform_int_distribution<int> delay(0, 1200), shortDelay(0, 150);
    const fs::path ripFolder = home / "Rip";
    for (int k = 0; k < kills; ++k) {
        const fs::path log = f.root() / ("kill" + std::to_string(k) + ".log");
        {
            Host host(f, {"--service", "--home", home.string()}, log);
            ASSERT_TRUE(host.started());
            ASSERT_TRUE(host.waitFor(" started; settings ", kStartLimit)) << host.log();
            const size_t from = host.log().size();
            // A third of the kills come while a print job rips, a third while a cut is sent, the
            // rest at any moment.
            std::string when = "at random";
            if (k % 3 == 0 && waitForLine(host, from, {"status", " ripping"}, std::chrono::seconds(4))) {
                when = "while ripping";
                std::this_thread::sleep_for(std::chrono::milliseconds(shortDelay(random)));
            } else if (k % 3 == 1 && waitForLine(host, from, {"setup \"Shop cutter\"", " output"},
                                                 std::chrono::seconds(4))) {
                when = "while cutting";
                std::this_thread::sleep_for(std::chrono::milliseconds(shortDelay(random) / 10));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
            }
            std::printf("kill %d %s, %d of %d files dropped\n", k + 1, when.c_str(), dropped.load(), files);
        } // SIGKILL
        logs.push_back(readWhole(log));
        // The RIP children of the dead service end with it.
        std::vector<pid_t> left = processesWorkingIn(ripFolder);
        for (int wait = 0; wait < 40 && !left.empty(); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            left = processesWorkingIn(ripFolder);
        }
        if (!left.empty()) {
            orphanedRips += static_cast<int>(left.size());
            orphanReport +=
                "after kill " + std::to_string(k + 1) + ": " + std::to_string(left.size()) + " left;";
            for (pid_t pid : left)
                ::kill(pid, SIGKILL); // not to disturb the next run
        }
    }

    // The last run takes up what is left and runs every job to its end.
    Story story;
    {
        const fs::path log = f.root() / "last.log";
        Host host(f, {"--service", "--home", home.string()}, log);
        ASSERT_TRUE(host.waitFor(" started; settings ", kStartLimit)) << host.log();
        dropper.join();
        ASSERT_FALSE(dropFailed);
        ASSERT_EQ(dropped.load(), files);
        const auto end = Clock::now() + std::chrono::seconds(std::max(120, files * 2));
        bool all = false;
        while (!all && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            story = Story();
            for (const std::string& earlier : logs)
                story.read(earlier);
            story.read(host.log());
            // A file whose job ended is gone from its hot folder (the log of a run killed at that
            // moment may not show the deletion); a held one stays.
            const auto settled = [&](int i) {
                return story.held.count(nameOf(i)) ||
                       !fs::exists((isPrint(i) ? printerFolder : cutterFolder) / nameOf(i));
            };
            all = true;
            for (int i = 0; i < files && all; ++i)
                all = settled(i);
        }
        // A job not ended within the bound fails the test with what every run logged of its file.
        std::string unsettled;
        std::vector<std::string> runs = logs;
        runs.push_back(host.log());
        for (int i = 0; i < files; ++i) {
            if (story.held.count(nameOf(i)) ||
                !fs::exists((isPrint(i) ? printerFolder : cutterFolder) / nameOf(i)))
                continue;
            unsettled += nameOf(i) + " (" +
                         (story.added.count(nameOf(i)) ? story.lastStatus[nameOf(i)] : "never a job") +
                         "):\n";
            for (size_t run = 0; run < runs.size(); ++run)
                for (const std::string& line : linesOf(runs[run]))
                    if (line.find("\"" + nameOf(i) + "\"") != std::string::npos)
                        unsettled += "  run " + std::to_string(run + 1) + ": " + line + "\n";
        }
        EXPECT_TRUE(all) << "not ended within the bound:\n" << unsettled;
        host.kill(SIGTERM);
        EXPECT_EQ(host.wait(std::chrono::seconds(90)), 0) << host.log();
        logs.push_back(readWhole(log));
    }
    EXPECT_EQ(processesWorkingIn(ripFolder).size(), 0u) << "RIP children left after a clean stop";

    // Every print file's port file once, whole, as without kills; nothing else in the folder.
    std::set<std::string> outputs;
    // (A driver writes beside the port file first: what a killed run left half written there is
    // not a port file.)
    for (const auto& entry : fs::directory_iterator(home / "Output"))
        if (entry.path().filename().string().find(".prn.") == std::string::npos)
            outputs.insert(entry.path().filename().string());
    for (int i : prints) {
        const std::string port = fs::path(nameOf(i)).stem().string() + ".prn";
        EXPECT_TRUE(outputs.count(port)) << nameOf(i) << " has no port file";
        if (outputs.erase(port)) {
            EXPECT_TRUE(readWhole(home / "Output" / port) == expected[nameOf(i)])
                << nameOf(i) << ": the port file differs from the run without kills";
        }
    }
    EXPECT_TRUE(outputs.empty()) << "port files of no print file: " << *outputs.begin();

    // Every cut whole on the plotter exactly once, or held for the operator; a held one may have
    // been cut in part.
    plotter.stop();
    std::map<int, int> whole, partial;
    int strays = 0;
    for (const Cut& cut : cutsOf(plotter.recorded())) {
        if (!cut.strokes)
            continue;
        const int i = fileOfCut(cut, files);
        if (i >= 0 && cut.liftedAtEnd)
            ++whole[i];
        else if (i >= 0)
            ++partial[i];
        else
            ++strays;
    }
    int heldCuts = 0;
    for (int i : cuts) {
        const bool held = story.held.count(nameOf(i)) != 0;
        heldCuts += held;
        if (held) {
            EXPECT_LE(whole[i], 1) << nameOf(i) << " was cut whole more than once";
        } else {
            EXPECT_EQ(whole[i], 1) << nameOf(i) << " was cut whole " << whole[i] << " times";
            EXPECT_EQ(partial[i], 0) << nameOf(i) << " was cut in part and not held";
        }
    }
    // A cut in part that the record cannot name belongs to a held job.
    EXPECT_LE(strays, heldCuts) << "cuts of no file";

    // Read back once more: nothing aborted, only the held jobs are left, and no file is taken again.
    Host check(f, {"--service", "--home", home.string()}, f.root() / "check.log");
    ASSERT_TRUE(check.waitFor(" started; settings ", kStartLimit)) << check.log();
    check.kill(SIGTERM);
    ASSERT_EQ(check.wait(std::chrono::seconds(90)), 0) << check.log();
    for (const std::string& line : linesOf(check.log())) {
        const std::string loaded = vxtest::jobOf(line, "loaded");
        if (!loaded.empty()) {
            EXPECT_TRUE(story.held.count(loaded)) << line;
            EXPECT_EQ(line.find(" aborted"), std::string::npos) << line;
        }
        EXPECT_TRUE(vxtest::jobOf(line, "added").empty()) << line;
    }
    EXPECT_EQ(orphanedRips, 0) << "RIP children outlived a killed service: " << orphanReport;
    std::printf("%d files (%zu print, %zu cut), %d kills: %d cuts held for the operator\n", files,
                prints.size(), cuts.size(), kills, heldCuts);
}

// The test plotter's process (found by its record file), to hold it still while a cut is sent.
pid_t plotterPid(const fs::path& folder)
{
    const std::string record = (folder / "plotter.hpgl").string();
    DIR* proc = ::opendir("/proc");
    pid_t found = -1;
    while (proc && found < 0) {
        dirent* e = ::readdir(proc);
        if (!e)
            break;
        const std::string cmdline = readWhole(fs::path("/proc") / e->d_name / "cmdline");
        if (cmdline.find("vx_test_plotter") != std::string::npos && cmdline.find(record) != std::string::npos)
            found = static_cast<pid_t>(std::atol(e->d_name));
    }
    if (proc)
        ::closedir(proc);
    return found;
}

// A kill at each step of a cut's way (taken in; its output begun, the plotter held still so that
// the cut stops half way; its output sent whole) never cuts it twice: a file whose output had not
// begun is cut once after the restart, one whose output had begun is held with the "check the
// media" word; no job number names two files.
TEST(ProductionRoad, AKillAtAnyStepNeverCutsAFileTwice)
{
    if (!vxtest::kProductionHost)
        GTEST_SKIP() << "no production host in this build";
    ServiceFolders f;
    const fs::path home = f.root() / "shop";
    fs::create_directories(f.root() / "plotter");
    vxtest::TestPlotter plotter(f.root() / "plotter");
    ASSERT_TRUE(plotter.ready());
    const pid_t plotterProcess = plotterPid(f.root() / "plotter");
    ASSERT_GT(plotterProcess, 0);
    fs::path printerFolder, cutterFolder;
    {
        std::string why;
        ASSERT_TRUE(makeSetups(f, home, plotter.slavePath(), printerFolder, cutterFolder, why)) << why;
    }
    const fs::path staging = f.root() / "staging";
    fs::create_directories(staging);
    // The steps, each by the log line after which the kill comes (the files are plain HPGL).
    struct Step {
        int file;
        std::vector<std::string> line;
        bool midCut;
    };
    const Step steps[] = {{3, {"job added \"hpgl-003.plt\""}, false},
                          {7, {"job status \"hpgl-007.plt\"", " output"}, true},
                          {11, {"job status \"hpgl-011.plt\"", " finished"}, false}};
    Story story;
    std::string all;
    int run = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(nameOf(step.file));
        const fs::path log = f.root() / ("step" + std::to_string(++run) + ".log");
        {
            Host host(f, {"--service", "--home", home.string()}, log);
            ASSERT_TRUE(host.waitFor(" started; settings ", kStartLimit)) << host.log();
            const size_t from = host.log().size();
            if (step.midCut)
                ::kill(plotterProcess, SIGSTOP);
            {
                std::ofstream(staging / nameOf(step.file), std::ios::binary)
                    << hpglOf(step.file, step.midCut ? 8000 : 1);
                fs::rename(staging / nameOf(step.file), cutterFolder / nameOf(step.file));
            }
            EXPECT_TRUE(waitForLine(host, from, step.line, vxtest::scaled(std::chrono::seconds(30))))
                << host.log();
            if (step.midCut)
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
        } // SIGKILL
        if (step.midCut)
            ::kill(plotterProcess, SIGCONT);
        story.read(readWhole(log));
        all += readWhole(log);
    }
    {
        const fs::path log = f.root() / "after.log";
        Host host(f, {"--service", "--home", home.string()}, log);
        ASSERT_TRUE(host.waitFor(" started; settings ", kStartLimit)) << host.log();
        const auto end = Clock::now() + vxtest::scaled(std::chrono::seconds(60));
        bool settled = false;
        while (!settled && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Story now = story;
            now.read(host.log());
            // A file whose job ended is gone from its hot folder: a run killed right after a cut
            // ended may have saved the job table without the job (or left the job, its file gone,
            // for the next start to delete by its number) before its end reached the log.
            settled = std::all_of(std::begin(steps), std::end(steps), [&](const Step& s) {
                return now.settled(nameOf(s.file)) || !fs::exists(cutterFolder / nameOf(s.file));
            });
        }
        host.kill(SIGTERM);
        ASSERT_EQ(host.wait(std::chrono::seconds(90)), 0) << host.log();
        story.read(readWhole(log));
        all += readWhole(log);
        EXPECT_TRUE(settled) << all;
    }
    std::printf("%s", all.c_str());
    // The job killed while cutting is held, and the log says why; the others were cut once.
    EXPECT_TRUE(story.held.count(nameOf(7))) << "the job killed while cutting is not held";
    EXPECT_NE(all.find("job \"hpgl-007.plt\" setup \"Shop cutter\""), std::string::npos);
    EXPECT_NE(
        all.find(
            "was being output when the service stopped; held: interrupted while cutting: check the media"),
        std::string::npos)
        << all;
    plotter.stop();
    std::map<int, int> whole;
    for (const Cut& cut : cutsOf(plotter.recorded()))
        if (const int i = fileOfCut(cut, 12); i >= 0 && cut.liftedAtEnd)
            ++whole[i];
    // The kill after the intake comes when the test sees the job's line: on a loaded machine the
    // job's output may have begun by then (its table saved with the output bit), and the job is
    // held like the one killed while cutting, having reached the plotter at most once. Not held,
    // it was cut exactly once.
    if (story.held.count(nameOf(3)))
        EXPECT_LE(whole[3], 1) << all;
    else
        EXPECT_EQ(whole[3], 1) << all;
    EXPECT_LE(whole[7], 1);
    EXPECT_EQ(whole[11], 1);
    // No number named two files, across the restarts.
    std::map<std::string, std::string> named;
    for (const std::string& line : linesOf(all)) {
        const std::string name = vxtest::jobOf(line, "added");
        if (name.empty())
            continue;
        const std::string id =
            line.substr(line.find(" id ") + 4, line.find(" status") - line.find(" id ") - 4);
        EXPECT_TRUE(named.emplace(id, name).first->second == name) << "number " << id << " named two files";
    }
}

// The names of the port files: a name cut to the limit still fits with ".prn", two files of one
// stem get two port files; and a name with a line break and a forged event writes one escaped log
// line, its job ending as any other.
TEST(ProductionRoad, PortFileNamesFitTheLimitAndNeverCollide)
{
    if (!vxtest::kProductionHost)
        GTEST_SKIP() << "no production host in this build";
    ServiceFolders f;
    const fs::path home = f.root() / "shop";
    fs::create_directories(f.root() / "plotter");
    vxtest::TestPlotter plotter(f.root() / "plotter");
    ASSERT_TRUE(plotter.ready());
    fs::path printerFolder, cutterFolder;
    {
        std::string why;
        ASSERT_TRUE(makeSetups(f, home, plotter.slavePath(), printerFolder, cutterFolder, why)) << why;
    }
    const std::string longName = std::string(252, 'L') + ".ps"; // 255 bytes: the longest name
    const std::string forged = "forged\n2001-01-01T00:00:00.000Z job deleted \"x\" setup \"y\" id 1.plt";
    struct Print {
        std::string name;
        std::string text;
    };
    const Print files[] = {{"same.ps", postScriptOf(1)}, {"same.pdf", pdfOf(2)}, {longName, postScriptOf(3)}};
    const fs::path staging = f.root() / "staging";
    fs::create_directories(staging);
    for (const Print& p : files) {
        std::ofstream(staging / p.name, std::ios::binary) << p.text;
        fs::rename(staging / p.name, printerFolder / p.name);
    }
    std::ofstream(staging / forged, std::ios::binary) << hpglOf(5);
    fs::rename(staging / forged, cutterFolder / forged);

    Host host(f, {"--service", "--home", home.string()}, f.root() / "names.log");
    ASSERT_TRUE(host.waitFor(" started; settings ", kStartLimit)) << host.log();
    // (The port file's name leaves room for the driver's ".XXXXXX" while it writes.)
    std::set<std::string> expected = {"same.prn", "same (2).prn", std::string(244, 'L') + ".prn"};
    const auto end = Clock::now() + std::chrono::seconds(120);
    std::set<std::string> written;
    int deleted = 0;
    while (Clock::now() < end && (written != expected || deleted < 4)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        written.clear();
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(home / "Output", ec))
            written.insert(entry.path().filename().string());
        deleted = 0;
        for (const std::string& line : linesOf(host.log()))
            deleted += !vxtest::jobOf(line, "deleted").empty();
    }
    const std::string log = host.log();
    host.kill(SIGTERM);
    EXPECT_EQ(host.wait(std::chrono::seconds(90)), 0) << log;
    EXPECT_EQ(written, expected) << log;
    for (const std::string& name : expected)
        if (written.count(name)) {
            EXPECT_GT(fs::file_size(home / "Output" / name), 0u) << name;
        }
    // Every job ended: none failed, the forged name's cut reached the plotter.
    EXPECT_EQ(deleted, 4) << log;
    EXPECT_EQ(log.find(" error"), std::string::npos) << log;
    EXPECT_TRUE(plotter.waitForRecorded("PD", std::chrono::seconds(5)));
    // The name's line break is written escaped: no line begins with the forged event.
    for (const std::string& line : linesOf(log))
        EXPECT_NE(line.rfind("2001-01-01", 0), 0u) << line;
    EXPECT_NE(log.find("\"forged\\n2001-01-01T00:00:00.000Z job deleted \\\"x\\\" setup"), std::string::npos)
        << log;
}

// Files a hot folder does not take (a named pipe, a link, a folder, an empty file, a name with a
// backslash), found when the service starts, are each logged once, in one line that names the
// file and says why; the service goes on taking the files it can.
TEST(ProductionRoad, EachRefusedFileIsLoggedOnceWithItsReason)
{
    if (!vxtest::kProductionHost)
        GTEST_SKIP() << "no production host in this build";
    ServiceFolders f;
    const fs::path home = f.root() / "shop";
    fs::path printerFolder, unused;
    {
        std::string why;
        ASSERT_TRUE(makeSetups(f, home, "", printerFolder, unused, why)) << why;
    }
    fs::create_directories(f.root() / "outside");
    std::ofstream(f.root() / "outside" / "secret.ps") << postScriptOf(1);
    // (The log writes a backslash doubled.)
    const std::vector<std::string> refused = {"pipe.ps", "link.ps", "empty.ps", "back\\\\slash.ps"};
    ASSERT_EQ(::mkfifo((printerFolder / "pipe.ps").c_str(), 0600), 0);
    fs::create_symlink(f.root() / "outside" / "secret.ps", printerFolder / "link.ps");
    std::ofstream(printerFolder / "empty.ps").close();
    fs::create_directory(printerFolder / "folder.ps");
    {
        const fs::path staging = f.root() / "staging";
        fs::create_directories(staging);
        std::ofstream(staging / "back\\slash.ps") << postScriptOf(2);
        fs::rename(staging / "back\\slash.ps", printerFolder / "back\\slash.ps");
        ASSERT_TRUE(drop(0, staging, printerFolder));
    }
    Host host(f, {"--service", "--home", home.string()}, f.root() / "refusals.log");
    ASSERT_TRUE(host.waitFor(" started; settings ", kStartLimit)) << host.log();
    // The file it can take goes its way; the refusals have been said by then.
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end && host.log().find("job deleted \"ps-000.ps\"") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string log = host.log();
    host.kill(SIGTERM);
    EXPECT_EQ(host.wait(std::chrono::seconds(90)), 0) << log;
    EXPECT_NE(log.find("job deleted \"ps-000.ps\""), std::string::npos) << log;
    // One line for each refused file, with its name and a reason; no other line about a refusal.
    std::map<std::string, int> said;
    int refusalLines = 0;
    for (const std::string& line : linesOf(log)) {
        const bool refusal =
            line.find("not take") != std::string::npos || line.find("setup error") != std::string::npos;
        refusalLines += refusal;
        for (const std::string& name : refused)
            if (line.find(name) != std::string::npos) {
                ++said[name];
                EXPECT_TRUE(refusal && line.find("does not take") != std::string::npos &&
                            line.find(": ", line.find(name)) != std::string::npos)
                    << line;
            }
    }
    for (const std::string& name : refused)
        EXPECT_EQ(said[name], 1) << name << "\n" << log;
    EXPECT_EQ(refusalLines, static_cast<int>(said.size())) << log;
}

// A program folder the service's user cannot write (a system-wide installation): print jobs rip
// all the same, the RIPs working in the home; nothing is written into the program folder.
TEST(ProductionRoad, PrintJobsRipWithAReadOnlyProgramFolder)
{
    if (!vxtest::kProductionHost)
        GTEST_SKIP() << "no production host in this build";
    ServiceFolders f;
    const fs::path home = f.root() / "shop";
    fs::path printerFolder, unused;
    {
        std::string why;
        ASSERT_TRUE(makeSetups(f, home, "", printerFolder, unused, why)) << why;
    }
    const auto listing = [&] {
        std::set<std::string> names;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(f.parent(), fs::directory_options::none, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec))
            names.insert(it->path().string());
        return names;
    };
    const std::set<std::string> before = listing();
    for (const fs::path& folder : {f.bin(), f.parent()})
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const fs::path staging = f.root() / "staging";
    fs::create_directories(staging);
    ASSERT_TRUE(drop(0, staging, printerFolder));
    ASSERT_TRUE(drop(1, staging, printerFolder));
    Host host(f, {"--service", "--home", home.string()}, f.root() / "readonly.log");
    ASSERT_TRUE(host.waitFor(" started; settings ", kStartLimit)) << host.log();
    const fs::path out0 = home / "Output" / "ps-000.prn", out1 = home / "Output" / "pdf-001.prn";
    const auto end = Clock::now() + std::chrono::seconds(90);
    while (Clock::now() < end && !(host.log().find("job deleted \"ps-000.ps\"") != std::string::npos &&
                                   host.log().find("job deleted \"pdf-001.pdf\"") != std::string::npos))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    host.kill(SIGTERM);
    EXPECT_EQ(host.wait(std::chrono::seconds(90)), 0) << host.log();
    for (const fs::path& folder : {f.bin(), f.parent()})
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
    EXPECT_GT(fs::exists(out0) ? fs::file_size(out0) : 0u, 0u) << host.log();
    EXPECT_GT(fs::exists(out1) ? fs::file_size(out1) : 0u, 0u) << host.log();
    // (Run as root the folder's mode does not stop a write: the listing shows one all the same.)
    EXPECT_EQ(listing(), before) << "the service wrote into its program folder";
}
