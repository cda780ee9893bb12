/*
 * Prints a question, reads a line and turns it into an answer. Message boxes and choices share
 * pick(), which matches a line against the listed names, and repeat the question until it matches
 * or the attempts run out; a text prompt takes its line as it comes. The mutex is held from the
 * first output to the answer, so questions from several threads do not mix on the terminal, and a
 * second one waits until the first is answered.
 */
#include "linux/ATerminalAgent.h"

#include <charconv>
#include <istream>
#include <ostream>

namespace
{

constexpr int kAttempts = 3;

std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r");
    // A line of blanks has no first character to keep; substr would throw on npos. The empty
    // result counts as an empty line for the callers.
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    // For two spaces, "yes" and a carriage return, first is 2 and last is 4, which keeps 3
    // characters.
    return s.substr(first, last - first + 1);
}

char lower(char c)
{
    // Only A to Z change; other bytes, such as those of UTF-8 letters, must match exactly.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithNoCase(const std::string& name, const std::string& prefix)
{
    // An empty prefix would match every name, and the size check keeps name[i] in range below.
    if (prefix.empty() || prefix.size() > name.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(name[i]) != lower(prefix[i]))
            return false;
    return true;
}

// The 1-based number in `line`, or 0 when it is not a number.
int numberIn(const std::string& line)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
    // The whole line must be used up, so "2x" gives 0, as does a number too large for int. A
    // negative number is returned as it is, and pick() rejects it.
    return (ec == std::errc() && end == line.data() + line.size()) ? value : 0;
}

// The index among `names` that `line` picks (its number or a unique name prefix), or -1.
int pick(const std::string& line, const std::vector<std::string>& names)
{
    const int number = numberIn(line);
    // A number outside the list is still tried as a prefix: with "10 mm" and "20 mm", the line
    // "20" picks the second.
    if (number >= 1 && static_cast<std::size_t>(number) <= names.size())
        return number - 1;
    int found = -1;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (startsWithNoCase(names[i], line)) {
            // With Cancel, Try Again and Continue, "c" fits two names and gives -1, while "ca"
            // picks Cancel.
            if (found >= 0)
                return -1; // ambiguous
            found = static_cast<int>(i);
        }
    }
    return found;
}

} // namespace

ATerminalAgent::ATerminalAgent(std::istream& in, std::ostream& out) : m_in(in), m_out(out) {}

bool ATerminalAgent::readLine(std::string& line)
{
    // The prompt ends without a newline, so it could sit in the buffer while the user is being
    // waited for.
    m_out.flush();
    if (!std::getline(m_in, line))
        return false;
    line = trimmed(line);
    return true;
}

int ATerminalAgent::messageBox(const std::string& text, const std::string& caption, unsigned style)
{
    const std::vector<int> buttons = buttonsOf(style);
    const int fallback = defaultButtonOf(style);
    std::vector<std::string> names;
    // Built in the order of buttons, so the index from pick() finds the id in that list.
    for (int id : buttons)
        names.emplace_back(buttonName(id));

    std::lock_guard guard(m_mutex);
    m_out << "\n";
    if (!caption.empty())
        m_out << "[" << caption << "]\n";
    // iconName gives an empty string when there is no icon, so its first character is the test.
    if (*iconName(style))
        m_out << iconName(style) << ": ";
    m_out << text << "\n";
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        for (std::size_t i = 0; i < names.size(); ++i)
            m_out << "  " << (i + 1) << ") " << names[i];
        m_out << "   [" << buttonName(fallback) << "] > ";
        std::string line;
        if (!readLine(line)) {
            for (int id : buttons)
                if (id == AButton::cancel)
                    return AButton::cancel;
            return fallback;
        }
        if (line.empty())
            return fallback;
        const int index = pick(line, names);
        if (index >= 0)
            return buttons[static_cast<std::size_t>(index)];
        m_out << "Please answer with a number or a name.\n";
    }
    return fallback;
}

int ATerminalAgent::choose(const std::string& prompt, const std::vector<std::string>& choices,
                           int defaultIndex)
{
    const int fallback = validDefaultChoice(choices, defaultIndex);
    // Returns before anything is printed; past this point fallback is a valid index.
    if (choices.empty())
        return -1;
    std::lock_guard guard(m_mutex);
    m_out << "\n" << prompt << "\n";
    for (std::size_t i = 0; i < choices.size(); ++i)
        m_out << "  " << (i + 1) << ") " << choices[i] << "\n";
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Shown counting from 1 like the list, so a fallback of 0 appears as [1].
        m_out << "[" << (fallback + 1) << "] > ";
        std::string line;
        if (!readLine(line))
            return -1;
        if (line.empty())
            return fallback;
        const int index = pick(line, choices);
        if (index >= 0)
            return index;
        m_out << "Please answer with a number or a name.\n";
    }
    return fallback;
}

std::optional<std::string> ATerminalAgent::askText(const std::string& prompt, const std::string& defaultText)
{
    std::lock_guard guard(m_mutex);
    m_out << "\n" << prompt;
    if (!defaultText.empty())
        m_out << " [" << defaultText << "]";
    m_out << " > ";
    std::string line;
    if (!readLine(line))
        return std::nullopt;
    // The line is already trimmed, so blanks alone also give defaultText.
    return line.empty() ? defaultText : line;
}
