// One-line answers to the framework's standard dialogs for tests that run them under a scripted
// user agent (tests linking the framework):
//
//     vxtest::answerFileDialog(agent, folder.file("saved.note")); // typed, then Enter
//     vxtest::answerFileDialog(agent, std::nullopt);              // cancelled
//     vxtest::answerPrintDialog(agent, "Wide");                   // that printer, OK
#pragma once

#include "framework/CCommonDialogs.h"
#include "linux/AScriptedAgent.h"
#include "ui/window/WinInput.h"

#include <optional>
#include <string>

namespace vxtest
{

// The next dialog is a file dialog: the name is typed into its file name field and Enter pressed;
// nothing cancels it.
inline void answerFileDialog(AScriptedAgent& agent, std::optional<std::string> name)
{
    if (!name) {
        agent.answerDialogCancel();
        return;
    }
    agent.answerDialog([name = *name](HWND dialog) {
        SetDlgItemText(dialog, kFileNameEdit, name.c_str());
        SetFocus(GetDlgItem(dialog, kFileNameEdit));
        AInput::keyDown(VK_RETURN);
        AInput::keyUp(VK_RETURN);
    });
}

// The next dialog is the print dialog: the printer named `printer` is chosen in its list (empty
// keeps the one shown) and OK pressed.
inline void answerPrintDialog(AScriptedAgent& agent, std::string printer = {})
{
    agent.answerDialog([printer](HWND dialog) {
        if (!printer.empty()) {
            SendDlgItemMessage(dialog, kPrintPrinterList, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                               reinterpret_cast<LPARAM>(printer.c_str()));
            SendMessage(dialog, WM_COMMAND, MAKEWPARAM(kPrintPrinterList, CBN_SELCHANGE),
                        reinterpret_cast<LPARAM>(GetDlgItem(dialog, kPrintPrinterList)));
        }
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                    reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    });
}

} // namespace vxtest
