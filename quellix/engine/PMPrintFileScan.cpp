#include "quellix/engine/PMPrintFileScan.h"

#include "win/WinFile.h"
#include "win/WinKernel.h"
#include "win/WinPath.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

namespace
{

constexpr std::size_t kScanSize = 1024;
constexpr std::size_t kMaxTitle = 259;
constexpr int kMaxRenameAttempts = 100000;

std::string_view restOfLine(std::string_view text, std::string_view key)
{
    const auto at = text.find(key);
    if (at == std::string_view::npos)
        return {};
    std::string_view rest = text.substr(at + key.size());
    const auto end = rest.find_first_of("\r\n");
    return end == std::string_view::npos ? rest : rest.substr(0, end);
}

bool hasKey(std::string_view text, std::string_view key)
{
    return text.find(key) != std::string_view::npos;
}

// The digits after a key (blanks and tabs skipped, at most 11), as a 16-bit number; 0 for a
// missing key or a value below 1.
int16_t keyNumber(std::string_view text, std::string_view key)
{
    if (!hasKey(text, key))
        return 0;
    std::string_view rest = restOfLine(text, key);
    std::size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t'))
        ++i;
    int64_t value = 0;
    int digits = 0;
    while (i < rest.size() && digits < 11 && rest[i] >= '0' && rest[i] <= '9') {
        value = value * 10 + (rest[i] - '0');
        ++i;
        ++digits;
    }
    return value < 1 ? 0 : static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
}

std::string titleOf(std::string_view text)
{
    if (!hasKey(text, "Title:"))
        return {};
    std::string_view line = restOfLine(text, "Title:");
    if (const auto slash = line.rfind('\\'); slash != std::string_view::npos)
        line = line.substr(slash + 1);
    // "%%Title: name": the blanks after the key are not part of the name.
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    std::string title(line.substr(0, kMaxTitle));
    for (char& c : title)
        if (std::strchr("\\/.:*\"?<>|", c) && c != '\0')
            c = '_';
    return title;
}

int splitAt(const AString& path)
{
    return std::max(path.ReverseFind('\\'), path.ReverseFind('/'));
}

// Opens a file of the hot folder for reading when it is a regular file there (never blocking on a
// named pipe, never following a link); null otherwise.
std::FILE* openHotFile(const AString& file)
{
    const int fd = vxOpenHotFile(vxHostPath(file.c_str()));
    if (fd < 0)
        return nullptr;
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f)
        ::close(fd);
    return f;
}

// A settings file named by a print file is taken from the print file's own folder only: a bare
// file name, with no separator, drive or parent step.
bool isBareName(std::string_view name)
{
    return !name.empty() && name != "." && name.find_first_of("/\\:") == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

// Reads the settings file into the record; true when it gave data.
bool readSettings(const AString& file, ADriverSettings& settings)
{
    std::FILE* f = openHotFile(file);
    if (!f)
        return false;
    const std::size_t got = std::fread(settings.bytes, 1, sizeof settings.bytes, f);
    std::fclose(f);
    return got > 0;
}

AString firstSetFile(const AString& folder)
{
    WIN32_FIND_DATA data{};
    HANDLE find = FindFirstFile((folder + "\\*.SET").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return {};
    AString name;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        // Only a regular file of the folder itself: a link or a named pipe is passed over.
        const AString candidate = folder + "\\" + data.cFileName;
        if (const char* why = vxHotFileRefusal(vxHostPath(candidate.c_str()))) {
            std::fprintf(stderr, "hot folder: settings %s are not read: it is %s\n", candidate.c_str(), why);
            continue;
        }
        name = data.cFileName;
        break;
    } while (FindNextFile(find, &data));
    FindClose(find);
    return name.IsEmpty() ? AString() : folder + "\\" + name;
}

// The longest file name the folder's file system takes, in bytes.
std::size_t nameLimit(const AString& folder)
{
    const long limit = ::pathconf(vxHostPath(folder.IsEmpty() ? "." : folder.c_str()).c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : static_cast<std::size_t>(NAME_MAX);
}

// The title cut to at most `room` bytes, never inside a UTF-8 sequence (a cut that would split one
// drops the whole character).
std::string_view fitTitle(std::string_view title, std::size_t room)
{
    if (title.size() <= room)
        return title;
    std::size_t end = room;
    while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80)
        --end;
    return title.substr(0, end);
}

// Moves the file to "<title>.<ext>" in its folder, else "<title>-<n>.<ext>"; never replaces. The
// title is cut so that the whole name fits the file system's limit.
void giveFinalName(AString& path, const std::string& title, const char* extension)
{
    const int cut = splitAt(path);
    const AString folder = cut < 0 ? AString() : path.Left(cut + 1);
    const std::size_t limit = nameLimit(cut < 0 ? AString() : path.Left(cut));
    for (int n = -1; n < kMaxRenameAttempts; ++n) {
        std::string suffix = n < 0 ? std::string() : "-" + std::to_string(n);
        suffix += ".";
        suffix += extension;
        if (suffix.size() >= limit)
            return;
        const std::string name = std::string(fitTitle(title, limit - suffix.size())) + suffix;
        const AString target = folder + AString(name.c_str());
        if (MoveFile(path.c_str(), target.c_str())) {
            path = target;
            return;
        }
        if (GetLastError() != static_cast<DWORD>(ERROR_ALREADY_EXISTS))
            return; // the file keeps its name
    }
}

} // namespace

