#include "ui/display/AScreenAgent.h"

#include "ui/controls/ControlDefs.h"
#include "ui/dialog/AMessageBoxDialog.h"
#include "ui/dialog/WinDialog.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "win/WinThread.h"

#include <iostream>

namespace
{

constexpr int kPromptLabel = 0xFFFF; // the prompt's static text (no answer has its id)
constexpr int kAnswerEdit = 100;

// OK and Cancel (and Enter, Escape and the close box, which the dialog turns into them) end the
// question with their id.
INT_PTR textQuestionProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

// The line-of-text question as a dialog: the prompt above an edit holding the proposed text
// (selected, so that typing replaces it), OK and Cancel below. Hidden until run.
HWND createTextQuestion(HWND owner, const std::string& prompt, const std::string& defaultText)
{
    ui::ADialogTemplate box;
    box.caption = prompt;
    box.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    box.cx = 220;
    box.cy = 62;
    ui::ADialogItem label;
    label.className = WC_STATIC;
    label.text = prompt + ":";
    label.id = kPromptLabel;
    label.x = 7;
    label.y = 7;
    label.cx = 206;
    label.cy = 9;
    label.style = WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
    box.items.push_back(label);
    ui::ADialogItem edit;
    edit.className = WC_EDIT;
    edit.text = defaultText;
    edit.id = kAnswerEdit;
    edit.x = 7;
    edit.y = 19;
    edit.cx = 206;
    edit.cy = 13;
    edit.style = WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
    box.items.push_back(edit);
    const int ids[] = {IDOK, IDCANCEL};
    for (int i = 0; i < 2; ++i) {
        ui::ADialogItem button;
        button.className = WC_BUTTON;
        button.text = AUserAgent::buttonName(ids[i]);
        button.id = ids[i];
        button.x = 109 + 54 * i;
        button.y = 40;
        button.cx = 50;
        button.cy = 14;
        button.style = WS_VISIBLE | WS_TABSTOP | (i == 0 ? WS_GROUP | BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        box.items.push_back(button);
    }
    return CreateDialogIndirectParam(&box, owner, &textQuestionProcedure, 0);
}

} // namespace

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
    if (GetCurrentThreadId() != m_thread)
        return m_fallback.askText(prompt, defaultText);
    HWND dialog = createTextQuestion(GetActiveWindow(), prompt, defaultText);
    if (!dialog)
        return m_fallback.askText(prompt, defaultText);
    const INT_PTR answer = RunModalDialog(dialog);
    const std::string text = GetDlgItemString(dialog, kAnswerEdit);
    if (IsWindow(dialog))
        DestroyWindow(dialog);
    // Cancelled, or the loop ended without an answer (the program is quitting): nothing entered.
    if (answer != IDOK)
        return std::nullopt;
    return text;
}

ADialogAnswer AScreenAgent::runDialog(const AUserPrompt& prompt)
{
    return m_fallback.runDialog(prompt);
}
