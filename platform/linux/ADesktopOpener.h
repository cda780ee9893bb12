#pragma once

// Hands a file to the desktop: opens it with the program named in $VX_OPENER, else
// /usr/bin/xdg-open, or starts a new mail message with it attached through the program named in
// $VX_MAILER, else /usr/bin/xdg-email. The helper is given a few seconds to report a failure: when
// it ends within them its exit status decides; one still running then is taken to be showing the
// file, and its exit is collected on the side.

#include <string>
#include <vector>

// How long a desktop helper is waited for before it counts as started.
inline constexpr unsigned kDesktopHelperWaitMs = 5000;

enum class ADesktopRun {
    NotStarted, // the program could not be started
    Failed,     // it ended with a non-zero status or a signal within the wait
    Done,       // it ended with status 0 within the wait
    Running     // it was still running when the wait ended
};

// Starts `program` with `arguments` (standard input, output and error only are inherited) and
// waits at most `waitMs` milliseconds for it to end.
ADesktopRun vxRunDesktopHelper(const std::string& program, const std::vector<std::string>& arguments,
                               unsigned waitMs = kDesktopHelperWaitMs);

// Opens `path`; false when the opener could not be started or reported a failure.
bool vxOpenWithDesktop(const std::string& path);

// The mail program: $VX_MAILER when set, else /usr/bin/xdg-email.
std::string vxDesktopMailer();
// Whether the mail program exists and may be run.
bool vxDesktopMailAvailable();
// Starts a new message with the file attached ("--attach <file>"); false when the mail program
// could not be started or reported a failure.
bool vxSendMailWithDesktop(const std::string& attachment);
