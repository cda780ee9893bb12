#pragma once

// Message box styles and answers, and the message box the system shows: it goes to the current
// user agent (AUserAgent), which answers for the user or asks one. The styles and answers are the
// user agents' own values (AMessageStyle, AButton).

#include "linux/AUserAgent.h"

// Button sets (the low four bits of the style).
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_RETRYCANCEL = 0x5;
inline constexpr unsigned MB_CANCELTRYCONTINUE = 0x6;
inline constexpr unsigned MB_TYPEMASK = 0xF;

// Icons.
inline constexpr unsigned MB_ICONHAND = 0x10;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONSTOP = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x30;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONASTERISK = 0x40;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_ICONMASK = 0xF0;

// Default button (the first when the set has fewer buttons).
inline constexpr unsigned MB_DEFBUTTON1 = 0x000;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x200;
inline constexpr unsigned MB_DEFBUTTON4 = 0x300;
inline constexpr unsigned MB_DEFMASK = 0xF00;

// Modality and placement: no effect on the answer.
inline constexpr unsigned MB_APPLMODAL = 0x0000;
inline constexpr unsigned MB_SYSTEMMODAL = 0x1000;
inline constexpr unsigned MB_TASKMODAL = 0x2000;
inline constexpr unsigned MB_SETFOREGROUND = 0x10000;
inline constexpr unsigned MB_TOPMOST = 0x40000;

// Answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;

static_assert(MB_TYPEMASK == AMessageStyle::buttonMask && MB_ICONMASK == AMessageStyle::iconMask &&
              MB_DEFMASK == AMessageStyle::defaultButtonMask &&
              MB_YESNOCANCEL == AMessageStyle::yesNoCancel &&
              MB_CANCELTRYCONTINUE == AMessageStyle::cancelTryContinue &&
              MB_ICONINFORMATION == AMessageStyle::iconInformation);
static_assert(IDOK == AButton::ok && IDCANCEL == AButton::cancel && IDYES == AButton::yes &&
              IDNO == AButton::no && IDCONTINUE == AButton::continueOn);

// Shows `text` with `caption` (either may be null) through the current user agent and returns the
// button chosen (IDOK, IDYES, ...).
int vxMessageBox(const char* text, const char* caption, unsigned style);
