// The test plotter (bin/vx_test_plotter) as a child of a test: started in a folder of the test's
// own, it records every byte it receives to "plotter.hpgl" there and, when stopped, renders the
// pen-down strokes to "plotter.png" and writes "plotter.state" ("key value" lines). slavePath() is
// the pty to bind a serial port name to (a "ports.map" line "COM1: = <slavePath>").
// Needs VX_BINARY_DIR (every test program has it).
#pragma once

#include "support/ChildProcess.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vxtest
{

class TestPlotter
{
  public:
    // `media`: the hard-clip area in plotter units that the size queries answer ("W,H").
    explicit TestPlotter(const std::filesystem::path& folder, const std::string& media = "24384,48768",
                         std::vector<std::string> extra = {})
        : m_folder(folder)
    {
        std::vector<std::string> argv = {program(),
                                         "--record",
                                         (folder / "plotter.hpgl").string(),
                                         "--png",
                                         (folder / "plotter.png").string(),
                                         "--state",
                                         (folder / "plotter.state").string(),
                                         "--media",
                                         media,
                                         "--idle-ms",
                                         "120000",
                                         "--max-ms",
                                         "300000"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        m_child = std::make_unique<Child>(argv, environmentWith({}), false);
        std::string line;
        if (m_child->started() && m_child->waitFor("slave ", line, std::chrono::seconds(20)))
            m_slave = line.substr(6);
    }
    ~TestPlotter() { stop(); }
    TestPlotter(const TestPlotter&) = delete;
    TestPlotter& operator=(const TestPlotter&) = delete;

    static std::string program() { return VX_BINARY_DIR "/bin/vx_test_plotter"; }

    bool ready() const { return !m_slave.empty(); }
    const std::string& slavePath() const { return m_slave; }

    // Every byte received so far.
    std::string recorded() const { return readAll(m_folder / "plotter.hpgl"); }
    // Waits (bounded) until the record holds `text`.
    bool waitForRecorded(const std::string& text,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20)) const
    {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            if (recorded().find(text) != std::string::npos)
                return true;
            if (Clock::now() >= deadline)
                return false;
            usleep(10000);
        }
    }
    // Ends the plotter (SIGTERM) and waits for its picture; the exit code, or -1.
    int stop()
    {
        if (!m_child || !m_child->started())
            return m_exit;
        kill(m_child->pid(), SIGTERM);
        m_exit = m_child->wait(std::chrono::seconds(20));
        m_child->stop();
        m_child.reset();
        return m_exit;
    }
    std::filesystem::path pngPath() const { return m_folder / "plotter.png"; }
    // The state written at the end ("segments", "strokes", "pen", "velocity", "force", "bytes",
    // "down": 1 while the pen is down, "origin": where IN last set the origin along the media).
    std::map<std::string, std::string> state() const
    {
        std::map<std::string, std::string> out;
        std::istringstream in(readAll(m_folder / "plotter.state"));
        std::string key, value;
        while (in >> key >> value)
            out[key] = value;
        return out;
    }

  private:
    static std::string readAll(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path m_folder;
    std::unique_ptr<Child> m_child;
    std::string m_slave;
    int m_exit = -1;
};

} // namespace vxtest
