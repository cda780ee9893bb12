#pragma once

// Shared helpers of the launcher tests: a temporary folder, file writing, a disc built in
// it, and a launcher run against a memory registry with scripted answers.

#include "discstart/ADiscstartApp.h"
#include "linux/AScriptedAgent.h"
#include "linux/AUserAgent.h"
#include "support/TempFolder.h"
#include "win/WinPath.h"
#include "win/WinRegistry.h"

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace disctest
{

namespace fs = std::filesystem;

struct TempDir : vxtest::TempFolder {
    TempDir() : vxtest::TempFolder("discstart-test") {}
};

// Writes `text` to `path`, creating folders.
void writeFile(const fs::path& path, const std::string& text);
// Joins lines with CR LF (and ends the last one).
std::string crlf(const std::vector<std::string>& lines);
std::string readFile(const fs::path& path);

// An options.txt whose line 13 is `line13`.
std::string optionsWithLine13(const std::string& line13);
// A final.txt with `blocks` blocks; line k of block n reads "B<n>L<k>".
std::string numberedFinal(int blocks);
// A package definition with the given id, name and extra lines.
std::string package(const std::string& id, const std::string& name, const std::string& extra = "");

// A launcher environment: a disc folder, a Windows folder (drive C:), a memory registry, a
// scripted agent as the current agent.
class Bench
{
  public:
    Bench();
    ~Bench();

    fs::path disc() const { return m_temp.path() / "disc"; }
    fs::path windows() const { return m_temp.path() / "c" / "WINDOWS"; }
    fs::path temp() const { return m_temp.path(); }

    // A minimal well-formed disc: options (letters), japanese.txt, final.txt with 15 blocks.
    void writeBasicDisc(const std::string& letters = "EGFJ");

    AScriptedAgent& agent() { return m_agent; }
    std::ostringstream& log() { return m_log; }

    // A launcher over the disc (language id default: English, US).
    std::unique_ptr<ADiscstartApp> makeApp(uint16_t langId = 0x0409, const std::string& windowsCwd = "");

    // Every value under HKEY_CURRENT_USER as ("key path|value name", data), keys in the hive's
    // order and values in the order they were first set; string data without the terminating
    // zero, whose presence is checked (a missing one or another type is listed in `faults`).
    std::vector<std::pair<std::string, std::string>> hive(std::vector<std::string>* faults = nullptr) const;
    // The same as a map.
    std::map<std::string, std::string> hiveMap() const;
    // Prompts of one kind that were asked, by text.
    std::vector<std::string> messages() const;

  private:
    TempDir m_temp;
    AScriptedAgent m_agent;
    std::unique_ptr<AUserAgentScope> m_scope;
    std::ostringstream m_log;
};

} // namespace disctest
