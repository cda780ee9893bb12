#pragma once

// A form: a top-level window of the forms model with a caption, a font, visibility, an enabled
// state and its controls (owned by the derived form as members, registered here in tab order so
// that the form can be listed and its fonts set). Forms live on one screen (AFormScreen), which
// keeps their stacking order, the foreground form and the mouse pointer.

#include "ui/forms/AFormControl.h"

#include <cstdint>
#include <string>
#include <vector>

class AFormScreen;

class AForm : public AFormControl
{
  public:
    AForm(std::string name, AFormScreen& screen);
    ~AForm() override;

    AFormScreen& screen() const { return m_screen; }
    // The form's window handle: unique and non-zero for the life of the form.
    uintptr_t hWnd() const { return m_hWnd; }

    // Shows the form without making it modal: visible, and on top of the other forms.
    void show();
    void hide() { setVisible(false); }

    const std::vector<AFormControl*>& controls() const { return m_controls; }

    // A readable listing of the form for a person at a terminal: caption, then each visible
    // control (labels as text, combo boxes with their numbered entries and the selection, buttons).
    std::string describe() const;

  protected:
    // Registers a control of the derived form; it must outlive the form's use of it.
    void addControl(AFormControl& control) { m_controls.push_back(&control); }

  private:
    AFormScreen& m_screen;
    uintptr_t m_hWnd;
    std::vector<AFormControl*> m_controls;
};
