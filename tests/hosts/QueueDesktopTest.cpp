// The production host's queue window as an operator uses it, on a real display: the test starts its
// own Xvfb and openbox and drives the program only through the screen with xdotool. It adds a
// printer setup on the "FILE:" port through the setup dialog, activates it when it is not, drops
// three print-ready files into its hot folder (they come in held), starts one (naming its output
// file in the file dialog the job asks for), starts another and cancels its file dialog (it is
// aborted), holds that one again and deletes it, asks the third's page preview, pauses, resumes
// and moves it (nothing to do), saves a copy of its file, and aborts (nothing to abort) and
// deletes it, each by clicks on the lists and the tool bar; it drops a PostScript page and shows the
// print job's page preview (ripped when asked for); then it adds a cutter setup (the kind
// chosen in the dialog with the keyboard), drops a cut file and shows the cut job's page preview. After every
// step the lists the window shows (which it also writes to its output) must show the change, and a screenshot
// of the window is kept in <build>/queue-desktop. Closing the window ends the core and the program.
#ifdef VX_HAS_CUT_FILES
#include "production/CutFile.h"
#endif
#ifdef VX_HAS_LINK_CLIENT
#include "comm/ABasicClient.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif
#include "support/ChildProcess.h"
#include "support/DesktopSession.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace vxtest;
namespace fs = std::filesystem;

#ifdef VX_HOST_PRODUCTION

// One row of the jobs list as the window wrote it: "id|name|kind|status".
struct JobRow {
    unsigned id = 0;
    std::string name;
    std::string status;
};

std::vector<std::string> split(const std::string& text, const std::string& by)
{
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (;;) {
        const std::size_t next = text.find(by, at);
        parts.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos)
            return parts;
        at = next + by.size();
    }
}

// What the window said so far: the latest rows of both lists, and every line.
class QueueWatch
{
  public:
    explicit QueueWatch(Child& host) : m_host(host) {}

    // Reads the program's lines until `done` holds (checked before each line too), at most `limit`.
    bool until(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        const auto deadline = Clock::now() + limit;
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            std::string line;
            if (m_host.readLine(line, left))
                take(line);
        }
        return true;
    }
    // Waits for a line starting with `prefix` among those read from now on.
    bool line(const std::string& prefix, std::string& found, std::chrono::milliseconds limit)
    {
        m_wanted = prefix;
        m_found.reset();
        const bool seen = until([&] { return m_found.has_value(); }, limit);
        if (seen)
            found = *m_found;
        m_wanted.clear();
        return seen;
    }

    const std::vector<JobRow>& jobs() const { return m_jobs; }
    const std::vector<std::vector<std::string>>& setups() const { return m_setups; }
    // The job the window said it selected last (0: none yet).
    unsigned selected() const { return m_selected; }
    const JobRow* job(unsigned id) const
    {
        for (const JobRow& row : m_jobs)
            if (row.id == id)
                return &row;
        return nullptr;
    }
    int rowOf(unsigned id) const
    {
        for (std::size_t i = 0; i < m_jobs.size(); ++i)
            if (m_jobs[i].id == id)
                return static_cast<int>(i);
        return -1;
    }
    std::string said() const
    {
        std::string text;
        for (const std::string& l : m_host.lines())
            text += l + "\n";
        return text + m_host.errorText();
    }

  private:
    void take(const std::string& line)
    {
        if (!m_wanted.empty() && !m_found && line.rfind(m_wanted, 0) == 0)
            m_found = line;
        if (line.rfind("queue: selected job ", 0) == 0)
            m_selected = static_cast<unsigned>(std::stoul(line.substr(20)));
        if (line.rfind("queue: jobs \"", 0) == 0) {
            m_jobs.clear();
            const auto colon = line.find(": ", 12);
            if (colon == std::string::npos || colon + 2 >= line.size())
                return;
            for (const std::string& row : split(line.substr(colon + 2), "; ")) {
                const std::vector<std::string> cells = split(row, "|");
                if (cells.size() == 4)
                    m_jobs.push_back(JobRow{static_cast<unsigned>(std::stoul(cells[0])), cells[1], cells[3]});
            }
        } else if (line.rfind("queue: setups ", 0) == 0) {
            m_setups.clear();
            const auto colon = line.find(": ", 7);
            if (colon == std::string::npos || colon + 2 >= line.size())
                return;
            for (const std::string& row : split(line.substr(colon + 2), "; "))
                m_setups.push_back(split(row, "|"));
        }
    }

    Child& m_host;
    std::vector<JobRow> m_jobs;
    std::vector<std::vector<std::string>> m_setups;
    std::string m_wanted;
    std::optional<std::string> m_found;
    unsigned m_selected = 0;
};