int16_t ADriverSettings::get(int offset) const
{
    return static_cast<int16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void ADriverSettings::set(int offset, int16_t value)
{
    bytes[offset] = static_cast<uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<uint8_t>((static_cast<uint16_t>(value) >> 8) & 0xFF);
}

bool ADriverSettings::isCurrentForm() const
{
    static const char marker[] = ".setfile.";
    for (std::size_t i = 0; i + 1 < sizeof marker; ++i) {
        const char c = static_cast<char>(bytes[kMarker + i]);
        if (std::tolower(static_cast<unsigned char>(c)) != marker[i])
            return false;
    }
    return true;
}

int PMScanPrintFileHeader(AString& path, ADriverSettings& settings)
{
    std::FILE* f = openHotFile(path);
    if (!f)
        return kScanNoSettings;
    char head[kScanSize];
    const std::size_t got = std::fread(head, 1, sizeof head, f);
    const bool empty = got == 0 && std::feof(f) && !std::ferror(f);
    std::fclose(f);
    if (empty) {
        // Nothing to print: the file goes, and the log says so.
        std::fprintf(stderr, "hot folder: %s is empty and is deleted\n", path.c_str());
        DeleteFile(path.c_str());
        return kScanEmptyDeleted;
    }

    int result = kScanNoSettings;
    std::string title;
    // The keys are looked for in what was read, however short the file: a small print file is
    // named and set up as the same file padded would be.
    if (got > 0) {
        const std::string_view text(head, got);
        title = titleOf(text);
        const int16_t resolution = keyNumber(text, "VextoResolution:");
        const int16_t copies = keyNumber(text, "VextoCopies:");

        const int cut = splitAt(path);
        const AString folder = cut < 0 ? AString(".") : path.Left(cut);
        AString settingsFile;
        if (hasKey(text, "VextoDriverSettings:")) {
            std::string_view name = restOfLine(text, "VextoDriverSettings:");
            while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
                name.remove_prefix(1);
            if (isBareName(name))
                settingsFile = folder + "\\" + AString(std::string(name).c_str());
            else
                std::fprintf(stderr, "hot folder: %s names settings outside its folder, not read: %s\n",
                             path.c_str(), std::string(name).c_str());
            result = kScanNamedSettings;
        } else {
            settingsFile = firstSetFile(folder);
            result = settingsFile.IsEmpty() ? kScanNoSettings : kScanFolderSettings;
        }
        if (result != kScanNoSettings) {
            if (!readSettings(settingsFile, settings) || settings.isCurrentForm()) {
                result = kScanSettingsUnchanged;
            } else {
                static const int16_t first[] = {2, 4, 8};
                static const int16_t second[] = {2, 1, 4};
                const int16_t a = settings.get(ADriverSettings::kFirstSetting);
                const int16_t b = settings.get(ADriverSettings::kSecondSetting);
                if (a >= 0 && a <= 2)
                    settings.set(ADriverSettings::kFirstSetting, first[a]);
                if (b >= 0 && b <= 2)
                    settings.set(ADriverSettings::kSecondSetting, second[b]);
                settings.set(ADriverSettings::kResolution, resolution);
                settings.set(ADriverSettings::kCopies, copies);
            }
        }
    }

    const int dot = path.ReverseFind('.');
    if (dot > splitAt(path) && path.Mid(dot + 1).CompareNoCase("TMP") == 0) {
        if (title.empty())
            giveFinalName(path, "UNKNOWN", "PRT");
        else
            giveFinalName(path, title, "PS");
    }
    return result;
}
