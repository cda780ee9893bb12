// The message box as a dialog on the screen: its icon, its text and the buttons its style asks
// for, laid out in pixels from the text as the controls draw it (the GUI font), and run modally.
//
// The text wraps between words at three fifths of the screen's width; the icon (32 x 32) stands
// at the left of the text; the buttons are centred in one row below both, in the style's order.
// The default button (the style's MB_DEFBUTTONn, else the first) has the focus, so Enter presses
// it. Escape and the close box answer the Cancel button; a box with only OK answers OK; a box
// without either (Yes/No, Abort/Retry/Ignore) cannot be closed that way. A box without a caption
// is captioned "Error".
#pragma once

#include "ui/window/WindowDefs.h"

#include <string>
#include <vector>

struct AMessageBoxLayout {
    struct Button {
        int id = 0; // AButton / ID* value, also the control's id
        RECT rect{};
    };
    SIZE client{};               // the dialog's client size
    RECT icon{};                 // empty without an icon
    RECT text{};                 // the text's box (its static control)
    std::vector<Button> buttons; // in the style's order
    int defaultButton = 0;       // its id
    int escapeButton = 0;        // what Escape and the close box answer; 0 when they do nothing
    std::string caption;         // the caption shown
};

// The layout of a message box of `text`, `caption` and `style` (AMessageStyle bits).
AMessageBoxLayout layoutMessageBox(const std::string& text, const std::string& caption, unsigned style);

// Makes the message box dialog, hidden, owned by `owner`'s top-level window (centred over it, or
// over the screen without one). Null when it cannot be made.
HWND CreateMessageBoxDialog(HWND owner, const std::string& text, const std::string& caption, unsigned style);

// Shows the message box modally on the calling thread (its owner disabled meanwhile) and returns
// the button chosen; -1 when the dialog could not be made or its loop ended without an answer.
int RunMessageBoxDialog(HWND owner, const std::string& text, const std::string& caption, unsigned style);
