// What the desktop tests need around their own Xvfb: openbox running on it, the id of a window by
// its title (wmctrl), where a window's client area lies on the screen (xwininfo), a screenshot of a
// rectangle of the screen, and keys and clicks that wait for the program to acknowledge them
// (DesktopInput). Every wait is bounded, and the bounds grow with how loaded the machine is.
#pragma once

#include "support/ChildProcess.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <sched.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vxtest
{

// openbox on the test's server, running once wmctrl finds it (bounded).
class DesktopManager
{
  public:
    explicit DesktopManager(const std::vector<std::string>& env) : m_wm({"openbox"}, env, false)
    {
        // The bound only ends a window manager that never comes: a loaded machine starting
        // several at once takes far longer than the usual moment.
        const auto deadline = Clock::now() + std::chrono::seconds(60);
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

// The windows the window manager lists (wmctrl): each one's id and title.
inline std::vector<std::pair<std::string, std::string>> windowList(const std::vector<std::string>& env)
{
    std::vector<std::pair<std::string, std::string>> out;
    Child list({"wmctrl", "-l"}, env, false);
    std::string line;
    while (list.started() && list.readLine(line, std::chrono::seconds(10))) {
        std::istringstream in(line);
        std::string id, desktop, machine, name;
        in >> id >> desktop >> machine;
        std::getline(in >> std::ws, name);
        if (!id.empty())
            out.emplace_back(id, name);
    }
    list.wait(std::chrono::seconds(10));
    return out;
}

// The id of a window whose title matches `pattern` (wmctrl's list), polled up to `limit`.
inline std::string windowMatching(const std::string& pattern, const std::vector<std::string>& env,
                                  std::chrono::milliseconds limit)
{
    const std::regex title(pattern);
    const auto deadline = Clock::now() + limit;
    do {
        for (const auto& [id, name] : windowList(env))
            if (std::regex_search(name, title))
                return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (Clock::now() < deadline);
    return {};
}

// The id of a window the window manager lists that is not among `known` (a box a program has just
// put up), polled up to `limit`; empty when none came.
inline std::string newWindow(const std::vector<std::string>& known, const std::vector<std::string>& env,
                             std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    do {
        for (const auto& [id, name] : windowList(env))
            if (std::find(known.begin(), known.end(), id) == known.end())
                return id;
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

// How many times longer than on an idle machine a step may take here: twice under the sanitizers,
// and as many times more as the load exceeds the cores the test may use (up to 4).
inline int slowness()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const int sanitized = 2;
#else
    const int sanitized = 1;
#endif
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
    double load = 0;
    const int loaded = getloadavg(&load, 1) == 1 ? static_cast<int>(std::ceil(load / cores)) : 1;
    return sanitized * std::clamp(loaded, 1, 4);
}

// `base` (a wait on an idle machine) grown by slowness().
inline std::chrono::milliseconds scaled(std::chrono::milliseconds base)
{
    return base * slowness();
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

// Where the client area of window `id` lies once the window manager has done placing it: read
// until two readings a moment apart agree (bounded); empty when unknown.
inline std::vector<int> settledOrigin(const std::string& id, const std::vector<std::string>& env)
{
    std::vector<int> last = clientOrigin(id, env);
    const auto deadline = Clock::now() + scaled(std::chrono::seconds(10));
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        std::vector<int> now = clientOrigin(id, env);
        if ((now == last && !now.empty()) || Clock::now() >= deadline)
            return now;
        last = std::move(now);
    }
}

// A screenshot as shot() takes it, once the screen there has stopped changing (a program still
// drawing, a tooltip going): taken until two in a row agree (bounded by a scaled wait).
inline std::string settledShot(const std::vector<int>& r, const std::filesystem::path& png,
                               const std::vector<std::string>& env)
{
    std::string last = shot(r, png, env);
    const auto deadline = Clock::now() + scaled(std::chrono::seconds(10));
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::string now = shot(r, png, env);
        if ((now == last && !now.empty()) || Clock::now() >= deadline)
            return now;
        last = std::move(now);
    }
}

// A screenshot as shot() takes it, taken again until `wanted` holds for it (bounded by a scaled
// wait): the program paints after it has said what it did. The last one when it never held.
inline std::string shotWhen(const std::vector<int>& r, const std::filesystem::path& png,
                            const std::vector<std::string>& env,
                            const std::function<bool(const std::string&)>& wanted)
{
    const auto deadline = Clock::now() + scaled(std::chrono::seconds(10));
    for (;;) {
        std::string now = shot(r, png, env);
        if ((!now.empty() && wanted(now)) || Clock::now() >= deadline)
            return now;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// The input trace the SDL display back end writes when VX_INPUT_TRACE names a file: one line for
// each key pressed ("key z ctrl | title"), text typed ("text a | title"), button pressed or
// released ("press 1 x y | title", screen position), pointer moved with a button held ("move x y")
// and wheel turned ("wheel -1"), and the desktop's focus given or taken ("focus in", "focus out"),
// in the window titled after the bar. Several programs may write it.
class InputTrace
{
  public:
    explicit InputTrace(std::filesystem::path path) : m_path(std::move(path)) {}
    const std::filesystem::path& path() const { return m_path; }

    // Lines written since the last call (whole lines only).
    std::vector<std::string> fresh()
    {
        std::vector<std::string> out;
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            return out;
        char chunk[4096];
        ssize_t got;
        while ((got = pread(fd, chunk, sizeof chunk, m_offset)) > 0) {
            m_offset += got;
            m_partial.append(chunk, static_cast<std::size_t>(got));
        }
        ::close(fd);
        for (std::size_t end; (end = m_partial.find('\n')) != std::string::npos;) {
            out.push_back(m_partial.substr(0, end));
            m_partial.erase(0, end + 1);
        }
        m_all.insert(m_all.end(), out.begin(), out.end());
        return out;
    }
    // Waits up to `limit` for a new line that `match` accepts; lines before it are passed over.
    bool waitFor(const std::function<bool(const std::string&)>& match, std::chrono::milliseconds limit,
                 std::string* found = nullptr)
    {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            for (const std::string& line : fresh())
                if (match(line)) {
                    if (found)
                        *found = line;
                    return true;
                }
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The last lines read, for a failure's message.
    std::string tail(std::size_t count = 12) const
    {
        std::string text;
        for (std::size_t at = m_all.size() > count ? m_all.size() - count : 0; at < m_all.size(); ++at)
            text += m_all[at] + "\n";
        return "input trace:\n" + text;
    }

  private:
    std::filesystem::path m_path;
    off_t m_offset = 0;
    std::string m_partial;
    std::vector<std::string> m_all;
};

// Keys, clicks, drags and typing sent with xdotool that each wait for the program's input trace
// to show they arrived, and are sent again (a bounded number of times) when the X server lost
// them, most often to a window that had the focus or the pointer a moment before. An input that
// arrived is never sent again: a second Ctrl+Z would undo twice. Keys first make the target window
// the active one (when one is named) and check that it is. Each returns false when the input never
// arrived; the caller then waits for nothing.
class DesktopInput
{
  public:
    DesktopInput(const std::vector<std::string>& env, InputTrace& trace) : m_env(env), m_trace(trace) {}

    // Where the pointer goes after each click when asked (a corner, so that no tooltip shows).
    void parkAt(int x, int y) { m_park = {x, y}; }
    // The title (its start) of the windows clicks are meant for: a press another window took (a
    // tooltip shown over the place) never reached its target, and is made again once the pointer
    // has been away and the tooltip gone.
    void clicksFor(const std::string& title) { m_window = title; }

    // Makes window `id` (wmctrl's or xdotool's id) the active one, the one keys go to (bounded).
    bool activate(const std::string& id)
    {
        if (id.empty())
            return false;
        const unsigned long wanted = std::stoul(id, nullptr, 0);
        if (focused() == wanted)
            return true;
        for (int attempt = 0; attempt < 4; ++attempt) {
            // --sync waits without a bound of its own under load: the focus is polled instead.
            run({"xdotool", "windowactivate", id}, m_env, scaled(std::chrono::seconds(5)));
            const auto deadline = Clock::now() + scaled(std::chrono::seconds(2));
            do {
                if (focused() == wanted)
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            } while (Clock::now() < deadline);
        }
        return false;
    }

    // A key or a chord in xdotool's words ("ctrl+z", "Return"), to window `id` when one is given
    // (made active first), else to the window that has the focus.
    bool key(const std::string& chord, const std::string& id = {})
    {
        const std::string wanted = traceKeyOf(chord);
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            if (!id.empty())
                activate(id);
            m_trace.fresh();
            run({"xdotool", "key", "--clearmodifiers", chord}, m_env);
            std::string line;
            if (m_trace.waitFor([](const std::string& l) { return l.rfind("key ", 0) == 0; }, ackLimit(),
                                &line))
                return line.rfind(wanted, 0) == 0;
        }
        return false;
    }
    // Keys, then text, sent at once by one xdotool: the program gets them without the pauses that
    // separately acknowledged inputs leave on a loaded machine, so that a control that acts on a
    // pause after the last key (a preference page takes an edited field's value 4 s after it)
    // sees none in the middle. Acknowledged together; sent again whole when not all arrived, so the
    // keys must make the text's place the same each time (End and enough BackSpaces to empty a
    // field). The text is of characters the keyboard has.
    bool burst(const std::vector<std::string>& keys, const std::string& text, const std::string& id = {})
    {
        std::vector<std::string> wanted;
        for (const std::string& k : keys)
            wanted.push_back(traceKeyOf(k));
        for (char c : text)
            wanted.push_back("text " + std::string(1, c) + " | ");
        if (wanted.empty())
            return true;
        std::vector<std::string> command{"xdotool", "key", "--clearmodifiers"};
        command.insert(command.end(), keys.begin(), keys.end());
        if (!text.empty())
            command.insert(command.end(), {"type", "--clearmodifiers", "--delay", "40", text});
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            if (!id.empty())
                activate(id);
            m_trace.fresh();
            run(command, m_env);
            // The wanted lines in their order; others (the keys of the text) between them.
            std::size_t next = 0;
            if (m_trace.waitFor(
                    [&](const std::string& l) {
                        if (l.rfind(wanted[next], 0) == 0)
                            ++next;
                        return next == wanted.size();
                    },
                    ackLimit() * 2))
                return true;
        }
        return false;
    }
    // The same key `times` times, each acknowledged.
    bool keys(const std::string& chord, int times, const std::string& id = {})
    {
        for (int i = 0; i < times; ++i)
            if (!key(chord, id))
                return false;
        return true;
    }
    // Text typed one character at a time, each acknowledged by the program's text input.
    bool type(const std::string& text, const std::string& id = {})
    {
        if (!id.empty())
            activate(id);
        for (std::size_t at = 0; at < text.size();) {
            // One UTF-8 character.
            std::size_t length = 1;
            const auto lead = static_cast<unsigned char>(text[at]);
            if (lead >= 0xF0)
                length = 4;
            else if (lead >= 0xE0)
                length = 3;
            else if (lead >= 0xC0)
                length = 2;
            const std::string character = text.substr(at, length);
            bool arrived = false;
            for (int attempt = 0; attempt < kAttempts && !arrived; ++attempt) {
                if (attempt > 0 && !id.empty())
                    activate(id);
                m_trace.fresh();
                // xdotool maps a character the keyboard lacks to a spare key for the moment: the
                // pause lets the program see the new map before the key.
                run({"xdotool", "type", "--clearmodifiers", "--delay", "80", character}, m_env);
                arrived = m_trace.waitFor(
                    [&](const std::string& l) { return l.rfind("text " + character + " | ", 0) == 0; },
                    ackLimit());
            }
            if (!arrived)
                return false;
            at += length;
        }
        return true;
    }

    // A click of `button` (1 left, 3 right) at screen position (x, y).
    bool click(int x, int y, int button = 1)
    {
        const std::string b = std::to_string(button);
        bool done = false;
        for (int attempt = 0; attempt < kAttempts && !done; ++attempt) {
            m_trace.fresh();
            pressAt(x, y, b);
            std::string line;
            if (!m_trace.waitFor(starting("press " + b + " "), ackLimit(), &line)) {
                run({"xdotool", "mouseup", b}, m_env); // the press went elsewhere: so does this
                continue;
            }
            done = release(button);
            const std::size_t bar = line.find(" | ");
            if (done && !m_window.empty() && bar != std::string::npos &&
                line.compare(bar + 3, m_window.size(), m_window) != 0) {
                done = false;
                moveTo(x + 40, y + 40);
                std::this_thread::sleep_for(scaled(std::chrono::seconds(2)));
            }
        }
        if (m_park)
            moveTo((*m_park)[0], (*m_park)[1]);
        return done;
    }
    bool click(const std::vector<int>& at, int button = 1) { return click(at[0], at[1], button); }
    bool click(const std::string& x, const std::string& y, int button = 1)
    {
        return click(std::stoi(x), std::stoi(y), button);
    }
    // Two clicks as quick as a person's double click.
    bool doubleClick(int x, int y)
    {
        moveTo(x, y);
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            m_trace.fresh();
            run({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"}, m_env);
            int presses = 0;
            if (m_trace.waitFor(
                    [&](const std::string& l) { return l.rfind("release 1 ", 0) == 0 && ++presses == 2; },
                    ackLimit()))
                return true;
            if (presses > 0)
                return false; // one arrived: sending both again would make three
        }
        return false;
    }

    // The button pressed at (x, y) and held.
    bool press(int x, int y, int button = 1)
    {
        const std::string b = std::to_string(button);
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            m_trace.fresh();
            pressAt(x, y, b);
            if (m_trace.waitFor(starting("press " + b + " "), ackLimit()))
                return true;
            run({"xdotool", "mouseup", b}, m_env);
        }
        return false;
    }
    // The pointer moved to (x, y) with a button held: acknowledged by the program's move.
    bool dragTo(int x, int y)
    {
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            if (attempt > 0)
                moveTo(x + 1, y); // the server sends no motion for a move to where the pointer is
            m_trace.fresh();
            moveTo(x, y);
            if (m_trace.waitFor(starting("move "), ackLimit()))
                return true;
        }
        return false;
    }
    // The button let go where the pointer is.
    bool release(int button = 1)
    {
        const std::string b = std::to_string(button);
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            m_trace.fresh();
            run({"xdotool", "mouseup", b}, m_env);
            if (m_trace.waitFor(starting("release " + b + " "), ackLimit()))
                return true;
            // The server lets go of a button that is not down without a word: pressed again.
            run({"xdotool", "mousedown", b}, m_env);
        }
        return false;
    }
    // A drag from one place to another in `steps` moves, each acknowledged.
    bool drag(int x0, int y0, int x1, int y1, int steps = 4)
    {
        if (!press(x0, y0))
            return false;
        bool moved = true;
        for (int step = 1; step <= steps && moved; ++step)
            moved = dragTo(x0 + (x1 - x0) * step / steps, y0 + (y1 - y0) * step / steps);
        return release() && moved;
    }
    // Turns of the wheel over (x, y): negative towards the user (xdotool's button 5), with the
    // modifier `held` ("ctrl") down when one is given.
    bool wheel(int x, int y, int notches, const std::string& held = {})
    {
        moveTo(x, y);
        const std::string b = notches < 0 ? "5" : "4";
        const std::string wanted = "wheel " + std::to_string(notches < 0 ? -1 : 1) + " " +
                                   (held.empty() ? std::string("-") : held) + " ";
        for (int turn = 0; turn < std::abs(notches); ++turn) {
            bool arrived = false;
            for (int attempt = 0; attempt < kAttempts && !arrived; ++attempt) {
                m_trace.fresh();
                if (held.empty())
                    run({"xdotool", "click", b}, m_env);
                else
                    run({"xdotool", "keydown", held, "click", b, "keyup", held}, m_env);
                std::string line;
                arrived = m_trace.waitFor(starting("wheel "), ackLimit(), &line);
                if (arrived && line.rfind(wanted, 0) != 0)
                    return false; // arrived, but not as sent
            }
            if (!arrived)
                return false;
        }
        return true;
    }

    // The pointer moved (no button held, nothing to acknowledge); true once the server has it there.
    // xdotool's --sync waits for the pointer to move, some 15 s when it is already at the place, so
    // a move to where the pointer stands is not sent.
    bool moveTo(int x, int y)
    {
        if (pointerIsAt(x, y))
            return true;
        return run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)}, m_env,
                   scaled(std::chrono::seconds(10))) == 0;
    }

    // Whether the server has the pointer at (x, y).
    bool pointerIsAt(int x, int y) const
    {
        Child ask({"xdotool", "getmouselocation", "--shell"}, m_env, false);
        int seen = 0;
        std::string line;
        while (ask.started() && seen < 2 && ask.readLine(line, scaled(std::chrono::seconds(5)))) {
            if (line == "X=" + std::to_string(x) || line == "Y=" + std::to_string(y))
                ++seen;
        }
        ask.wait(std::chrono::seconds(5));
        return seen == 2;
    }

    // The window that has the keyboard focus (0 when none is known).
    unsigned long focused() const
    {
        Child ask({"xdotool", "getwindowfocus"}, m_env, false);
        std::string line;
        if (!ask.started() || !ask.readLine(line, scaled(std::chrono::seconds(5))))
            return 0;
        ask.wait(std::chrono::seconds(5));
        try {
            return std::stoul(line);
        } catch (...) {
            return 0;
        }
    }

    // The start of the trace line of a key in xdotool's words: "ctrl+z" -> "key z ctrl".
    static std::string traceKeyOf(const std::string& chord)
    {
        std::vector<std::string> parts;
        std::stringstream in(chord);
        for (std::string part; std::getline(in, part, '+');)
            parts.push_back(part);
        auto lower = [](std::string text) {
            std::string out;
            for (char c : text)
                if (c != '_')
                    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            return out;
        };
        std::string name = parts.empty() ? std::string() : lower(parts.back());
        if (name == "prior")
            name = "pageup";
        else if (name == "next")
            name = "pagedown";
        std::string modifiers;
        for (const char* m : {"ctrl", "shift", "alt"})
            for (std::size_t i = 0; i + 1 < parts.size(); ++i)
                if (lower(parts[i]) == m)
                    modifiers += (modifiers.empty() ? "" : "+") + std::string(m);
        return "key " + name + " " + (modifiers.empty() ? "-" : modifiers) + " ";
    }

  private:
    static constexpr int kAttempts = 4;
    // The pointer moved and the button pressed by one xdotool, with no pause between in which a
    // tooltip could show over the place. Without --sync: the server takes the move and the press in
    // the order one connection sends them, and --sync would wait some 15 s, past this call's bound
    // on an idle machine, when the pointer already stands at the place.
    void pressAt(int x, int y, const std::string& button)
    {
        run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "mousedown", button}, m_env,
            scaled(std::chrono::seconds(10)));
    }
    // How long an input may take to reach the program: the program may be busy drawing.
    static std::chrono::milliseconds ackLimit() { return scaled(std::chrono::seconds(4)); }
    static std::function<bool(const std::string&)> starting(const std::string& prefix)
    {
        return [prefix](const std::string& l) { return l.rfind(prefix, 0) == 0; };
    }

    std::vector<std::string> m_env;
    InputTrace& m_trace;
    std::optional<std::vector<int>> m_park;
    std::string m_window;
};

} // namespace vxtest
