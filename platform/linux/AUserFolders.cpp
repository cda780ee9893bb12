#include "linux/AUserFolders.h"

#include <cstdlib>
#include <fstream>

std::string vxUserFolderPath()
{
    if (const char* dir = std::getenv("VX_USER_DIR"); dir && *dir)
        return dir;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::string(xdg) + "/vexto";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config/vexto";
    return "/tmp/vexto";
}

namespace
{

// The value of XDG_DOCUMENTS_DIR in a user-dirs.dirs file: a line XDG_DOCUMENTS_DIR="..." whose
// text is "$HOME" followed by a relative path, or an absolute path; backslash escapes the next
// character. Empty when the file does not give one. The file is read up to a bounded size.
std::string documentsDirFrom(const std::string& file, const std::string& home)
{
    constexpr std::size_t kMaxBytes = 64 * 1024;
    constexpr std::size_t kMaxLine = 4096;
    std::ifstream in(file);
    if (!in)
        return {};
    const std::string key = "XDG_DOCUMENTS_DIR=\"";
    std::string found;
    std::size_t read = 0;
    for (std::string line; read < kMaxBytes && std::getline(in, line);) {
        read += line.size() + 1;
        if (line.size() > kMaxLine || line.compare(0, key.size(), key) != 0)
            continue;
        std::string value;
        bool closed = false;
        for (std::size_t i = key.size(); i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                value.push_back(line[++i]);
            } else if (line[i] == '"') {
                closed = true;
                break;
            } else {
                value.push_back(line[i]);
            }
        }
        if (!closed)
            continue;
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
            std::string rest = value.substr(5);
            while (!rest.empty() && rest.back() == '/')
                rest.pop_back();
            found = home + rest; // "$HOME/" alone: the home folder itself
        } else if (!value.empty() && value[0] == '/') {
            found = value;
        }
    }
    return found;
}

} // namespace

std::string vxUserDocumentsPath()
{
    const char* homeEnv = std::getenv("HOME");
    if (!homeEnv || !*homeEnv)
        return {};
    const std::string home = homeEnv;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string config = xdg && *xdg ? std::string(xdg) : home + "/.config";
    std::string folder = documentsDirFrom(config + "/user-dirs.dirs", home);
    if (!folder.empty())
        return folder;
    if (const char* dir = std::getenv("XDG_DOCUMENTS_DIR"); dir && dir[0] == '/')
        return dir;
    return home + "/Documents";
}
