/*
 * Turns the user's ports.map into bindings. A lookup reads the whole file under a size limit,
 * parses it line by line and compares names in a normalised form. Nothing is cached, so an edit to
 * the file counts from the next lookup. Problems are gathered along the way and go either to the
 * caller or to standard error; they never stop the remaining lines from being parsed.
 */
#include "linux/APortMap.h"

#include "linux/AUserFolders.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Brings a name to the form used for comparing: " com1: " becomes "COM1". Only one colon is
// removed, and the cast to unsigned char is needed because toupper is undefined for negative
// values.
std::string plainName(const std::string& name)
{
    std::string plain = trimmed(name);
    if (!plain.empty() && plain.back() == ':')
        plain.pop_back();
    for (char& c : plain)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return plain;
}

bool readNumber(const std::string& text, unsigned& value)
{
    unsigned parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // The whole text must be a number other than zero that fits. Otherwise `value` keeps what it
    // had, so "baud=19200x" leaves the default of 9600 in place.
    if (error != std::errc() || end != text.data() + text.size() || parsed == 0)
        return false;
    value = parsed;
    return true;
}

} // namespace

bool vxSamePortName(const std::string& a, const std::string& b)
{
    return plainName(a) == plainName(b);
}

namespace
{

// Whether `line` is UTF-8 text without control characters (a tab and a carriage return pass).
bool isText(const std::string& line)
{
    for (size_t i = 0; i < line.size();) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7F)
                return false;
            ++i;
            continue;
        }
        // The lead byte gives the length of the sequence: 0xC3 gives 2, 0xE2 gives 3, and a stray
        // 0x80 gives 0. Bytes above 0xF4 come out as 3 here and are refused by the next test,
        // which also keeps the loop below from reading past the end of the line.
        const size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        if (!length || c > 0xF4 || i + length > line.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(line[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

std::string mapPath()
{
    return vxUserFolderPath() + "/ports.map";
}

} // namespace

std::vector<APortBinding> vxParsePortMap(const std::string& text, std::vector<std::string>* problems)
{
    std::vector<APortBinding> bindings;
    const auto problem = [&](size_t number, const std::string& what) {
        if (problems)
            problems->push_back("ports.map line " + std::to_string(number) + ": " + what);
    };
    size_t number = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        // Counts skipped, blank and comment lines too, so the number in a problem matches the one
        // an editor shows.
        ++number;
        const size_t length = end - at;
        // Measured before the line is copied or parsed; exactly 1024 bytes still pass.
        if (length > kPortMapLineLimit) {
            problem(number, "longer than " + std::to_string(kPortMapLineLimit) + " bytes; skipped");
            at = end + 1;
            continue;
        }
        std::string line = text.substr(at, length);
        // Moved on before the checks, so every `continue` below goes to the next line. After a
        // last line without a newline this lies past the end, which ends the loop.
        at = end + 1;
        if (!isText(line)) {
            problem(number, "not text (a control character or bytes that are no UTF-8); skipped");
            continue;
        }
        line = trimmed(line);
        if (line.empty() || line[0] == '#')
            continue;
        // The first '=' divides the line, so those in options such as "baud=19200" stay in the
        // right-hand part.
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        APortBinding binding;
        binding.name = trimmed(line.substr(0, equals));
        std::istringstream rest(line.substr(equals + 1));
        rest >> binding.target;
        if (binding.name.empty() || binding.target.empty())
            continue;
        std::string option;
        // Options may come in any order. Unknown words are passed over, and a repeated option
        // takes its last valid value.
        while (rest >> option) {
            if (option.rfind("baud=", 0) == 0)
                readNumber(option.substr(5), binding.baud);
            else if (option.rfind("timeout=", 0) == 0)
                readNumber(option.substr(8), binding.timeoutMs);
        }
        bindings.push_back(binding);
    }
    return bindings;
}

std::vector<APortBinding> vxReadPortMap(std::vector<std::string>* problems)
{
    std::vector<std::string> found;
    std::string text;
    const std::string path = mapPath();
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOFOLLOW makes it
    // fail with ELOOP when ports.map itself is a link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // A missing map is normal: it is not reported, and the empty text yields no bindings.
        if (errno != ENOENT)
            found.push_back(path + " is not read: " +
                            (errno == ELOOP ? std::string("it is a symbolic link") : std::strerror(errno)));
    } else {
        struct stat st {
        };
        // Checks the open descriptor rather than the path, so the file examined is the one read
        // below, even if the path is replaced meanwhile.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            found.push_back(path + " is not read: it is not a regular file");
        } else if (static_cast<unsigned long long>(st.st_size) > kPortMapLimit) {
            found.push_back(path + " is not read: it is larger than " + std::to_string(kPortMapLimit) +
                            " bytes");
        } else {
            char block[4096];
            for (;;) {
                const ssize_t got = ::read(fd, block, sizeof block);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    break;
                text.append(block, static_cast<size_t>(got));
                // The size seen by fstat may be out of date by now. One block can carry the text
                // up to 4096 bytes past the limit; it is cut back to 65536 and then to just after
                // the last newline, so no half line is parsed as a binding. Without a newline
                // nothing is left.
                if (text.size() > kPortMapLimit) {
                    // Grown while read: what was read stands, cut at its last whole line.
                    text.resize(kPortMapLimit);
                    text.erase(text.find_last_of('\n') == std::string::npos ? 0
                                                                            : text.find_last_of('\n') + 1);
                    found.push_back(path + " grew past " + std::to_string(kPortMapLimit) +
                                    " bytes while read; the rest is not read");
                    break;
                }
            }
        }
        ::close(fd);
    }
    // Adds its problems after those of reading the file, so `found` holds both kinds in order.
    std::vector<APortBinding> bindings = vxParsePortMap(text, &found);
    if (problems) {
        problems->insert(problems->end(), found.begin(), found.end());
    } else if (!found.empty()) {
        // Told once, not at every port that is looked up.
        static std::mutex lock;
        static std::vector<std::string> told;
        std::lock_guard<std::mutex> hold(lock);
        // Compares with the set printed last, as a whole: one changed line prints all of them
        // again. The lock covers both the comparison and the update, as lookups may come from
        // several threads.
        if (found != told) {
            for (const std::string& line : found)
                std::fprintf(stderr, "%s\n", line.c_str());
            told = found;
        }
    }
    return bindings;
}

std::optional<APortBinding> vxFindPortBinding(const std::string& name)
{
    // The first match in file order wins when a port is bound twice. The binding is returned as a
    // copy, since the list ends with the loop.
    for (const APortBinding& binding : vxReadPortMap())
        if (vxSamePortName(binding.name, name))
            return binding;
    return std::nullopt;
}
