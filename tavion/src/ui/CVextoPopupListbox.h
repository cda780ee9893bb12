// The grid list box as a pop-up: it opens under an anchor rectangle (above or to the left when
// the screen ends), takes the focus and the mouse, and closes on a choice, on Escape, on a click
// outside it and when the application loses the desktop. A choice is told to the notify window
// with kSelChangeMessage (wParam the chosen index); closing without a choice tells nothing.
//
// The object outlives its window: a closed pop-up can be created again.
#pragma once

#include "tavion/ui/CVextoListbox.h"

class CVextoPopupListbox : public CVextoListbox
{
    DECLARE_DYNAMIC(CVextoPopupListbox)

  public:
    static constexpr UINT kSelChangeMessage = 3021;

    // Opens the pop-up under `anchor` (screen coordinates), `anchor`'s width and height times k
    // (1 for one column, else columns - 1 but at most 3), owned by `parent`. The items must be
    // attached first. FALSE when the window cannot be made.
    BOOL Create(DWORD style, CRect& anchor, CWnd* parent, int columns, BOOL withOther);
    BOOL Create(DWORD style, CRect& rect, CWnd* parent, UINT id, int columns, BOOL withOther) override;

    void setNotifyWindow(CWnd* window) { m_notifyWindow = window; }
    CWnd* getNotifyWindow() const { return m_notifyWindow; }
    int IsCreated() const { return m_created; }
    // Sends kSelChangeMessage with the selection to the notify window.
    void NotifyChange();
    // Releases the mouse and destroys the window.
    void close();

    void OnClickedOther() override;
    // The focus went from the "Other..." button to anything but the grid: the pop-up closes.
    void otherButtonLostFocus(CWnd* newFocus) override;

  protected:
    void PostNcDestroy() override { m_created = 0; }
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnKeyUp(UINT key, UINT repeat, UINT flags);
    void OnLButtonDown(UINT flags, CPoint point);
    LRESULT OnActivateApp(WPARAM active, LPARAM);
    void endTracking() override;
    DECLARE_MESSAGE_MAP()

  private:
    CWnd* m_notifyWindow = nullptr;
    int m_created = 0;
    bool m_closing = false;
};
