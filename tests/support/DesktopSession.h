// What the desktop tests need around their own Xvfb: openbox running on it, the id of a window by
// its title (wmctrl), where a window's client area lies on the screen (xwininfo), and a screenshot
// of a rectangle of the screen. Every wait is bounded.
#pragma once

#include "support/ChildProcess.h"

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vxtest
{

// openbox on the test's server, running once wmctrl finds it (bounded).
class DesktopManager
{
  public:
    explicit DesktopManager(const std::vector<std::string>& env) : m_wm({"openbox"}, env, false)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (m_wm.started() && Clock::now() < deadline && !m_running) {
            m_running = run({"wmctrl", "-m"}, env) == 0;
            if (!m_running)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    bool running() const { return m_running; }

  private:
    Child m_wm;
    bool m_running = false;
};

// The id of a window whose title matches `pattern` (wmctrl's list), polled up to `limit`.
inline std::string windowMatching(const std::string& pattern, const std::vector<std::string>& env,
                                  std::chrono::milliseconds limit)
{
    const std::regex title(pattern);
    const auto deadline = Clock::now() + limit;
    do {
        Child list({"wmctrl", "-l"}, env, false);
        std::string line, found;
        while (list.started() && list.readLine(line, std::chrono::seconds(10))) {
            std::istringstream in(line);
            std::string id, desktop, machine, name;
            in >> id >> desktop >> machine;
            std::getline(in >> std::ws, name);
            if (found.empty() && std::regex_search(name, title))
                found = id;
        }
        list.wait(std::chrono::seconds(10));
        if (!found.empty())
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (Clock::now() < deadline);
    return {};
}

// Where the client area of window `id` lies on the screen (xwininfo); empty when unknown.
inline std::vector<int> clientOrigin(const std::string& id, const std::vector<std::string>& env)
{
    Child info({"xwininfo", "-id", id}, env, false);
    std::vector<int> origin(2, 0);
    int found = 0;
    std::string line;
    while (info.started() && info.readLine(line, std::chrono::seconds(10)))
        for (int axis = 0; axis < 2; ++axis) {
            const std::string label = std::string("Absolute upper-left ") + (axis == 0 ? "X:" : "Y:");
            if (const auto at = line.find(label); at != std::string::npos) {
                origin[axis] = std::stoi(line.substr(at + label.size()));
                ++found;
            }
        }
    info.wait(std::chrono::seconds(10));
    return found == 2 ? origin : std::vector<int>{};
}

// The screen's rectangle (left, top, right, bottom) as raw RGB, also kept as `png`.
inline std::string shot(const std::vector<int>& r, const std::filesystem::path& png,
                        const std::vector<std::string>& env)
{
    const std::string crop = std::to_string(r[2] - r[0]) + "x" + std::to_string(r[3] - r[1]) + "+" +
                             std::to_string(r[0]) + "+" + std::to_string(r[1]);
    const std::filesystem::path raw = png.parent_path() / (png.stem().string() + ".rgb");
    if (run({"import", "-window", "root", "-crop", crop, "+repage", png.string()}, env) != 0 ||
        run({"convert", png.string(), "-depth", "8", "rgb:" + raw.string()}, env) != 0)
        return {};
    return readFile(raw);
}

} // namespace vxtest
