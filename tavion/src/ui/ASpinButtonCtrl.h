// Up-down controls of property pages and dialogs. ASpinButtonCtrl steps an integer buddy edit
// itself and brackets the user's clicking in one change of the tool that owns its property page;
// AFSpinButtonCtrl steps a measurement (a number with an optional unit) within a range by an
// increment. Both handle the reflected UDN_DELTAPOS notification.
#pragma once

#include "ui/controls/CControls.h"

#include <string>

class ATool;

// The parse-step-clamp routine of measurement spins: parses `text` (a number and an optional unit
// symbol), adds delta x increment (in the unit of the text, unscaled) and clamps to the bounds,
// which are scaled by the typed unit's factor when the text has one.
struct ASpinStep {
    bool parsed = false;  // the text is a number (with at most a unit)
    bool changed = false; // the stepped value differs from the text's
    double value = 0;     // the stepped, clamped value in the text's unit
    int unit = -1;        // the unit of the text, -1 without one
};
ASpinStep stepSpinValue(const char* text, int delta, double increment, double minimum, double maximum);
// The measurement spin's text: 3 digits, and the unit's symbol when the text had a unit.
std::string formatSpinValue(double value, int unit);

class ASpinButtonCtrl : public CSpinButtonCtrl
{
    DECLARE_DYNAMIC(ASpinButtonCtrl)

  public:
    ~ASpinButtonCtrl() override;

    // Non-zero (the default): a press and its release bracket one change of the page's tool.
    void setObjectChanged(int changed) { m_objectChanged = changed; }
    int getObjectChanged() const { return m_objectChanged; }
    // The tool of the first property page among the parent windows, or null.
    ATool* getTool() const;

    // UDN_DELTAPOS reflected from the parent: returns whether the notification was handled (an
    // unhandled one continues to the parent).
    virtual int OnDeltapos(NMUPDOWN* notice, LRESULT* result);
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnCaptureChanged(CWnd* window);
    void OnDestroy();

    DECLARE_MESSAGE_MAP()

  protected:
    // The buddy gets the new text, then a kill-focus and a set-focus, so that its owner commits it.
    void commitBuddyText(HWND buddy, const char* text);

  private:
    // Ends the change a press opened: once, on release, capture loss or destruction.
    void closeChange();

    int m_objectChanged = 1;
    ATool* m_changeTool = nullptr; // the tool whose change a press opened
};

class AFSpinButtonCtrl : public ASpinButtonCtrl
{
    DECLARE_DYNAMIC(AFSpinButtonCtrl)

  public:
    // Bounds in internal units; the integer range becomes 0 .. 100 so that both arrows stay enabled.
    void fSetRange(double minimum, double maximum);
    void fGetRange(double& minimum, double& maximum) const;
    void fSetInc(double increment) { m_increment = increment; }
    void fGetInc(double& increment) const { increment = m_increment; }

    int OnDeltapos(NMUPDOWN* notice, LRESULT* result) override;

  private:
    double m_minimum = 0.0;
    double m_maximum = 1.7976931348623157e308;
    double m_increment = 0.1;
};
