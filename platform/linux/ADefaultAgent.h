#pragma once

// Answers every question with its default and writes one line per question to a log stream:
// the default button of a message box, the default entry of a choice, the default text.

#include "linux/AUserAgent.h"

#include <iosfwd>
#include <mutex>

class ADefaultAgent : public AUserAgent
{
  public:
    // `log` must outlive the agent; null logs nothing.
    explicit ADefaultAgent(std::ostream* log);

    int messageBox(const std::string& text, const std::string& caption, unsigned style) override;
    int choose(const std::string& prompt, const std::vector<std::string>& choices, int defaultIndex) override;
    std::optional<std::string> askText(const std::string& prompt, const std::string& defaultText) override;
    // Presses the default button.
    ADialogAnswer runDialog(const AUserPrompt& prompt) override;

  private:
    std::ostream* m_log;
    std::mutex m_mutex;
};
