/*
 * Builds the surroundings a launcher test needs and reads back what a run left behind. The free
 * functions make the text of the disc's files, and Bench puts them into a temporary folder,
 * redirects drive C:, the registry and the prompts for as long as it lives, and makes launchers
 * over that disc. Afterwards a test looks at the registry through a recursive walk and at the
 * message boxes through the scripted agent. The redirections are process-wide, so a test keeps one
 * Bench alive at a time and lets it outlive its launchers.
 */
#include "DiscTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace disctest
{

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // A file that did not open is caught here too, because writing to an unopened stream leaves it
    // in the failed state.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened gives an empty string, not an error, so a comparison with the
    // expected text fails instead.
    s << in.rdbuf();
    return s.str();
}

std::string crlf(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& l : lines)
        out += l + "\r\n";
    return out;
}

std::string optionsWithLine13(const std::string& line13)
{
    std::vector<std::string> lines;
    for (int i = 1; i <= 12; ++i)
        lines.push_back("OPTION" + std::to_string(i) + "=x");
    lines.push_back(line13);
    for (int i = 14; i <= 18; ++i)
        lines.push_back("OPTION" + std::to_string(i) + "=y");
    return crlf(lines);
}

std::string numberedFinal(int blocks)
{
    std::vector<std::string> lines;
    for (int b = 1; b <= blocks; ++b)
        for (int l = 1; l <= 10; ++l)
            lines.push_back("B" + std::to_string(b) + "L" + std::to_string(l));
    return crlf(lines);
}

std::string package(const std::string& id, const std::string& name, const std::string& extra)
{
    // `extra` is appended as it is, so each line in it must bring its own line feed.
    return "INSTALL_PACKAGEID = " + id + "\nINSTALL_APP_NAME = " + name + "\n" + extra;
}

Bench::Bench()
{
    fs::create_directories(disc());
    fs::create_directories(windows());
    vxSetDriveRoot('C', (m_temp.path() / "c").string());
    ::setenv("VX_USER_DIR", (m_temp.path() / "user").c_str(), 1);
    ARegistry::useMemoryHive();
    m_scope = std::make_unique<AUserAgentScope>(m_agent);
}

Bench::~Bench()
{
    // The scope refers to m_agent, so it goes first, while the agent still exists.
    m_scope.reset();
    vxSetDriveRoot('C', "");
}

void Bench::writeBasicDisc(const std::string& letters)
{
    writeFile(disc() / "discstart" / "options.txt", optionsWithLine13("LANG=" + letters));
    writeFile(disc() / "discstart" / "japanese.txt", crlf({"Noto Sans CJK JP", "9", "日本語"}));
    writeFile(disc() / "discstart" / "final.txt", numberedFinal(15));
}

std::unique_ptr<ADiscstartApp> Bench::makeApp(uint16_t langId, const std::string& windowsCwd)
{
    ADiscstartApp::Options o;
    o.currentDirectory = disc().string();
    o.windowsCurrentDirectory = windowsCwd;
    o.langId = langId;
    // The launcher gets a pointer to the bench's own stream, not a copy.
    o.log = &m_log;
    return std::make_unique<ADiscstartApp>(o);
}

namespace
{

// Lists a key's values before going down into its subkeys. `faults` may be null; a faulty value is
// still added to `out`, with its bytes unchanged.
void walk(HKEY key, const std::string& path, std::vector<std::pair<std::string, std::string>>& out,
          std::vector<std::string>* faults)
{
    for (DWORD i = 0;; ++i) {
        char name[16384];
        // Both lengths are set anew on each turn, because the call replaces the buffer size with
        // the length it found.
        DWORD nameLength = sizeof name;
        DWORD type = 0;
        BYTE data[4096];
        DWORD size = sizeof data;
        if (RegEnumValue(key, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS)
            break;
        std::string value(reinterpret_cast<const char*>(data), size);
        if (type != REG_SZ) {
            if (faults)
                faults->push_back(path + "|" + name + ": not a string value");
        } else if (value.empty() || value.back() != '\0') {
            if (faults)
                faults->push_back(path + "|" + name + ": no terminating zero");
        } else {
            // The stored size counts the terminating zero: "12" arrives as three bytes and leaves
            // as two characters.
            value.pop_back();
        }
        out.emplace_back(path + "|" + std::string(name, nameLength), value);
    }
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameLength = sizeof name;
        if (RegEnumKeyEx(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY sub = nullptr;
        if (RegOpenKeyEx(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS)
            continue;
        // The root's path is empty, so the first level gets no leading backslash: "Software", then
        // "Software\Corvane".
        walk(sub, path.empty() ? std::string(name) : path + "\\" + name, out, faults);
        RegCloseKey(sub);
    }
}

} // namespace

std::vector<std::pair<std::string, std::string>> Bench::hive(std::vector<std::string>* faults) const
{
    std::vector<std::pair<std::string, std::string>> out;
    walk(HKEY_CURRENT_USER, "", out, faults);
    return out;
}

std::map<std::string, std::string> Bench::hiveMap() const
{
    const auto values = hive();
    return std::map<std::string, std::string>(values.begin(), values.end());
}

std::vector<std::string> Bench::messages() const
{
    std::vector<std::string> out;
    for (const auto& p : m_agent.prompts())
        if (p.kind == AUserPrompt::Kind::MessageBox)
            out.push_back(p.text);
    return out;
}

} // namespace disctest
