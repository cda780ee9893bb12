/*
 * Parses a tab-separated text file into one map on construction, answers lookups from that map,
 * and writes a second map back out. A successful lookup copies its entry into the second map and a
 * newly read face is put there directly, so a face that is not asked for drops out at the next
 * write. Only put marks the cache as changed, and save writes nothing without that mark. Save
 * therefore belongs after the last find and put of a run.
 */
#include "AFontMetricsCache.h"

#include "vxutil/ASafeFile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr std::string_view kFormatLine = "vexto font metrics 1";
constexpr long long kMaxFileBytes = 8LL << 20;
constexpr size_t kFields = 9; // index, size, modified, five metrics, file

// Succeeds only when the number fills the whole text: "12x" stops at the x and fails, as does an
// empty field.
template <typename T> bool parseWhole(std::string_view text, T& value)
{
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && at == end;
}

// to_chars without a precision gives the shortest text that reads back as the same double, so
// metrics survive the round trip exactly.
void appendNumber(std::string& out, double value)
{
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    out.append(text, ec == std::errc() ? end : text);
}

} // namespace

AFontMetricsCache::AFontMetricsCache(std::string path) : m_path(std::move(path))
{
    read();
}

std::string AFontMetricsCache::keyOf(const std::string& file, int index)
{
    // The index goes first because it cannot contain a tab: save splits at the first tab, and a
    // file name with tabs stays whole.
    return std::to_string(index) + "\t" + file;
}

bool AFontMetricsCache::stamp(const std::string& file, long long& size, long long& modified) const
{
    struct stat st {
    };
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    size = static_cast<long long>(st.st_size);
    // Seconds and nanoseconds become one number: 5 s and 7 ns give 5000000007.
    modified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}

void AFontMetricsCache::read()
{
    if (m_path.empty())
        return;
    // O_NONBLOCK keeps the open from waiting on a pipe without a writer, and O_NOFOLLOW refuses a
    // symbolic link as the last path component. The file type is then checked on the open
    // descriptor.
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {
    };
    std::string bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFileBytes) {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        // Drops the unfilled tail when the file ended early or a read failed.
        bytes.resize(got);
    }
    ::close(fd);
    std::string_view rest = bytes;
    bool first = true;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        if (end == std::string_view::npos)
            break; // a last line without its end is cut off: not taken
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        if (first) {
            if (line != kFormatLine)
                return;
            first = false;
            continue;
        }
        std::vector<std::string_view> fields;
        std::string_view left = line;
        // Splits off at most eight fields, so tabs in the file name stay in the ninth.
        while (fields.size() + 1 < kFields) {
            const size_t tab = left.find('\t');
            if (tab == std::string_view::npos)
                break;
            fields.push_back(left.substr(0, tab));
            left.remove_prefix(tab + 1);
        }
        fields.push_back(left); // the file name, which may hold any character but a line end
        if (fields.size() != kFields || fields.back().empty())
            continue;
        int index = 0;
        Entry entry;
        bool ok = parseWhole(fields[0], index) && index >= 0 && parseWhole(fields[1], entry.size) &&
                  entry.size >= 0 && parseWhole(fields[2], entry.modified);
        // from_chars also accepts "inf" and "nan", hence the finite check.
        for (size_t i = 0; ok && i < entry.metrics.size(); ++i)
            ok = parseWhole(fields[3 + i], entry.metrics[i]) && std::isfinite(entry.metrics[i]) &&
                 std::fabs(entry.metrics[i]) < 1000.0;
        if (ok)
            m_known[keyOf(std::string(fields.back()), index)] = entry;
    }
}

bool AFontMetricsCache::find(const std::string& file, int index, Metrics& metrics)
{
    const std::string key = keyOf(file, index);
    const auto known = m_known.find(key);
    if (known == m_known.end())
        return false;
    long long size = 0, modified = 0;
    // Any difference counts, so a file replaced by an older one is stale too.
    if (!stamp(file, size, modified) || size != known->second.size || modified != known->second.modified)
        return false;
    metrics = known->second.metrics;
    m_used[key] = known->second;
    return true;
}

void AFontMetricsCache::put(const std::string& file, int index, const Metrics& metrics)
{
    // A name with a line end cannot be written as one line; such a face is read every time.
    if (file.find('\n') != std::string::npos)
        return;
    Entry entry;
    if (!stamp(file, entry.size, entry.modified))
        return;
    entry.metrics = metrics;
    // find searches m_known alone, so this entry is first found by a cache constructed after a
    // save.
    m_used[keyOf(file, index)] = entry;
    m_changed = true;
}

bool AFontMetricsCache::save() const
{
    // Having nothing to write counts as success.
    if (!m_changed || m_path.empty())
        return true;
    std::string out(kFormatLine);
    out += '\n';
    for (const auto& [key, entry] : m_used) {
        const size_t tab = key.find('\t');
        out += key.substr(0, tab);
        out += '\t' + std::to_string(entry.size) + '\t' + std::to_string(entry.modified);
        for (double value : entry.metrics) {
            out += '\t';
            appendNumber(out, value);
        }
        out += '\t';
        out += key.substr(tab + 1);
        out += '\n';
    }
    try {
        vxSafeReplaceBytes(m_path, out.data(), out.size());
    } catch (const std::exception&) {
        // m_changed stays set, so another call tries again.
        return false;
    }
    return true;
}
