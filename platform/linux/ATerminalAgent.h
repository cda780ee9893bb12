#pragma once

// Asks the user on a terminal: shows the question and numbered answers on the output stream and
// reads one line from the input stream. An answer is its number or the start of its name (case
// ignored, "y" for Yes); an empty line takes the default. At the end of the input a message box
// answers Cancel when it offers one and otherwise its default; a choice and a text prompt are
// cancelled. After three answers it does not understand, it takes the default.

#include "linux/AUserAgent.h"

#include <iosfwd>
#include <mutex>

class ATerminalAgent : public AUserAgent
{
  public:
    // Both streams must outlive the agent.
    ATerminalAgent(std::istream& in, std::ostream& out);

    int messageBox(const std::string& text, const std::string& caption, unsigned style) override;
    int choose(const std::string& prompt, const std::vector<std::string>& choices, int defaultIndex) override;
    std::optional<std::string> askText(const std::string& prompt, const std::string& defaultText) override;

  private:
    // One line of input; false at the end of the input.
    bool readLine(std::string& line);

    std::istream& m_in;
    std::ostream& m_out;
    std::mutex m_mutex;
};
