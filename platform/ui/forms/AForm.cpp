/*
 * Ties a form's lifetime to its screen: construction attaches it hidden and destruction detaches
 * it, so the screen's stack holds no dead form. show() raises it there by handle, and describe()
 * turns the visible controls into text.
 */
#include "ui/forms/AForm.h"

#include "ui/forms/AFormComboBox.h"
#include "ui/forms/AFormScreen.h"

#include <atomic>

namespace
{
uintptr_t nextHandle()
{
    // Handles run 0x1000, 0x1004, 0x1008; the atomic counter keeps them distinct when several
    // threads make forms.
    static std::atomic<uintptr_t> next{0x1000};
    return next.fetch_add(4);
}
} // namespace

AForm::AForm(std::string name, AFormScreen& screen)
    : AFormControl(std::move(name)), m_screen(screen), m_hWnd(nextHandle())
{
    setVisible(false);
    m_screen.attach(this);
}

AForm::~AForm()
{
    m_screen.detach(this);
}

void AForm::show()
{
    setVisible(true);
    m_screen.bringWindowToTop(m_hWnd);
}

std::string AForm::describe() const
{
    std::string out = "== " + caption() + " ==\n";
    for (const AFormControl* c : m_controls) {
        if (!c->visible())
            continue;
        // Only combo boxes, buttons and labels add lines; another kind of control, such as a
        // picture, is passed over.
        if (auto combo = dynamic_cast<const AFormComboBox*>(c)) {
            out += "  " + c->name() + ":\n";
            for (int i = 0; i < combo->listCount(); ++i)
                out += std::string(i == combo->listIndex() ? "  * " : "    ") + std::to_string(i + 1) + ". " +
                       combo->list(i) + "\n";
        } else if (dynamic_cast<const AFormButton*>(c)) {
            out += "  [" + c->caption() + "]\n";
        } else if (dynamic_cast<const AFormLabel*>(c)) {
            if (!c->caption().empty())
                out += "  " + c->caption() + "\n";
        }
    }
    return out;
}
