// Child processes for tests that run other programs: a child with pipes to its input and from its
// output (stopped by its process id when the object goes), a run to the end with a time limit, and
// an Xvfb server of the test's own on a free display number. Needs VX_SOURCE_DIR for leakOptions.
#pragma once

#include "support/BoundChild.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vxtest
{

using Clock = std::chrono::steady_clock;

// The current environment with `changes` applied (an empty value removes the variable). The
// test runner's shard variables stay behind: a child that is itself a test program runs all of
// its own tests, whichever shard of its parent started it.
inline std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes)
{
    std::vector<std::string> out;
    for (char** at = environ; *at; ++at) {
        const std::string entry = *at;
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "GTEST_SHARD_INDEX" || name == "GTEST_TOTAL_SHARDS" || name == "GTEST_SHARD_STATUS_FILE")
            continue;
        if (!changes.count(name))
            out.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        if (!value.empty())
            out.push_back(name + "=" + value);
    return out;
}

// A child process with pipes to its stdin and from its stdout and stderr (those that are asked
// for); stopped by its process id when the object goes, and killed with the test program.
class Child
{
  public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool input,
          int extraWriteFd = -1)
    {
        int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
        if (input && pipe2(in, O_CLOEXEC) != 0)
            return;
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            return;
        std::vector<char*> args, envs;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& e : env)
            envs.push_back(const_cast<char*>(e.c_str()));
        envs.push_back(nullptr);
        const pid_t starter = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            dieWithStarter(starter);
            if (input)
                dup2(in[0], 0);
            else
                dup2(open("/dev/null", O_RDONLY), 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            if (extraWriteFd >= 0)
                fcntl(extraWriteFd, F_SETFD, 0); // kept open across exec
            execvpe(args[0], args.data(), envs.data());
            _exit(127);
        }
        if (input) {
            close(in[0]);
            m_in = in[1];
        }
        close(out[1]);
        close(err[1]);
        m_out = out[0];
        m_err = err[0];
        fcntl(m_err, F_SETFL, O_NONBLOCK); // read what is there, never wait for more
    }
    ~Child()
    {
        stop();
        for (int fd : {m_in, m_out, m_err})
            if (fd >= 0)
                close(fd);
    }

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    void write(const std::string& text) const
    {
        if (m_in >= 0)
            (void)!::write(m_in, text.data(), text.size());
    }
    void closeInput()
    {
        if (m_in >= 0)
            close(m_in);
        m_in = -1;
    }

    // The next line of stdout, waiting up to `timeout`; false when none came.
    bool readLine(std::string& line, std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            const auto end = m_buffer.find('\n');
            if (end != std::string::npos) {
                line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                m_lines.push_back(line);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[512];
            const ssize_t got = read(m_out, chunk, sizeof chunk);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                m_ended = true; // the process closed its output (most often: it ended)
                return false;
            }
            if (got > 0)
                m_buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }
    // Reads lines until one starts with `prefix` (within `timeout`).
    bool waitFor(const std::string& prefix, std::string& line, std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        // Output that has ended brings no more lines: no use waiting out the time.
        while (Clock::now() < deadline && !(m_ended && m_buffer.find('\n') == std::string::npos))
            if (readLine(line,
                         std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())) &&
                line.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    const std::vector<std::string>& lines() const { return m_lines; }
    // Whether the process closed its output (a line not yet read may still be in hand).
    bool outputEnded() const { return m_ended; }

    // What the process wrote to stderr so far.
    std::string errorText() const
    {
        std::string text;
        char chunk[512];
        ssize_t got;
        while ((got = read(m_err, chunk, sizeof chunk)) > 0)
            text.append(chunk, static_cast<std::size_t>(got));
        return text;
    }

    // Waits up to `timeout` for the process to end; its exit code, or -1.
    int wait(std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        while (m_pid > 0) {
            int status = 0;
            const pid_t got = waitpid(m_pid, &status, WNOHANG);
            if (got == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (Clock::now() >= deadline)
                return -1;
            // The process is another program: nothing to wait on but its exit, checked briefly.
            usleep(10000);
        }
        return -1;
    }
    // Ends the process by its id: asked first, killed when it does not end within 5 s.
    void stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        if (wait(std::chrono::seconds(5)) == -1 && m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

  private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_buffer;
    std::vector<std::string> m_lines;
    bool m_ended = false;
};

// Runs a helper program to its end (at most `timeout`); its exit code, -1 on time-out.
inline int run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    Child child(argv, env, false);
    if (!child.started())
        return -1;
    return child.wait(timeout);
}

// An Xvfb of the test's own: the server picks a free display number and writes it to a pipe.
class Xvfb
{
  public:
    Xvfb()
    {
        int number[2];
        if (pipe2(number, O_CLOEXEC) != 0)
            return;
        m_server = std::make_unique<Child>(
            std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(number[1]), "-screen", "0",
                                     "800x600x24", "-nolisten", "tcp", "-noreset"},
            environmentWith({}), false, number[1]);
        close(number[1]);
        std::string digits;
        // A loaded machine starting several servers at once (each compiles its keymap) can take
        // well over the usual second; the bound only ends a server that never comes.
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline && digits.find('\n') == std::string::npos) {
            pollfd p{number[0], POLLIN, 0};
            const int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (poll(&p, 1, std::max(left, 1)) <= 0)
                continue;
            char chunk[32];
            const ssize_t got = read(number[0], chunk, sizeof chunk);
            if (got <= 0)
                break;
            digits.append(chunk, static_cast<std::size_t>(got));
        }
        close(number[0]);
        if (!digits.empty() && digits.find('\n') != std::string::npos)
            m_display = ":" + digits.substr(0, digits.find('\n'));
    }
    const std::string& display() const { return m_display; }

  private:
    std::unique_ptr<Child> m_server;
    std::string m_display;
};

// The leak checker's options for a program on the SDL display: the caller's, with the suppression
// of what libdbus keeps for the process's life.
inline std::string leakOptions()
{
    const char* given = std::getenv("LSAN_OPTIONS");
    std::string options = given && *given ? std::string(given) + ":" : std::string();
    return options + "suppressions=" VX_SOURCE_DIR "/tests/platform/ui/displayapp/lsan.supp";
}

inline std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace vxtest
