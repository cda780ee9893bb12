// The progress display of the window layer: the running operation's bar is drawn in the main
// window over the status bar's message pane (AProgressReporter::m_rectStatusPane, client
// coordinates of the main window), with its prefix, text and whole percentage; an Escape key
// pressed meanwhile (taken from the thread's queue at each report) asks the operation to cancel.
// When the operation ends the pane is repainted by its owner.
#pragma once

#include "vxutil/AProgressReporter.h"

#include <string>

class AStatusProgressDisplay : public AProgressDisplay
{
  public:
    void showProgress(AProgressReporter& reporter) override;
    void endProgress(AProgressReporter& reporter) override;

    // The text of the last bar drawn ("" when none is shown).
    const std::string& shownText() const { return m_shown; }

    // The one display that AApplication-style hosts install.
    static AStatusProgressDisplay& instance();

  private:
    std::string m_shown;
};
