#pragma once

// One package definition file of the distribution disc, parsed.
//
// The file is plain text, one entry per line (LF or CR LF line ends):
//
//     # comment                      (also "; comment"; blank lines are ignored)
//     KEY = value                    a single value
//     KEY[] = item                   appends one item to the list KEY
//
// Keys are letters, digits and underscores, compared exactly. Blanks around the key, the "=" and the
// value are dropped; a value written in double quotes keeps its inner blanks. A key that is given
// twice as a value, or used both as a value and as a list, makes the file malformed. A list that is
// never named has no items. docs/package-definitions.md describes the format for disc authors.
//
// The parser bounds everything it reads (file size, line length, item count) and reports every
// malformed line with its file name and line number.

#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class AQrmError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

class AQrmDefinition
{
  public:
    static constexpr std::size_t kMaxFileBytes = 1024 * 1024;
    static constexpr std::size_t kMaxLineBytes = 4096;
    static constexpr std::size_t kMaxListItems = 10000;

    // Parses `text`; `origin` names the source in error messages. Throws AQrmError.
    static AQrmDefinition parse(std::string_view text, const std::string& origin = "definition");
    // Reads and parses the file at `path` (a host path). Throws AQrmError.
    static AQrmDefinition load(const std::string& path);

    // The value of `key`, or null when the file gives no value of that name.
    const std::string* value(const std::string& key) const;
    // The items of list `key`; empty when the list is never named.
    const std::vector<std::string>& list(const std::string& key) const;
    // Every value and every list the file names, by key.
    const std::map<std::string, std::string>& values() const { return m_values; }
    const std::map<std::string, std::vector<std::string>>& lists() const { return m_lists; }

  private:
    std::map<std::string, std::string> m_values;
    std::map<std::string, std::vector<std::string>> m_lists;
};
