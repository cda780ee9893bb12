// The tool readout ("Layoutdeck"): a readout palette that shows the property pages of the current
// regular tool, with the pages' icons on their tabs, and an empty page while no tool's pages are
// there. It follows the tool engine's notices on channel 7: a regular tool that starts brings its
// pages; a stackable one started over it leaves them; the tool's end takes them back; while the
// shown tool is suspended the palette is disabled. When the engine cleans up it gives the pages
// back at once and touches no tool afterwards. The host creates and places it.
#pragma once

#include "tavion/ui/ABaseReadout.h"
#include "ui/controls/ImageList.h"

#include <memory>

class ATool;

inline constexpr UINT kReadoutPlaceholderTemplate = 1000;
inline constexpr UINT kToolReadoutCaption = 2011;

class AToolReadout : public ABaseReadout
{
    DECLARE_DYNAMIC(AToolReadout)

  public:
    explicit AToolReadout(CWnd* parent);
    ~AToolReadout() override;

    ATool* getShownTool() const { return m_tool; }
    APropertyPage* getPlaceholder() const { return m_placeholder.get(); }
    int getIconCount() const;

    long listenMessage(unsigned channel, unsigned message, long param) override;
    void OnShowWindow(BOOL show, UINT status);

    DECLARE_MESSAGE_MAP()

  protected:
    void PostCreateReadout() override;
    void getPages(ATool* tool);
    void releasePages(ATool* tool);
    // The tool's page list changed: the pages after the ones both lists share are replaced.
    void ResetPages(ATool* tool);
    void ModifyIcons();
    void onToolStarted(ATool* tool);
    void onToolEnded(ATool* tool);
    void onToolSuspended(ATool* tool);
    void onToolResumed(ATool* tool);

  private:
    std::unique_ptr<APropertyPage> m_placeholder;
    ATool* m_tool = nullptr;
    CImageList m_images;
    bool m_toolsGone = false; // the engine cleaned up: no tool may be reached
};
