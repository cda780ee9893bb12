// Accelerator tables behind opaque handles, as frames hold them: made from a module's resource
// table, read back, destroyed. A handle is a serial number that is never given out twice, so the
// handle of a destroyed table reads as no table and a second destroy does nothing.
#pragma once

#include "ui/resources/AResourceScript.h"
#include "ui/window/WindowDefs.h"
#include "win/WinMessage.h"

#include <string>
#include <vector>

struct HACCEL__;
using HACCEL = HACCEL__*;

// A new table holding the entries of accelerator table `id` of the module's resources; null, with
// the reason in error, when the module or the table is missing.
HACCEL LoadAccelerators(const char* module, UINT id, std::string* error = nullptr);
// A new table holding the entries.
HACCEL CreateAcceleratorTable(const std::vector<ui::AAccelerator>& entries);
// The table's entries; false for a handle that names no table.
bool GetAcceleratorEntries(HACCEL table, std::vector<ui::AAccelerator>* entries);
// FALSE for a handle that names no table.
BOOL DestroyAcceleratorTable(HACCEL table);
// Matches a key message against the table: a key down (WM_KEYDOWN, WM_SYSKEYDOWN) against the
// virtual-key entries whose Shift, Ctrl and Alt flags equal the keys held now (GetKeyState), a
// character (WM_CHAR, WM_SYSCHAR) against the character entries whose Alt flag equals Alt held.
// The first match sends WM_COMMAND (its command, notification 1: from an accelerator) to
// `window` and gives TRUE; FALSE for no match, another message or a handle that names no table.
BOOL TranslateAccelerator(HWND window, HACCEL table, MSG* message);
