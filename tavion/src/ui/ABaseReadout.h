// The readout palette: a small modeless property sheet in a tool window whose caption carries a
// collapse box. A press on the box, or a double click on the caption, rolls the window up to its
// caption and down again. The palette refreshes or changes its page when the application's
// broadcaster reports a change of the selection, the view, the pointer or the tools' pages, and
// passes shortcut keys to its owner so that menu accelerators keep working while it has the focus.
// Closing it hides it.
#pragma once

#include "framework/CPropertySheet.h"
#include "tavion/model/AListener.h"

class APropertyPage;

// Channel 9 messages the readouts take besides the tools' own (ABroadcastProtocol.h).
inline constexpr unsigned kReadoutChangeToolPage = 1005; // the tool readout shows this page
inline constexpr unsigned kReadoutChangePage = 1006;     // a readout shows this page

class ABaseReadout : public CPropertySheet, public AListener
{
    DECLARE_DYNAMIC(ABaseReadout)

  public:
    ABaseReadout(UINT captionId, CWnd* parent, UINT selectPage);
    ~ABaseReadout() override;
    ABaseReadout(const ABaseReadout&) = delete;
    ABaseReadout& operator=(const ABaseReadout&) = delete;

    // Makes the palette's window; 0 when it cannot be made.
    int CreateReadout(CWnd* parent);
    void ShowContent(int show);
    void RefreshActivePage();
    int ChangePage(APropertyPage* page);
    int ChangePage(int index);
    void ShowWndFullSize();
    int GetCollapsedHeight() const;
    int IsCollapsed() const;
    // The collapse box in window coordinates.
    void GetCollapseBoxRect(RECT* out) const;
    int getExpandedHeight() const { return m_expandedHeight; }
    const RECT& getPageRect() const { return m_pageRect; }

    long listenMessage(unsigned channel, unsigned message, long param) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* message) override;

    void OnClose();
    void OnNcLButtonDblClk(UINT hit, CPoint point);
    void OnNcPaint();
    BOOL OnNcActivate(BOOL active);
    void OnNcLButtonDown(UINT hit, CPoint point);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

  protected:
    // Called once after the window is made.
    virtual void PostCreateReadout() {}
    // Draws the collapse box into the composed window (window coordinates).
    void paintCollapseBox(CDC* dc) const;
    void toggleCollapsed();

    RECT m_pageRect{0, 0, 180, 50}; // dialog units until the window is initialised, then pixels
    int m_expandedHeight = 0;

  private:
    static constexpr unsigned kChannels[] = {12, 1, 6, 9, 8};
};
