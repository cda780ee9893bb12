// The readouts of the design host's desktop: the tool readout (the property pages of the current
// tool) and the fill/stroke readout, each made at its first use and shown or hidden by its item of
// the Window menu. A tool that asks for its page (a double click on its palette button) brings the
// tool readout up, and hides it again when it asks so.
#pragma once

#include "tavion/model/AListener.h"
#include "win/WinMessage.h"

#include <memory>

class ABaseReadout;
class CCmdUI;
class CWnd;

class AHostReadouts : public AListener
{
  public:
    // The Window menu's commands.
    static constexpr UINT kToolReadoutCommand = 0x8116;
    static constexpr UINT kFillStrokeReadoutCommand = 0x8117;

    // Listens to the tools' page requests from now on; the readouts belong to `frame`.
    explicit AHostReadouts(CWnd* frame);
    ~AHostReadouts() override;
    AHostReadouts(const AHostReadouts&) = delete;
    AHostReadouts& operator=(const AHostReadouts&) = delete;

    static bool isCommand(UINT id) { return id == kToolReadoutCommand || id == kFillStrokeReadoutCommand; }
    // Shows the command's readout when hidden, hides it when shown.
    void run(UINT id);
    // Checks the item while its readout shows.
    void update(UINT id, CCmdUI& state);
    // The readout of the command (made now when it is not yet); null when it could not be made.
    ABaseReadout* readout(UINT id);
    void show(UINT id, bool on);
    bool shown(UINT id) const;

    long listenMessage(unsigned channel, unsigned message, long param) override;

  private:
    CWnd* m_frame;
    std::unique_ptr<ABaseReadout> m_tool;
    std::unique_ptr<ABaseReadout> m_fillStroke;
};
