// The user agent of a display that is open: message boxes asked on the display's thread show as
// modal dialogs on the screen (AMessageBoxDialog.h) and return the button the user chose; a line
// of text asked there (a font to use, a file to embed) shows as a dialog captioned with the prompt,
// its edit holding the proposed text: OK (or Enter) gives the text, Cancel (Escape, the close
// box) nothing. What it cannot show (a question from another thread, a choice from a list) takes
// the default answer and is logged, as the default agent does. ABackEndDisplay installs one as the
// display agent (AUserAgent::setDisplayAgent) while it is open, so an agent a test or host sets
// itself still answers first.
#pragma once

#include "linux/ADefaultAgent.h"
#include "win/WinTypes.h"

class AScreenAgent : public AUserAgent
{
  public:
    // `thread`: the display's thread, the one whose loop shows and feeds the dialogs.
    explicit AScreenAgent(DWORD thread);

    int messageBox(const std::string& text, const std::string& caption, unsigned style) override;
    int choose(const std::string& prompt, const std::vector<std::string>& choices, int defaultIndex) override;
    std::optional<std::string> askText(const std::string& prompt, const std::string& defaultText) override;
    ADialogAnswer runDialog(const AUserPrompt& prompt) override;

  private:
    DWORD m_thread;
    ADefaultAgent m_fallback;
};
