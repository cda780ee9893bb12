#include "ui/display/AScreenAgent.h"

#include "ui/dialog/AMessageBoxDialog.h"
#include "ui/dialog/WinDialog.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "win/WinThread.h"

#include <iostream>

AScreenAgent::AScreenAgent(DWORD thread) : m_thread(thread), m_fallback(&std::cerr) {}

int AScreenAgent::messageBox(const std::string& text, const std::string& caption, unsigned style)
{
    if (GetCurrentThreadId() != m_thread)
        return m_fallback.messageBox(text, caption, style);
    HWND dialog = CreateMessageBoxDialog(GetActiveWindow(), text, caption, style);
    if (!dialog)
        return m_fallback.messageBox(text, caption, style);
    const INT_PTR answer = RunModalDialog(dialog);
    if (IsWindow(dialog))
        DestroyWindow(dialog);
    if (answer > 0)
        return static_cast<int>(answer);
    // The loop ended without an answer (the program is quitting): the answer that changes
    // nothing, where the box has one.
    const AMessageBoxLayout layout = layoutMessageBox(text, caption, style);
    return layout.escapeButton ? layout.escapeButton : layout.defaultButton;
}

int AScreenAgent::choose(const std::string& prompt, const std::vector<std::string>& choices, int defaultIndex)
{
    return m_fallback.choose(prompt, choices, defaultIndex);
}

std::optional<std::string> AScreenAgent::askText(const std::string& prompt, const std::string& defaultText)
{
    return m_fallback.askText(prompt, defaultText);
}

ADialogAnswer AScreenAgent::runDialog(const AUserPrompt& prompt)
{
    return m_fallback.runDialog(prompt);
}
