/*
 * Keeps the forms in stacking order, the last one topmost, and finds them by window handle.
 * Foreground and top are separate: changing one leaves the other alone.
 */
#include "ui/forms/AFormScreen.h"

#include "ui/forms/AForm.h"

#include <algorithm>

void AFormScreen::attach(AForm* form)
{
    m_stack.push_back(form);
}

void AFormScreen::detach(AForm* form)
{
    m_stack.erase(std::remove(m_stack.begin(), m_stack.end(), form), m_stack.end());
    // Otherwise foregroundForm() would return a destroyed form.
    if (m_foreground == form)
        m_foreground = nullptr;
}

AForm* AFormScreen::find(uintptr_t hWnd) const
{
    for (AForm* f : m_stack)
        if (f->hWnd() == hWnd)
            return f;
    return nullptr;
}

bool AFormScreen::bringWindowToTop(uintptr_t hWnd)
{
    AForm* form = find(hWnd);
    if (!form)
        return false;
    // find() has just found the form in this stack, so the iterator is valid.
    m_stack.erase(std::find(m_stack.begin(), m_stack.end(), form));
    m_stack.push_back(form);
    return true;
}

bool AFormScreen::setForegroundWindow(uintptr_t hWnd)
{
    AForm* form = find(hWnd);
    if (!form)
        return false;
    m_foreground = form;
    return true;
}