// The bytes of a print-ready file the setup copies to its port as they are.
std::string printReady(const std::string& name)
{
    std::string bytes = "NATV print-ready data\n";
    for (int i = 0; i < 512; ++i)
        bytes += "\x1b*p" + std::to_string(i) + "x" + name + "Y raster row\n";
    return bytes;
}

TEST(QueueDesktop, AddsASetupAndWorksItsJobsThroughTheScreenOnly)
{
    Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    TempFolder folder("queue-desktop");
    const fs::path shots = fs::path(VX_BINARY_DIR) / "queue-desktop";
    fs::remove_all(shots);
    fs::create_directories(shots);
    const fs::path home = folder.path() / "home";
    const fs::path user = folder.path() / "user";
    fs::create_directories(user);
    // A desktop session: DISPLAY alone makes the program show its window.
    const auto env = environmentWith({{"DISPLAY", server.display()},
                                      {"VX_DISPLAY", ""},
                                      {"VX_USER_DIR", user.string()},
                                      {"VX_COMM_DIR", folder.path().string()},
                                      {"LSAN_OPTIONS", leakOptions()},
                                      {"VX_INPUT_TRACE", (folder.path() / "input").string()}});
    DesktopManager wm(env);
    ASSERT_TRUE(wm.running()) << "openbox did not start";
    InputTrace trace(folder.path() / "input");
    DesktopInput input(env, trace);
    input.moveTo(799, 599);

    Child host({VX_HOST_PRODUCTION, "--home", home.string()}, env, false);
    ASSERT_TRUE(host.started());
    QueueWatch watch(host);
    std::string line;
    ASSERT_TRUE(watch.line("queue: ready client ", line, std::chrono::seconds(240))) << watch.said();
    std::vector<std::string> w = words(line);
    ASSERT_EQ(w.size(), 7u) << line;
    const int readyLeft = std::stoi(w[3]), readyTop = std::stoi(w[4]);
    const int width = std::stoi(w[5]), height = std::stoi(w[6]);
    // The lists (left, top, right, bottom, row height) and the buttons, as the program placed them.
    std::map<std::string, std::vector<int>> places;
    for (const char* list : {"setups", "jobs"}) {
        ASSERT_TRUE(watch.line(std::string("queue: list ") + list, line, std::chrono::seconds(30)));
        w = words(line);
        ASSERT_EQ(w.size(), 9u) << line;
        places[list] = {std::stoi(w[3]), std::stoi(w[4]), std::stoi(w[5]), std::stoi(w[6]), std::stoi(w[8])};
    }
    // In the order the program writes them.
    for (const char* button : {"Start", "Hold", "Pause", "Resume", "Abort", "Delete", "Down", "Save as",
                               "Preview", "New", "Activate"}) {
        ASSERT_TRUE(
            watch.line(std::string("queue: button ") + button + " at", line, std::chrono::seconds(30)));
        w = words(line);
        places[button] = {std::stoi(w[w.size() - 2]), std::stoi(w[w.size() - 1])};
    }
    // The window manager may have placed the window elsewhere than the program asked.
    const std::string windowId = windowMatching("^Vexto Production Manager", env, std::chrono::seconds(30));
    ASSERT_FALSE(windowId.empty()) << watch.said();
    const std::vector<int> origin = settledOrigin(windowId, env);
    ASSERT_EQ(origin.size(), 2u);
    const int dx = origin[0] - readyLeft, dy = origin[1] - readyTop;
    for (auto& [name, at] : places) {
        at[0] += dx;
        at[1] += dy;
        if (at.size() == 5) {
            at[2] += dx;
            at[3] += dy;
        }
    }
    const std::vector<int> client{origin[0], origin[1], origin[0] + width, origin[1] + height};

    // Each click leaves the pointer at once in the screen's corner, before a tooltip shows.
    input.parkAt(799, 599);
    const auto effect = scaled(std::chrono::seconds(30));
    auto click = [&](int x, int y) {
        input.activate(windowId);
        EXPECT_TRUE(input.click(x, y)) << trace.tail();
    };
    auto press = [&](const std::string& button) { click(places.at(button).at(0), places.at(button).at(1)); };
    int shotNumber = 0;
    std::string lastShot;
    // A screenshot of the window after a step; it must differ from the one before (taken again
    // while the window may still be painting, bounded).
    auto picture = [&](const std::string& step) {
        char name[64];
        std::snprintf(name, sizeof name, "%02d-%s.png", ++shotNumber, step.c_str());
        std::string pixels;
        for (int attempt = 0; attempt < 20 && (pixels.empty() || pixels == lastShot); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            pixels = shot(client, shots / name, env);
        }
        EXPECT_FALSE(pixels.empty()) << step;
        EXPECT_NE(pixels, lastShot) << "the window did not change: " << step;
        lastShot = pixels;
    };
    // Clicks the job's row until the window says it selected it: again only when the list moved
    // under the click and another row took it (bounded).
    auto selectJob = [&](unsigned id) {
        if (watch.selected() == id && watch.rowOf(id) >= 0)
            return true; // a click on the selected row changes nothing
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int row = watch.rowOf(id);
            if (row < 0)
                return false;
            const std::vector<int>& list = places["jobs"];
            click(list[0] + 40, list[1] + 1 + row * list[4] + list[4] / 2);
            if (watch.line("queue: selected job " + std::to_string(id), line, effect))
                return true;
        }
        return false;
    };
    // Presses a job command's button and waits for its result.
    auto command = [&](const std::string& button, unsigned id) {
        press(button);
        if (!watch.line("queue: command " + button + " job " + std::to_string(id), line, effect))
            return std::string("none");
        return line.substr(line.rfind(' ') + 1);
    };
    auto statusOf = [&](unsigned id) {
        const JobRow* row = watch.job(id);
        return row ? row->status : std::string("gone");
    };
    picture("empty");

    // A printer setup through the dialog: the first maker and model, the "FILE:" port the dialog
    // offers first, and the name typed over the one offered.
    press("New");
    std::string dialog = windowMatching("^New setup$", env, effect);
    ASSERT_FALSE(dialog.empty()) << "no setup dialog: " << watch.said();
    const std::vector<int> dialogOrigin = settledOrigin(dialog, env);
    ASSERT_EQ(dialogOrigin.size(), 2u);
    shot({dialogOrigin[0], dialogOrigin[1], dialogOrigin[0] + 340, dialogOrigin[1] + 200},
         shots / "setup-dialog.png", env);
    ASSERT_TRUE(input.key("ctrl+a", dialog)) << trace.tail();
    ASSERT_TRUE(input.type("Shop printer", dialog)) << trace.tail();
    ASSERT_TRUE(input.key("Return", dialog)) << trace.tail();
    ASSERT_TRUE(watch.line("queue: command New setup \"Shop printer\"", line, effect)) << watch.said();
    EXPECT_NE(line.find(" on FILE: -> 1"), std::string::npos) << line;
    ASSERT_TRUE(watch.until(
        [&] {
            for (const auto& row : watch.setups())
                if (row.size() == 5 && row[0] == "Shop printer" && row[1] == "printer" && row[2] == "FILE:")
                    return true;
            return false;
        },
        std::chrono::seconds(30)))
        << watch.said();
    auto setupRow = [&] {
        for (const auto& row : watch.setups())
            if (row.size() == 5 && row[0] == "Shop printer")
                return row;
        return std::vector<std::string>(5);
    };
    if (setupRow()[3] != "active") {
        press("Activate");
        ASSERT_TRUE(watch.until([&] { return setupRow()[3] == "active"; }, std::chrono::seconds(30)))
            << watch.said();
    }
    const fs::path hotFolder = setupRow()[4];
    ASSERT_TRUE(fs::is_directory(hotFolder)) << hotFolder;
    picture("setup");

    // Three files dropped into the hot folder (each written aside and renamed in).
    const std::vector<std::string> names = {"a.prn", "b.prn", "c.prn"};
    for (const std::string& name : names) {
        const fs::path part = folder.path() / (name + ".part");
        {
            std::ofstream out(part, std::ios::binary);
            out << printReady(name);
        }
        fs::rename(part, hotFolder / name);
    }
    ASSERT_TRUE(watch.until([&] { return watch.jobs().size() == 3; }, std::chrono::seconds(60)))
        << watch.said();
    std::map<std::string, unsigned> ids;
    for (const JobRow& row : watch.jobs())
        ids[row.name] = row.id;
    ASSERT_EQ(ids.size(), 3u) << watch.said();
    for (const std::string& name : names)
        ASSERT_TRUE(ids.count(name)) << name << "\n" << watch.said();
    picture("dropped");

    // Every dropped file comes in held.
    for (const JobRow& row : watch.jobs())
        EXPECT_EQ(row.status, "held") << row.name;
    const unsigned held = ids["a.prn"], started = ids["b.prn"], cancelled = ids["c.prn"];

    // Answers the file dialog a job on the "FILE:" port opens when it starts: a path, or Escape.
    auto answerFileDialog = [&](unsigned id, const std::string& path) {
        if (!watch.line("queue: job " + std::to_string(id) + " asks for its output file", line,
                        std::chrono::seconds(60)))
            return false;
        const std::string saveAs = windowMatching("^Save As$", env, effect);
        if (saveAs.empty())
            return false;
        if (path.empty()
                ? !input.key("Escape", saveAs)
                : !input.key("ctrl+a", saveAs) || !input.type(path, saveAs) || !input.key("Return", saveAs))
            return false;
        return watch.line("queue: job " + std::to_string(id) +
                              (path.empty() ? " output cancelled" : " output file"),
                          line, effect);
    };

    // Start b.prn: it asks for its output file, which it then holds byte for byte; the done job
    // leaves the list.
    const fs::path output = folder.path() / "b-output.prn";
    ASSERT_TRUE(selectJob(started)) << watch.said();
    EXPECT_EQ(command("Start", started), "1");
    ASSERT_TRUE(answerFileDialog(started, output.string())) << watch.said();
    EXPECT_NE(line.find("-> 1"), std::string::npos) << line;
    ASSERT_TRUE(watch.until(
        [&] {
            const std::string status = statusOf(started);
            return status == "done" || status == "gone" || status == "error";
        },
        std::chrono::seconds(60)))
        << watch.said();
    EXPECT_NE(statusOf(started), "error") << watch.said();
    EXPECT_EQ(readFile(output), printReady("b.prn"));
    EXPECT_EQ(statusOf(held), "held") << "the other jobs stay held";
    EXPECT_EQ(statusOf(cancelled), "held") << "the other jobs stay held";
    picture("started");

    // Start c.prn and cancel its file dialog: the job is aborted. Held again, it waits in the
    // hold queue; then it is deleted.
    ASSERT_TRUE(selectJob(cancelled)) << watch.said();
    EXPECT_EQ(command("Start", cancelled), "1");
    ASSERT_TRUE(answerFileDialog(cancelled, "")) << watch.said();
    ASSERT_TRUE(watch.until([&] { return statusOf(cancelled) == "aborted"; }, std::chrono::seconds(30)))
        << watch.said();
    picture("aborted");
    EXPECT_EQ(command("Hold", cancelled), "1");
    ASSERT_TRUE(watch.until([&] { return statusOf(cancelled) == "held"; }, std::chrono::seconds(30)))
        << watch.said();
    picture("held-again");
    EXPECT_EQ(command("Delete", cancelled), "1");
    ASSERT_TRUE(watch.until([&] { return statusOf(cancelled) == "gone"; }, std::chrono::seconds(30)))
        << watch.said();
    picture("deleted");

    // The page preview asks the core for the job's first page: a print-ready job has none. Pause
    // and resume leave a job that is not working as it is.
    ASSERT_TRUE(selectJob(held)) << watch.said();
    press("Preview");
    ASSERT_TRUE(watch.line("queue: preview job " + std::to_string(held), line, std::chrono::seconds(30)))
        << watch.said();
    EXPECT_NE(line.find("none yet"), std::string::npos) << line;
    EXPECT_EQ(command("Pause", held), "1");
    EXPECT_EQ(command("Resume", held), "1");
    EXPECT_EQ(statusOf(held), "held");
    // Down moves a job to the setup below its own: there is none.
    EXPECT_EQ(command("Down", held), "0");
    EXPECT_NE(line.find("(no setup there)"), std::string::npos) << line;

    // Save as: a copy of a.prn's file where the file dialog says.
    const fs::path copy = folder.path() / "a-copy.prn";
    ASSERT_TRUE(selectJob(held)) << watch.said();
    press("Save as");
    const std::string saveAs = windowMatching("^Save As$", env, effect);
    ASSERT_FALSE(saveAs.empty()) << "no file dialog: " << watch.said();
    ASSERT_TRUE(input.key("ctrl+a", saveAs)) << trace.tail();
    ASSERT_TRUE(input.type(copy.string(), saveAs)) << trace.tail();
    ASSERT_TRUE(input.key("Return", saveAs)) << trace.tail();
    ASSERT_TRUE(watch.line("queue: command Save as job " + std::to_string(held), line, effect))
        << watch.said();
    EXPECT_NE(line.find("-> 1"), std::string::npos) << line;
    EXPECT_EQ(readFile(copy), printReady("a.prn"));
    EXPECT_EQ(statusOf(held), "held");

    // Abort asks nothing of a job that is not working: a.prn stays held, and is then deleted.
    ASSERT_TRUE(selectJob(held)) << watch.said();
    EXPECT_EQ(command("Abort", held), "1");
    EXPECT_EQ(statusOf(held), "held");
    EXPECT_EQ(command("Delete", held), "1");
    ASSERT_TRUE(watch.until([&] { return statusOf(held) == "gone"; }, std::chrono::seconds(30)))
        << watch.said();
    picture("empty-again");
    EXPECT_TRUE(watch.jobs().empty()) << watch.said();
    // The deleted jobs' files left the hot folder.
    for (const std::string& name : names)
        EXPECT_FALSE(fs::exists(hotFolder / name)) << name;

    // A PostScript page dropped into the printer's hot folder becomes a print job: asked for its
    // page preview, the job has it ripped, and the window then shows the page. The job is deleted
    // again.
    {
        const fs::path staged = folder.path() / "poster.ps";
        std::ofstream(staged, std::ios::binary)
            << "%!PS-Adobe-3.0\n%%Pages: 1\n%%BoundingBox: 0 0 144 72\n%%EndComments\n%%Page: 1 1\n"
               "0 0 1 setrgbcolor 0 0 144 72 rectfill 1 0 0 setrgbcolor 36 18 72 36 rectfill\n"
               "showpage\n%%EOF\n";
        fs::rename(staged, hotFolder / "poster.ps");
    }
    ASSERT_TRUE(watch.until([&] { return watch.jobs().size() == 1 && watch.jobs()[0].name == "poster.ps"; },
                            std::chrono::seconds(60)))
        << watch.said();
    const unsigned poster = watch.jobs()[0].id;
    ASSERT_TRUE(selectJob(poster)) << watch.said();
    bool printShown = false;
    for (int attempt = 0; attempt < 40 && !printShown; ++attempt) {
        press("Preview");
        printShown =
            watch.line("queue: preview job " + std::to_string(poster), line, std::chrono::seconds(10)) &&
            line.find("none yet") == std::string::npos;
        if (!printShown)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_TRUE(printShown) << watch.said();
    picture("print-preview");
    EXPECT_EQ(command("Delete", poster), "1");
    ASSERT_TRUE(watch.until([&] { return statusOf(poster) == "gone"; }, std::chrono::seconds(30)))
        << watch.said();

#ifdef VX_HAS_CUT_FILES
    // A cutter setup: the kind chosen in the dialog with the keyboard (from the name back to the
    // kind, one down), the name typed again. A cut file dropped into its hot folder becomes a job
    // whose page preview the window shows.
    // Each key reaches the dialog before the next is sent, so none lands in another field.
    press("New");
    dialog = windowMatching("^New setup$", env, effect);
    ASSERT_FALSE(dialog.empty()) << "no setup dialog: " << watch.said();
    for (const char* key :
         {"shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "Down", "Tab", "Tab", "Tab", "Tab", "ctrl+a"})
        ASSERT_TRUE(input.key(key, dialog)) << key << "\n" << trace.tail();
    ASSERT_TRUE(input.type("Shop cutter", dialog)) << trace.tail();
    ASSERT_TRUE(input.key("Return", dialog)) << trace.tail();
    ASSERT_TRUE(watch.line("queue: command New setup \"Shop cutter\"", line, effect)) << watch.said();
    EXPECT_NE(line.find("-> 1"), std::string::npos) << line;
    auto cutterRow = [&] {
        for (const auto& row : watch.setups())
            if (row.size() == 5 && row[0] == "Shop cutter")
                return row;
        return std::vector<std::string>(5);
    };
    ASSERT_TRUE(watch.until([&] { return cutterRow()[1] == "cutter"; }, std::chrono::seconds(30)))
        << watch.said();
    if (cutterRow()[3] != "active") {
        press("Activate");
        ASSERT_TRUE(watch.until([&] { return cutterRow()[3] == "active"; }, std::chrono::seconds(30)))
            << watch.said();
    }
    ACutFileHeader header;
    header.jobName = "Sign";
    header.scaledWidth = 4.0;
    header.scaledHeight = 2.0;
    header.mediaWidth = 14.0;
    header.mediaHeight = 8.0;
    ACutFileWriter writer(header);
    const double frame[10] = {0, 0, 4, 0, 4, 2, 0, 2, 0, 0};
    writer.AddContour(frame, 5);
    const double cross[4] = {0.5, 0.5, 3.5, 1.5};
    writer.AddContour(cross, 2);
    writer.End();
    const fs::path staged = folder.path() / "sign.plt";
    ASSERT_TRUE(writer.Save(staged.string()));
    fs::rename(staged, fs::path(cutterRow()[4]) / "sign.plt");
    ASSERT_TRUE(watch.until([&] { return watch.jobs().size() == 1 && watch.jobs()[0].name == "sign.plt"; },
                            std::chrono::seconds(60)))
        << watch.said();
    const unsigned cut = watch.jobs()[0].id;
    ASSERT_TRUE(selectJob(cut)) << watch.said();
    bool shown = false;
    for (int attempt = 0; attempt < 20 && !shown; ++attempt) {
        press("Preview");
        shown = watch.line("queue: preview job " + std::to_string(cut), line, std::chrono::seconds(10)) &&
                line.find("none yet") == std::string::npos;
        if (!shown)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_TRUE(shown) << watch.said();
    picture("cut-preview");
#endif

    // Closing the window ends the core and the program.
    run({"wmctrl", "-i", "-c", windowId}, env);
    ASSERT_TRUE(watch.line("queue: core ended through QuellixExit", line, std::chrono::seconds(60)))
        << watch.said();
    EXPECT_EQ(host.wait(std::chrono::seconds(60)), 0) << watch.said();
}

#ifdef VX_HAS_LINK_CLIENT
// A client of the link (the design host's "Send to Production", vx-pm) that records what the
// queue-window host answers.
class LinkClient : public ABasicClient
{
  public:
    explicit LinkClient(const std::string& name) : ABasicClient(signature(name)) {}
    int RcvMsgHandler(uint32_t id, const char*, uint32_t, int) override
    {
        ids.push_back(id);
        return 1;
    }
    // Pumps until a message `id` arrived (bounded).
    bool awaits(uint32_t id, std::chrono::seconds limit)
    {
        const auto until = Clock::now() + limit;
        while (Clock::now() < until) {
            PumpMessages(50);
            for (uint32_t got : ids)
                if (got == id)
                    return true;
        }
        return false;
    }
    std::vector<uint32_t> ids;

  private:
    static ACMSignature signature(const std::string& name)
    {
        ACMSignature sig;
        sig.SetVersion(1, 1);
        sig.SetFlags(ACMSignature::kFlagNumbered);
        sig.SetComputerName(name);
        return sig;
    }
};

// A loopback port nobody listens on (asked of the kernel, then given back).
int unusedPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    const bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0;
    ::close(s);
    return ok ? ntohs(a.sin_port) : 0;
}

// The queue-window host admits and answers link clients, over TCP and its local socket, from the
// same loop that serves the window; and the first click on its tool bar after the start is taken.
TEST(QueueDesktop, ServesLinkClientsAndTakesTheFirstClick)
{
    Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    TempFolder folder("queue-link");
    const fs::path home = folder.path() / "home";
    const fs::path user = folder.path() / "user";
    fs::create_directories(user);
    const int port = unusedPort();
    ASSERT_NE(port, 0);
    const auto env = environmentWith({{"DISPLAY", server.display()},
                                      {"VX_DISPLAY", ""},
                                      {"VX_USER_DIR", user.string()},
                                      {"VX_COMM_DIR", folder.path().string()},
                                      {"VX_COMM_PORT", std::to_string(port)},
                                      {"LSAN_OPTIONS", leakOptions()},
                                      {"VX_INPUT_TRACE", (folder.path() / "input").string()}});
    DesktopManager wm(env);
    ASSERT_TRUE(wm.running()) << "openbox did not start";
    InputTrace trace(folder.path() / "input");
    DesktopInput input(env, trace);
    input.moveTo(799, 599);
    Child host({VX_HOST_PRODUCTION, "--home", home.string()}, env, false);
    ASSERT_TRUE(host.started());
    QueueWatch watch(host);
    std::string line;
    ASSERT_TRUE(watch.line("queue: ready client ", line, std::chrono::seconds(240))) << watch.said();
    std::vector<std::string> w = words(line);
    ASSERT_EQ(w.size(), 7u) << line;
    const int readyLeft = std::stoi(w[3]), readyTop = std::stoi(w[4]);
    ASSERT_TRUE(watch.line("queue: button New at", line, std::chrono::seconds(30))) << watch.said();
    w = words(line);
    int newX = std::stoi(w[w.size() - 2]), newY = std::stoi(w[w.size() - 1]);

    // Sending to the host: admitted, and a question answered, over TCP and over the local socket.
    LinkClient tcp("design-station");
    ASSERT_EQ(tcp.ConnectTcp("127.0.0.1", port, 20000), 1)
        << "no production host at the port: " << watch.said();
    const uint8_t question[12] = {};
    ASSERT_EQ(tcp.SendBody(0x2200, question, sizeof question), 1);
    EXPECT_TRUE(tcp.awaits(0x2200, std::chrono::seconds(20))) << "the setup count is not answered";
    LinkClient local("design-station");
    ::setenv("VX_COMM_DIR", folder.path().c_str(), 1); // where this process looks for the socket
    const int localAdmitted = local.ConnectLocal("PRODUCTION", "PRODUCTION", 20000, port);
    ::unsetenv("VX_COMM_DIR");
    ASSERT_EQ(localAdmitted, 1) << watch.said();
    ASSERT_EQ(local.SendBody(0x2200, question, sizeof question), 1);
    EXPECT_TRUE(local.awaits(0x2200, std::chrono::seconds(20)));
    tcp.Close();
    local.Close();

    // One click on "New" opens the setup dialog.
    const std::string windowId =
        windowMatching("^Vexto Production Manager", env, scaled(std::chrono::seconds(30)));
    ASSERT_FALSE(windowId.empty()) << watch.said();
    const std::vector<int> origin = settledOrigin(windowId, env);
    ASSERT_EQ(origin.size(), 2u);
    newX += origin[0] - readyLeft;
    newY += origin[1] - readyTop;
    // The click is the first the program receives: the input trace says it arrived (it is sent
    // again only when the X server lost it), and the dialog says the program took it.
    ASSERT_TRUE(input.activate(windowId));
    input.parkAt(799, 599);
    input.clicksFor("Vexto Production Manager");
    ASSERT_TRUE(input.click(newX, newY)) << trace.tail();
    const std::string dialog = windowMatching("^New setup$", env, scaled(std::chrono::seconds(20)));
    ASSERT_FALSE(dialog.empty()) << "the first click was lost: " << watch.said() << trace.tail();
    ASSERT_TRUE(input.key("Escape", dialog)) << trace.tail();
    EXPECT_TRUE(watch.line("queue: new setup cancelled", line, scaled(std::chrono::seconds(20))))
        << watch.said();

    run({"wmctrl", "-i", "-c", windowId}, env);
    ASSERT_TRUE(watch.line("queue: core ended through QuellixExit", line, std::chrono::seconds(60)))
        << watch.said();
    EXPECT_EQ(host.wait(std::chrono::seconds(60)), 0) << watch.said();
}
#endif

#endif

} // namespace
