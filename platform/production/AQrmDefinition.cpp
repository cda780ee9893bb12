/*
 * Reads a text of KEY = value and KEY[] = item lines into two maps, one for single values and one
 * for lists. Loading checks the size while it reads the file and hands the whole text to the
 * parser, which goes line by line and throws at the first malformed one, so a caller gets a
 * complete definition or none. Lookups afterwards return pointers and references into the maps,
 * valid while the definition lives.
 */
#include "production/AQrmDefinition.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace
{

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Explicit ranges keep the test independent of the locale, unlike isalnum.
bool isKeyChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

[[noreturn]] void fail(const std::string& origin, std::size_t line, const std::string& what)
{
    throw AQrmError(origin + ":" + std::to_string(line) + ": " + what);
}

} // namespace

AQrmDefinition AQrmDefinition::parse(std::string_view text, const std::string& origin)
{
    if (text.size() > kMaxFileBytes)
        throw AQrmError(origin + ": file is larger than " + std::to_string(kMaxFileBytes) + " bytes");
    // A UTF-8 byte order mark would otherwise become part of the first key and be refused.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);

    AQrmDefinition def;
    std::size_t lineNo = 0;
    while (!text.empty()) {
        ++lineNo;
        // Without a further line feed, end is npos: substr takes the rest and the text is then
        // emptied, so a last line without a line end still counts.
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Drops the one carriage return of a CR LF end; any other left in the line is an error
        // below.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.size() > kMaxLineBytes)
            fail(origin, lineNo, "line is longer than " + std::to_string(kMaxLineBytes) + " bytes");
        if (line.find('\0') != std::string_view::npos || line.find('\r') != std::string_view::npos)
            fail(origin, lineNo, "line holds a control character");

        std::string_view body = trimBlanks(line);
        if (body.empty() || body.front() == '#' || body.front() == ';')
            continue;

        // The first "=" separates, so "A = b=c" gives key A the value "b=c".
        std::size_t eq = body.find('=');
        if (eq == std::string_view::npos)
            fail(origin, lineNo, "expected KEY = value");
        std::string_view keyPart = trimBlanks(body.substr(0, eq));
        std::string_view value = trimBlanks(body.substr(eq + 1));

        bool isList = false;
        // The key is trimmed again after the brackets go, so "KEY [] = x" works as well.
        if (keyPart.size() >= 2 && keyPart.substr(keyPart.size() - 2) == "[]") {
            isList = true;
            keyPart = trimBlanks(keyPart.substr(0, keyPart.size() - 2));
        }
        if (keyPart.empty())
            fail(origin, lineNo, "missing key before '='");
        for (char c : keyPart)
            if (!isKeyChar(c))
                fail(origin, lineNo,
                     "key '" + std::string(keyPart) + "' holds a character other than A-Z, a-z, 0-9, _");
        // One outer pair of quotes is removed and nothing inside is unescaped. A lone quote stays,
        // thanks to the size test.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value.remove_prefix(1);
            value.remove_suffix(1);
        }

        std::string key(keyPart);
        if (isList) {
            if (def.m_values.count(key))
                fail(origin, lineNo, "key '" + key + "' is already a value, not a list");
            // The first item creates the list.
            auto& items = def.m_lists[key];
            if (items.size() >= kMaxListItems)
                fail(origin, lineNo,
                     "list '" + key + "' has more than " + std::to_string(kMaxListItems) + " items");
            items.emplace_back(value);
        } else {
            if (def.m_lists.count(key))
                fail(origin, lineNo, "key '" + key + "' is already a list, not a value");
            // emplace leaves an existing value alone and reports false, which shows a repeated
            // key.
            if (!def.m_values.emplace(key, std::string(value)).second)
                fail(origin, lineNo, "key '" + key + "' is given twice");
        }
    }
    return def;
}

AQrmDefinition AQrmDefinition::load(const std::string& path)
{
    // With an error code the test returns false for a missing or unreachable path instead of
    // throwing a filesystem exception.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw AQrmError(path + ": not a readable file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw AQrmError(path + ": cannot open: " + std::strerror(errno));
    std::string text;
    char buf[8192];
    while (in) {
        in.read(buf, sizeof buf);
        std::streamsize got = in.gcount();
        if (got <= 0)
            break;
        // Checked before appending, so the text held in memory stays within the limit whatever the
        // file's size.
        if (text.size() + static_cast<std::size_t>(got) > kMaxFileBytes)
            throw AQrmError(path + ": file is larger than " + std::to_string(kMaxFileBytes) + " bytes");
        text.append(buf, static_cast<std::size_t>(got));
    }
    // Reaching the end of the file sets the fail and end bits but not the bad bit, so this catches
    // real read errors.
    if (in.bad())
        throw AQrmError(path + ": read error");
    return parse(text, path);
}

const std::string* AQrmDefinition::value(const std::string& key) const
{
    auto it = m_values.find(key);
    return it == m_values.end() ? nullptr : &it->second;
}

const std::vector<std::string>& AQrmDefinition::list(const std::string& key) const
{
    // One shared empty list lets the function return a reference for unknown keys too.
    static const std::vector<std::string> none;
    auto it = m_lists.find(key);
    return it == m_lists.end() ? none : it->second;
}
