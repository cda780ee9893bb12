/*
 * Each answer follows from the arguments alone, so nothing here waits for a user. One mutex covers
 * the writing, so threads sharing the agent never mix their lines in the log. A null log skips
 * only the writing; the answer stays the same.
 */
#include "linux/ADefaultAgent.h"

#include <ostream>

ADefaultAgent::ADefaultAgent(std::ostream* log) : m_log(log) {}

int ADefaultAgent::messageBox(const std::string& text, const std::string& caption, unsigned style)
{
    const int answer = defaultButtonOf(style);
    std::lock_guard guard(m_mutex);
    if (m_log) {
        *m_log << "user agent: message box";
        // The name is read before it is printed, so iconName must return a real string; an empty
        // one leaves out the brackets.
        if (*iconName(style))
            *m_log << " (" << iconName(style) << ")";
        *m_log << " \"" << caption << "\": " << text << " -> " << buttonName(answer) << " (default)"
               << std::endl;
    }
    return answer;
}

int ADefaultAgent::choose(const std::string& prompt, const std::vector<std::string>& choices,
                          int defaultIndex)
{
    // Only this checked answer indexes the list below, not defaultIndex; a negative one means
    // there is no entry to print.
    const int answer = validDefaultChoice(choices, defaultIndex);
    std::lock_guard guard(m_mutex);
    if (m_log) {
        *m_log << "user agent: choice: " << prompt << " -> ";
        if (answer < 0)
            *m_log << "(nothing to choose)";
        else
            *m_log << choices[static_cast<std::size_t>(answer)];
        *m_log << " (default)" << std::endl;
    }
    return answer;
}

std::optional<std::string> ADefaultAgent::askText(const std::string& prompt, const std::string& defaultText)
{
    std::lock_guard guard(m_mutex);
    if (m_log)
        *m_log << "user agent: text: " << prompt << " -> \"" << defaultText << "\" (default)" << std::endl;
    return defaultText;
}

ADialogAnswer ADefaultAgent::runDialog(const AUserPrompt& prompt)
{
    std::lock_guard guard(m_mutex);
    if (m_log)
        *m_log << "user agent: dialog \"" << prompt.text << "\" -> default button" << std::endl;
    return {};
}
