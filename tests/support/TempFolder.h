// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes: one per test, or one per suite held in a static.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vxtest
{

class TempFolder
{
  public:
    // Makes "<temp>/<prefix>-XXXXXX"; throws std::runtime_error when no folder can be made.
    explicit TempFolder(const std::string& prefix = "vxtest");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The folder as text, for interfaces that take strings.
    const std::string& str() const { return m_text; }
    // The path of an entry of the folder, as text.
    std::string file(const std::string& name) const { return m_text + "/" + name; }
    // The names of the folder's entries (not recursive), sorted.
    std::vector<std::string> entries() const;

  private:
    std::filesystem::path m_path;
    std::string m_text;
};

} // namespace vxtest
