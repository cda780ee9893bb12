/*
 * Reads settings from section-and-key text files, parsing the file afresh on every call and
 * keeping nothing between calls. Both public functions get their data from readSections, which
 * turns the file into an ordered list of sections with their name and value pairs. One then packs
 * the section names into the caller's buffer; the other searches the list and hands the value
 * found, or the default, to copyOut.
 */
#include "win/WinProfile.h"

#include "win/WinPath.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace
{

constexpr off_t kMaxFileBytes = 4 * 1024 * 1024;

struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;
};

std::string trim(const std::string& s)
{
    const char* blanks = " \t\r\n";
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

// The file's sections in order; false when the file cannot be read.
bool readSections(LPCSTR fileName, std::vector<Section>& out)
{
    if (!fileName || !*fileName)
        return false;
    const std::string path = vxHostPath(fileName);
    struct stat st {
    };
    // Anything but a regular file is refused before it is opened, since opening a pipe could
    // block.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    // Points into `out`, whose growth may move the sections, so it is set again after each
    // push_back. While it is null, key lines are dropped.
    Section* current = nullptr;
    while (std::getline(in, line)) {
        const std::string text = trim(line);
        if (text.empty() || text[0] == ';')
            continue;
        if (text[0] == '[') {
            const auto close = text.find(']');
            out.push_back(
                {trim(text.substr(1, close == std::string::npos ? std::string::npos : close - 1)), {}});
            current = &out.back();
            continue;
        }
        const auto eq = text.find('=');
        if (!current || eq == std::string::npos)
            continue;
        std::string value = trim(text.substr(eq + 1));
        // Trimming came first, so blanks inside the quotes survive; the length test keeps a lone
        // quote as it is.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // The split is at the first '=', so "a=b=c" gives "a" the value "b=c".
        current->values.emplace_back(trim(text.substr(0, eq)), value);
    }
    return true;
}

// With size 4, "hello" becomes "hel" and 3 is returned.
DWORD copyOut(const std::string& text, LPSTR buffer, DWORD size)
{
    if (!buffer || size == 0)
        return 0;
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

} // namespace

DWORD GetPrivateProfileSectionNames(LPSTR buffer, DWORD size, LPCSTR fileName)
{
    if (!buffer || size == 0)
        return 0;
    buffer[0] = '\0';
    if (size > 1)
        buffer[1] = '\0';
    std::vector<Section> sections;
    if (!readSections(fileName, sections))
        return 0;
    DWORD used = 0;
    // Names "ab" and "cd" need 7 bytes; with size 6 only "ab" is stored and 3 returned.
    for (const Section& section : sections) {
        // Room for the name, its zero and the list's final zero.
        if (used + section.name.size() + 2 > size)
            break;
        std::memcpy(buffer + used, section.name.data(), section.name.size());
        used += static_cast<DWORD>(section.name.size());
        buffer[used++] = '\0';
    }
    buffer[used] = '\0';
    return used;
}

DWORD GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                              LPCSTR fileName)
{
    std::vector<Section> sections;
    if (section && key && readSections(fileName, sections)) {
        for (const Section& s : sections) {
            if (strcasecmp(s.name.c_str(), section) != 0)
                continue;
            for (const auto& [name, value] : s.values)
                if (strcasecmp(name.c_str(), key) == 0)
                    return copyOut(value, buffer, size);
        }
    }
    return copyOut(defaultValue ? defaultValue : "", buffer, size);
}
