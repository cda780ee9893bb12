/*
 * Runs Samba's `net` as a child process for each request and reads its answer; nothing is
 * remembered between calls. The public methods first refuse arguments that could pass for options
 * or upset a share file, then hand a word list to run(), which finds the program, starts it, waits
 * and collects the output. Add and Delete go by the exit code alone, while Find and List also
 * parse the text line by line.
 */
#include "production/AUserShares.h"

#include "win/WinHandle.h"
#include "win/WinProcess.h"

#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr size_t kMaxOutput = size_t(1) << 20;

// A text `net` may take as one argument: not empty, no option look-alike, no control characters,
// and none of the characters Samba's share files and names cannot hold.
bool plainArgument(std::string_view text, std::string_view forbidden, size_t limit)
{
    // A leading '-' is refused because `net` would read the argument as an option.
    if (text.empty() || text.size() > limit || text.front() == '-')
        return false;
    // The unsigned type keeps bytes from 0x80 up above the control range, so UTF-8 text passes.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F || forbidden.find(static_cast<char>(c)) != std::string_view::npos)
            return false;
    return true;
}

bool shareName(std::string_view name)
{
    return plainArgument(name, "%<>*?|/\\+=;:\",[]", AUserShares::kMaxName);
}

std::string trimLine(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
    return std::string(line);
}

} // namespace

std::string AUserShares::Program()
{
    // Fixed places are tried in this order and PATH is not searched; the first match wins.
    for (const char* candidate : {"/usr/bin/net", "/usr/local/bin/net", "/bin/net"}) {
        struct stat st {
        };
        // The regular-file test is needed because access() with X_OK also succeeds on a directory
        // that can be entered.
        if (::stat(candidate, &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate, X_OK) == 0)
            return candidate;
    }
    return std::string();
}

int AUserShares::run(const std::vector<std::string>& arguments, std::string* output)
{
    const std::string program = Program();
    if (program.empty())
        return -1;
    std::vector<std::string> args;
    // A variable set to an empty text counts as unset. With one, Find("docs") runs `net -s <conf>
    // usershare info docs`.
    if (const char* conf = std::getenv("VX_SMB_CONF"); conf && *conf) {
        args.push_back("-s");
        args.push_back(conf);
    }
    args.push_back("usershare");
    args.insert(args.end(), arguments.begin(), arguments.end());

    // The child's output goes to an anonymous file; its error text is dropped (the exit code says
    // whether it worked).
    const int out = ::memfd_create("vx-net-output", MFD_CLOEXEC);
    if (out < 0)
        return -1;
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    HANDLE process = vxStartProcessWithOutput(program, args, std::string(), out, null);
    if (null >= 0)
        ::close(null);
    if (!process) {
        ::close(out);
        return -1;
    }
    // Stays -1 when the wait runs out or no exit code can be had, so callers testing for 0 see a
    // failure even if some output was written.
    int code = -1;
    if (WaitForSingleObject(process, kTimeoutMs) == WAIT_OBJECT_0) {
        DWORD exit = 0;
        if (GetExitCodeProcess(process, &exit))
            code = static_cast<int>(exit);
    } else {
        vxEndProcess(process, 255, 1000);
    }
    CloseHandle(process);
    if (output) {
        output->clear();
        char buffer[4096];
        off_t at = 0;
        for (;;) {
            // Reading at an explicit offset starts at byte 0, wherever the child's writes left the
            // position of the shared open file.
            const ssize_t n = ::pread(out, buffer, sizeof buffer, at);
            if (n <= 0)
                break;
            output->append(buffer, static_cast<size_t>(n));
            at += n;
            // The last block may overshoot the limit, so the text is cut back to exactly
            // kMaxOutput.
            if (output->size() >= kMaxOutput) {
                output->resize(kMaxOutput);
                break;
            }
        }
    }
    ::close(out);
    return code;
}

bool AUserShares::Add(const std::string& name, const std::string& path, const std::string& comment)
{
    if (!shareName(name) || path.empty() || path.front() != '/' || path.size() > 4096)
        return false;
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7F)
            return false;
    // plainArgument refuses an empty text, so an empty comment skips it.
    if (!comment.empty() && !plainArgument(comment, "\"", kMaxComment))
        return false;
    // Full access for the current user only; no guests.
    const std::string acl = "S-1-22-1-" + std::to_string(::getuid()) + ":F";
    // The arguments go by position, so an empty comment is still passed to keep the access list in
    // its place. For uid 1000 that list is "S-1-22-1-1000:F".
    return run({"add", name, path, comment, acl, "guest_ok=n"}, nullptr) == 0;
}

std::optional<AUserShares::Info> AUserShares::Find(const std::string& name)
{
    if (!shareName(name))
        return std::nullopt;
    std::string text;
    if (run({"info", name}, &text) != 0)
        return std::nullopt;
    // "[name]" then key=value lines; a share that does not exist gives no output.
    std::optional<Info> info;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = trimLine(std::string_view(text).substr(at, end - at));
        at = end + 1;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            // A second header starts another share's record; only the first is returned.
            if (info)
                break;
            info.emplace();
            info->name = line.substr(1, line.size() - 2);
            continue;
        }
        if (!info)
            continue;
        // Splits at the first '=', so a comment such as "a=b" keeps its own.
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "path")
            info->path = value;
        else if (key == "comment")
            info->comment = value;
        else if (key == "usershare_acl")
            info->acl = value;
    }
    return info;
}

bool AUserShares::Delete(const std::string& name)
{
    if (!shareName(name))
        return false;
    return run({"delete", name}, nullptr) == 0;
}

std::vector<std::string> AUserShares::List()
{
    std::vector<std::string> names;
    std::string text;
    // A failed call gives the same empty list as having no shares.
    if (run({"list"}, &text) != 0)
        return names;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = trimLine(std::string_view(text).substr(at, end - at));
        at = end + 1;
        if (!line.empty())
            names.push_back(std::move(line));
    }
    return names;
}
