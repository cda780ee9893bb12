// The fill/stroke readout ("Fill/Stroke Editor"): a readout palette with the pages of the fill tool
// ("ABrushTool") and the pen tool ("APenTool") for as long as it exists; both tools are started
// with it and ended with it, or when the engine cleans up, after which it touches no tool. Without
// either tool it shows one empty page. The host creates and places it.
#pragma once

#include "tavion/ui/ABaseReadout.h"

inline constexpr UINT kObjReadoutCaption = 11140;

class AObjReadout : public ABaseReadout
{
    DECLARE_DYNAMIC(AObjReadout)

  public:
    explicit AObjReadout(CWnd* parent);
    ~AObjReadout() override;

    APropertyPage* getPlaceholder() const { return m_placeholder; }
    long listenMessage(unsigned channel, unsigned message, long param) override;

  private:
    // Ends the hosted tools the engine knows and gives their pages back.
    void endHostedTools();

    APropertyPage* m_placeholder = nullptr; // owned
    bool m_toolsGone = false;
};
