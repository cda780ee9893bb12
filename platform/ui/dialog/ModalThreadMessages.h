// Thread messages (posted to the thread, not to a window) that arrive while a modal dialog's loop
// runs (RunModalDialog, and with it CDialog::DoModal, the common dialogs and the message boxes
// shown as dialogs). Such a message has no window to be dispatched to, so without a handler the
// loop drops it; a program whose own loop hands thread messages to someone (a library's
// dispatcher) sets the same handler here, so a dialog open at the time loses none.
#pragma once

#include "ui/window/WindowDefs.h"

#include <functional>

// The handler of the calling thread's modal loops: TRUE when it took the message. Null removes it.
// Each thread has its own.
void SetModalThreadMessageHandler(std::function<BOOL(MSG*)> handler);
